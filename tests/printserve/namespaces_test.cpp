// A whole print job between two machines (root only): the owner runs the
// program's core with its real start-up wiring in one network namespace,
// with a private cupsd whose queue writes to a file; the sender signs in
// from another namespace and sends a 20-page job by the print request's
// wire sequence. The pages come out of the cupsd's file.

#include "child_peer.h"
#include "cupsd.h"
#include "msgservice_harness.h"
#include "namespaces.h"
#include "owner_queue.h"
#include "standin_web.h"
#include "wait_until.h"

#include "app/core/textconv.h"
#include "app/data/webaddress.h"
#include "app/core/tools/format7z_handler.h"
#include "platform/devmode.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "page_turn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const char* const kA = "10.231.9.1";  // the owner, the message and web services
const char* const kB = "10.231.9.2";  // the sender
const std::string kOwner = "owner@x.cn", kPeer = "peer@x.cn";
const std::string kUuid = "0123456789abcdef0123456789abcdef";


// A program of ours inside a namespace, reporting on standard output.
using Peer = testutil::ChildPeer;

// A 7z archive of `pages` page images in folder "pages", as the sender packs it.
QByteArray packPages(const QString& work, int pages) {
    const QString folder = work + "/pages";
    QDir().mkpath(folder);
    for (int k = 1; k <= pages; ++k) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 200; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
        EXPECT_TRUE(img.save(QString("%1/%2.bmp").arg(folder).arg(k)));
    }
    Format7zHandler packer(QString(), webaddr::archivePassword());
    EXPECT_TRUE(packer.Call7zWithArgs(true, folder, work + "/job.zrn"));
    return work.toUtf8() + "/job.zrn";
}

}  // namespace

