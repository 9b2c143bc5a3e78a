// The forwarding exports against a scripted service client: what each one
// passes on, how often it asks again, and what it makes of the reply.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commbridge/commbridge_api.h"
#include "commbridge/login.h"
#include "stub_control.h"

namespace {

// One scripted answer of the service: the text it writes into the reply buffer and the number the
// call itself returns. The number defaults to 0, so rows that are decided by the text can leave it
// out.
struct Reply {
    std::string text;
    int result = 0;
};

// One row of the table. The service call's name is used both to script the replies and to count
// the calls, so a row watches a single service function. The expected result is what the export
// returns, which may come from the reply text, from the service's number or be fixed.
struct ForwarderCase {
    const char* label;
    const char* serviceCall;
    // Replies are used in order and the last one repeats once the list runs out. A single refusal
    // can therefore answer all five calls of the friend list.
    std::vector<Reply> replies;
    std::function<int()> run;
    int expectedCalls;
    int expectedResult;
    // The arguments of the last call, joined with a bar. For a row that retries, this checks the
    // final attempt.
    const char* expectedArgs;  // nullptr: not checked
};

// GoogleTest finds this by argument lookup and prints the label in failure messages. Without it
// the struct would be shown as raw bytes.
void PrintTo(const ForwarderCase& c, std::ostream* os) { *os << c.label; }

// The reply buffer and length are globals because the table's lambdas are built at namespace
// scope, where there are no locals to capture. All rows share them.
char g_reply[65536];
int g_length = -7;

class ForwarderTest : public ::testing::TestWithParam<ForwarderCase> {};

TEST_P(ForwarderTest, PassesOnRetriesAndDecodes) {
    const ForwarderCase& c = GetParam();
    // Constructing the stub is enough to make the exports call it. It is made anew for each row,
    // so the counts below belong to that row alone.
    StubServiceClient stub;
    for (const Reply& r : c.replies) stub.script(c.serviceCall, r.text, r.result);
    // The buffer still holds the previous row's reply. It is cleared so that a row with an empty
    // reply cannot be judged by old text.
    std::fill(std::begin(g_reply), std::end(g_reply), 0);
    EXPECT_EQ(c.run(), c.expectedResult);
    EXPECT_EQ(stub.calls(c.serviceCall), c.expectedCalls);
    // Rows without an expectation hold a null pointer here, and comparing a string with null is
    // undefined.
    if (c.expectedArgs) {
        EXPECT_EQ(stub.lastArgs(c.serviceCall), c.expectedArgs);
    }
}

// A refusal is a reply that starts with a minus sign. friends_third_ok gets -1#, -2# and then 1#,
// so it stops after three calls with 0, while running out of attempts gives 1. Login turns -2#
// into 2 and -4# into 4, but -7# falls through to the service's own number, 5. A reply of two
// letters gives -3 and an empty one -2. For the mailbox test the third byte decides: 0 in 1#0#
// means known and gives 0, anything else or no reply gives 1.
const std::vector<ForwarderCase> kCases = {
    // Retries: up to 5, 3 and 3 calls while the reply is a refusal.
    {"friends_all_refused", "SelectUserFriendList", {{"-1#"}},
     [] { return DLL_getFriendList("a@b.c", 2, g_reply, &g_length); }, 5, 1, "a@b.c|2"},
    {"friends_first_ok", "SelectUserFriendList", {{"1#x#"}},
     [] { return DLL_getFriendList("a@b.c", 1, g_reply, &g_length); }, 1, 0, "a@b.c|1"},
    {"friends_third_ok", "SelectUserFriendList", {{"-1#"}, {"-2#"}, {"1#"}},
     [] { return DLL_getFriendList("a@b.c", 2, g_reply, &g_length); }, 3, 0, nullptr},
    {"group_id_all_refused", "SelectUserGroupID", {{"-1#"}},
     [] { return DLL_UserGroupID("a@b.c", g_reply, &g_length); }, 3, 1, "a@b.c"},
    {"group_id_empty_reply_is_not_refusal", "SelectUserGroupID", {{""}},
     [] { return DLL_UserGroupID("a@b.c", g_reply, &g_length); }, 1, 0, nullptr},
    {"group_members_all_refused", "SelectGroupMembers", {{"-5#"}},
     [] { return DLL_GroupMembers(42, g_reply, &g_length); }, 3, 1, "42"},
    {"group_members_second_ok", "SelectGroupMembers", {{"-5#"}, {"1#m#"}},
     [] { return DLL_GroupMembers(42, g_reply, &g_length); }, 2, 0, nullptr},
    // Login reply decoding.
    {"login_ok", "Client_UserLogin", {{"1#"}},
     [] { return DLL_login_user("a@b.c", "pw", "10.0.0.1"); }, 1, 0, "a@b.c|pw|10.0.0.1"},
    {"login_refused_2", "Client_UserLogin", {{"-2#", 0}},
     [] { return DLL_login_user("a", "b", "c"); }, 1, 2, nullptr},
    {"login_refused_4", "Client_UserLogin", {{"-4#", 0}},
     [] { return DLL_login_user("a", "b", "c"); }, 1, 4, nullptr},
    {"login_refused_7_gives_call_result", "Client_UserLogin", {{"-7#", 5}},
     [] { return DLL_login_user("a", "b", "c"); }, 1, 5, nullptr},
    {"login_two_letters", "Client_UserLogin", {{"ab"}},
     [] { return DLL_login_user("a", "b", "c"); }, 1, -3, nullptr},
    {"login_empty", "Client_UserLogin", {{""}},
     [] { return DLL_login_user("a", "b", "c"); }, 1, -2, nullptr},
    // Mailbox test.
    {"email_known", "Client_IsHaveEmail", {{"1#0#"}}, [] { return DLL_isHaveThisEML("x@y"); }, 1,
     0, "x@y"},
    {"email_other_byte", "Client_IsHaveEmail", {{"1#1"}}, [] { return DLL_isHaveThisEML("x"); },
     1, 1, nullptr},
    {"email_empty_reply", "Client_IsHaveEmail", {{""}}, [] { return DLL_isHaveThisEML("x"); }, 1,
     1, nullptr},
    // Fixed results whatever the service did, and results passed on.
    {"all_mac_flag_1", "Client_SelectUserMac", {{"1#m#", 9}},
     [] { return DLL_getuserAllMac("a@b", g_reply); }, 1, 0, "a@b|1"},
    {"user_msg_gives_1", "Client_GetUserMsg", {{"1#", 0}},
     [] { return DLL_getGetUserMsg("a@b", g_reply); }, 1, 1, "a@b"},
    {"userinfo_result", "Client_getuserinfo", {{"1#", 1}},
     [] { return DLL_getinfor_user("a@b", g_reply); }, 1, 1, "a@b"},
    {"setinfo_result", "Client_updateuserinfo", {{"1#", 1}},
     [] { return DLL_setinfor_user("e", "n", "m", "d"); }, 1, 1, "e|n|m|d"},
    {"image_gives_0", "Client_UploadPictures", {{"", 3}},
     [] { return DLL_upimagedata("e", "PNG", 3); }, 1, 0, "e|PNG|3"},
    {"add_friend_gives_0", "user_add_group_friend", {{"", 4}},
     [] { return DLL_sendAddfriend("e", "f", "hello", 1); }, 1, 0, "e|f|1|hello"},
    {"message_to_mac", "Client_SendPeerMsg", {{"", 8}},
     [] { return DLL_sendmessagetoMac("ignored", "@C++1|ABCx0", "msg#hi"); }, 1, 0,
     "@C++1|ABCx0|msg#hi"},
    {"batch_friends_result", "user_add_batch_friends", {{"", 2}},
     [] { return DLL_userAddBatchFriends("e", "a,b", 0, g_reply, &g_length); }, 1, 2, "e|a,b|0"},
    {"undetermined_result", "Client_GetUserUndeterminedFriends", {{"", 1}},
     [] { return DLL_GetUserUndeterminedFriends("e", g_reply, &g_length); }, 1, 1, "e"},
    {"offline_file_result", "Client_UploadOfflineFile", {{"", 4}},
     [] {
         // The export needs somewhere to put its last output, which this row does not check. The
         // size is above 32 bits on purpose: cut to 32 bits, 5000000000 would arrive as 705032704
         // and the argument check would fail.
         int s = 0;
         return DLL_ClientUploadOfflineFile("e", "to", "f.bin", 5000000000LL, 3, &s);
     },
     1, 4, "e|to|f.bin|5000000000|3"},
    {"test_result", "Client_Test", {{"", 6}}, [] { return DLL_Test(); }, 1, 6, nullptr},
    // Shares and storehouses: every argument in its place.
    {"upload_share", "Client_UploadShare", {{"1#", 3}},
     [] { return DLL_Client_UploadShare("e", "t", "id", "p", "s", "l", 7, g_reply, &g_length); },
     1, 3, "e|t|id|p|s|l|7"},
    {"sync_folder", "Client_CreateStoreSyncFolder", {{"1#", 1}},
     [] {
         // All seven values differ, so two arguments passed on in the wrong order change the
         // joined string. The reply buffer and length are not part of that string.
         return DLL_Client_CreateStoreSyncFolder("e", "t", "sid", "f", "f2", "id2", 9, g_reply,
                                                 &g_length);
     },
     1, 1, "e|t|sid|f|f2|id2|9"},
    {"share_comments", "Client_GetShareComments", {{"", 2}},
     [] { return DLL_Client_GetShareComments("e", "s", g_reply, &g_length, 1, 2, 3, 4); }, 1, 2,
     "e|s|1|2|3|4"},
    {"sync_follower_flag", "Client_AddStoreHouseSyncFolderFollower", {{"", 1}},
     [] {
         // The follower list contains a comma and a hash and has to reach the service unchanged,
         // with the flag behind it as an argument of its own.
         return DLL_Client_AddStoreHouseSyncFolderFollower("e", "s", "f", "a,1#", 1, g_reply,
                                                           &g_length);
     },
     1, 1, "e|s|f|a,1#|1"},
    {"discussion", "Client_SetShareDiscussion", {{"1#", 0}},
     [] { return DLL_Client_SetShareDiscussion("e", "s", 5, g_reply, &g_length); }, 1, 0,
     "e|s|5"},
    {"select_store", "Client_SelectStoreHouse", {{"1#", 2}},
     [] { return DLL_Client_SelectStoreHouse("e", g_reply, &g_length, 8); }, 1, 2, "e|8"},
};

// The labels become test names, so they must be unique and use only letters, digits and
// underscores, or GoogleTest rejects them at start.
INSTANTIATE_TEST_SUITE_P(Table, ForwarderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The first call gets -1#first and the following ones -3#last, all refusals, so the export gives
// up with 1. The caller still sees the text of the final attempt. The new text is one character
// shorter than the old, so a missing terminator would show up as -3#lastt. The length of 7 counts
// the characters without the terminator.
TEST(ForwarderReply, RetryKeepsLastReplyInCallersBuffer) {
    StubServiceClient stub;
    stub.script("SelectUserFriendList", "-1#first");
    stub.script("SelectUserFriendList", "-3#last");
    char reply[65536] = {};
    int length = 0;
    EXPECT_EQ(DLL_getFriendList("e", 2, reply, &length), 1);
    EXPECT_STREQ(reply, "-3#last");
    EXPECT_EQ(length, 7);
}

// With no service client loaded, each of these exports must return -1 without calling anything.
// Login's own codes for an unusable reply are -2 and -3, so a caller can tell the two situations
// apart.
TEST(ForwarderAbsent, EveryForwarderGivesMinusOneWithoutServiceClient) {
    commbridge::setServiceClientModule(nullptr);
    char r[65536] = {};
    int n = 0;
    int s = 0;
    // Each entry pairs the export's name with a call using placeholder arguments. Buffers are
    // captured by reference and stay alive for the whole test. An export that is not in this list
    // is not checked, so a new one needs an entry here.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"DLL_login_user", [] { return DLL_login_user("a", "b", "c"); }},
        {"DLL_getinfor_user", [&] { return DLL_getinfor_user("a", r); }},
        {"DLL_setinfor_user", [] { return DLL_setinfor_user("a", "b", "c", "d"); }},
        {"DLL_upimagedata", [] { return DLL_upimagedata("a", "b", 1); }},
        {"DLL_getuserAllMac", [&] { return DLL_getuserAllMac("a", r); }},
        {"DLL_getGetUserMsg", [&] { return DLL_getGetUserMsg("a", r); }},
        {"DLL_getFriendList", [&] { return DLL_getFriendList("a", 1, r, &n); }},
        {"DLL_sendAddfriend", [] { return DLL_sendAddfriend("a", "b", "c", 1); }},
        {"DLL_UserGroupID", [&] { return DLL_UserGroupID("a", r, &n); }},
        {"DLL_GroupMembers", [&] { return DLL_GroupMembers(1, r, &n); }},
        {"DLL_sendmessagetoMac", [] { return DLL_sendmessagetoMac("a", "b", "c"); }},
        {"DLL_isHaveThisEML", [] { return DLL_isHaveThisEML("a"); }},
        {"DLL_userAddBatchFriends", [&] { return DLL_userAddBatchFriends("a", "b", 0, r, &n); }},
        {"DLL_GetUserUndeterminedFriends", [&] { return DLL_GetUserUndeterminedFriends("a", r, &n); }},
        {"DLL_ClientUploadOfflineFile",
         [&] { return DLL_ClientUploadOfflineFile("a", "b", "c", 1, 1, &s); }},
        {"DLL_Test", [] { return DLL_Test(); }},
        {"DLL_Client_UploadShare",
         [&] { return DLL_Client_UploadShare("a", "b", "c", "d", "e", "f", 1, r, &n); }},
        {"DLL_Client_DeleteShare", [&] { return DLL_Client_DeleteShare("a", "b", r, &n); }},
        {"DLL_Client_AddShareFollower",
         [&] { return DLL_Client_AddShareFollower("a", "b", "c", r, &n); }},
        {"DLL_Client_GetShares", [&] { return DLL_Client_GetShares("a", r, &n, 1); }},
        {"DLL_Client_GetShareComments",
         [&] { return DLL_Client_GetShareComments("a", "b", r, &n, 1, 2, 3, 4); }},
        {"DLL_Client_GetShareFollower", [&] { return DLL_Client_GetShareFollower("a", "b", r, &n); }},
        {"DLL_Client_SetShareDiscussion",
         [&] { return DLL_Client_SetShareDiscussion("a", "b", 1, r, &n); }},
        {"DLL_Client_CreateStoreHouse",
         [&] { return DLL_Client_CreateStoreHouse("a", "b", "c", "d", "e", "f", 1, r, &n); }},
        {"DLL_Client_UpdateStoreHouse",
         [&] { return DLL_Client_UpdateStoreHouse("a", "b", "c", "d", "e", r, &n); }},
        {"DLL_Client_AddStoreHouseFollower",
         [&] { return DLL_Client_AddStoreHouseFollower("a", "b", "c", r, &n); }},
        {"DLL_Client_SelectStoreHouseFollower",
         [&] { return DLL_Client_SelectStoreHouseFollower("a", "b", r, &n); }},
        {"DLL_Client_CreateStoreSyncFolder",
         [&] { return DLL_Client_CreateStoreSyncFolder("a", "b", "c", "d", "e", "f", 1, r, &n); }},
        {"DLL_Client_SelectStoreHouseSyncFolderFollower",
         [&] { return DLL_Client_SelectStoreHouseSyncFolderFollower("a", "b", "c", r, &n); }},
        {"DLL_Client_SelectStoreHouse", [&] { return DLL_Client_SelectStoreHouse("a", r, &n, 1); }},
        {"DLL_Client_SelectStoreHouseSyncFolder",
         [&] { return DLL_Client_SelectStoreHouseSyncFolder("a", r, &n, 1); }},
        {"DLL_Client_AddStoreHouseSyncFolderFollower",
         [&] { return DLL_Client_AddStoreHouseSyncFolderFollower("a", "b", "c", "d", 1, r, &n); }},
    };
    // EXPECT lets the loop go on after a failure, so one run names all the exports that break the
    // rule.
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), -1) << name;

    // Logout is checked by its effect instead of a return value. Even with no service to tell,
    // this machine's own code has to be emptied, so that the process no longer counts as signed in
    // under it.
    commbridge::setCurrentMachineCode("@C++1|ABCDx0");
    char text[] = "t";
    DLL_userClientLogout("a", text, 1);
    EXPECT_EQ(commbridge::currentMachineCode(), "");
}

// With a service present, logout does both jobs: it clears the local machine code and passes the
// address, the text and the number on. The cleared code is not among the arguments, so the service
// is told only what the caller supplied.
TEST(ForwarderLogout, EmptiesCodeBeforeAskingTheService) {
    StubServiceClient stub;
    commbridge::setCurrentMachineCode("@C++1|ABCDx0");
    char text[] = "second";
    DLL_userClientLogout("a@b.c", text, 3);
    EXPECT_EQ(commbridge::currentMachineCode(), "");
    EXPECT_EQ(stub.lastArgs("DBuserlogout"), "a@b.c|second|3");
}

}  // namespace
