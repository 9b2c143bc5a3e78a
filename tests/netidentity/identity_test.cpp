/*
 * Drives ManageNetObj with its surroundings replaced and checks what it sends, stores and hands
 * back. The start-up tests inject an IdentitySource, call initNetworkIdentity and then look at
 * three places: the object's getters, the requests recorded by a local web service, and the files
 * and table in a temporary home. The notice tests skip start-up, fill in the account and friend
 * list by hand and read the messages out of a recording transport. The source or transport has to
 * be set before the call that uses it. Two system tests take the processor id or the network state
 * from the real machine.
 */
#include "app/core/localstore.h"
#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/core/tools/text_functions.h"
#include "fixed_machine.h"
#include "standin_web.h"
#include "temp_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using testutil::oneAdapter;
// The snapshot is passed as a function, so a test can count the probes or answer each with its own
// interfaces. Without an argument the machine has the single adapter of oneAdapter.
IdentitySource fixedIdentity(std::function<netprobe::Snapshot()> snapshot = oneAdapter) {
    return testutil::fixedMachine(std::move(snapshot));
}

// Recomputes a digest independently of the code under test. It hashes the bytes of the string as
// they are and gives 32 lower-case hex digits, the form expected in the request.
std::string md5Hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

class IdentityTest : public TempHomeTest {
protected:
    // The service must be listening before its base URL goes into the environment. A failed ASSERT
    // here makes gtest skip the test body, so no test runs against a dead address. The scripted
    // answer covers the version report, the one request that start-up makes.
    void SetUp() override {
        ASSERT_TRUE(web.start());
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        web.script("/soft/record/", standin::WebReply::json("{\"status\":1}"));
        webreq::setTimeoutMs(5000);
    }
    // The environment variable and the time-out belong to the process and not to the fixture, so
    // they would leak into later tests if they were not put back here.
    void TearDown() override {
        unsetenv("ORLANE_WEB_BASE");
        webreq::setTimeoutMs(0);
    }
    standin::WebService web;
};

