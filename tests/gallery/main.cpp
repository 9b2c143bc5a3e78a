// orlane_gallery <out-folder> [scene...]: saves <out-folder>/<scene>.png for
// every scene (or the named ones). Run under a display (scripts/screenshots.sh
// uses Xvfb); QT_SCALE_FACTOR=2 gives the 200 % pictures.
#include "gallery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace gallery {
// The list is made on the first call. Register objects in other source files call this during
// static initialisation, whose order between files is not fixed; a plain global might not exist
// yet.
std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}
}  // namespace gallery

static void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orlane_gallery <out-folder> [scene...]\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QStringList wanted;
    for (int i = 2; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);
    int saved = 0;
    for (const gallery::Scene& scene : gallery::scenes()) {
        // With no names given, every scene is drawn. A name that matches no scene is passed over
        // silently.
        if (!wanted.isEmpty() && !wanted.contains(scene.name))
            continue;
        // Deleted at the end of each round, so one scene's window is gone before the next is
        // built.
        std::unique_ptr<QWidget> w(scene.build());
        w->move(40, 40);
        w->show();
        settle(400);
        const QString path = outDir + "/" + scene.name + ".png";
        if (!w->grab().save(path)) {
            std::fprintf(stderr, "orlane_gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        ++saved;
    }
    // Fails when no scene was saved, for instance when none of the names matched.
    return saved > 0 ? 0 : 1;
}

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
