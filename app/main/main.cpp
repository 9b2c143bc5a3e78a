// The main program Orlane: start-up in the order the rest of the program
// relies on, the event loop, and an orderly shutdown (also on SIGTERM).

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/update/update_check.h"
#include "app/ui/kit/containers.h"
#include "app/ui/pages/login/login_session.h"
#include "app/main/startup.h"
#include "platform/log.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_sender.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/pages/shell/shell_services.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/server_page.h"
#include "app/ui/pages/share/joinsetup_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <memory>
#include <stdexcept>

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

    CoreSettings settings = CoreSettings::defaults();
    settings.checkVirtualPrinter = true;
    ProgramCore core(std::move(settings));
    core.start();
    // Kit windows (the waiting masks) register with the UI driver.
    kit::setWindowRegistrar([&core](QWidget* window, int id) { core.ui().registerWindow(window, id); });
    QApplication::setQuitOnLastWindowClosed(false);

    // The update check may start the updater, which replaces this program.
    LogoLoad checker(autoStart);
    if (checker.check() || checker.isExpired()) {
        kit::setWindowRegistrar(nullptr);
        core.shutdown();
        return checker.isExpired() ? 3 : 0;
    }
    startup::startWatchdog();

    // The login window and the message pop-up are made when first asked for;
    // the main window asks for the automatic login once it runs.
    core.ui().setAutoStarted(autoStart);
    auto session = std::make_unique<loginui::Session>(core.ui());
    // The pages of the middle area that exist are made by their makers.
    shell::registerOwnPages();
    shell::setPageMaker(shell::kPrintPage, [](QWidget* parent) -> QWidget* { return new UI_MainPagePrint(parent); });
    shell::setPageMaker(shell::kJoinSetupPage, [](QWidget* parent) -> QWidget* { return new UI_MainPageJoinSetup(parent); });
    shell::setPageMaker(shell::kServerPage, [](QWidget* parent) -> QWidget* { return new MainPageServer(parent); });
    OL_MainWindow::setIdentityStep([&core]() -> int {
        if (core.identityThrew()) throw std::runtime_error("network identity");
        return core.identityResult();
    });
    auto* window = new OL_MainWindow(nullptr, autoStart);
    // No quitting for an update while a transfer, a peer session or a print job runs.
    window->setBusyCheck([&core] {
        return core.net().hasRunningTransfer() || ClientAction::activeSessions() > 0 || core.printJobs().running() > 0;
    });
    window->init();
    if (window->isExitRequested()) {
        window->setQuitAction(nullptr);
        window->closeAndQuit();
        delete window;
        session.reset();
        kit::setWindowRegistrar(nullptr);
        core.shutdown();
        return 1;
    }
    core.net().loadLoadTime(false);
    QObject::connect(&checker, &LogoLoad::signal_ReadyToSoftUpdate, window, &OL_MainWindow::slot_SoftUpdateIsReady);

    QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().simplified();
    if (family.isEmpty()) family = QStringLiteral("宋体");
    QFont font(family);
    font.setPixelSize(12);
    QApplication::setFont(font);

    // The first turn of the event loop puts the login window on the screen;
    // the line marks the end of start-up for the people who time it.
    QTimer::singleShot(0, &app, [&core] {
        const QWidget* login = core.ui().window(UiDriverManager::kLoginScreen);
        OLOG(info, general, login && login->isVisible() ? "start-up done, login window shown" : "start-up done");
    });
    const int result = app.exec();
    // The windows go first: the login window waits for its running attempt.
    delete window;
    session.reset();
    kit::setWindowRegistrar(nullptr);
    core.shutdown();
    return result;
}
