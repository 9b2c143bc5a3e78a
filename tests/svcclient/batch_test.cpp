// Batched list requests: groups of eight e-mails or five followers, each on
// a connection of its own, their replies joined in the caller's buffer.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>
#include <vector>

#include "session.h"
#include "svcclient/svcclient.h"

namespace {

const std::string e = "ann@ex.org";
// The e-mail field of a request is 50 bytes wide: 10 bytes of text and 40 zeros.
const std::string EM = T(e) + Z(40);

// A head starts with the command as an int32, so comparing its beginning with I(command) picks
// that command's requests. The bodies keep the order of the records.
std::vector<std::string> bodiesOf(const std::vector<Recorded>& records, int command) {
    std::vector<std::string> out;
    for (const Recorded& r : records)
        if (r.kind == "req" && r.get("head").rfind(I(command), 0) == 0)
            out.push_back(r.get("body"));
    return out;
}

std::string mail(int i) { return "m" + std::to_string(i) + "@x.cn"; }  // 7 or 8 bytes

std::string slot50(const std::string& m) { return T(m) + Z(50 - static_cast<int>(m.size())); }

// One follower record is 56 bytes: a 50-byte e-mail field, two zero bytes that bring the number to
// offset 52, a multiple of four, and the number itself.
std::string follower(const std::string& m, int number) {
    return T(m) + Z(50 - static_cast<int>(m.size())) + Z(2) + I(number);
}

// Points the library at the running stand-in and signs in there: any login
// sets the service's address the batches go to.
void signInAt(const StandIn& standIn, std::vector<char>& reply, int& len) {
    // A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    ASSERT_EQ(Client_UserLogin(e.c_str(), "pw", "127.0.0.1", reply.data(), &len), 0);
}

}  // namespace

