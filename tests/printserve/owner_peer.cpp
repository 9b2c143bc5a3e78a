// A printer owner for the namespace test: the program's core with its real
// start-up wiring (print request server, the models' checks, this
// computer's printers from CUPS), signed in through the calls the login
// window makes.
//
//   printserve_owner_peer EMAIL LOCAL-ID IP
//   prints  LOGIN <web ok> <service result> <machine code> <machine id>
//   stdin   go    -> what the login thread does after a login (this
//                    computer's printers, my printers), then
//                    READY <name>|<driver>|<share state> ...
//           notify <text> -> the followers' notice (as the my-printer rows
//                    send it): NOTIFIED
//           uid <text> -> the signed-in user's id (the login window takes
//                    it from the user record): UID
//           groups -> the groups, their members and the group printers
//                    fetched: GROUPS <id>:<e-mail>/<online>,... <printers>
//           save <seat> <code> -> the print page's placing of a printer at
//                    a seat, which tells the groups: SAVED <result>
//           followed -> the followed printers fetched: FOLLOWED <count>
//           choose <key> -> the printer the user chose to print on: CHOSEN
//           wlan <address> -> this machine's Internet-side address as the
//                    services would report it: WLAN
//           lan   -> the LAN printers fetched, and the LAN members the
//                    discovery responder learnt (ORLANE_TEST_LAN_DISCOVERY=1
//                    runs it): LAN <name>|<code>|<mid>|<owner>,... <e-mail>,...
//           quit  -> shuts the core down: CLEAN
//           lanbox -> with ORLANE_TEST_WINDOWS=1 (the main window with its
//                    print page, shown at sign-in): the rows of the page's
//                    LAN box: LANBOX <count> <printer id>|<title>,...
//           reload -> the print page's reload button: RELOADED
//   prints  TRAY <title>|<text> for every tray message (UTF-8)

#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/login_datadriver.h"
#include "app/data/myprinter_datadriver.h"
#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/pages/shell/shell_services.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