TEST_F(IdentityTest, InitBuildsTheIdentityAndReportsTheVersion) {
    ManageNetObj net;
    net.setIdentitySource(fixedIdentity());
    // The settings pointer stays null until start-up has found a network and loaded the settings,
    // so callers have to expect null before that.
    EXPECT_EQ(net.userSettings(), nullptr);
    ASSERT_EQ(net.initNetworkIdentity(), 0);
    EXPECT_TRUE(net.isNetworkOk());

    // The number in front of the bar comes from version 305100, of which 3051 remains. The 16 hex
    // digits after the bar are the processor id of the fixed machine.
    const std::string id = "@C++3051|0123456789ABCDEF";
    EXPECT_EQ(net.machineId(), id);
    EXPECT_EQ(net.ipList(), "192.168.1.5");
    // Despite its name, loginMac gives the LAN address and not a hardware address.
    EXPECT_EQ(net.loginMac(), "192.168.1.5");
    EXPECT_EQ(net.computerName(), "box");
    EXPECT_EQ(net.broadcastAddress(), "192.168.1.255");
    const UserInformation_Model me = net.currentUser();
    EXPECT_EQ(me.lanIp(), "192.168.1.5");
    EXPECT_EQ(me.mac(), id);
    // The machine id of an account is the text after the bar without its last character:
    // 0123456789ABCDEF becomes 0123456789ABCDE. Friend look-ups and the print queue use this
    // 15-character form, while mac() keeps the whole identifier.
    EXPECT_EQ(me.machineId(), "0123456789ABCDE");
    EXPECT_EQ(me.nick(), "box");
    EXPECT_EQ(me.localIdentifier(), "192.168.1.5" + id);

    // The version report: form POST without token, digest over version, MAC and key.
    ASSERT_EQ(web.count(), 1u);
    const auto rec = web.records()[0];
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.target, "/soft/record/");
    EXPECT_FALSE(rec.hasHeader("Authorization"));
    EXPECT_EQ(rec.header("Content-Type"), "application/x-www-form-urlencoded");
    const std::string mac = "00:1A:2B:3C:4D:5E";
    const std::string key = webaddr::reportKey().toStdString();
    // The digest input is version, MAC and key joined without separators, in that order. The body
    // shows version and MAC in clear, so a receiver that holds the key can compute the same
    // digest.
    EXPECT_EQ(rec.body, "ver=3.0.5.1.0.0&clientIdentifie=" + mac + "&md5str=" + md5Hex("3.0.5.1.0.0" + mac + key));

    // Settings: loaded, given the machine's values, saved, and the MAC file written.
    ASSERT_NE(net.userSettings(), nullptr);
    // ipMac holds the adapter's hardware address, the same text the version report sent, and not
    // an IP address.
    EXPECT_EQ(net.userSettings()->ipMac(), mac);
    EXPECT_EQ(net.userSettings()->osName(), "Debian_12");
    EXPECT_EQ(net.userSettings()->osBits(), 64);
    EXPECT_EQ(net.userSettings()->lanMemberNumber, 1);
    QMap<QString, QString> kv;
    // Reading the table through the store, and not through the settings object, shows that the
    // values were really saved.
    LocalStore_DataDriver::instance()->readKvSettings(kv);
    EXPECT_EQ(kv.value("s_ipMac"), QString::fromStdString(mac));
    EXPECT_EQ(kv.value("LANmemberNumber"), "1");
    QFile json(userDataDir() + "setting.json");
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(json.readAll().contains(QByteArray::fromStdString(mac)));
    for (const char* f : {"printlist.dv", "sharelist.dv", "translist.dv"})
        EXPECT_TRUE(QFile::exists(userDataDir() + f)) << f;

    // Printer locations go to the settings and the user-settings table.
    EXPECT_TRUE(net.setPrinterDormId(2000007));
    EXPECT_EQ(net.printerDormId(), 2000007);
    net.setPrinterServiceSetting(12, "HP_LaserJet");
    // The values start at zero and empty, so the expected results can only come from
    // printerServiceSetting writing to its reference parameters.
    int dorm = 0;
    std::string driver;
    net.printerServiceSetting(dorm, driver);
    EXPECT_EQ(dorm, 12);
    EXPECT_EQ(driver, "HP_LaserJet");
    LocalStore_DataDriver::instance()->readKvSettings(kv);
    EXPECT_EQ(kv.value("printer_dorm_id"), "2000007");
    EXPECT_EQ(kv.value("printer_service_dorm_id"), "12");
    EXPECT_EQ(kv.value("printer_service_drive_name"), "HP_LaserJet");

    // The print queue listing names the signed-in account and this machine.
    net.updateCurrentUser([](UserInformation_Model& a) { a.setEmail("me@x.cn"); });
    // Drops the version report recorded during start-up, so that the count below covers the queue
    // listing alone.
    web.clear();
    PrintQueue_DataDriver().refreshJobs();
    ASSERT_EQ(web.count(), 1u);
    // The field is called mac but carries the 15-character machine id, without prefix or bar.
    EXPECT_EQ(web.records()[0].body, "email=me@x.cn&mac=0123456789ABCDE");

    // Logout puts the machine identity back, whatever the login wrote.
    net.updateCurrentUser([](UserInformation_Model& a) {
        a.setMac("@C++3051|FFFFFFFFFFFFFFFF,@C++3051|EEEEEEEEEEEEEEEE");
        a.setNick("someone else");
    });
    net.restoreMachineId();
    net.restoreComputerName();
    EXPECT_EQ(net.currentUser().mac(), id);
    EXPECT_EQ(net.currentUser().nick(), "box");
}