TEST(SvcBatch, SeventeenEmailsGoAsEightEightOne) {
    // The replies to command 56 are used in the order given. The leading "1#" is dropped from each
    // as they are joined, which leaves "A#B#C#", 6 bytes.
    StandIn standIn({"--reply", "56=1#A#", "--reply", "56=1#B#", "--reply", "56=1#C#"});
    std::vector<char> reply(SVC_REPLY_CAPACITY, 'q');
    int len = 0;
    ASSERT_NO_FATAL_FAILURE(signInAt(standIn, reply, len));
    standIn.takeNew();

    std::string list;
    // The doubled comma after the ninth address and the comma at the end make empty items. Neither
    // may take a slot: otherwise m10 would not follow m9 directly in the second body.
    for (int i = 1; i <= 17; ++i) list += mail(i) + (i == 9 ? ",," : ",");
    len = 99;
    EXPECT_EQ(user_add_batch_friends(e.c_str(), list.c_str(), 0, reply.data(), &len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_STREQ(reply.data(), "A#B#C#");

    const std::vector<std::string> bodies = bodiesOf(collect(standIn, 3), 56);
    ASSERT_EQ(bodies.size(), 3u);
    std::string first = EM, second = EM;
    for (int i = 1; i <= 8; ++i) first += slot50(mail(i));
    for (int i = 9; i <= 16; ++i) second += slot50(mail(i));
    EXPECT_EQ(bodies[0], first);
    EXPECT_EQ(bodies[1], second);
    // A short last group keeps the full body size: one used slot and seven empty ones, 7 x 50 =
    // 350 zero bytes.
    EXPECT_EQ(bodies[2], EM + slot50(mail(17)) + Z(350));
}

TEST(SvcBatch, TwelveFollowersGoAsFiveFiveTwo) {
    // Commands 83 and 88 have one scripted reply for three groups; the last reply is given again,
    // hence "y#y#y#" below.
    StandIn standIn({"--reply", "71=1#a#", "--reply", "71=1#b#", "--reply", "71=1#c#", "--reply", "83=1#x#",
                     "--reply", "88=1#y#"});
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
    int len = 0;
    ASSERT_NO_FATAL_FAILURE(signInAt(standIn, reply, len));
    standIn.takeNew();

    std::string list;
    for (int i = 1; i <= 12; ++i) list += mail(i) + "," + std::to_string(i) + "#";

    EXPECT_EQ(Client_AddShareFollower(e.c_str(), "S1", list.c_str(), reply.data(), &len), 0);
    EXPECT_STREQ(reply.data(), "a#b#c#");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(Client_AddStoreHouseFollower(e.c_str(), "H1", list.c_str(), reply.data(), &len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(Client_AddStoreHouseSyncFolderFollower(e.c_str(), "H1", "/f", list.c_str(), 0, reply.data(), &len), 0);
    EXPECT_STREQ(reply.data(), "y#y#y#");
    const std::vector<Recorded> got = collect(standIn, 9);

    // E-mail 50, id 45 and one zero byte make 96, so the records start on a multiple of four. The
    // sync-folder head adds a 260-byte path: 356.
    const std::string shareHead = EM + T("S1") + Z(43) + Z(1);
    const std::string storeHead = EM + T("H1") + Z(43) + Z(1);
    const std::string syncHead = EM + T("H1") + Z(43) + T("/f") + Z(258) + Z(1);
    std::string g1, g2, g3;
    for (int i = 1; i <= 5; ++i) g1 += follower(mail(i), i);
    for (int i = 6; i <= 10; ++i) g2 += follower(mail(i), i);
    for (int i = 11; i <= 12; ++i) g3 += follower(mail(i), i);
    // Twelve followers leave two for the last group; its three unused records stay zero.
    g3 += Z(3 * 56);
    EXPECT_EQ(bodiesOf(got, 71), (std::vector<std::string>{shareHead + g1, shareHead + g2, shareHead + g3}));
    EXPECT_EQ(bodiesOf(got, 83), (std::vector<std::string>{storeHead + g1, storeHead + g2, storeHead + g3}));
    EXPECT_EQ(bodiesOf(got, 88), (std::vector<std::string>{syncHead + g1, syncHead + g2, syncHead + g3}));
}

TEST(SvcBatch, AFirstGroupThatCannotConnectGivesAnEmptyOutput) {
    StandIn standIn;
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
    int len = 0;
    ASSERT_NO_FATAL_FAILURE(signInAt(standIn, reply, len));
    // The service's address is known, but nothing answers there any more.
    setenv("ORLANE_MSG_PORT", std::to_string(unusedPort()).c_str(), 1);

    // Refilled so that the zero in reply[0] below can come from the call alone.
    std::fill(reply.begin(), reply.end(), 'q');
    len = 99;
    EXPECT_EQ(user_add_batch_friends(e.c_str(), "a@x.cn,b@x.cn", 0, reply.data(), &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(reply[0], '\0');

    len = 99;
    // The same failure gives 1 here but 0 from user_add_batch_friends; both set the length to 0.
    EXPECT_EQ(Client_AddStoreHouseSyncFolderFollower(e.c_str(), "H1", "/f", "a@x.cn,1", 0, reply.data(), &len), 1);
    EXPECT_EQ(len, 0);
}

TEST(SvcBatch, AGroupWithoutAReplyEndsTheListAndKeepsEarlierReplies) {
    StandIn standIn({"--reply", "71=1#a#", "--reply", "71=@close", "--reply", "71=1#c#"});
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
    int len = 0;
    ASSERT_NO_FATAL_FAILURE(signInAt(standIn, reply, len));
    standIn.takeNew();
    std::string list;
    for (int i = 1; i <= 12; ++i) list += mail(i) + ",1#";
    EXPECT_EQ(Client_AddShareFollower(e.c_str(), "S1", list.c_str(), reply.data(), &len), 0);
    EXPECT_STREQ(reply.data(), "a#");
    EXPECT_EQ(len, 2);
    // The first group and the unanswered second one were sent. The third was not, though a reply
    // was scripted for it.
    EXPECT_EQ(bodiesOf(collect(standIn, 2), 71).size(), 2u);
}
