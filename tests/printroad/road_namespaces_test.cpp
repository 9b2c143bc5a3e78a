// The whole print road between two machines (root only): three network
// namespaces on one bridge: the message service's (its stand-in on the
// bridge address), the sender's and the owner's. Each machine runs the
// program's core with its real start-up wiring, its own home, runtime folder
// and private cupsd. "lp" on the sender's virtual printer runs the backend,
// whose job message reaches the sender's program through its local channel;
// the program packs the pages, offers them to the owner of the printer the
// user chose, once over the LAN and once through the service's relay, and
// the owner prints them on its PostScript file: queue.

#include "child_peer.h"
#include "cupsd.h"
#include "msgservice_harness.h"
#include "namespaces.h"
#include "owner_queue.h"
#include "page_turn.h"
#include "standin_web.h"

#include "app/core/textconv.h"
#include "platform/vprinterspool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

const char* const kService = "10.231.12.1";
const char* const kSenderIp = "10.231.12.2";
const char* const kOwnerIp = "10.231.12.3";
const std::string kSender = "sender@x.cn", kOwner = "owner@x.cn";
const std::string kOwnerWlan = "203.0.113.9";
constexpr int kPages = 20;
constexpr int kFollowedKey = 2000005;  // followed printer 5

QString bin() { return testutil::ChildPeer::binFolder(); }

std::vector<std::string> traysSince(const testutil::ChildPeer& peer, size_t from) {
    std::vector<std::string> out;
    const std::vector<std::string>& lines = peer.lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind("TRAY ", 0) == 0) out.push_back(lines[i].substr(5));
    return out;
}

std::vector<std::string> tail(const std::vector<std::string>& lines, size_t from) {
    return from < lines.size() ? std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end())
                               : std::vector<std::string>();
}

}  // namespace