// The report can be sent without start-up, because version, address and MAC all come in as
// arguments.
TEST_F(IdentityTest, VersionReportDigestCoversWhatIsSent) {
    ManageNetObj net;
    const std::string key = webaddr::reportKey().toStdString();
    EXPECT_TRUE(net.sendVersionReport("3.0.5.1.0.0", "10.0.0.1", ""));
    EXPECT_TRUE(net.sendVersionReport("3.0.5.1.0.0", "10.0.0.1", "AA:BB:CC:DD:EE:FF"));
    const auto recs = web.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].body, "ver=3.0.5.1.0.0&clientIdentifie=&md5str=" + md5Hex("3.0.5.1.0.0" + key));
    EXPECT_NE(recs[0].formValue("md5str"), recs[1].formValue("md5str"));
    EXPECT_EQ(recs[1].formValue("clientIdentifie"), "AA:BB:CC:DD:EE:FF");
    // The key itself never travels.
    for (const auto& r : recs) EXPECT_EQ(r.body.find(key), std::string::npos);
    EXPECT_EQ(ManageNetObj::versionText(305100), "3.0.5.1.0.0");
    // Only the last six digits are used, one for each part: 1234567 loses its leading 1 and gives
    // 2.3.4.5.6.7.
    EXPECT_EQ(ManageNetObj::versionText(1234567), "2.3.4.5.6.7");
    // An empty processor id is not an error here. The prefix and the bar are still produced, with
    // nothing after them.
    EXPECT_EQ(ManageNetObj::machineIdentifier(305100, ""), "@C++3051|");
}

TEST_F(IdentityTest, SilentServiceDelaysStartUpOnlyUntilTheTimeOut) {
    // Replaces the answer scripted in SetUp with one that never comes, so only the time-out can
    // end the request.
    web.script("/soft/record/", standin::WebReply::never());
    webreq::setTimeoutMs(1000);
    ManageNetObj net;
    net.setIdentitySource(fixedIdentity());

    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    bool waiting = false;
    int ticks = 0;
    // The timer lives in this thread and can fire only while initNetworkIdentity runs an event
    // loop. The tick count therefore shows whether the wait kept the thread responsive.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        // Gaps count from the first tick inside the wait: the store and the
        // TLS library are set up before it, and may be slow on a busy machine.
        if (waiting) longestGap = std::max(longestGap, clock.elapsed() - last);
        waiting = true;
        last = clock.elapsed();
    });
    clock.start();
    tick.start();
    // A report that fails does not fail start-up: the result is still 0, the network counts as
    // present and the settings are loaded.
    EXPECT_EQ(net.initNetworkIdentity(), 0);
    const qint64 took = clock.elapsed();
    tick.stop();
    EXPECT_TRUE(net.isNetworkOk());
    EXPECT_NE(net.userSettings(), nullptr);
    // The lower bound shows that the wait really happened, with 100 ms of slack for the 1000 ms
    // time-out. The upper bound is loose to allow for a busy machine.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 5000);
    // A 10 ms timer could fire about 100 times during the one-second wait, so 30 leaves ample room
    // for late ticks.
    EXPECT_GT(ticks, 30) << "the wait did not run the thread's events";
    EXPECT_LT(longestGap, 500);
}

TEST_F(IdentityTest, NoNetworkAfterFiveProbesSetsNothing) {
    // Atomic, so the count holds whichever thread calls the probe.
    std::atomic<int> probes{0};
    ManageNetObj net;
    net.setIdentitySource(fixedIdentity([&] {
        ++probes;
        netprobe::Snapshot s;
        // The adapter query itself succeeds and reports nothing but loopback. The test thus covers
        // a machine without a usable address, not a query that failed.
        s.adaptersOk = true;
        netprobe::Interface lo;
        lo.name = "lo";
        lo.hardwareAddress = "00:00:00:00:00:00";
        lo.entries = {{true, "127.0.0.1", "255.0.0.0", ""}};
        s.interfaces = {lo};
        return s;
    }));
    // Start-up returns 0 here as well, so the result alone cannot tell success from a missing
    // network. Callers have to ask isNetworkOk.
    EXPECT_EQ(net.initNetworkIdentity(), 0);
    EXPECT_FALSE(net.isNetworkOk());
    EXPECT_EQ(probes.load(), 5);
    // Without a network start-up stops before the settings, the identifier, the version report and
    // the list files.
    EXPECT_EQ(net.userSettings(), nullptr);
    EXPECT_TRUE(net.machineId().empty());
    EXPECT_EQ(web.count(), 0u);
    EXPECT_FALSE(QFile::exists(userDataDir() + "translist.dv"));
}

