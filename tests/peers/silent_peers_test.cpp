// Peers that connect and then say nothing, or too much, against a running
// ClientAction behind the bridge's real listener: they must not hold threads,
// session places or buffers, and a real client must still be served.

#include "scripted_peer.h"
#include "temp_home.h"
#include "wait_until.h"

#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/session_pool.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testpeer::Msg;
using testpeer::Peer;

using testutil::waitUntil;

namespace {

ClientAction* g_action = nullptr;

int onPeerConnected(void* handle, const char* peerCode) {
    if (g_action) g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), peerCode);
    return 0;
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Peers that greet and then say nothing, from one local address and port.
std::vector<std::unique_ptr<Peer>> greetingPeers(int port, const char* from, int count, bool greet) {
    const int fromPort = testpeer::freeUdpPort();
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Peer>();
        if (!p->open(port, from, fromPort)) continue;
        if (greet) p->send("peer-code");
        peers.push_back(std::move(p));
    }
    return peers;
}

// A real client from its own address: true once it is greeted.
bool served(int port, const char* from, Peer& p, int fromPort = 0) {
    return p.open(port, from, fromPort) && p.send("peer-code") && p.next(3000) == "dravinok";
}

// A real client that tries again until it is greeted: true once it is,
// false when the time is up. Its tries share one local port, as one
// client's connections would: a new port per try gives UDT a new pair of
// threads each time, and hundreds of them closing make UDT's collector hold
// its global lock long enough to stall every close in this process, the
// sessions' own among them.
bool servedWithin(int port, const char* from, std::chrono::seconds limit) {
    const int fromPort = testpeer::freeUdpPort();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
        Peer real;
        if (served(port, from, real, fromPort)) return true;
        real.dropNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class SilentPeers : public TempHomeTest {
protected:
    static int port;

    static void SetUpTestSuite() {
        auto* net = new ManageNetObj;  // lives as long as the sessions may
        UserInformation_Model me;
        me.setEmail("owner@x.cn");
        me.setOnline(1);
        net->setCurrentUser(me);
        g_action = new ClientAction(net, nullptr, 0);
        port = testpeer::freeUdpPort();
        commbridge::setListenAddressForTests("127.0.0.1");
        ASSERT_TRUE(DLL_Cont_listening(&onPeerConnected, port));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    void TearDown() override {
        commbridge::setAcceptLimitsForTests(commbridge::AcceptLimits());
        ClientAction::setSessionLimitForTests(0);
        waitUntil([] { return ClientAction::activeSessions() == 0; }, 5000);
    }
    static commbridge::AcceptLimits limits(int firstFrameMs, int blockMs, int maxAccepting, int perAddress) {
        commbridge::AcceptLimits l;
        l.firstFrameMs = firstFrameMs;
        l.blockMs = blockMs;
        l.maxAccepting = maxAccepting;
        l.perAddress = perAddress;
        return l;
    }
};

int SilentPeers::port = 0;

TEST_F(SilentPeers, ManySilentConnectionsHoldFewThreadsAndARealClientIsServed) {
    commbridge::setAcceptLimitsForTests(limits(1500, 60000, 8, 4));
    {  // the real client's road is warm before counting
        Peer warm;
        ASSERT_TRUE(served(port, "127.0.0.2", warm));
    }
    ASSERT_TRUE(waitUntil([] { return ClientAction::activeSessions() == 0; }, 5000));
    const int before = threadCount();

    // Each used to get a thread of its own that waited for ever.
    auto silent = greetingPeers(port, "127.0.0.1", 120, false);
    ASSERT_GE(silent.size(), 60u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(commbridge::acceptingCount(), 4u);  // the address's share
    EXPECT_LE(threadCount(), before + 8 + 2);

    // Connections from everywhere: the accepting threads stay capped.
    std::vector<std::vector<std::unique_ptr<Peer>>> crowd;
    for (const char* from : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
        crowd.push_back(greetingPeers(port, from, 10, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(commbridge::acceptingCount(), 8u);
    EXPECT_LE(threadCount(), before + 8 + 2 + 4 * 2 /* the crowd's own UDT threads */);

    // Once they have had their time the places are free again.
    EXPECT_TRUE(waitUntil([] { return commbridge::acceptingCount() == 0; }, 5000));
    Peer real;
    EXPECT_TRUE(served(port, "127.0.0.2", real));
}

TEST_F(SilentPeers, PeersThatGreetAndFallSilentLoseTheirSessions) {
    ClientAction::setSessionLimitForTests(8);
    commbridge::setAcceptLimitsForTests(limits(5000, 1500, 32, 4));
    // Eight that greet and then say nothing fill every place.
    auto first = greetingPeers(port, "127.0.0.1", 4, true);
    auto second = greetingPeers(port, "127.0.0.3", 4, true);
    ASSERT_TRUE(waitUntil([] { return ClientAction::activeSessions() == 8; }, 5000));
    // They used to keep them until the reaper (900 s); now the block time
    // takes them and a real client that tries again is served within seconds.
    EXPECT_TRUE(servedWithin(port, "127.0.0.2", std::chrono::seconds(8)));
    EXPECT_TRUE(waitUntil([] { return ClientAction::activeSessions() == 0; }, 5000));
}

TEST_F(SilentPeers, AnUnknownSessionTypeIsFreedWhenThePeerCloses) {
    commbridge::setAcceptLimitsForTests(limits(5000, 60000, 32, 8));
    const size_t listed = commbridge::liveConnectionCount();
    auto p = std::make_unique<Peer>();
    ASSERT_TRUE(p->connect(port));
    ASSERT_EQ(p->next(), "dravinok");
    p->send(Msg().i(5000).text());
    std::vector<char> block;
    EXPECT_EQ(p->recv(block, 500), testpeer::Got::Silent);  // nothing said, still open
    EXPECT_EQ(ClientAction::activeSessions(), 1);
    p.reset();  // the peer goes: so must the connection, long before the reaper
    EXPECT_TRUE(waitUntil([] { return ClientAction::activeSessions() == 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return commbridge::liveConnectionCount() == listed; }, 5000));
}

TEST_F(SilentPeers, EachSourceAddressHasItsShareOfConnections) {
    commbridge::setAcceptLimitsForTests(limits(5000, 60000, 32, 3));
    struct Case {
        const char* from;
        bool served;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true}, {"127.0.0.1", true}, {"127.0.0.1", true},
        {"127.0.0.1", false},  // a fourth from one address
        {"127.0.0.2", true},   // others are not held up by it
        {"127.0.0.2", true},
    };
    std::vector<std::unique_ptr<Peer>> peers;
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(peers.back()->open(port, c.from));
        peers.back()->send("peer-code");
        EXPECT_EQ(peers.back()->next(c.served ? 3000 : 1000) == "dravinok", c.served) << c.from;
        if (!c.served) peers.back()->dropNow();
    }
    // One of the three goes: its address has a place again.
    peers[0]->send(std::string());  // an empty block ends its request loop
    peers[0].reset();
    EXPECT_TRUE(servedWithin(port, "127.0.0.1", std::chrono::seconds(5)));
    peers.clear();
}

TEST_F(SilentPeers, StopsCloseEverySessionAndJoinEveryThread) {
    commbridge::setAcceptLimitsForTests(limits(60000, 600000, 32, 8));
    std::vector<std::unique_ptr<Peer>> waiting;
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        waiting.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(served(port, from, *waiting.back()));
    }
    auto unframed = greetingPeers(port, "127.0.0.4", 2, false);  // awaiting their first frame
    ASSERT_TRUE(waitUntil([] { return commbridge::acceptingCount() == 2; }, 3000));
    ASSERT_TRUE(waitUntil([] { return ClientAction::activeSessions() == 3; }, 3000));

    const auto start = std::chrono::steady_clock::now();
    DLL_Cont_stopListening();
    peers::stopAllSessions();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(commbridge::acceptingCount(), 0u);
    EXPECT_EQ(peers::sessionThreadCount(), 0u);
    EXPECT_EQ(ClientAction::activeSessions(), 0);
    for (auto& p : waiting) EXPECT_TRUE(p->closedWithin(5000));
    Peer late;  // nobody listens any more
    EXPECT_FALSE(late.open(port) && late.send("peer-code") && late.next(1000) == "dravinok");
    late.dropNow();
}

}  // namespace
