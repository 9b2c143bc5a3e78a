// Peers that connect and then say nothing, or too much, against a running
// ClientAction behind the bridge's real listener: they must not hold threads,
// session places or buffers, and a real client must still be served.

#include "scripted_peer.h"
#include "temp_home.h"
#include "wait_until.h"

#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"

#include <gtest/gtest.h>

#include <atomic>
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

// How long a real client from its own address waits for its greeting; -1
// when none came within three seconds.
long long greetingWaitMs(int port, const char* from) {
    const auto start = std::chrono::steady_clock::now();
    Peer real;
    if (!served(port, from, real)) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string address(int third, int fourth) {
    return "127.0." + std::to_string(third) + "." + std::to_string(fourth);
}

// Connections that are made and then say nothing, from many addresses on
// threads of their own, each address keeping its last few open, until
// stopped. Every address keeps one local port.
class HalfOpenFlood {
public:
    HalfOpenFlood(int port, int threads, int addressesEach) {
        for (int t = 0; t < threads; ++t) {
            std::vector<std::pair<std::string, int>> from;
            for (int i = 0; i < addressesEach; ++i)
                from.emplace_back(address(10 + t, 1 + i), testpeer::freeUdpPort());
            threads_.emplace_back([this, port, from] { run(port, from); });
        }
    }
    ~HalfOpenFlood() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    int made() const { return made_.load(); }

private:
    void run(int port, const std::vector<std::pair<std::string, int>>& from) {
        std::vector<std::vector<std::unique_ptr<Peer>>> open(from.size());
        while (!stop_.load()) {
            for (size_t i = 0; i < from.size() && !stop_.load(); ++i) {
                auto p = std::make_unique<Peer>();
                if (p->open(port, from[i].first.c_str(), from[i].second)) ++made_;
                open[i].push_back(std::move(p));
                if (open[i].size() > 2) {
                    open[i].front()->dropNow();
                    open[i].erase(open[i].begin());
                }
            }
        }
        for (auto& list : open)
            for (auto& p : list) p->dropNow();
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> made_{0};
    std::vector<std::thread> threads_;
};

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

// Eight addresses, eight connections each, that greet and say nothing more
// hold every session place at the shipped limits; they used to keep a new
// address out until their block time (300 s) ran out.
TEST_F(SilentPeers, ANewAddressIsServedAtOnceWhileGreetersHoldEverySession) {
    commbridge::setAcceptLimitsForTests(limits(30000, 300000, 32, 8));
    std::vector<std::vector<std::unique_ptr<Peer>>> flood;
    for (int i = 0; i < 8; ++i) flood.push_back(greetingPeers(port, address(0, 10 + i).c_str(), 8, true));
    ASSERT_TRUE(waitUntil([] { return ClientAction::activeSessions() == ClientAction::kMaxSessions; }, 10000));
    for (int i = 0; i < 4; ++i) {
        const std::string from = address(0, 2 + i);
        const long long waited = greetingWaitMs(port, from.c_str());
        EXPECT_GE(waited, 0) << from;
        EXPECT_LT(waited, 2000) << from;
    }
}

// Connections from many addresses that say nothing keep every place
// for a first frame taken at the shipped limits; new ones used to be closed
// at once, a real client's among them.
TEST_F(SilentPeers, ANewAddressIsServedAtOnceDuringAFloodOfSilentConnections) {
    commbridge::setAcceptLimitsForTests(commbridge::AcceptLimits());
    HalfOpenFlood flood(port, 4, 12);
    ASSERT_TRUE(waitUntil([] { return commbridge::acceptingCount() == 32; }, 10000));
    for (int i = 0; i < 5; ++i) {
        const int before = flood.made();
        const std::string from = address(0, 2 + i);
        const long long waited = greetingWaitMs(port, from.c_str());
        EXPECT_GE(waited, 0) << from;
        EXPECT_LT(waited, 2000) << from;
        EXPECT_GT(flood.made(), before) << "the flood went on meanwhile";
    }
}

// A peer that says nothing, or trickles a frame, is let go once the first
// frame's time is up, also at its opening after the greeting: not after
// the block time, however the bytes are spread.
TEST_F(SilentPeers, TheFirstFrameAndTheOpeningMustComeWithinTheFirstFrameTime) {
    commbridge::setAcceptLimitsForTests(limits(1500, 60000, 32, 8));
    struct Case {
        const char* what;
        bool greet;
        bool trickle;
    };
    const std::vector<Case> cases = {
        {"silent after its greeting", true, false},
        {"trickling its first frame", false, true},
        {"trickling its opening", true, true},
    };
    auto held = [] { return ClientAction::activeSessions() + static_cast<int>(commbridge::acceptingCount()); };
    for (const Case& c : cases) {
        Peer p;
        ASSERT_TRUE(p.open(port, "127.0.0.7"));
        if (c.greet) {
            ASSERT_TRUE(p.send("peer-code"));
            ASSERT_EQ(p.next(), "dravinok");
        }
        ASSERT_TRUE(waitUntil([&] { return held() == 1; }, 3000)) << c.what;
        // 1025 bytes, 40 every 200 ms, would take five seconds.
        const auto start = std::chrono::steady_clock::now();
        int sent = 0;
        while (held() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
            if (c.trickle && sent < testpeer::kBlock) {
                p.sendRaw(std::vector<char>(40, 'a'));
                sent += 40;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000)) << c.what;
        p.dropNow();
        ASSERT_TRUE(waitUntil([&] { return held() == 0; }, 5000));
    }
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
    g_action->stopSessions();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(commbridge::acceptingCount(), 0u);
    EXPECT_EQ(g_action->sessionThreadCount(), 0u);
    EXPECT_EQ(ClientAction::activeSessions(), 0);
    for (auto& p : waiting) EXPECT_TRUE(p->closedWithin(5000));
    Peer late;  // nobody listens any more
    EXPECT_FALSE(late.open(port) && late.send("peer-code") && late.next(1000) == "dravinok");
    late.dropNow();
}

}  // namespace
