// The updater, started by the main program's update check with the update
// command as its one argument (see updater_run.h).

#include "updater/package_signature.h"
#include "updater/updater_run.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The build's release key (ORLANE_RELEASE_KEY at configure time).
    updater::setReleaseKey(QStringLiteral(ORLANE_RELEASE_KEY_TEXT));
    // A missing command needs no window system.
    if (argc < 2) return updater::runUpdater(QStringList(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")));
    QApplication app(argc, argv);
    // Each phase runs a loop of its own; closing the progress window ends
    // nothing.
    app.setQuitOnLastWindowClosed(false);
    return updater::runUpdater(app.arguments());
}
