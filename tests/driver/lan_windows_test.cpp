// Two clients on one LAN behind one router (root only): three network
// namespaces on one bridge, the router's (on the bridge address; it
// masquerades towards the outside), the reader's and the owner's, and
// outside the router the message service's. The reader is this process: the program's core,
// the login window and the main window with its print page, all inside the
// reader's namespace; the owner is the program's core with its real
// start-up wiring, its main window and print page in a process of its own
// (printserve_owner_peer) with a private cupsd whose PostScript file: queue
// it shares.
//
// Each machine reaches the web service at a stand-in of its own on its
// loopback (the program speaks plain http only to a loopback address); the
// service lists each machine's printer to the other as one of its network.
// The two machines find each other by the LAN discovery datagrams; each
// print page shows the other's printer in its "局域网" box, and the
// reader's page's own button chooses the owner's; lp on the reader's virtual printer
// then goes backend → local channel → program → the owner's machine at its
// LAN address → the owner's queue, without the service's relay. The LAN is
// taken because the reader's sign-in learnt from the service that it sits
// behind the owner's Internet-side address.

#include "child_peer.h"
#include "cupsd.h"
#include "owner_queue.h"
#include "kit_util.h"
#include "msgservice_harness.h"
#include "namespaces.h"
#include "page_turn.h"
#include "standin_web.h"
#include "temp_home.h"
#include "signed_in_windows.h"
#include "wait_until.h"

#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/login/login_screen.h"
#include "app/ui/pages/login/login_session.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/pages/shell/shell_services.h"
#include "platform/vprinterspool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kRouterIp = "10.231.14.1";
const char* const kReaderIp = "10.231.14.2";
const char* const kOwnerIp = "10.231.14.3";
// Outside the router: the service, and the router's Internet-side address
// that both machines share.
const char* const kService = "198.18.14.1";
const std::string kWlan = "198.18.14.2";
const std::string kReader = "reader@x.cn", kOwner = "owner@x.cn";
constexpr int kOwnersPrinter = 7, kReadersPrinter = 8;

QString bin() { return testutil::ChildPeer::binFolder(); }

bool execIn(const QString& ns, const QStringList& command, const QByteArray& input = QByteArray()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("ip"), QStringList{"netns", "exec", ns} + command);
    if (!p.waitForStarted(10000)) return false;
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The service's namespace outside the LAN's router (the hub of the bridge),
// which masquerades what leaves towards it, as a home router does.
class Outside {
public:
    explicit Outside(const QString& router) : name_("orlwo" + QString::number(getpid())) {
        const QString in = "orlwr" + QString::number(getpid()), out = "orlws" + QString::number(getpid());
        if (!testnet::ip({"netns", "add", name_})) return;
        made_ = true;
        ok_ = testnet::ip({"link", "add", in, "netns", router, "type", "veth", "peer", "name", out, "netns", name_}) &&
              testnet::ip({"-n", router, "addr", "add", QString::fromStdString(kWlan) + "/24", "dev", in}) &&
              testnet::ip({"-n", name_, "addr", "add", QString(kService) + "/24", "dev", out}) &&
              testnet::ip({"-n", router, "link", "set", in, "up"}) && testnet::ip({"-n", name_, "link", "set", out, "up"}) &&
              testnet::ip({"-n", name_, "link", "set", "lo", "up"}) &&
              execIn(router, {"sysctl", "-qw", "net.ipv4.ip_forward=1"}) &&
              execIn(router, {"nft", "-f", "-"},
                     "table ip nat {\n  chain post {\n    type nat hook postrouting priority 100;\n"
                     "    oifname \"" + in.toUtf8() + "\" masquerade;\n  }\n}\n");
    }
    ~Outside() {
        if (made_) testnet::ip({"netns", "del", name_});
    }
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;
    bool ok() const { return ok_; }
    QString name() const { return name_; }

private:
    QString name_;
    bool made_ = false, ok_ = false;
};

std::string printerItem(int id, const std::string& name, const std::string& code, const std::string& mid,
                        const std::string& owner) {
    return R"({"id":)" + std::to_string(id) + R"(,"print_name":")" + name + R"(","print_code":")" + code +
           R"(","print_mid":")" + mid + R"(","user":{"email":")" + owner + R"(","nick":"n","role_id":1}})";
}

std::vector<ListPrint_ViewTable_RowItem*> rowsOf(ListPrinterBox* box) {
    std::vector<ListPrint_ViewTable_RowItem*> rows;
    if (!box) return rows;
    for (QWidget* w : box->table()->printerRows())
        if (auto* r = qobject_cast<ListPrint_ViewTable_RowItem*>(w)) rows.push_back(r);
    return rows;
}

