// The main program Orlane: start-up in the order the rest of the program
// relies on, the event loop, and an orderly shutdown (also on SIGTERM).

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/data/uidriver/program_core.h"
#include "app/data/uidriver/uidrivermanager.h"
#include "app/ui/kit/containers.h"
#include "app/ui/pages/login/login_session.h"
#include "app/main/startup.h"
#include "app/service/netidentity/managenetobj.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A termination signal that arrives during start-up ends the event loop
    // as soon as it runs, so shutdown is orderly from the first moment.
    quitOnTerminationSignals();

    // The data folder exists before anything reads a path of the settings.
    const QString dataFolder = userDataDir();
    startup::migrateUserData(appDir().chopped(1), dataFolder.chopped(1));
    // The service client writes its error logs to LOG_TEXT/ of the current
    // folder: that is the data folder's, never the installation's.
    QDir::setCurrent(dataFolder);
    {
        const DV_Stting paths;
        startup::installCrashHandler(paths.logFolder, paths.fatalErrorLog, paths.errorLog);
    }

    bool autoStart = false;
    for (int i = 0; i < argc && !autoStart; ++i) autoStart = QByteArray(argv[i]) == "/autoStart";

    startup::cleanUpAtStart(appDir());
    // The firewall exception has no counterpart here.

    QTranslator translator;
    if (translator.load(QStringLiteral("qt_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&translator);

    if (startup::anotherInstanceRuns()) {
        if (!autoStart) startup::showAlreadyRunning();
        return 1;
    }

    QFile style(QStringLiteral(":/css/dv_listview.qss"));
    if (style.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(style.readAll()));

    ProgramCore core(CoreSettings::defaults());
    core.start();
    // Kit windows (the waiting masks) register with the UI driver.
    kit::setWindowRegistrar([&core](QWidget* window, int id) { core.ui().registerWindow(window, id); });
    QApplication::setQuitOnLastWindowClosed(false);

    // The update check runs here when it exists; it may end the program.
    startup::startWatchdog();
    // The login window and the message pop-up are made when first asked for.
    core.ui().setAutoStarted(autoStart);
    auto session = std::make_unique<loginui::Session>(core.ui());
    // The main window is created here when it exists; it asks for the
    // automatic login once it runs.
    core.net().loadLoadTime(false);
    QMetaObject::invokeMethod(&core.ui(), "showAutoLogin", Qt::QueuedConnection);

    QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().simplified();
    if (family.isEmpty()) family = QStringLiteral("宋体");
    QFont font(family);
    font.setPixelSize(12);
    QApplication::setFont(font);

    const int result = app.exec();
    // The windows go first: the login window waits for its running attempt.
    session.reset();
    kit::setWindowRegistrar(nullptr);
    core.shutdown();
    return result;
}
