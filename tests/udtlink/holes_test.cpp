// Machines signed in at the stand-in service: relayed connections between
// two processes, their hand-over to the main program, peer messages and group
// notices to every machine of an account, and the loss of the service.

#include "direct.h"
#include "machine.h"
#include "msgservice_harness.h"
#include "peer_process.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const char* kCodeA = "@C++A1a@xcnA";
const char* kCodeB1 = "@C++B1b@xcnA";
const char* kCodeB2 = "@C++B2b@xcnB";

using testpeer::Peer;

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

// Sends `size` random bytes as the relayed peer session sends them
// (1025-byte units); the peer reports the SHA-256 of what it received.
void sendAndCompare(int sock, Peer& b, long long size, unsigned seed, int ms) {
    std::mt19937 rng(seed);
    std::vector<char> data(static_cast<size_t>(size));
    for (auto& c : data) c = static_cast<char>(rng());
    for (size_t off = 0; off < data.size(); off += 1025)
        ASSERT_TRUE(udtlink::sendAll(sock, data.data() + off, std::min<size_t>(1025, data.size() - off)));
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string digest;
    ASSERT_TRUE(b.waitFor("sha256 ", digest, ms));
    EXPECT_EQ(digest, udtlink::toHex(md, len));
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

    ASSERT_NO_FATAL_FAILURE(sendAndCompare(sock, b, size, 42, 120000));
    UDT::close(sock);
}

// A service that offers direct connections: two machines that reach each
// other connect by UDT rendezvous, the relay carries nothing, and the other
// machine's main program gets the socket as before, greeting read.
TEST(DirectConnection, LoopbackMachinesConnectDirectlyAndTheRelayCarriesNothing) {
    standin::MsgService svc{{"--heartbeat-ms", "500", "--probe-ports", "0,0"}};
    ASSERT_TRUE(svc.start());
    svc.exportEnv();
    testmachine::LocalListener listener;
    listener.takeOver();
    const long long size = 8LL << 20;
    Peer b(svc, {"--email", "b@x.cn", "--code", kCodeB1, "--recv-bytes", QString::number(size), "--ack"});
    ASSERT_TRUE(b.ready());
    UDPHOLES::CClientUdpHoles a;
    ASSERT_TRUE(testmachine::signIn(a, "a@x.cn", kCodeA));
    int sock = -1;
    ASSERT_NE(a.UserNetHoles(kCodeB1, sock), 0);
    ASSERT_GE(sock, 0);
    sendGreeting(sock);

    std::string line;
    ASSERT_TRUE(b.waitFor("udtlink: connection from ", line));
    EXPECT_EQ(line.rfind(std::string(kCodeA) + ": direct (", 0), 0u) << line;
    ASSERT_TRUE(b.waitFor("push ", line));
    EXPECT_EQ(line.rfind("sock#", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.find(',') + 1), kCodeA);

    ASSERT_NO_FATAL_FAILURE(sendAndCompare(sock, b, size, 7, 60000));
    char ack = 0;
    EXPECT_TRUE(udtlink::recvAll(sock, &ack, 1));  // the way back works too
    UDT::close(sock);

    int direct = 0;
    for (const auto& r : svc.records()) {
        EXPECT_NE(r.get("op"), "relay");
        EXPECT_NE(r.get("op"), "punch");
        if (r.get("op") == "direct") {
            ++direct;
            EXPECT_EQ(r.bytes("result"), "ok");
            EXPECT_EQ(r.bytes("from"), kCodeA);
            EXPECT_EQ(r.bytes("to"), kCodeB1);
        }
    }
    EXPECT_EQ(direct, 1);
}

