// Two machines in two homes, each behind its own NAT router, signed in at
// the stand-in service on the "public" side (root: network namespaces and
// nftables). Between two cone NATs the connection is direct and the
// service's relay carries nothing; behind a symmetric NAT the relay carries
// it. Either way 50 MiB arrive intact.

#include "msgservice_harness.h"
#include "nat_bed.h"
#include "peer_process.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

const char* kCodeA = "@C++HA1@xcnA";
const char* kCodeB = "@C++HB1@xcnB";
const long long kSize = 50LL << 20;

struct Outcome {
    std::string senderChoice, receiverChoice;  // the transports' log lines
    std::string sentDigest, receivedDigest;
    std::vector<standin::Record> records;
};

// Builds the bed, starts the service in the public namespace and a machine
// in each home, and sends kSize bytes from home A to home B.
void sendAcross(bool symmetricB, standin::MsgService& svc, Outcome& out) {
    NatBed bed;
    std::string why;
    ASSERT_TRUE(bed.build(symmetricB, why)) << why;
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

    ASSERT_TRUE(a.waitFor(std::string("udtlink: connection to ") + kCodeB + ": ", out.senderChoice));
    std::string push;
    ASSERT_TRUE(b.waitFor("push ", push));
    EXPECT_EQ(push.rfind("sock#", 0), 0u) << push;
    EXPECT_EQ(push.substr(push.find(',') + 1), kCodeA);
    ASSERT_TRUE(b.waitFor("sha256 ", out.receivedDigest, 60000));
    std::string sent;
    ASSERT_TRUE(a.waitFor("sent ", sent, 30000));
    out.sentDigest = sent.substr(0, sent.find(' '));
    // The called machine logs its choice only when it was asked to try.
    for (const std::string& line : b.seen())
        if (line.rfind(std::string("udtlink: connection from ") + kCodeA + ": ", 0) == 0)
            out.receiverChoice = line.substr(line.find(": ", 9) + 2);
    std::printf("sender: %s\nreceiver: %s\nseconds: %s\n", out.senderChoice.c_str(), out.receiverChoice.c_str(),
                sent.substr(sent.find(' ') + 1).c_str());
    // A relay reports what it carried once the sender has closed.
    const bool relayed = out.senderChoice.rfind("relayed", 0) == 0;
    testutil::waitUntil(
        [&] {
            out.records = svc.records();
            if (!relayed) return true;
            for (const auto& r : out.records)
                if (r.get("op") == "relayed") return true;
            return false;
        },
        10000);
    svc.stop();
}

class HolesAcrossNat : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = NatBed::unavailable();
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
    standin::MsgService svc{{"--host", NatBed::kPublicAddress, "--probe-ports", "0,0", "--heartbeat-ms", "1000"}};
};

TEST_F(HolesAcrossNat, TwoConeNatsConnectDirectlyAndTheRelayCarriesNothing) {
    Outcome out;
    sendAcross(false, svc, out);
    if (HasFatalFailure()) return;
    EXPECT_EQ(out.senderChoice.rfind("direct (", 0), 0u) << out.senderChoice;
    EXPECT_EQ(out.receiverChoice.rfind("direct (", 0), 0u) << out.receiverChoice;
    EXPECT_EQ(out.receivedDigest, out.sentDigest);
    int direct = 0;
    for (const auto& r : out.records) {
        const std::string op = r.get("op");
        EXPECT_TRUE(op != "punch" && op != "relay" && op != "relayed") << op;
        if (op == "direct") {
            ++direct;
            EXPECT_EQ(r.bytes("result"), "ok");
        }
    }
    EXPECT_EQ(direct, 1);
}

TEST_F(HolesAcrossNat, BehindASymmetricNatTheRelayCarriesIt) {
    Outcome out;
    sendAcross(true, svc, out);
    if (HasFatalFailure()) return;
    EXPECT_EQ(out.senderChoice.rfind("relayed (the called machine's NAT maps each destination", 0), 0u)
        << out.senderChoice;
    EXPECT_EQ(out.receivedDigest, out.sentDigest);
    long long carried = -1;
    int directTries = 0;
    for (const auto& r : out.records) {
        if (r.get("op") == "relayed" && r.bytes("from") == kCodeA) carried = std::atoll(r.get("bytes").c_str());
        if (r.get("op") == "direct") {
            ++directTries;
            EXPECT_EQ(r.bytes("result"), "relay");
        }
    }
    EXPECT_EQ(directTries, 1);
    EXPECT_GE(carried, kSize);
}

}  // namespace
