// The kit stands below the data drivers and the service binding: it may use
// Qt and the application core, nothing above them, besides the platform's
// one thread owner and the driver's view interfaces (plain abstract classes
// the kit's loading mask implements).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

TEST(KitLayering, IncludesNothingAboveTheCore) {
    const QDir kit(QString::fromLocal8Bit(std::getenv("ORLANE_TEST_SRC")) + "/../../app/ui/kit");
    ASSERT_TRUE(kit.exists()) << kit.path().toStdString();
    const QRegularExpression include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])",
                                     QRegularExpression::MultilineOption);
    const QRegularExpression forbidden(R"(^(app/(data|service|driver|ui/pages|earlier|main)|svcclient|commbridge|udtlink|natmapper|platform)/)");
    const QStringList allowed{QStringLiteral("platform/thread_group.h"), QStringLiteral("app/driver/views.h")};
    int files = 0;
    // The sources and the public headers in the kit's include folder.
    for (const QDir& dir : {kit, QDir(kit.filePath("include/app/ui/kit"))})
    for (const QString& name : dir.entryList({"*.h", "*.cpp"}, QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        ++files;
        auto it = include.globalMatch(text);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            EXPECT_FALSE(forbidden.match(path).hasMatch() && !allowed.contains(path))
                << name.toStdString() << " includes " << path.toStdString();
        }
    }
    EXPECT_GE(files, 10);
}