TEST(IdentitySystem, IdentifierFromThisMachine) {
    const IdentitySource sys = systemIdentitySource();
    const std::string processor = sys.processorId();
    if (processor.empty()) GTEST_SKIP() << "no /etc/machine-id on this machine";
    const QString id = QString::fromStdString(ManageNetObj::machineIdentifier(305100, processor));
    // The plus signs and the bar are escaped because they are operators in a regular expression.
    // Letters in the id have to be upper case.
    EXPECT_TRUE(QRegularExpression("^@C\\+\\+3051\\|[0-9A-F]{16}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_FALSE(sys.computerName().empty());
}

// The machine-id file can be pointed elsewhere (two clients in namespaces of
// one machine share /etc), and the identifier follows it.
TEST_F(IdentityTest, IdentifierFollowsTheInjectedMachineIdFile) {
    const QString idFile = home.path() + "/machine-id";
    QFile f(idFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a1b2c3d4e5f60718293a4b5c6d7e8f90\n");
    f.close();
    // The variable has to be set before the source is made and stay set until start-up has
    // finished, whichever of the two reads the file.
    setenv("ORLANE_MACHINE_ID_FILE", idFile.toUtf8().constData(), 1);
    IdentitySource id = systemIdentitySource();
    // The real network is replaced by the fixed adapter, so the test also passes on a machine that
    // is offline.
    id.snapshot = oneAdapter;
    ManageNetObj net;
    net.setIdentitySource(id);
    const int result = net.initNetworkIdentity();
    // Unset before the fatal check, because a failing ASSERT returns at once and would leave the
    // variable set for later tests.
    unsetenv("ORLANE_MACHINE_ID_FILE");
    ASSERT_EQ(result, 0);
    // The first 16 of the file's 32 digits are taken and put in upper case: a1b2c3d4e5f60718
    // becomes A1B2C3D4E5F60718.
    EXPECT_EQ(net.currentUser().mac(), "@C++3051|A1B2C3D4E5F60718");
    EXPECT_FALSE(net.computerName().empty());
}

// In a network namespace with nothing but a loopback that is down, the real
// probe finds no network. Needs root and iproute2.
TEST(IdentitySystem, EmptyNetworkNamespaceHasNoNetwork) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (QProcess::execute("ip", {"netns", "list"}) != 0) GTEST_SKIP() << "ip netns is not available";
    // The process id in the name keeps test runs going on at the same time from using one
    // another's namespace.
    const QString ns = QString("orl_probe_%1").arg(::getpid());
    if (QProcess::execute("ip", {"netns", "add", ns}) != 0) GTEST_SKIP() << "cannot create a network namespace";
    TempHome home;
    QProcess tool;
    tool.start("ip", {"netns", "exec", ns, QStringLiteral(ORLANE_NS_TOOL), home.path()});
    const bool finished = tool.waitForFinished(60000);
    // The namespace outlives this process unless it is deleted, so that happens before any check
    // can leave the test.
    QProcess::execute("ip", {"netns", "del", ns});
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(out.contains("result=0 networkOk=0")) << out.toStdString() << tool.readAllStandardError().toStdString();
    // The message must appear once for each of the five probes, the same number that the injected
    // loopback snapshot gives.
    EXPECT_EQ(out.count(QStringLiteral("网络获取失败")), 5);
}

// ------------------------------------------------------------------ notices

class NetObjTest : public TempHomeTest {};

// Records every call and lets a test choose the outcome. A null connectResult means that no
// connection came about; any other pointer is passed back as the handle and never dereferenced
// here.
struct FakeTransport : PeerTransport {
    struct Sent {
        std::string email, mac, message;
    };
    std::vector<Sent> sent;
    void* connectResult = nullptr;
    bool sendFails = false;
    std::vector<std::string> connects;
    std::string block;
    int closes = 0;
    int sendMessageToMac(const std::string& e, const std::string& m, const std::string& msg) override {
        sent.push_back({e, m, msg});
        return 0;
    }
    void* peerConnect(const std::string& a, const std::string& id, const std::string& first) override {
        connects.push_back(a + "/" + id + "/" + first);
        return connectResult;
    }
    bool peerSend(void*, const char* b, int len) override {
        // Copies by length and not up to the first zero, so the padding behind the text is kept
        // and its size can be checked.
        block.assign(b, static_cast<size_t>(len));
        // The result is inverted: true from peerSend means that sending failed.
        return sendFails;
    }
    bool peerClose(void*& h) override {
        // The handle comes in by reference and is cleared, so the caller is not left with a closed
        // connection.
        h = nullptr;
        ++closes;
        return true;
    }
};

UserInformation_Model person(const char* email, const char* mac, int online, const char* lan = "", const char* nick = "") {
    UserInformation_Model u;
    u.setEmail(email);
    u.setMac(mac);
    u.setOnline(online);
    u.setLanIp(lan);
    u.setNick(nick);
    return u;
}

TEST_F(NetObjTest, PrinterShareNoticeReachesEachOnlineFriendOnce) {
    ManageNetObj net;
    FakeTransport t;
    net.setPeerTransport(&t);
    net.updateCurrentUser([](UserInformation_Model& a) {
        a.setEmail("me@x.cn");
        a.setMac("@C++3051|MYMACHINE000000A");
    });
    net.peerLists().with([](PeerLists& l) {
        l.friends = {person("a@x.cn", "@C++3051|AAAAAAAAAAAAAAAA", 1),
                     person("me@x.cn", "@C++3051|MYMACHINE000000A", 1),  // my own machine
                     person("b@x.cn", "@C++3051|BBBBBBBBBBBBBBBB", 0),   // offline
                     person("c@x.cn", "@C++3051|CCCCCCCCCCCCCCCC", 1)};
    });

    SharePrint p;
    p.setFirstText("HP");
    p.setSecondText("HP_1");
    p.setThirdText("third");
    p.setFifthText("fifth");
    p.setTailNumber(2);
    p.setLastNumber(9);
    p.setPermissions({FilePermission("a@x.cn", 1), FilePermission("a@x.cn", 2), FilePermission("me@x.cn", 1),
                      FilePermission("b@x.cn", 1), FilePermission("c@x.cn", 1)});
    net.notifyPrinterShare(p);
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0].email, "a@x.cn");
    EXPECT_EQ(t.sent[0].mac, "@C++3051|AAAAAAAAAAAAAAAA");
    EXPECT_EQ(t.sent[1].email, "c@x.cn");
    // Each string in the archive is preceded by its length, as in "2 HP" and "4 HP_1". After the
    // 1002 come the last number 9, the first, fifth and second texts, the tail number 2 and the
    // third text. The permissions and the fourth text are not part of it.
    EXPECT_EQ(t.sent[0].message,
              "printshare,22 serialization::archive 10 6 dravin 1002 9 2 HP 5 fifth 4 HP_1 2 5 third,");

    t.sent.clear();
    net.notifyByEmail({"c@x.cn", "b@x.cn", "a@x.cn", "c@x.cn"}, "GROUP_PRINTER,20");
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0].email, "c@x.cn");
    EXPECT_EQ(t.sent[1].email, "a@x.cn");
    EXPECT_EQ(t.sent[1].message, "GROUP_PRINTER,20");

    // Without a bridge the service notice still reports success.
    net.setPeerTransport(nullptr);
    EXPECT_TRUE(net.sendViaService("a@x.cn", "@C++3051|AAAAAAAAAAAAAAAA", "PERSON_PRINTER,10"));
    EXPECT_FALSE(net.sendLan("10.0.0.2", "x"));
}

