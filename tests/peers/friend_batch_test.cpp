// The friend batch through the bridge and the service client to the stand-in
// message service: batches of 8, and "HaveNewFriends#" to the machines of
// every accepted candidate and of the own account.

#include "temp_home.h"

#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "commbridge/commbridge_api.h"
#include "tests/standin/msgservice/msgservice_harness.h"
#include "tests/udtlink/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

namespace {

const std::string kOwn = "me@x.cn";
const std::string kOwnCode = "@C++3051|00000000000000AB";
const std::string kNotice = "HaveNewFriends#";

std::string candidate(int i) { return "c" + std::to_string(i) + "@x.cn"; }
// 10 + i has two digits for 1 to 10, so the codes share one length.
std::string codeOf(int i) { return "@C++3051|C0000000000000" + std::to_string(10 + i); }

bool bodyHas(const standin::Record& r, const std::string& email) {
    return r.bytes("body").find(email) != std::string::npos;
}

TEST(PeersFriendBatch, TenCandidatesTwoBatchesNoticesToTheAccepted) {
    TempHome home;
    testmachine::LocalListener pushes;  // this process's notices, taken and left
    pushes.takeOver();
    // One reply per batch, one flag per candidate: 11010000 accepts 1, 2 and 4 of the first eight,
    // 00 refuses 9 and 10.
    standin::MsgService svc({"--reply", "56=1#11010000", "--reply", "56=1#00"});
    ASSERT_TRUE(svc.start());
    svc.exportEnv();

    char code[1025] = {}, info[65535] = {}, friends[65535] = {}, stored[65535] = {}, pending[65535] = {},
         online[65535] = {};
    ASSERT_EQ(DLL_LOG_in(kOwn.c_str(), "pw", "127.0.0.1", kOwnCode.c_str(), code, info, friends, stored, pending,
                         online),
              0);
    const std::string programCode = code;
    ASSERT_FALSE(programCode.empty());

    // Candidates 1 to 4 and a second machine of the own account are online.
    std::vector<std::unique_ptr<UDPHOLES::CClientUdpHoles>> machines;
    auto signIn = [&](const std::string& email, const std::string& machine) {
        // Held by pointer, so a signed-in client keeps its address when the vector grows.
        machines.push_back(std::make_unique<UDPHOLES::CClientUdpHoles>());
        return testmachine::signIn(*machines.back(), email, machine);
    };
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(signIn(candidate(i), codeOf(i)));
    ASSERT_TRUE(signIn(kOwn, "@C++3051|00000000000000CD"));

    auto* net = new ManageNetObj;  // the batch thread may outlive the test body
    UserInformation_Model me;
    me.setEmail(kOwn);
    me.setOnline(1);
    net->setCurrentUser(me);
    auto member = [](const std::string& email) {
        UserInformation_Model m;
        m.setEmail(email);
        return m;
    };
    // Of these 13 entries the own account, the blank one and the existing friend must drop out.
    // Were one of them counted, candidate 8 would slip into the second batch.
    net->peerLists().with([&](PeerLists& l) {
        l.lanPeers.push_back(member(kOwn));
        l.lanPeers.push_back(member(""));
        l.lanPeers.push_back(member("friend@x.cn"));
        for (int i = 1; i <= 10; ++i) l.lanPeers.push_back(member(candidate(i)));
        l.friends.push_back(member("friend@x.cn"));
    });

    // Set before the action is made, because making it starts the batch.
    ClientAction::setFriendBatchDelayForTests([] { return std::chrono::milliseconds(50); });
    new ClientAction(net, nullptr, ClientAction::kFriendBatch);

    // The own account is told last; wait for both of its machines.
    std::vector<standin::Record> records;
    auto notices = [&] {
        // A multiset, so a second notice to the same machine breaks the final comparison.
        std::multiset<std::string> to;
        for (const auto& r : records)
            if (r.kind == "nat" && r.get("op") == "message" && r.bytes("text") == kNotice) to.insert(r.bytes("to"));
        return to;
    };
    // Gives up after 200 rounds of 100 ms, about 20 seconds; a timeout shows in the checks below.
    for (int i = 0; i < 200; ++i) {
        records = svc.records();
        if (notices().count("@C++3051|00000000000000CD")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Leaves time for surplus or late notices to be recorded too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    records = svc.records();

    std::vector<standin::Record> batches;
    for (const auto& r : records)
        if (r.kind == "req" && r.get("side") == "msg" && r.bytes("head").size() == 12 &&
            static_cast<unsigned char>(r.bytes("head")[0]) == 56)
            batches.push_back(r);
    ASSERT_EQ(batches.size(), 2u);
    for (int i = 1; i <= 10; ++i) {
        // Comparing with the condition checks absence as well: 8 may be only in the first batch, 9
        // only in the second.
        EXPECT_EQ(bodyHas(batches[0], candidate(i)), i <= 8) << candidate(i);
        EXPECT_EQ(bodyHas(batches[1], candidate(i)), i > 8) << candidate(i);
    }
    for (const auto& b : batches) {
        EXPECT_FALSE(bodyHas(b, "friend@x.cn"));
        EXPECT_TRUE(bodyHas(b, kOwn));  // the requester
        // The requester's address starts before byte 50; a hit from there on would be a candidate
        // entry.
        EXPECT_EQ(b.bytes("body").find(kOwn, 50), std::string::npos);  // never a candidate
    }

    // Candidate 3 is online but its flag is 0, so its machine must hear nothing.
    const std::multiset<std::string> expected = {codeOf(1), codeOf(2), codeOf(4), programCode,
                                                 "@C++3051|00000000000000CD"};
    EXPECT_EQ(notices(), expected);

    // Signed out, the push channel ends at once instead of at process exit.
    char text[1025] = {};
    DLL_userClientLogout(kOwn.c_str(), text, 0);
}

TEST(PeersFriendBatch, DelayStaysWithinItsRange) {
    // The bounds are inclusive, and many draws make a stray value likely to show.
    for (int i = 0; i < 300; ++i) {
        const auto d = ClientAction::friendBatchDelay().count();
        ASSERT_GE(d, 115);
        ASSERT_LE(d, 419);
    }
}

}  // namespace