TEST(PrintRoadNamespaces, AnLpJobComesOutOfTheOwnersPrinterOverTheLanAndThroughTheRelay) {
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
    if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "skipped: 7zz (Debian 7zip) not installed";
    if (QStandardPaths::findExecutable("gs").isEmpty()) GTEST_SKIP() << "skipped: gs (ghostscript) not installed";
    testnet::Bridged net("orlr", {kService, kSenderIp, kOwnerIp});
    if (!net.ok()) GTEST_SKIP() << "skipped: network namespaces cannot be made here (root and ip netns needed)";
    const QString serviceNs = net.name(0), senderNs = net.name(1), ownerNs = net.name(2);

    // The owner's cupsd with a PostScript queue that writes to a file, and
    // the sender's with the virtual printer.
    testprint::RoadCups cups(bin());
    QString error, text;
    ASSERT_TRUE(cups.start(&error)) << error.toStdString();
    PrivateCupsd& ownerCups = cups.owner;
    PrivateCupsd& senderCups = cups.sender;
    const QTemporaryDir& senderRuntime = cups.senderRuntime;
    const QString output = cups.queue.output;
    const std::string code = cups.queue.driverCode;

    // The message service on the bridge address of its own namespace. The
    // program speaks plain http only to a loopback address, so each machine
    // reaches the web service at a stand-in of its own on its loopback.
    standin::MsgService service({"--host", kService, "--heartbeat-ms", "1000"});
    standin::WebService senderWeb, ownerWeb;
    bool started = false;
    testnet::inNamespace(serviceNs, [&] { started = service.start(); });
    ASSERT_TRUE(started);
    testnet::inNamespace(senderNs, [&] { started = senderWeb.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    testnet::inNamespace(ownerNs, [&] { started = ownerWeb.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    for (standin::WebService* web : {&senderWeb, &ownerWeb}) {
        web->script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"tok"})"));
        web->script("/user/print_verify/", standin::WebReply::json(R"({"status":1})"));
        web->script("/spool/add/", standin::WebReply::json(R"({"status":0})"));
        web->script("/spool/update/", standin::WebReply::json(R"({"status":0})"));
    }
    QStringList env = testutil::ChildPeer::envList(service.env());
    env.replaceInStrings(QRegularExpression("^ORLANE_MSG_HOST=.*"), QString("ORLANE_MSG_HOST=") + kService);

    // The owner shares its queue personally.
    testutil::ChildPeer owner(ownerNs, "printserve_owner_peer", {QString::fromStdString(kOwner), "@C++3051|BBBB000011112222", kOwnerIp},
                              QStringList(env) << "CUPS_SERVER=" + ownerCups.socketPath()
                                               << "ORLANE_WEB_BASE=" + QString::fromStdString(ownerWeb.baseUrl()));
    std::string login;
    ASSERT_TRUE(owner.waitFor("LOGIN ", &login)) << owner.seen();
    QStringList fields = QString::fromStdString(login).split(' ');
    ASSERT_EQ(fields.size(), 4) << login;
    ASSERT_EQ(fields[1], "0") << login;
    const std::string ownerCode = fields[2].toStdString(), mid = fields[3].toStdString();
    ownerWeb.script("/user/printer", standin::WebReply::json(R"([{"print_name":"PS","print_code":")" + code +
                                                       R"(","print_mid":")" + mid + R"("}])"));
    owner.send("go");
    std::string ready;
    ASSERT_TRUE(owner.waitFor("READY", &ready));
    ASSERT_EQ(ready, " PS|" + code + "|2") << [&] {
        std::string all = owner.seen();
        for (const auto& r : ownerWeb.records()) all += r.path + " ";
        return all;
    }();

    // The sender follows the owner's printer, which the service lists on the
    // owner's machine at its LAN address, and has chosen it.
    senderWeb.script("/follow/printer", standin::WebReply::json(R"([{"id":5,"print_name":"PS","print_code":")" + code +
                                                         R"(","print_mid":")" + mid + R"(","user":{"email":")" +
                                                         kOwner + R"(","nick":"owner","role_id":1}}])"));
    senderWeb.script("/user/mac_list/owner%40x.cn",
               standin::WebReply::json(R"([{"email":")" + kOwner + R"(","mac":")" + ownerCode + R"(","lan_ip":")" +
                                       kOwnerIp + R"(","wlan_ip":")" + kOwnerWlan + R"("}])"));
    testutil::ChildPeer sender(senderNs, "printserve_owner_peer",
                               {QString::fromStdString(kSender), "@C++3051|AAAA000011112222", kSenderIp},
                               QStringList(env) << "CUPS_SERVER=" + senderCups.socketPath()
                                                << "ORLANE_RUNTIME_DIR=" + senderRuntime.path()
                                                << "ORLANE_TEST_PROBE_NETWORK=1"
                                                << "ORLANE_WEB_BASE=" + QString::fromStdString(senderWeb.baseUrl()));
    ASSERT_TRUE(sender.waitFor("LOGIN ", &login)) << sender.seen();
    fields = QString::fromStdString(login).split(' ');
    ASSERT_EQ(fields.size(), 4) << login;
    ASSERT_EQ(fields[1], "0") << login;
    const std::string senderCode = fields[2].toStdString();
    sender.send("followed");
    std::string followed;
    ASSERT_TRUE(sender.waitFor("FOLLOWED ", &followed));
    ASSERT_EQ(followed, "1");
    sender.send("choose " + std::to_string(kFollowedKey));
    ASSERT_TRUE(sender.waitFor("CHOSEN"));

    QTemporaryDir work;
    const QString pdf = work.path() + "/road.pdf";
    ASSERT_TRUE(printtest::makeBandPdf(pdf, kPages));
    const QString spool = senderRuntime.path() + "/" + platform::kSpoolMarker;
    const QString ownerData = owner.home() + "/Orlane";

    const struct {
        const char* road;
        std::string wlan;  // the sender's Internet-side address: the owner's means one LAN
    } roads[] = {{"lan", kOwnerWlan}, {"relay", "198.51.100.7"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        sender.send("wlan " + road.wlan);
        ASSERT_TRUE(sender.waitFor("WLAN"));
        senderWeb.clear();
        ownerWeb.clear();
        QFile::remove(output);
        const size_t senderLines = sender.lines().size();
        const size_t senderLog = printtest::printLogLines(sender.home(), QStringLiteral("主动打印")).size();
        const size_t ownerLog = printtest::printLogLines(owner.home(), QStringLiteral("收到好友的打印请求")).size();
        const size_t relayed = service.records().size();

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(senderCups.run("lp", {"-d", "V", "-t", "road", pdf}, &text,
                                 {"HOME=" + work.path(), "ORLANE_RUNTIME_DIR=" + senderRuntime.path()}),
                  0)
            << text.toStdString();
        std::string last;
        ASSERT_TRUE(sender.waitFor("TRAY 打印机|《", &last, 60000)) << sender.seen();
        EXPECT_TRUE(senderCups.waitIdle("V"));
        ASSERT_TRUE(ownerCups.waitIdle("PS", 60000));
        std::printf("%s road: %.1f s from lp to the owner's queue\n", road.road,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        // The pages out of the owner's queue: all twenty, each with its band
        // across the page as the sender printed it.
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray ps = f.readAll();
        const int pages = QString::fromLatin1(ps).count(QRegularExpression("\n%%Page: "));
        EXPECT_EQ(pages, kPages);
        const QList<bool> wide = printtest::turnedPages(ps, work.path() + "/render");
        EXPECT_EQ(wide.size(), kPages);
        EXPECT_EQ(wide.count(true), kPages);

        // What the sender showed and logged, in order.
        EXPECT_EQ(traysSince(sender, senderLines), (std::vector<std::string>{
                                                       "打印机|开始压缩打印数据，如打印页面很多请耐心等待",
                                                       "打印机|已搜索到打印机，开始连接。",
                                                       "打印机|打印机连接成功，开始发送数据到打印机……",
                                                       "打印机|《road.zrn》开始打印了，具体情况以打印机为准。",
                                                   }));
        const std::vector<std::string> sent =
            tail(printtest::printLogLines(sender.home(), QStringLiteral("主动打印")), senderLog);
        ASSERT_GE(sent.size(), 5u);
        EXPECT_EQ(sent.back(), "《road.zrn》开始打印了，具体情况以打印机为准。");
        bool opened = false, uploaded = false;
        for (const std::string& l : sent) {
            opened = opened || l.rfind("主动打印:<road><", 0) == 0;
            uploaded = uploaded || l == "打印队列上传到WEB服务器:成功";
        }
        EXPECT_TRUE(opened);
        EXPECT_TRUE(uploaded);
        EXPECT_EQ(tail(printtest::printLogLines(owner.home(), QStringLiteral("收到好友的打印请求")), ownerLog),
                  (std::vector<std::string>{"收到好友的打印请求", kSender + "权限OK", "开始打印"}));

        // The queue record the sender made and the owner's status for it.
        std::string uuid, folderName;
        int added = 0;
        for (const auto& r : senderWeb.records()) {
            if (r.path != "/spool/add/") continue;
            ++added;
            uuid = r.formValue("uuid");
            const std::string clientPath = r.formValue("file_client_path");
            folderName = clientPath.substr(0, clientPath.find('/'));
            EXPECT_EQ(r.form(), (std::vector<std::pair<std::string, std::string>>{
                                    {"uuid", uuid},
                                    {"origin_email", kSender},
                                    {"accept_email", kOwner},
                                    {"origin_uuid", extractBarField(senderCode)},
                                    {"accept_uuid", extractBarField(ownerCode)},
                                    {"printer_name", code},
                                    {"printer_uuid", code},
                                    {"file_path", ""},
                                    {"file_name", "road.zrn"},
                                    {"page_num", std::to_string(kPages)},
                                    {"status", "1"},
                                    {"file_client_path", folderName + "/road.zrn"},
                                    {"did", "-2"},
                                    {"sid", "-2"},
                                }));
        }
        EXPECT_EQ(added, 1);
        EXPECT_EQ(uuid.size(), 32u);
        EXPECT_EQ(folderName.size(), 12u);
        bool printed = false;
        for (const auto& r : ownerWeb.records())
            printed = printed || (r.path == "/spool/update/" && r.formValue("uuid") == uuid && r.formValue("status") == "2");
        EXPECT_TRUE(printed);

        // The road taken: through the service only when the sender had no
        // LAN address for the owner.
        bool throughService = false;
        const auto records = service.records();
        for (size_t i = relayed; i < records.size(); ++i)
            throughService = throughService || (records[i].kind == "nat" &&
                                                (records[i].get("op") == "punch" || records[i].get("op") == "relay") &&
                                                records[i].bytes("to") == ownerCode);
        EXPECT_EQ(throughService, std::string(road.road) == "relay");

        // Nothing of the job is left on either machine.
        const QStringList leftHere = QDir(spool).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_TRUE(leftHere.isEmpty()) << leftHere.join(",").toStdString();
        const QStringList leftThere = QDir(ownerData).entryList({"2*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_TRUE(leftThere.isEmpty()) << leftThere.join(",").toStdString();
    }

    sender.send("quit");
    owner.send("quit");
    EXPECT_TRUE(sender.waitFor("CLEAN"));
    EXPECT_TRUE(owner.waitFor("CLEAN"));
}