void report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string email = argv[1], local = argv[2], ip = argv[3];
    QDir().mkpath(userDataDir() + "LOG_TEXT");

    CoreSettings settings = CoreSettings::defaults();
    // A namespace with only loopback has no network to probe; one on a LAN
    // (ORLANE_TEST_PROBE_NETWORK=1) has, and gets the settings it keeps,
    // the printer choice among them.
    settings.initNetworkIdentity = qEnvironmentVariableIntValue("ORLANE_TEST_PROBE_NETWORK") == 1;
    settings.peerServices =
        qEnvironmentVariableIntValue("ORLANE_TEST_LAN_DISCOVERY") == 1 ? unsigned(ClientAction::kLanDiscovery) : 0u;
    ProgramCore core(settings);
    core.start();
    // The windows as the program makes them, when a test looks at them.
    std::unique_ptr<OL_MainWindow> window;
    if (qEnvironmentVariableIntValue("ORLANE_TEST_WINDOWS") == 1) {
        kit::setTrayFactory([](QObject* parent) { return new kit::RecordingTray(parent); });
        shell::registerOwnPages();
        shell::setPageMaker(shell::kPrintPage, [](QWidget* parent) -> QWidget* { return new UI_MainPagePrint(parent); });
        window = std::make_unique<OL_MainWindow>(nullptr, false);
        if (!window->init()) report("WINDOW failed");
    }
    auto printPage = [&window]() -> UI_MainPagePrint* {
        return window ? qobject_cast<UI_MainPagePrint*>(window->middle()->page(shell::kPrintPage)) : nullptr;
    };

    const bool web = Login_DataDriver::instance()->login(QString::fromStdString(email), "secret").ok();
    static char code[1025], info[65536], friends[65536], messages[65536], pending[65536], machines[65536];
    const int service =
        SYSTEM_DV().logIn(email.c_str(), "secret", ip.c_str(), local.c_str(), code, info, friends, messages, pending, machines);
    core.net().updateCurrentUser([&](UserInformation_Model& me) {
        me.setEmail(email);
        me.setOnline(1);
        me.setMac(code);
    });
    if (window)
        core.ui().showMainWindow(QByteArray::fromStdString(email), QByteArray());
    else
        core.ui().showMainWindow();
    QObject::connect(&core.ui(), &UiDriverManager::signal_sendMessageToRozaru,
                     [](int, QByteArray title, QByteArray text, QByteArray) {
                         report("TRAY " + localToUtf8(title.toStdString()) + "|" + localToUtf8(text.toStdString()));
                     });
    report("LOGIN " + std::to_string(web) + " " + std::to_string(service) + " " + code + " " + account::machineId());

    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            if (line.rfind("notify ", 0) == 0) {
                const std::string notice = line.substr(7);
                QMetaObject::invokeMethod(&app, [notice] {
                    Follow_DataDriver::instance()->notifyFollowers(notice);
                    report("NOTIFIED");
                });
                continue;
            }
            if (line.rfind("uid ", 0) == 0) {
                const std::string uid = line.substr(4);
                QMetaObject::invokeMethod(&app, [&core, uid] {
                    core.net().updateCurrentUser([&](UserInformation_Model& me) { me.setUid(uid); });
                    report("UID");
                });
                continue;
            }
            if (line == "groups") {
                QMetaObject::invokeMethod(&app, [] {
                    Group_DataDriver::instance()->refreshGroups();
                    GroupPrinter_DataDriver::instance()->refreshGroupPrinters();
                    QList<PrintGroupInfo> groups;
                    Group_DataDriver::instance()->getGroups(groups);
                    std::string text = "GROUPS ";
                    for (const PrintGroupInfo& g : groups)
                        for (const UserInformation_Model& m : g.members)
                            text += std::to_string(g.id) + ":" + m.email() + "/" + std::to_string(m.isOnline()) + ",";
                    QList<PrinterRecord> printers;
                    GroupPrinter_DataDriver::instance()->copyGroupPrinters(printers);
                    report(text + " " + std::to_string(printers.size()));
                });
                continue;
            }
            if (line.rfind("save ", 0) == 0) {
                const std::string rest = line.substr(5);
                const int seat = std::atoi(rest.c_str());
                const std::string code = rest.substr(rest.find(' ') + 1);
                QMetaObject::invokeMethod(&app, [seat, code] {
                    const bool saved = GroupPrinter_DataDriver::instance()->saveGroupPrinters(seat, code);
                    report("SAVED " + std::to_string(saved));
                });
                continue;
            }
            if (line == "followed") {
                QMetaObject::invokeMethod(&app, [] {
                    Follow_DataDriver::instance()->refreshFollowedPrinters();
                    QList<PrinterInfo_Model> printers;
                    Follow_DataDriver::instance()->getFollowedPrinters(printers);
                    report("FOLLOWED " + std::to_string(printers.size()));
                });
                continue;
            }
            if (line.rfind("choose ", 0) == 0) {
                const int key = std::atoi(line.c_str() + 7);
                QMetaObject::invokeMethod(&app, [&core, key] {
                    core.ui().setCurrentDormId(key);
                    report("CHOSEN");
                });
                continue;
            }
            if (line.rfind("wlan ", 0) == 0) {
                const std::string address = line.substr(5);
                QMetaObject::invokeMethod(&app, [&core, address] {
                    core.net().updateCurrentUser([&](UserInformation_Model& me) { me.setWlanIp(address); });
                    report("WLAN");
                });
                continue;
            }
            if (line == "lan") {
                QMetaObject::invokeMethod(&app, [&core] {
                    Follow_DataDriver::instance()->refreshLanPrinters();
                    QList<PrinterInfo_Model> printers;
                    Follow_DataDriver::instance()->getLanPrinters(printers);
                    std::string text = "LAN ";
                    for (const PrinterInfo_Model& p : printers)
                        text += p.printer.name + "|" + p.printer.code + "|" + p.printer.mid + "|" + p.owner.email.toStdString() + ",";
                    text += " ";
                    core.net().peerLists().with([&](const PeerLists& lists) {
                        for (const UserInformation_Model& m : lists.lanPeers) text += m.email() + ",";
                    });
                    report(text);
                });
                continue;
            }
            if (line == "lanbox") {
                QMetaObject::invokeMethod(&app, [printPage] {
                    UI_MainPagePrint* page = printPage();
                    ListPrinterBox* box = page ? page->box(printpages::kLanBox) : nullptr;
                    std::string rows;
                    int n = 0;
                    if (box)
                        for (QWidget* w : box->table()->printerRows())
                            if (auto* r = qobject_cast<ListPrint_ViewTable_RowItem*>(w)) {
                                ++n;
                                rows += std::to_string(r->printerId()) + "|" + r->titleLabel()->text().toStdString() + ",";
                            }
                    report("LANBOX " + std::to_string(n) + " " + rows);
                });
                continue;
            }
            if (line == "reload") {
                QMetaObject::invokeMethod(&app, [printPage] {
                    if (UI_MainPagePrint* page = printPage()) page->reloadButton()->slot_click_btn_loading();
                    report("RELOADED");
                });
                continue;
            }
            if (line != "go") continue;
            QMetaObject::invokeMethod(&app, [] {
                GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
                MyPrinter_DataDriver::instance()->refreshMyPrinters();
                QList<PrinterSettingRecord> printers;
                UiDriverManager::getLocalPrintersWithShareState(printers);
                std::string text = "READY";
                for (const auto& p : printers)
                    text += " " + p.printerName() + "|" + p.driverName() + "|" + std::to_string(p.shareState());
                report(text);
            });
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); });
    });
    app.exec();
    input.join();
    window.reset();
    core.shutdown();
    report("CLEAN");
    std::fflush(stdout);
    _exit(0);
}

// Qt and libudt keep process-lifetime allocations.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
