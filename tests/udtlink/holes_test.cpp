// Machines signed in at the stand-in service: relayed connections between
// two processes, their hand-over to the main program, peer messages and group
// notices to every machine of an account, and the loss of the service.

#include "machine.h"
#include "msgservice_harness.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <openssl/evp.h>

#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

const char* kCodeA = "@C++A1a@xcnA";
const char* kCodeB1 = "@C++B1b@xcnA";
const char* kCodeB2 = "@C++B2b@xcnB";

// Another machine: the udtlink_peer program, signed in as email/code.
class Peer {
public:
    Peer(const standin::MsgService& svc, QStringList args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& kv : svc.env()) env.insert(QString::fromStdString(kv.first), QString::fromStdString(kv.second));
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QString::fromStdString(standin::MsgService::binFolder() + "/udtlink_peer"), args);
    }
    ~Peer() {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished();
        }
    }
    // The rest of the next line that begins with prefix; false after ms.
    bool waitFor(const std::string& prefix, std::string& rest, int ms = 20000) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (proc_.canReadLine()) {
                std::string line = proc_.readLine().toStdString();
                if (!line.empty() && line.back() == '\n') line.pop_back();
                if (line.rfind(prefix, 0) == 0) {
                    rest = line.substr(prefix.size());
                    return true;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || proc_.state() == QProcess::NotRunning) return false;
            proc_.waitForReadyRead(static_cast<int>(std::min<long long>(left, 200)));
        }
    }
    bool ready() {
        std::string rest;
        return waitFor("ready", rest);
    }
    void kill() {
        proc_.kill();
        proc_.waitForFinished();
    }

private:
    QProcess proc_;
};

class HolesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(svc.start());
        svc.exportEnv();
        listener.takeOver();
    }
    standin::MsgService svc{{"--heartbeat-ms", "500", "--group", "7=a@x.cn,b@x.cn"}};
    testmachine::LocalListener listener;  // this process's local messages
};

void sendGreeting(int sock) {
    char greeting[20] = "1000";
    ASSERT_TRUE(udtlink::sendAll(sock, greeting, sizeof greeting));
}

TEST_F(HolesTest, RelayedConnectionIsHandedOverAndCarries50MBIntact) {
    const long long size = 50LL << 20;
    Peer b(svc, {"--email", "b@x.cn", "--code", kCodeB1, "--recv-bytes", QString::number(size)});
    ASSERT_TRUE(b.ready());
    UDPHOLES::CClientUdpHoles a;
    ASSERT_TRUE(testmachine::signIn(a, "a@x.cn", kCodeA));
    int sock = -1;
    ASSERT_NE(a.UserNetHoles(kCodeB1, sock), 0);
    ASSERT_GE(sock, 0);
    sendGreeting(sock);

    // The other machine's main program hears of the socket, greeting consumed.
    std::string push;
    ASSERT_TRUE(b.waitFor("push ", push));
    ASSERT_EQ(push.rfind("sock#", 0), 0u) << push;
    size_t comma = push.find(',');
    ASSERT_NE(comma, std::string::npos);
    EXPECT_GT(std::atoi(push.substr(5, comma - 5).c_str()), 0);
    EXPECT_EQ(push.substr(comma + 1), kCodeA);

    // Sent as the relayed peer session sends: 1025-byte units.
    std::mt19937 rng(42);
    std::vector<char> data(static_cast<size_t>(size));
    for (auto& c : data) c = static_cast<char>(rng());
    for (size_t off = 0; off < data.size(); off += 1025)
        ASSERT_TRUE(udtlink::sendAll(sock, data.data() + off, std::min<size_t>(1025, data.size() - off)));
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string digest;
    ASSERT_TRUE(b.waitFor("sha256 ", digest, 120000));
    EXPECT_EQ(digest, udtlink::toHex(md, len));
    UDT::close(sock);
}

TEST_F(HolesTest, KillingThePeerEndsTheRelayedReceivePromptly) {
    Peer b(svc, {"--email", "b@x.cn", "--code", kCodeB1});
    ASSERT_TRUE(b.ready());
    UDPHOLES::CClientUdpHoles a;
    ASSERT_TRUE(testmachine::signIn(a, "a@x.cn", kCodeA));
    int sock = -1;
    ASSERT_NE(a.UserNetHoles(kCodeB1, sock), 0);
    sendGreeting(sock);
    std::string push;
    ASSERT_TRUE(b.waitFor("push sock#", push));

    b.kill();
    auto t0 = Clock::now();
    char buf[1025];
    EXPECT_EQ(UDT::recv(sock, buf, sizeof buf, 0), UDT::ERROR);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    std::printf("relayed receive failed %lld ms after the peer was killed\n", static_cast<long long>(waited));
    EXPECT_LT(waited, 20000);
    UDT::close(sock);
}