bool hasLanMember(ManageNetObj& net, const std::string& email) {
    return net.peerLists().with([&](const PeerLists& lists) {
        for (const UserInformation_Model& m : lists.lanPeers)
            if (m.email() == email) return true;
        return false;
    });
}

}  // namespace

TEST(LanWindows, TwoMachinesSeeEachOthersPrinterOnTheLanAndOnePagePrintedThroughTheWindowTakesTheLan) {
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
    if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "skipped: 7zz (Debian 7zip) not installed";
    if (QStandardPaths::findExecutable("gs").isEmpty()) GTEST_SKIP() << "skipped: gs (ghostscript) not installed";
    if (QStandardPaths::findExecutable("nft").isEmpty() &&
        QStandardPaths::findExecutable("nft", {"/usr/sbin", "/sbin"}).isEmpty())
        GTEST_SKIP() << "skipped: nft (nftables) not installed";
    testnet::Bridged net("orlw", {kRouterIp, kReaderIp, kOwnerIp});
    if (!net.ok()) GTEST_SKIP() << "skipped: network namespaces cannot be made here (root and ip netns needed)";
    Outside outside(net.name(0));
    ASSERT_TRUE(outside.ok());
    const QString serviceNs = outside.name(), readerNs = net.name(1), ownerNs = net.name(2);
    TempHome home;  // the reader's

    // The owner's cupsd with a PostScript queue that writes to a file, and
    // the reader's with the virtual printer.
    testprint::RoadCups cups(bin());
    QString error, text;
    ASSERT_TRUE(cups.start(&error)) << error.toStdString();
    PrivateCupsd& ownerCups = cups.owner;
    PrivateCupsd& readerCups = cups.sender;
    const QTemporaryDir& readerRuntime = cups.senderRuntime;
    const QString output = cups.queue.output;
    const std::string code = cups.queue.driverCode;
    useCupsServer(readerCups.socketPath());

    standin::MsgService service({"--host", kService, "--heartbeat-ms", "1000"});
    standin::WebService ownerWeb;
    bool started = false;
    testnet::inNamespace(serviceNs, [&] { started = service.start(); });
    ASSERT_TRUE(started);
    testnet::inNamespace(ownerNs, [&] { started = ownerWeb.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    QStringList env = testutil::ChildPeer::envList(service.env());
    env.replaceInStrings(QRegularExpression("^ORLANE_MSG_HOST=.*"), QString("ORLANE_MSG_HOST=") + kService);

    // The owner shares its queue and answers LAN discovery.
    ownerWeb.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"tok"})"));
    ownerWeb.script("/user/print_verify/", standin::WebReply::json(R"({"status":1})"));
    ownerWeb.script("/spool/update/", standin::WebReply::json(R"({"status":0})"));
    testutil::ChildPeer owner(ownerNs, "printserve_owner_peer",
                              {QString::fromStdString(kOwner), "@C++3051|BBBB000011112222", kOwnerIp},
                              QStringList(env) << "CUPS_SERVER=" + ownerCups.socketPath()
                                               << "ORLANE_TEST_LAN_DISCOVERY=1" << "ORLANE_TEST_WINDOWS=1"
                                               << "ORLANE_TEST_PROBE_NETWORK=1"
                                               << "ORLANE_WEB_BASE=" + QString::fromStdString(ownerWeb.baseUrl()));
    std::string login;
    ASSERT_TRUE(owner.waitFor("LOGIN ", &login)) << owner.seen();
    QStringList fields = QString::fromStdString(login).split(' ');
    ASSERT_EQ(fields.size(), 4) << login;
    ASSERT_EQ(fields[1], "0") << login;
    const std::string ownerCode = fields[2].toStdString(), ownerMid = fields[3].toStdString();
    ownerWeb.script("/user/printer", standin::WebReply::json(R"([{"print_name":"PS","print_code":")" + code +
                                                             R"(","print_mid":")" + ownerMid + R"("}])"));
    owner.send("go");
    std::string ready;
    ASSERT_TRUE(owner.waitFor("READY", &ready));
    ASSERT_EQ(ready, " PS|" + code + "|2") << owner.seen();

    // From here this thread, and every thread and socket the reader's
    // program makes, is the reader's machine.
    testnet::Inside inside(readerNs);
    ASSERT_TRUE(inside.ok());
    standin::WebService readerWeb;
    ASSERT_TRUE(readerWeb.start("127.0.0.1"));
    readerWeb.scriptDefault(standin::WebReply::json(R"({"status":1})"));
    readerWeb.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"tok"})"));
    readerWeb.script("/user/print_verify/", standin::WebReply::json(R"({"status":1})"));
    readerWeb.script("/spool/add/", standin::WebReply::json(R"({"status":0})"));
    readerWeb.script("/user/printer_wlan",
                     standin::WebReply::json("[" + printerItem(kOwnersPrinter, "PS", code, ownerMid, kOwner) + "]"));
    readerWeb.script("/user/mac_list/owner%40x.cn",
                     standin::WebReply::json(R"([{"email":")" + kOwner + R"(","mac":")" + ownerCode + R"(","lan_ip":")" +
                                             kOwnerIp + R"(","wlan_ip":")" + kWlan + R"("}])"));
    service.exportEnv();
    setenv("ORLANE_MSG_HOST", kService, 1);
    setenv("ORLANE_WEB_BASE", readerWeb.baseUrl().c_str(), 1);
    qputenv("ORLANE_RUNTIME_DIR", readerRuntime.path().toUtf8());

    // The reader: the program's core as the program makes it (this
    // machine's network probed, the LAN discovery responder on), the login
    // window and the main window.
    kit::setTrayFactory([](QObject* parent) { return new kit::RecordingTray(parent); });
    CoreSettings settings = CoreSettings::defaults();
    settings.peerServices = ClientAction::kLanDiscovery;
    auto core = std::make_unique<ProgramCore>(settings);
    core->start();
    std::vector<std::string> trays;
    // Job threads send these: the texts are collected on this thread.
    QObject::connect(&core->ui(), &UiDriverManager::signal_sendMessageToRozaru, &core->ui(),
                     [&trays](int, QByteArray title, QByteArray body, QByteArray) {
                         trays.push_back(localToUtf8(title.toStdString()) + "|" + localToUtf8(body.toStdString()));
                     });
    testwin::SignedInWindows windows;
    ASSERT_NO_FATAL_FAILURE(testwin::signInThroughWindows(*core, kReader, "pw", windows));
    auto& window = windows.window;
    auto& session = windows.session;
    EXPECT_EQ(core->net().currentUser().lanIp(), kReaderIp) << "the reader's address as its own network shows it";
    EXPECT_EQ(core->net().currentUser().wlanIp(), kWlan) << "the router's address, as the service saw the reader";
    const std::string readerMid = account::machineId();
    ASSERT_FALSE(readerMid.empty());

    // The two machines find each other: the reader's announcement reaches
    // the owner by the LAN's broadcast address, the owner answers it.
    ASSERT_TRUE(core->clientAction());
    core->clientAction()->announce();
    EXPECT_TRUE(testutil::waitUntil([&] { return hasLanMember(core->net(), kOwner); }, 10000))
        << "the owner's answer to the announcement did not come";

    // Each sees the other's shared printer among the LAN printers: the
    // owner in its list, the reader on its print page's "局域网" box.
    ownerWeb.script("/user/printer_wlan", standin::WebReply::json("[" +
                                                                  printerItem(kReadersPrinter, "R", "Reader_Queue",
                                                                              readerMid, kReader) +
                                                                  "]"));
    owner.send("lan");
    std::string lan;
    ASSERT_TRUE(owner.waitFor("LAN ", &lan)) << owner.seen();
    EXPECT_EQ(lan, "R|Reader_Queue|" + readerMid + "|" + kReader + ", " + kReader + ",");
    // The owner's print page, after its reload button, shows it in its LAN box.
    owner.send("reload");
    ASSERT_TRUE(owner.waitFor("RELOADED")) << owner.seen();
    std::string lanBox;
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            owner.send("lanbox");
            return owner.waitFor("LANBOX ", &lanBox) && lanBox.rfind("1 ", 0) == 0;
        },
        20000))
        << lanBox;
    EXPECT_EQ(QString::fromStdString(lanBox).section('|', 0, 0).toStdString(), "1 " + std::to_string(kReadersPrinter));
    EXPECT_TRUE(QString::fromStdString(lanBox).section('|', 1).contains("的打印机： R")) << lanBox;

    auto* page = qobject_cast<UI_MainPagePrint*>(window->middle()->page(shell::kPrintPage));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    ASSERT_TRUE(testutil::waitUntil([&] { return rowsOf(page->box(printpages::kLanBox)).size() == 1; }, 20000))
        << "the owner's printer is not in the LAN box";
    ListPrint_ViewTable_RowItem* row = rowsOf(page->box(printpages::kLanBox)).front();
    EXPECT_EQ(row->printerId(), kOwnersPrinter);
    EXPECT_TRUE(row->titleLabel()->text().contains("的打印机： PS")) << row->titleLabel()->text().toStdString();
    EXPECT_TRUE(rowsOf(page->box(printpages::kFollowedBox)).empty());

    // The row's "use this printer" button chooses it (a click on a row that a
    // rebuild is replacing is lost, so it is repeated on the current row).
    const int chosen = UiDriverManager::kLanPrinter + kOwnersPrinter;
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            const auto rows = rowsOf(page->box(printpages::kLanBox));
            if (rows.size() == 1 && rows.front()->useButton()->isVisible()) {
                kittest::press(rows.front()->useButton());
                kittest::release(rows.front()->useButton());
            }
            return core->ui().getCurrentDormId() == chosen;
        },
        20000));
    EXPECT_TRUE(testutil::waitUntil(
        [&] {
            const auto rows = rowsOf(page->box(printpages::kLanBox));
            return rows.size() == 1 && rows.front()->useButton()->isHidden();
        },
        5000))
        << "the chosen row shows its in-use mark";

    // One page on the reader's virtual printer.
    QTemporaryDir work;
    const QString pdf = work.path() + "/lan.pdf";
    ASSERT_TRUE(printtest::makeBandPdf(pdf, 1));
    const size_t relayed = service.records().size();
    ASSERT_EQ(readerCups.run("lp", {"-d", "V", "-t", "lan", pdf}, &text,
                             {"HOME=" + work.path(), "ORLANE_RUNTIME_DIR=" + readerRuntime.path()}),
              0)
        << text.toStdString();
    const std::string printing = "打印机|《lan.zrn》开始打印了，具体情况以打印机为准。";
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            for (const std::string& t : trays)
                if (t == printing || t.rfind("打印机|打印机连接失败", 0) == 0) return true;
            return false;
        },
        60000))
        << "the reader's print log: "
        << [&] {
               std::string all;
               for (const std::string& l : printtest::printLogLines(home.path(), QStringLiteral("主动打印")))
                   all += l + "\n";
               return all;
           }();
    EXPECT_EQ(trays, (std::vector<std::string>{
                         "打印机|开始压缩打印数据，如打印页面很多请耐心等待",
                         "打印机|已搜索到打印机，开始连接。",
                         "打印机|打印机连接成功，开始发送数据到打印机……",
                         printing,
                     }));
    EXPECT_TRUE(readerCups.waitIdle("V"));
    ASSERT_TRUE(ownerCups.waitIdle("PS", 60000));

    // The page came out of the owner's queue as the reader printed it.
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ps = f.readAll();
    EXPECT_EQ(QString::fromLatin1(ps).count(QRegularExpression("\n%%Page: ")), 1);
    EXPECT_EQ(printtest::turnedPages(ps, work.path() + "/render"), QList<bool>{true});
    EXPECT_EQ(printtest::printLogLines(owner.home(), QStringLiteral("收到好友的打印请求")),
              (std::vector<std::string>{"收到好友的打印请求", kReader + "权限OK", "开始打印"}));
    std::string uuid;
    for (const auto& r : readerWeb.records())
        if (r.path == "/spool/add/") {
            EXPECT_EQ(r.formValue("accept_email"), kOwner);
            EXPECT_EQ(r.formValue("page_num"), "1");
            EXPECT_EQ(r.formValue("did"), "-1");
            uuid = r.formValue("uuid");
        }
    ASSERT_EQ(uuid.size(), 32u);
    bool printed = false;
    for (const auto& r : ownerWeb.records())
        printed = printed || (r.path == "/spool/update/" && r.formValue("uuid") == uuid && r.formValue("status") == "2");
    EXPECT_TRUE(printed);

    // The road was the LAN: the service was not asked to reach the owner
    // (no direct attempt, punch or relay).
    const auto records = service.records();
    for (size_t i = relayed; i < records.size(); ++i) {
        const std::string op = records[i].kind == "nat" ? records[i].get("op") : std::string();
        EXPECT_TRUE(op != "direct" && op != "punch" && op != "relay" && op != "relayed") << op;
    }

    window.reset();
    session.reset();
    core->shutdown();
    core.reset();
    owner.send("quit");
    EXPECT_TRUE(owner.waitFor("CLEAN"));
    unsetenv("ORLANE_WEB_BASE");
    unsetenv("ORLANE_MSG_HOST");
    qunsetenv("ORLANE_RUNTIME_DIR");
}