TEST_F(NetObjTest, LanNoticeOpensASessionAndSendsOneBlock) {
    ManageNetObj net;
    FakeTransport t;
    net.setPeerTransport(&t);
    EXPECT_FALSE(net.sendLan("10.0.0.2", "hello"));  // no connection
    ASSERT_EQ(t.connects.size(), 1u);
    // The fake joins address, id and first block with slashes. The address serves as the id too,
    // and the first block is an archive header with the number 1000.
    EXPECT_EQ(t.connects[0], "10.0.0.2/10.0.0.2/22 serialization::archive 10 6 dravin 1000");
    // Any non-null address will do as a connection handle, and the value of the variable is not
    // used.
    int connection = 0;
    t.connectResult = &connection;
    t.sendFails = true;
    EXPECT_FALSE(net.sendLan("10.0.0.2", "hello"));
    EXPECT_EQ(t.closes, 1);
    t.sendFails = false;
    EXPECT_TRUE(net.sendLan("10.0.0.2", "hello"));
    // The five characters of the text travel in a block of 1025 bytes. Reading it as a C string
    // gives "hello" again, so a zero byte follows the text directly.
    ASSERT_EQ(t.block.size(), 1025u);
    EXPECT_EQ(std::string(t.block.c_str()), "hello");
    EXPECT_EQ(t.closes, 1);  // the connection stays for the bridge's reaper
}