// A peer message goes to each machine of the account (the machine list of
// request 32 names them); a group notice to every member's machines but the
// sender's.
TEST_F(HolesTest, MessagesReachEveryMachineOfTheAccount) {
    Peer b1(svc, {"--email", "b@x.cn", "--code", kCodeB1});
    Peer b2(svc, {"--email", "B@x.cn", "--code", kCodeB2});
    ASSERT_TRUE(b1.ready());
    ASSERT_TRUE(b2.ready());
    UDPHOLES::CClientUdpHoles a;
    ASSERT_TRUE(testmachine::signIn(a, "a@x.cn", kCodeA));

    UDT_PTP::myudt u("9013");
    ASSERT_NE(u.UdtCliConnect(), 0u);
    char head[12], mail[50] = "b@x.cn";
    udtlink::putHead(head, {32, 1, 50});
    ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, mail), 0);
    char list[1024] = {};
    ASSERT_GT(UDT::recv(u.socket(), list, sizeof list - 1, 0), 0);
    std::string machines = list;
    ASSERT_EQ(machines.rfind("1#", 0), 0u);
    int sent = 0;
    for (size_t pos = 2, end; (end = machines.find('#', pos)) != std::string::npos; pos = end + 1, ++sent)
        EXPECT_TRUE(a.SendPeerMessage(machines.substr(pos, end - pos).c_str(), "GROUP_PRINTER,20"));
    EXPECT_EQ(sent, 2);

    std::string m1, m2;
    EXPECT_TRUE(b1.waitFor("push ", m1));
    EXPECT_TRUE(b2.waitFor("push ", m2));
    EXPECT_EQ(m1, "msg#GROUP_PRINTER,20");
    EXPECT_EQ(m2, "msg#GROUP_PRINTER,20");

    EXPECT_TRUE(a.TellGroupMemberMessage("7", "a@x.cn", "1"));
    EXPECT_TRUE(b1.waitFor("push ", m1));
    EXPECT_TRUE(b2.waitFor("push ", m2));
    EXPECT_EQ(m1, "msg#GroupNotice,7,a@x.cn,1");
    EXPECT_EQ(m2, "msg#GroupNotice,7,a@x.cn,1");
    EXPECT_EQ(listener.next(300), "");  // not to the sender

    // The stand-in never records the group password of an invitation.
    EXPECT_TRUE(a.SendPeerMessage(kCodeB1, "MsgOfAddGroupMember,pw123,b@x.cn,hello"));
    EXPECT_TRUE(b1.waitFor("push ", m1));
    EXPECT_EQ(m1, "msg#MsgOfAddGroupMember,pw123,b@x.cn,hello");
    bool seen = false;
    for (const auto& r : svc.records())
        if (r.get("op") == "message" && r.bytes("to") == kCodeB1 && r.bytes("text").find("MsgOfAdd") == 0) {
            EXPECT_EQ(r.bytes("text"), "MsgOfAddGroupMember,*****,b@x.cn,hello");
            seen = true;
        }
    EXPECT_TRUE(seen);
}

TEST_F(HolesTest, SignInRulesAndSignOut) {
    UDPHOLES::CClientUdpHoles a;
    uint32_t address = 0;
    a.SelectServerIpForUDP(address, 9014);
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    // A machine the service never registered is refused.
    EXPECT_FALSE(a.Login("a@x.cn", kCodeA, address, 9014, true));
    EXPECT_FALSE(a.LoginForServer());
    int sock = -1;
    EXPECT_EQ(a.UserNetHoles(kCodeB1, sock), 0);
    EXPECT_FALSE(a.Login("a@x.cn", kCodeA, 0, 9014, true));

    ASSERT_TRUE(testmachine::signIn(a, "a@x.cn", kCodeA));
    EXPECT_EQ(a.userList(), std::vector<std::string>{kCodeA});
    auto t0 = Clock::now();
    EXPECT_EQ(a.UserNetHoles(kCodeB1, sock), 0);  // not signed in anywhere
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));

    UDPHOLES::CClientUdpHoles b;
    ASSERT_TRUE(testmachine::signIn(b, "b@x.cn", kCodeB1));
    EXPECT_TRUE(a.SendPeerMessage(kCodeB1, "printshare"));
    EXPECT_EQ(listener.next(5000), "msg#printshare");  // both machines push to this listener
    EXPECT_TRUE(b.Logout("b@x.cn", 1));
    EXPECT_FALSE(a.SendPeerMessage(kCodeB1, "printshare"));
    EXPECT_EQ(listener.next(1500), "");  // a sign-out is no loss of the service
}

TEST_F(HolesTest, LossAndReturnOfTheServiceArePushed) {
    UDPHOLES::CClientUdpHoles a;
    ASSERT_TRUE(testmachine::signIn(a, "a@x.cn", kCodeA));
    svc.kill();
    EXPECT_EQ(listener.next(10000), "offline");
    ASSERT_TRUE(svc.start());
    EXPECT_EQ(listener.next(10000), "networkisok");
}

}  // namespace