// A machine that reaches the called machine from the caller's public
// endpoint but does not show the value the service gave the pair (here the
// caller itself, behaving like an impostor at its endpoint) gets a UDT
// connection and nothing more: no socket is handed to the main program.
TEST(DirectConnection, APeerThatDoesNotShowThePairingIsNotHandedOver) {
    standin::MsgService svc{{"--probe-ports", "0,0"}};
    ASSERT_TRUE(svc.start());
    svc.exportEnv();
    Peer b(svc, {"--email", "b@x.cn", "--code", kCodeB1});
    ASSERT_TRUE(b.ready());

    ASSERT_TRUE(testmachine::registerMachine("a@x.cn", kCodeA));
    const uint32_t address = udtlink::serviceAddress();
    const int natPort = udtlink::mapPort(9014);
    auto ask = [&](int32_t kind, const std::vector<std::string>& fields, int* keep = nullptr) {
        std::vector<std::string> reply;
        const int s = udtlink::connectTo(address, natPort);
        int32_t rkind = 0;
        std::string body;
        if (s >= 0 && udtlink::sendFrame(s, kind, udtlink::packFields(fields)) &&
            udtlink::recvFrame(s, rkind, body, udtlink::kMaxNatBody))
            udtlink::unpackFields(body, reply);
        if (keep) *keep = s;
        else if (s >= 0) UDT::close(s);
        return reply;
    };
    const std::vector<std::string> login = ask(udtlink::kNatLogin, {"a@x.cn", kCodeA});
    ASSERT_EQ(login.size(), 2u);
    int channel = -1;
    const std::vector<std::string> offer = ask(udtlink::kNatChannel, {login[1]}, &channel);
    ASSERT_EQ(offer.size(), 4u);
    udtlink::ProbedSocket probe = udtlink::probeSocket(address, udtlink::mapPort(offer[2].c_str()),
                                                       udtlink::mapPort(offer[3].c_str()), 1500);
    ASSERT_EQ(probe.mapping, udtlink::kMappingCone);
    const std::vector<std::string> direct = ask(udtlink::kNatDirect, {login[1], kCodeB1, probe.mapping, probe.probeId});
    ASSERT_GE(direct.size(), 2u);
    ASSERT_EQ(direct[0], "ok");

    uint32_t peer = 0;
    uint16_t peerPort = 0;
    ASSERT_TRUE(udtlink::parseEndpoint(direct[1], peer, peerPort));
    const int u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    int mss = udtlink::kDirectMss;
    bool yes = true, no = false;
    UDT::setsockopt(u, 0, UDT_MSS, &mss, sizeof mss);
    UDT::setsockopt(u, 0, UDT_REUSEADDR, &yes, sizeof yes);
    UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &yes, sizeof yes);
    ASSERT_NE(UDT::bind2(u, probe.fd), UDT::ERROR);
    UDT::setsockopt(u, 0, UDT_RCVSYN, &no, sizeof no);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = peer;
    to.sin_port = peerPort;
    ASSERT_NE(UDT::connect(u, reinterpret_cast<sockaddr*>(&to), sizeof to), UDT::ERROR);
    const auto until = Clock::now() + std::chrono::seconds(4);
    while (UDT::getsockstate(u) == CONNECTING && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(UDT::getsockstate(u), CONNECTED);
    UDT::setsockopt(u, 0, UDT_RCVSYN, &yes, sizeof yes);
    // A ready byte, as far as anyone could tell, then the greeting.
    std::string words(16, 'R');
    words += std::string("1000") + std::string(16, '\0');
    udtlink::sendAll(u, words.data(), static_cast<int64_t>(words.size()));

    std::string line;
    ASSERT_TRUE(b.waitFor("udtlink: connection from ", line, 10000));
    EXPECT_EQ(line.rfind(std::string(kCodeA) + ": relayed (", 0), 0u) << line;
    EXPECT_FALSE(b.waitFor("push sock#", line, 1000)) << line;
    UDT::close(u);
    UDT::close(channel);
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

// Body of a login (50) or a registration (34): e-mail at 0, then the
// password (login) or the machine code (registration) at 50.
std::string serviceBody(const std::string& email, const std::string& second) {
    std::string body(150, '\0');
    body.replace(0, std::min<size_t>(email.size(), 50), email.substr(0, 50));
    body.replace(50, std::min<size_t>(second.size(), 100), second.substr(0, 100));
    return body;
}

// One unframed request on an open service connection; its reply text.
std::string request(int sock, int32_t command, const std::string& body) {
    char head[12];
    udtlink::putHead(head, {command, 1, static_cast<int32_t>(body.size())});
    if (UDT_PTP::myudt::ConstUdtBlockSend(sock, head, body.data()) != 0) return "(not sent)";
    char reply[256] = {};
    return UDT::recv(sock, reply, 255, 0) > 0 ? std::string(reply) : "(no reply)";
}

// Whoever names an e-mail in a registration must have signed in as that
// account first, else it could take over the account's machines.
TEST(StandInRegistration, NeedsALoginOfTheSameAccountFirst) {
    // The first login is refused, every later one passes.
    standin::MsgService svc({"--reply", "50=-2#", "--reply", "50=1#"});
    ASSERT_TRUE(svc.start());
    svc.exportEnv();
    struct Case {
        const char* name;
        const char* loginAs;      // "" for no login
        bool loginOnOwnConnection;  // as the service client does: step 1, then the registration apart
        const char* registerAs;
        bool signedIn;
    } cases[] = {
        {"a login the service refused", "refused@x.cn", false, "refused@x.cn", false},
        {"no login at all", "", false, "victim@x.cn", false},
        {"another account's login on the same connection", "mallory@x.cn", false, "victim@x.cn", false},
        {"another account's login just before", "mallory@x.cn", true, "victim@x.cn", false},
        {"the account's login on the same connection", "Owner1@X.cn", false, "owner1@x.cn", true},
        {"the account's login just before, from this address", "owner2@x.cn", true, "owner2@x.cn", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const std::string code = "@C++" + std::to_string(n) + "|MACHINE" + std::to_string(n) + "xcn0";
        UDT_PTP::myudt login("9013"), reg("9013");
        ASSERT_NE(login.UdtCliConnect(), 0u);
        ASSERT_NE(reg.UdtCliConnect(), 0u);
        if (*c.loginAs) {
            const int on = c.loginOnOwnConnection ? login.socket() : reg.socket();
            request(on, 50, serviceBody(c.loginAs, "pw"));
        }
        const std::string answer = request(reg.socket(), 34, serviceBody(c.registerAs, code));
        EXPECT_EQ(answer == "-1#", !c.signedIn) << answer;
        UDPHOLES::CClientUdpHoles holes;
        uint32_t address = 0;
        holes.SelectServerIpForUDP(address, 9014);
        EXPECT_EQ(holes.Login(c.registerAs, code.c_str(), address, 9014, true), c.signedIn);
    }
}

}  // namespace
