// Two machines in two homes, each behind its own NAT router, signed in at
// the stand-in service on the "public" side (root: network namespaces and
// nftables). Between two cone NATs the connection is direct and the
// service's relay carries nothing; behind a symmetric NAT, on either side,
// the relay carries it. Either way 50 MiB arrive intact.

#include "msgservice_harness.h"
#include "nat_bed.h"
#include "peer_process.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

namespace {

const char* kCodeA = "@C++HA1@xcnA";
const char* kCodeB = "@C++HB1@xcnB";
const long long kSize = 50LL << 20;

struct Case {
    const char* name;
    bool symmetricA, symmetricB;
    const char* sender;    // how the calling machine's log line begins
    const char* receiver;  // the called machine's, "" when it was never asked to try
    const char* verdict;   // the service's direct record, "" when there is none
};

// Test names show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"TwoConeNats", false, false, "direct (connected to 198.18.2.2:", "direct (connected to 198.18.1.2:", "ok"},
    {"SymmetricCalled", false, true, "relayed (the called machine's NAT maps each destination",
     "relayed (this machine's NAT maps each destination", "relay"},
    {"SymmetricCaller", true, false, "relayed (this machine's NAT maps each destination", "", ""},
};

class HolesAcrossNat : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::string missing = NatBed::unavailable();
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
    standin::MsgService svc{{"--host", NatBed::kPublicAddress, "--probe-ports", "0,0", "--heartbeat-ms", "1000"}};
};

TEST_P(HolesAcrossNat, ConnectsDirectlyOnlyBetweenConeNatsAnd50MBArrive) {
    const Case& c = GetParam();
    NatBed bed;
    std::string why;
    ASSERT_TRUE(bed.build(c.symmetricA, c.symmetricB, why)) << why;
    bool started = false;
    std::thread([&] { started = NetNamespaces::enter(bed.publicNs()) && svc.start(); }).join();
    ASSERT_TRUE(started);
    const std::vector<std::pair<std::string, std::string>> env{{"ORLANE_MSG_HOST", NatBed::kPublicAddress}};
    testpeer::Peer b(svc, {"--email", "b@x.cn", "--code", kCodeB, "--recv-bytes", QString::number(kSize), "--ack"},
                     QString::fromStdString(bed.homeB()), env);
    testpeer::Peer a(svc, {"--email", "a@x.cn", "--code", kCodeA, "--ack"}, QString::fromStdString(bed.homeA()), env);
    ASSERT_TRUE(b.ready());
    ASSERT_TRUE(a.ready());
    a.send(std::string("send ") + kCodeB + " " + std::to_string(kSize));

    // The caller's choice and why; the other machine gets the socket as
    // always, the greeting read.
    std::string choice;
    ASSERT_TRUE(a.waitFor(std::string("udtlink: connection to ") + kCodeB + ": ", choice));
    EXPECT_EQ(choice.rfind(c.sender, 0), 0u) << choice;
    std::string push;
    ASSERT_TRUE(b.waitFor("push ", push));
    EXPECT_EQ(push.rfind("sock#", 0), 0u) << push;
    EXPECT_EQ(push.substr(push.find(',') + 1), kCodeA);
    std::string received, sent;
    ASSERT_TRUE(b.waitFor("sha256 ", received, 60000));
    ASSERT_TRUE(a.waitFor("sent ", sent, 30000));
    EXPECT_EQ(received, sent.substr(0, sent.find(' ')));
    std::printf("caller: %s\nseconds (all, connect): %s\n", choice.c_str(), sent.substr(sent.find(' ') + 1).c_str());

    std::string calledChoice;
    for (const std::string& line : b.seen())
        if (line.rfind(std::string("udtlink: connection from ") + kCodeA + ": ", 0) == 0)
            calledChoice = line.substr(line.find(": ", 9) + 2);
    if (*c.receiver) EXPECT_EQ(calledChoice.rfind(c.receiver, 0), 0u) << calledChoice;
    else EXPECT_EQ(calledChoice, "");

    // A relay counts what it carried once the sender has closed.
    const bool relayed = choice.rfind("relayed", 0) == 0;
    std::vector<standin::Record> records;
    long long carried = -1;
    testutil::waitUntil(
        [&] {
            records = svc.records();
            for (const auto& r : records)
                if (r.get("op") == "relayed") carried = std::atoll(r.get("bytes").c_str());
            return !relayed || carried >= 0;
        },
        10000);
    std::string verdict;
    int tries = 0, relays = 0;
    for (const auto& r : records) {
        if (r.get("op") == "direct") {
            ++tries;
            verdict = r.bytes("result");
        }
        if (r.get("op") == "relay" || r.get("op") == "punch") ++relays;
    }
    EXPECT_EQ(tries, *c.verdict ? 1 : 0);
    EXPECT_EQ(verdict, c.verdict);
    if (relayed) {
        EXPECT_GE(carried, kSize);
        EXPECT_EQ(relays, 2);  // one punch, one relay
    } else {
        EXPECT_EQ(carried, -1);  // the relay carried nothing
        EXPECT_EQ(relays, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Nats, HolesAcrossNat, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