TEST(PrintNamespaces, TwentyPagesFromAnotherMachineComeOutOfTheOwnersPrinter) {
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
    if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "skipped: 7zz (Debian 7zip) not installed";
    testnet::Namespaces ns("orlp", kA, kB);
    if (!ns.ok()) GTEST_SKIP() << "skipped: network namespaces cannot be made here (root and ip netns needed)";

    // The owner's cupsd (reached through its socket from any namespace) with
    // a PostScript queue that writes to a file.
    PrivateCupsd cupsd{PrivateCupsd::Options()};
    QString error;
    ASSERT_TRUE(cupsd.start(&error)) << error.toStdString();
    testprint::FileQueue queue;
    ASSERT_TRUE(testprint::addFileQueue(cupsd, queue, &error)) << error.toStdString();
    const QString output = queue.output;
    const std::string code = queue.driverCode;

    // The message service and the web service beside the owner.
    standin::MsgService service({"--host", kA, "--heartbeat-ms", "1000"});
    standin::WebService web;
    bool started = false;
    testnet::inNamespace(ns.a(), [&] { started = service.start() && web.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    web.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"tok"})"));
    web.script("/user/print_verify/", standin::WebReply::json(R"({"status":1})"));
    web.script("/spool/update/", standin::WebReply::json(R"({"status":0})"));
    QStringList env{"ORLANE_WEB_BASE=" + QString::fromStdString(web.baseUrl()), "CUPS_SERVER=" + cupsd.socketPath()};
    for (const auto& kv : service.env())
        env << QString::fromStdString(kv.first) + "=" + QString::fromStdString(kv.second);
    env.replaceInStrings(QRegularExpression("^ORLANE_MSG_HOST=.*"), QString("ORLANE_MSG_HOST=") + kA);

    Peer owner(ns.a(), "printserve_owner_peer", {QString::fromStdString(kOwner), "@C++3051|AAAA000011112222", kA},
               env);
    std::string login;
    ASSERT_TRUE(owner.waitFor("LOGIN ", &login));
    const QStringList fields = QString::fromStdString(login).split(' ');
    ASSERT_EQ(fields.size(), 4) << login;
    ASSERT_EQ(fields[0], "1") << login;
    ASSERT_EQ(fields[1], "0") << login;
    const std::string ownerCode = fields[2].toStdString(), mid = fields[3].toStdString();
    ASSERT_FALSE(mid.empty());

    // The owner shares the queue personally: the service lists it as the
    // owner's printer on this machine.
    web.script("/user/printer", standin::WebReply::json(R"([{"print_name":"PS","print_code":")" + code +
                                                       R"(","print_mid":")" + mid + R"("}])"));
    owner.send("go");
    std::string ready;
    ASSERT_TRUE(owner.waitFor("READY", &ready));
    EXPECT_EQ(ready, " PS|" + code + "|2");

    QTemporaryDir work;
    const QByteArray archive = packPages(work.path(), 20);
    web.clear();
    Peer sender(ns.b(), "printserve_sender_peer",
                {QString::fromStdString(kPeer), "@C++3051|BBBB000011112222", kB, kA, QString::fromStdString(ownerCode),
                 QString::fromStdString(kOwner), QString::fromStdString(code), QString::fromUtf8(archive), "20", "2",
                 QString::number(platform::DevMode::kLandscape), QString::fromStdString(kUuid)},
                env);
    ASSERT_TRUE(sender.waitFor("LOGIN 0"));
    std::string answer, final;
    ASSERT_TRUE(sender.waitFor("ANSWER ", &answer));
    EXPECT_EQ(answer, "0*");
    ASSERT_TRUE(sender.waitFor("FINAL ", &final, 120000));
    EXPECT_EQ(final, "over");
    ASSERT_TRUE(sender.waitFor("END"));

    // The pages in the queue's file: 20 pages, twice (CUPS makes the
    // copies), each turned to landscape as its image is.
    ASSERT_TRUE(cupsd.waitIdle("PS", 120000));
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ps = f.readAll();
    const int pages = QString::fromLatin1(ps).count(QRegularExpression("\n%%Page: "));
    EXPECT_EQ(pages, 40);
    const QList<bool> landscape = printtest::turnedPages(ps, work.path() + "/render");
    EXPECT_EQ(landscape.size(), pages);
    EXPECT_EQ(landscape.count(true), pages);

    // The owner's log, the queue status and the job folder.
    EXPECT_EQ(printtest::printLogLines(owner.home(), QStringLiteral("收到好友的打印请求")),
              (std::vector<std::string>{"收到好友的打印请求", kPeer + "权限OK", "开始打印"}));
    bool status = false;
    for (const auto& r : web.records())
        if (r.path == "/spool/update/" && r.formValue("uuid") == kUuid && r.formValue("status") == "2") status = true;
    EXPECT_TRUE(status);
    const QStringList left = QDir(owner.home() + "/Orlane").entryList({"2*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();

    owner.send("quit");
    EXPECT_TRUE(owner.waitFor("CLEAN"));
}

// A's notice to its signed-in followers reaches B's machine through the
// message service, and B's request queue runs request 76 (B's web service
// sees the followed and the LAN printers asked for); A's own machine is not
// told.
TEST(PrintNamespaces, FollowersNoticeRunsTheOtherClientsRequest76) {
    testnet::Namespaces ns("orlf", kA, kB);
    if (!ns.ok()) GTEST_SKIP() << "skipped: network namespaces cannot be made here (root and ip netns needed)";
    standin::MsgService service({"--host", kA, "--heartbeat-ms", "1000"});
    standin::WebService webA, webB;
    bool started = false;
    testnet::inNamespace(ns.a(), [&] { started = service.start() && webA.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    testnet::inNamespace(ns.b(), [&] { started = webB.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    for (standin::WebService* web : {&webA, &webB}) {
        web->script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"tok"})"));
        web->script("/follow/printer", standin::WebReply::json("[]"));
        web->script("/user/printer_wlan", standin::WebReply::json("[]"));
    }
    QStringList env;
    for (const auto& kv : service.env())
        env << QString::fromStdString(kv.first) + "=" + QString::fromStdString(kv.second);
    env.replaceInStrings(QRegularExpression("^ORLANE_MSG_HOST=.*"), QString("ORLANE_MSG_HOST=") + kA);

    Peer a(ns.a(), "printserve_owner_peer", {QString::fromStdString(kOwner), "@C++3051|AAAA000011112222", kA},
           QStringList(env) << "ORLANE_WEB_BASE=" + QString::fromStdString(webA.baseUrl()));
    Peer b(ns.b(), "printserve_owner_peer", {QString::fromStdString(kPeer), "@C++3051|BBBB000011112222", kB},
           QStringList(env) << "ORLANE_WEB_BASE=" + QString::fromStdString(webB.baseUrl()));
    std::string loginA, loginB;
    ASSERT_TRUE(a.waitFor("LOGIN 1 0 ", &loginA));
    ASSERT_TRUE(b.waitFor("LOGIN 1 0 ", &loginB));
    const std::string codeA = loginA.substr(0, loginA.find(' ')), codeB = loginB.substr(0, loginB.find(' '));

    webA.script("//follow/login_follower_list",
                standin::WebReply::json(R"([{"email":")" + kPeer + R"(","mac":")" + codeB + R"("},{"email":")" +
                                        kOwner + R"(","mac":")" + codeA + R"("}])"));
    webA.clear();
    webB.clear();
    a.send("notify PERSON_PRINTER,10");
    ASSERT_TRUE(a.waitFor("NOTIFIED"));
    auto asked = [](const standin::WebService& web, const std::string& path) {
        for (const auto& r : web.records())
            if (r.path == path) return true;
        return false;
    };
    testutil::waitUntil([&] { return asked(webB, "/follow/printer") && asked(webB, "/user/printer_wlan"); }, 20000);
    EXPECT_TRUE(asked(webB, "/follow/printer"));
    EXPECT_TRUE(asked(webB, "/user/printer_wlan"));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // a notice to A would have run by now
    EXPECT_FALSE(asked(webA, "/follow/printer"));
    a.send("quit");
    b.send("quit");
    EXPECT_TRUE(a.waitFor("CLEAN"));
    EXPECT_TRUE(b.waitFor("CLEAN"));
}

// A places its group printer at a seat; the notice to the group reaches B's
// machine through the message service, whose group lists name B's machine,
// and B's request queue runs request 20 (B's web service is asked for the
// group's printers).
TEST(PrintNamespaces, GroupNoticeRunsTheOtherClientsRequest20) {
    testnet::Namespaces ns("orlg", kA, kB);
    if (!ns.ok()) GTEST_SKIP() << "skipped: network namespaces cannot be made here (root and ip netns needed)";
    // Group 20 with both accounts and one that is signed in nowhere.
    standin::MsgService service({"--host", kA, "--heartbeat-ms", "1000", "--group",
                                 "20=" + kOwner + ",gone@x.cn," + kPeer, "--reply", "25=1#20,Printers,,0,0,0,,,1#",
                                 "--reply", "33=@members"});
    standin::WebService webA, webB;
    bool started = false;
    testnet::inNamespace(ns.a(), [&] { started = service.start() && webA.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    testnet::inNamespace(ns.b(), [&] { started = webB.start("127.0.0.1"); });
    ASSERT_TRUE(started);
    for (standin::WebService* web : {&webA, &webB}) {
        web->script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"tok"})"));
        web->script("/group/list_print/", standin::WebReply::json(R"({"status":1})"));
    }
    QStringList env;
    for (const auto& kv : service.env())
        env << QString::fromStdString(kv.first) + "=" + QString::fromStdString(kv.second);
    env.replaceInStrings(QRegularExpression("^ORLANE_MSG_HOST=.*"), QString("ORLANE_MSG_HOST=") + kA);

    Peer a(ns.a(), "printserve_owner_peer", {QString::fromStdString(kOwner), "@C++3051|AAAA000011112222", kA},
           QStringList(env) << "ORLANE_WEB_BASE=" + QString::fromStdString(webA.baseUrl()));
    Peer b(ns.b(), "printserve_owner_peer", {QString::fromStdString(kPeer), "@C++3051|BBBB000011112222", kB},
           QStringList(env) << "ORLANE_WEB_BASE=" + QString::fromStdString(webB.baseUrl()));
    std::string loginA, loginB;
    ASSERT_TRUE(a.waitFor("LOGIN 1 0 ", &loginA));
    ASSERT_TRUE(b.waitFor("LOGIN 1 0 ", &loginB));
    const std::string midA = loginA.substr(loginA.rfind(' ') + 1), codeB = loginB.substr(0, loginB.find(' '));

    // A's printer HP_1 is in group 20's list; both learn their groups.
    const std::string printer = R"({"puid":"ua","name":"HP","code":"HP_1","mid":")" + midA +
                                R"(","remark":"","issue":"","type":1,"color":0,"auth":0,"id":5,"auth_type":0})";
    webA.script("/group/list_print/", standin::WebReply::json(R"({"status":1,"print_list":[)" + printer + "]}"));
    webA.script("/group/save_print/", standin::WebReply::json(R"({"status":1})"));
    a.send("uid ua");
    b.send("uid ub");
    ASSERT_TRUE(a.waitFor("UID"));
    ASSERT_TRUE(b.waitFor("UID"));
    // The members as the group model orders them: each online one put in
    // front, so the service's order reversed, then the one signed in
    // nowhere. A machine's push channel may come up a moment after its
    // sign-in is reported: ask again until both are online.
    const std::string members = "20:" + kPeer + "/1,20:" + kOwner + "/1,20:gone@x.cn/0,";
    std::string groupsA, groupsB;
    for (int tries = 0; tries < 20 && groupsA.rfind(members, 0) != 0; ++tries) {
        if (tries) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        a.send("groups");
        ASSERT_TRUE(a.waitFor("GROUPS ", &groupsA));
    }
    EXPECT_EQ(groupsA, members + " 1");  // and A's printer in the group's list
    b.send("groups");
    ASSERT_TRUE(b.waitFor("GROUPS ", &groupsB));
    EXPECT_EQ(groupsB, members + " 0");

    webA.clear();
    webB.clear();
    a.send("save 42 HP_1");
    std::string saved;
    ASSERT_TRUE(a.waitFor("SAVED ", &saved));
    EXPECT_EQ(saved, "1");
    bool placed = false;
    for (const auto& r : webA.records())
        if (r.path == "/group/save_print/" && r.formValue("flag") == "2" && r.formValue("gid") == "20" &&
            r.formValue("sid") == "42")
            placed = true;
    EXPECT_TRUE(placed);

    auto askedFor20 = [&] {
        for (const auto& r : webB.records())
            if (r.path == "/group/list_print/" && r.formValue("gid") == "20" && r.formValue("uid") == "ub") return true;
        return false;
    };
    EXPECT_TRUE(testutil::waitUntil(askedFor20, 20000));
    // The notice went through the service to B's machine.
    bool relayed = false;
    for (const auto& r : service.records())
        if (r.kind == "nat" && r.get("op") == "message" && r.bytes("to") == codeB &&
            r.bytes("text").find("GROUP_PRINTER,20") != std::string::npos)
            relayed = true;
    EXPECT_TRUE(relayed);
    a.send("quit");
    b.send("quit");
    EXPECT_TRUE(a.waitFor("CLEAN"));
    EXPECT_TRUE(b.waitFor("CLEAN"));
}