TEST_F(NetObjTest, FriendLookUps) {
    ManageNetObj net;
    net.updateCurrentUser([](UserInformation_Model& a) {
        a.setEmail("me@x.cn");
        a.setMac("@C++3051|MYMACHINE000000A");
        a.setLanIp("10.0.0.1");
        a.setWlanIp("1.2.3.4");
    });
    net.peerLists().with([](PeerLists& l) {
        l.friends = {person("a@x.cn", "@C++3051|AAAAAAAAAAAAAAAA", 1, "10.0.0.2", "pc-a"),
                     person("a@x.cn", "@C++3051|A2A2A2A2A2A2A2A2", 1, "10.0.0.3", "pc-a2"),
                     person("s@x.cn", "@C|SHORT", 1),  // MAC text under 11 characters
                     person("off@x.cn", "", 0, "", "pc-off")};
    });

    // The model is both question and answer: findFriend looks for its email and fills it with the
    // entry found.
    UserInformation_Model q;
    q.setEmail("a@x.cn");
    EXPECT_TRUE(net.findFriend(q));
    EXPECT_EQ(q.nick(), "pc-a");  // the first of two entries
    q.setEmail("nobody@x.cn");
    EXPECT_FALSE(net.findFriend(q));

    EXPECT_TRUE(net.isFriendMachine("AAAAAAAAAAAAAAA"));
    // The entry exists, yet it does not match: "@C|SHORT" has 8 characters and falls under the
    // minimum length.
    EXPECT_FALSE(net.isFriendMachine(extractBarField("@C|SHORT")));
    EXPECT_EQ(net.friendByMachine("A2A2A2A2A2A2A2A").lanIp(), "10.0.0.3");
    // A failed look-up returns an empty model and no error, so callers test the email for
    // emptiness.
    EXPECT_TRUE(net.friendByMachine("ZZZ").email().empty());

    EXPECT_EQ(net.friendByEmail("off@x.cn").nick(), "pc-off");
    EXPECT_TRUE(net.friendByEmail("a@x.cn").email().empty());  // online friends are not handed out
    // Asking for one's own address gives a record with the email but without MAC and addresses,
    // although all three were set above.
    const UserInformation_Model mine = net.friendByEmail("me@x.cn");
    EXPECT_EQ(mine.email(), "me@x.cn");
    EXPECT_TRUE(mine.mac().empty());
    EXPECT_TRUE(mine.lanIp().empty());
    EXPECT_TRUE(mine.wlanIp().empty());

    std::string mac, lan;
    // The account's own machine is not in the friend list and so is not found.
    EXPECT_FALSE(net.friendAddressByMachine("MYMACHINE000000", mac, lan));
    EXPECT_TRUE(net.friendAddressByMachine("A2A2A2A2A2A2A2A", mac, lan));
    EXPECT_EQ(mac, "@C++3051|A2A2A2A2A2A2A2A2");
    EXPECT_EQ(lan, "10.0.0.3");

    EXPECT_EQ(net.friendComputerName("a@x.cn"), "pc-a");
    // For an unknown friend the email itself comes back, so there is always a text to show.
    EXPECT_EQ(net.friendComputerName("x@y.cn"), "x@y.cn");

    // a@x.cn appears twice: its machine goes offline and its entry leaves the list.
    EXPECT_TRUE(net.dropFriendMachine("a@x.cn", "@C++3051|A2A2A2A2A2A2A2A2"));
    std::vector<UserInformation_Model> copy;
    net.copyFriendList(copy);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0].mac(), "@C++3051|AAAAAAAAAAAAAAAA");
    // A single entry only goes offline.
    EXPECT_TRUE(net.dropFriendMachine("a@x.cn", "@C++3051|AAAAAAAAAAAAAAAA"));
    copy.clear();
    net.copyFriendList(copy);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0].isOnline(), 0);
    EXPECT_TRUE(copy[0].mac().empty());
    // The email is known but the MAC text belongs to none of its entries, so nothing is dropped.
    EXPECT_FALSE(net.dropFriendMachine("s@x.cn", "other"));
}

TEST_F(NetObjTest, LogEntriesFromTwoThreadsStayWhole) {
    ManageNetObj net;
    const int perThread = 300;
    std::thread a([&] {
        for (int i = 0; i < perThread; ++i) net.writePrintLog("print job A " + std::to_string(i));
    });
    std::thread b([&] {
        for (int i = 0; i < perThread; ++i) net.writePrintLog("print job B " + std::to_string(i));
    });
    a.join();
    b.join();
    EXPECT_TRUE(net.writeLoginLog("\xb5\xc7\xc2\xbc"));  // "登录" in GBK
    DV_Stting paths;
    QFile f(paths.printerListLog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4 * perThread + 1);  // two lines per entry, then the empty rest
    // Splitting at the line feed leaves the carriage return on each line, which is why the pattern
    // ends with one.
    const QRegularExpression stamp("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\r$");
    int a_count = 0, b_count = 0;
    // Entries are pairs of a stamp line and a text line. Had the two threads mixed their output, a
    // stamp would turn up at an odd index or a text at an even one.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(stamp.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].toStdString();
        EXPECT_TRUE(lines[i + 1].endsWith('\r'));
        a_count += lines[i + 1].startsWith("print job A ");
        b_count += lines[i + 1].startsWith("print job B ");
    }
    EXPECT_EQ(a_count, perThread);
    EXPECT_EQ(b_count, perThread);
    QFile login(paths.pipelineListLog);
    ASSERT_TRUE(login.open(QIODevice::ReadOnly));
    // The login text goes to a different file from the print entries, and its GBK bytes arrive
    // there without conversion.
    EXPECT_TRUE(login.readAll().endsWith("\r\n\xb5\xc7\xc2\xbc\r\n"));
}

TEST_F(NetObjTest, AccountIsCopiedNeverShared) {
    ManageNetObj net;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            net.updateCurrentUser([&](UserInformation_Model& a) {
                // Both fields get the same text, long and short in turn. The 300 characters need
                // heap memory and the 5 usually do not, so a copy taken without protection would
                // be likely to show a mismatch or crash.
                a.setEmail(i % 2 ? std::string(300, 'a') : std::string(5, 'b'));
                a.setMac(i % 2 ? std::string(300, 'a') : std::string(5, 'b'));
            });
    });
    for (int i = 0; i < 20000; ++i) {
        const UserInformation_Model u = net.currentUser();
        ASSERT_EQ(u.email(), u.mac());  // never half of one write and half of another
    }
    // The writer loops until it sees the flag, so setting it has to come before the join.
    stop = true;
    writer.join();
}

}  // namespace
