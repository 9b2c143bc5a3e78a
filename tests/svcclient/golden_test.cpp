// Every export called with fixed arguments; the stand-in must have received
// exactly the head and body bytes written out below. The expected bytes are
// spelled field by field from the request layouts: T = text, Z = zero bytes,
// I = little-endian int32, H = request head.

#include <gtest/gtest.h>

#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session.h"
#include "svcclient/svcclient.h"
#include "udtlink/wire.h"

namespace {

const std::string e = "ann@ex.org";  // 10 bytes
const std::string bob = "bob@ex.org";
// In these tests a machine's code is "@C++", the e-mail without '@' and '.', and a final 0.
const std::string code = "@C++annexorg0";  // 13 bytes
const std::string EM = T(e) + Z(40);
const std::string BOB = T(bob) + Z(40);

// Builds the one-line form that canonical() gives for a recorded request. The blanks stay even
// when the head or the body is empty, as in the file-server rows, so such a string can end in a
// blank.
std::string req(const std::string& side, const std::string& head, const std::string& body) {
    return "req " + side + " " + head + " " + body;
}
std::string msg(const std::string& head, const std::string& body) { return req("msg", head, body); }
// The announcement's body repeats its 12-byte head. The count n matches the requests that follow
// it, with registration 34 left out: announce(5) in the Client_UserLogin_Integrate row stands
// before six requests, one of them 34.
std::string announce(int n) { return msg(H(153, n, 12), H(153, n, 12)); }
std::string nat(const std::string& rest) { return "nat " + rest; }
// The fields of a NAT operation are written in alphabetical order of their names, here from, text,
// to. The sender is the signed-in machine's code, so a row using this needs an earlier sign-in.
std::string peerMessage(const std::string& to, const std::string& text) {
    return nat("message from=" + T(code) + " text=" + T(text) + " to=" + T(to));
}
// The kind is 1 for an accepted invitation, 2 for a refused one and 3 for a deleted group, as the
// rows below use it. No other member is signed in, so the notice reaches 0 machines.
std::string groupNotice(const std::string& group, const std::string& kind) {
    return nat("group email=" + T(e) + " from=" + T(code) + " group=" + T(group) + " kind=" + T(kind) +
               " reached=0");
}

// Output buffer and length for one call. The length starts at -7, so a call that never sets it is
// noticed: text() turns a negative length into an empty string, where a plain cast to size_t would
// ask for a huge one.
struct Reply {
    std::vector<char> buf;
    int len = -7;
    explicit Reply(size_t capacity = SVC_REPLY_CAPACITY) : buf(capacity, 0) {}
    char* data() { return buf.data(); }
    std::string text() const { return std::string(buf.data(), static_cast<size_t>(std::max(len, 0))); }
};

// One call with the traffic it must cause. Requests and NAT operations are compared as two
// separate lists, so a row says nothing about the order between them;
// GroupNoticesPrecedeRefusalAndDeletion checks that for the group calls.
struct Row {
    std::string name;
    std::function<void()> call;
    // Entries that begin with "data " must come last, because the loop appends the received data
    // records after the requests.
    std::vector<std::string> reqs;  // service, picture and file-server requests, and file data, in order
    std::vector<std::string> nats;  // NAT-traversal operations, in order
};

// A call whose only check is a plain "1#" reply and result 0.
std::function<void()> replies1(std::function<int(char*, int*)> f, int result = 0) {
    // Captures by value: the returned function runs long after replies1 has ended. A new Reply for
    // each run keeps one row's output out of the next.
    return [f, result] {
        Reply r;
        EXPECT_EQ(f(r.data(), &r.len), result);
        EXPECT_EQ(r.text(), "1#");
    };
}

}  // namespace

TEST(SvcGolden, EveryExportSendsItsExactBytes) {
    StandIn standIn({"--reply", "52=@fill:300:z", "--reply", "16=1#", "--reply", "16=-2#", "--reply", "56=1#r1#",
                     "--reply", "57=OK", "--reply", "57=OK", "--reply", "57=BAD"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);

    // Three 50-byte fields make the 150 bytes in the head. The e-mail keeps the capitals it was
    // typed with, and the password is expected as one asterisk for each character.
    const std::string loginBody = T("Ann@Ex.Org") + Z(40) + T("***") + Z(47) + T("10.1.2.3") + Z(42);
    const std::string nick20 = "ABCDEFGHIJKLMNOPQRST";
    // These texts fill a field exactly or run past it: e50 is 44 + 6 = 50 bytes and e60 is 54 + 6
    // = 60. Further down, id50, p300 and s30 are longer than their fields, while g50, l430 and
    // f260 just fit.
    const std::string d50(50, 'd'), e50 = std::string(44, 'x') + "@ex.cn", e60 = std::string(54, 'y') + "@ex.cn";
    const std::string g50(50, 'g'), id50(50, 'i'), p300(300, 'p'), s30(30, 's'), l430(430, 'l'), f260(260, 'f');
    int offlineSock = 0;

    std::vector<Row> rows = {
        {"Client_UserLogin",
         [] {
             Reply r;
             EXPECT_EQ(Client_UserLogin("Ann@Ex.Org", "pw1", "10.1.2.3", r.data(), &r.len), 0);
             EXPECT_EQ(r.text(), "1#");
         },
         {msg(H(50, 1, 150), loginBody)},
         {}},
        {"Client_UserLogin_Integrate_step1",
         [] {
             // This machine is not registered yet, so its list is the bare "1#". After a
             // registration the same command 32 answers "1#" followed by the code and '#', as the
             // Client_UserLogin_Integrate row shows.
             Reply r, list;
             EXPECT_EQ(Client_UserLogin_Integrate_step1("Ann@Ex.Org", "pw1", "10.1.2.3", r.data(), &r.len,
                                                        list.data(), &list.len),
                       0);
             EXPECT_EQ(r.text(), "1#");
             EXPECT_EQ(list.text(), "1#");
         },
         {announce(2), msg(H(50, 1, 150), loginBody), msg(H(32, 1, 50), T("Ann@Ex.Org") + Z(40))},
         {}},
        {"Client_UserLogin_Integrate_step2",
         [] {
             // The call lower-cases the address in place, so it needs a writable array and not a
             // string literal. The requests carry the lower-case form, and registration 34 goes
             // out before the announcement of the other four.
             char mail[1025] = "Ann@Ex.Org";
             Reply info, friends, stored, pending;
             EXPECT_EQ(Client_UserLogin_Integrate_step2(mail, code.c_str(), info.data(), &info.len, friends.data(),
                                                        &friends.len, stored.data(), &stored.len, pending.data(),
                                                        &pending.len),
                       0);
             EXPECT_STREQ(mail, "ann@ex.org");
             EXPECT_EQ(info.text(), "1#");
             EXPECT_EQ(pending.text(), "1#");
         },
         {msg(H(34, 1, 150), EM + T(code) + Z(87)), announce(4), msg(H(51, 1, 50), EM), msg(H(23, 1, 50), EM),
          msg(H(39, 1, 50), EM), msg(H(66, 1, 50), EM)},
         {nat("login code=" + T(code) + " email=" + T(e)), nat("channel code=" + T(code)),
          nat("userlist code=" + T(code))}},
        {"Client_getuserinfo", replies1([](char* b, int* l) { return Client_getuserinfo(e.c_str(), b, l); }),
         {msg(H(51, 1, 50), EM)},
         {}},
        {"Client_updateuserinfo full-width fields, 255-byte reply",
         [&] {
             // The caller's buffer is exactly 255 bytes; the scripted reply is 300.
             std::unique_ptr<char[]> small(new char[255]);
             // The block holds exactly 255 bytes, so writing even one more would run off the heap
             // allocation, which AddressSanitizer reports.
             int len = 0;
             // The 20-byte name and the 50-byte last text fill their fields and leave no closing
             // zero. The 25 digits are cut to the first 20. The body is 50 + 20 + 20 + 50 = 140
             // bytes.
             EXPECT_EQ(Client_updateuserinfo(e.c_str(), nick20.c_str(), "1234567890123456789012345", d50.c_str(),
                                             small.get(), &len),
                       0);
             EXPECT_EQ(len, 255);
             // Compared by length, because a reply cut to 255 bytes leaves no room for a
             // terminator.
             EXPECT_EQ(std::string(small.get(), 255), std::string(255, 'z'));
         },
         {msg(H(52, 1, 140), EM + T(nick20) + T("12345678901234567890") + T(d50))},
         {}},
        {"Client_GetUserMsg", replies1([](char* b, int* l) { return Client_GetUserMsg(e.c_str(), b, l); }),
         {msg(H(39, 1, 50), EM)},
         {}},
        {"Client_IsHaveEmail 50 and 60 bytes",
         [&] {
             // A 50-byte address fills the field without a closing zero. Of the 60-byte one the
             // first 50 bytes go out, which are all 'y': the part from '@' on is lost.
             Reply r;
             EXPECT_EQ(Client_IsHaveEmail(e50.c_str(), r.data(), &r.len), 0);
             EXPECT_EQ(Client_IsHaveEmail(e60.c_str(), r.data(), &r.len), 0);
         },
         {msg(H(41, 1, 50), T(e50)), msg(H(41, 1, 50), T(e60.substr(0, 50)))},
         {}},
        {"Client_GetUserUndeterminedFriends",
         replies1([](char* b, int* l) { return Client_GetUserUndeterminedFriends(e.c_str(), b, l); }),
         {msg(H(66, 1, 50), EM)},
         {}},
        {"Client_SelectUserMac empty e-mail",
         replies1([](char* b, int* l) { return Client_SelectUserMac("", b, l, 0); }),
         {msg(H(32, 1, 50), T("ee") + Z(48))},
         {}},
        {"Client_SelectUserMac flag 1",
         [] {
             // Flag 1 sends command 68, where flag 0 in the row above sends 32.
             Reply r;
             EXPECT_EQ(Client_SelectUserMac(e.c_str(), r.data(), &r.len, 1), 0);
             // Flag 1 lists each machine with the address text of its login
             // and the address the service saw it come from.
             EXPECT_EQ(r.text(), "1#" + code + ",10.1.2.3,127.0.0.1#");
         },
         {msg(H(68, 1, 50), EM)},
         {}},
        {"SelectUserFriendList types 1, 2, 0",
         [] {
             // Type 1 becomes command 24, type 2 becomes 23, and type 0 goes out as command 0.
             // Each call sends an announcement of its own. The text is checked once, after the
             // last call.
             Reply r;
             EXPECT_EQ(SelectUserFriendList(e.c_str(), 1, r.data(), &r.len), 0);
             EXPECT_EQ(SelectUserFriendList(e.c_str(), 2, r.data(), &r.len), 0);
             EXPECT_EQ(SelectUserFriendList(e.c_str(), 0, r.data(), &r.len), 0);
             EXPECT_EQ(r.text(), "1#");
         },
         {announce(1), msg(H(24, 1, 50), EM), announce(1), msg(H(23, 1, 50), EM), announce(1),
          msg(H(0, 1, 50), EM)},
         {}},
        {"SelectUserGroupID", replies1([](char* b, int* l) { return SelectUserGroupID(e.c_str(), b, l); }),
         {msg(H(25, 1, 50), EM)},
         {}},
        {"SelectGroupMembers", replies1([](char* b, int* l) { return SelectGroupMembers(0x01020304, b, l); }),
         {announce(1), msg(H(33, 1, 4), "04030201")},
         {}},
        {"Client_SelectGroupMembersFromEmail",
         replies1([](char* b, int* l) { return Client_SelectGroupMembersFromEmail(e.c_str(), b, l); }),
         {msg(H(48, 1, 50), EM)},
         {}},
        {"Client_SelectUserDravinDot",
         replies1([](char* b, int* l) { return Client_SelectUserDravinDot(e.c_str(), b, l); }),
         {msg(H(36, 1, 50), EM)},
         {}},
        {"Client_UserActiveShareLimits",
         replies1([](char* b, int* l) { return Client_UserActiveShareLimits(e.c_str(), b, l); }),
         {msg(H(54, 1, 50), EM)},
         {}},
        {"user_add_group_friend types 2, 3 and other",
         [] {
             Reply r;
             // Type 2 becomes command 18, type 3 becomes 35, and 7 stands for an unknown type,
             // sent as command 0. Type 1 has rows of its own below, because it first asks with
             // command 32 whether the friend is online: if so, a peer message goes out, and if
             // not, request 67 does.
             for (int type : {2, 3, 7}) EXPECT_EQ(user_add_group_friend(e.c_str(), bob.c_str(), type, r.data(), &r.len, "n"), 0);
         },
         {msg(H(18, 1, 100), EM + BOB), msg(H(35, 1, 100), EM + BOB), msg(H(0, 1, 100), EM + BOB)},
         {}},
        {"user_add_group_friend type 1, friend offline",
         replies1([](char* b, int* l) { return user_add_group_friend(e.c_str(), bob.c_str(), 1, b, l, "please add"); }),
         {msg(H(32, 1, 50), BOB), msg(H(67, 1, 300), EM + BOB + T("please add") + Z(190))},
         {}},
        {"user_add_group_friend type 1, friend online",
         replies1([](char* b, int* l) { return user_add_group_friend(e.c_str(), e.c_str(), 1, b, l, "n"); }),
         {msg(H(32, 1, 50), EM)},
         {peerMessage(code, "MsgOfAddFriend,ann@ex.org,ann@ex.org,")}},
        {"user_add_batch_friends",
         [] {
             // The empty item between the commas takes no slot: two addresses fill 100 bytes and
             // 300 zeros complete the eight slots. The scripted "1#r1#" arrives without its "1#".
             Reply r;
             EXPECT_EQ(user_add_batch_friends(e.c_str(), "a1@x.cn,,a2@x.cn", 0, r.data(), &r.len), 0);
             EXPECT_EQ(r.text(), "r1#");
         },
         {msg(H(56, 1, 450), EM + T("a1@x.cn") + Z(43) + T("a2@x.cn") + Z(43) + Z(300))},
         {}},
        {"creategroup",
         replies1([&](char* b, int* l) { return creategroup(e.c_str(), g50.c_str(), 9, b, l); }),
         {msg(H(7, 1, 104), EM + T(g50) + I(9))},
         {}},
        {"creategroup refuses ',' and '#'",
         [] {
             // The library answers by itself here: it writes "-5#" with length 3, returns 0 and
             // sends nothing. A result of 0 therefore does not mean that the group was made; the
             // caller has to read the reply.
             for (const char* name : {"a,b", "a#b"}) {
                 Reply r;
                 EXPECT_EQ(creategroup(e.c_str(), name, 1, r.data(), &r.len), 0);
                 EXPECT_EQ(r.len, 3);
                 EXPECT_STREQ(r.data(), "-5#");
             }
             // The row expects no traffic, so there is nothing to wait for. The pause gives a
             // request sent by mistake time to arrive and be seen.
             QThread::msleep(100);
         },
         {},
         {}},
        {"addgroupmember, member offline",
         replies1([](char* b, int* l) { return addgroupmember(e.c_str(), "join us", "gpw123", bob.c_str(), b, l); }),
         {msg(H(32, 1, 50), BOB), msg(H(8, 1, 120), EM + T("******") + Z(14) + BOB)},
         {}},
        {"addgroupmember, member online",
         replies1([](char* b, int* l) { return addgroupmember(e.c_str(), "join us", "gpw123", e.c_str(), b, l); }),
         {msg(H(32, 1, 50), EM)},
         {peerMessage(code, "MsgOfAddGroupMember,******,ann@ex.org,join us")}},
        {"agree_join_group accepted",
         replies1([](char* b, int* l) { return agree_join_group(e.c_str(), 77, b, l); }),
         {msg(H(16, 1, 56), EM + Z(2) + I(77))},
         {groupNotice("77", "1")}},
        {"agree_join_group refused: no notice",
         [] {
             Reply r;
             // This is the second command 16, so it draws the scripted "-2#". The result is still
             // 0; what holds the notice back is the reply text.
             EXPECT_EQ(agree_join_group(e.c_str(), 77, r.data(), &r.len), 0);
             EXPECT_EQ(r.text(), "-2#");
             // Leaves time for an unwanted notice to show up, as in the creategroup row.
             QThread::msleep(100);
         },
         {msg(H(16, 1, 56), EM + Z(2) + I(77))},
         {}},
        {"refuse_join_group", replies1([](char* b, int* l) { return refuse_join_group(e.c_str(), 77, b, l); }),
         {msg(H(9, 1, 56), EM + Z(2) + I(77))},
         {groupNotice("77", "2")}},
        {"Client_DeleteGroup", replies1([](char* b, int* l) { return Client_DeleteGroup(e.c_str(), -5, b, l); }),
         {msg(H(49, 1, 56), EM + Z(2) + I(-5))},
         {groupNotice("-5", "3")}},
        {"Client_UpdateGroupInfo",
         replies1([](char* b, int* l) { return Client_UpdateGroupInfo(e.c_str(), 77, "newname", b, l); }),
         {msg(H(38, 1, 108), EM + Z(2) + I(77) + T("newname") + Z(43) + Z(2))},
         {}},
        {"Client_groupaddmoney",
         replies1([](char* b, int* l) { return Client_groupaddmoney(e.c_str(), 5, -1, b, l); }),
         {msg(H(37, 1, 60), EM + Z(2) + I(5) + "ffffffff")},
         {}},
        {"Client_SendPeerMsg",
         [] { EXPECT_EQ(Client_SendPeerMsg("nobody", "hello"), 0); },
         {},
         {peerMessage("nobody", "hello")}},
        {"Client_SendPeerEmailMsg, no machine online",
         [] {
             // Starts at 9 so that the 0 below must have been written by the call. Having nobody
             // to send to is no failure: the result is 0 and the lookup is the whole traffic.
             int online = 9;
             EXPECT_EQ(Client_SendPeerEmailMsg(bob.c_str(), "hi", &online), 0);
             EXPECT_EQ(online, 0);
         },
         {msg(H(32, 1, 50), BOB)},
         {}},
        {"Client_SendPeerEmailMsg, one machine online",
         [] {
             // The lookup for our own address finds the machine signed in by step 2, so one
             // message goes to its code.
             int online = 9;
             EXPECT_EQ(Client_SendPeerEmailMsg(e.c_str(), "hi", &online), 0);
             EXPECT_EQ(online, 1);
         },
         {msg(H(32, 1, 50), EM)},
         {peerMessage(code, "hi")}},
        {"Client_UserNetHoles to a machine that is not online",
         [] {
             int sock = 0;
             // The result is 0 even though no such machine is online; what the row checks is the
             // punch request, which names both sides.
             EXPECT_EQ(Client_UserNetHoles("nobody", "1000", &sock), 0);
         },
         {},
         {nat("punch from=" + T(code) + " to=" + T("nobody"))}},
        {"ClientSend, ClientRecv, ClientCloseSock on a socket that does not exist",
         [] {
             // No socket has this number, so all three calls must give 1. The receive also sets
             // its count to -1, which tells a failure from a count of bytes.
             char buf[10];
             int count = 5;
             EXPECT_EQ(ClientSend(123456, "abc", 3), 1);
             EXPECT_EQ(ClientRecv(123456, buf, sizeof buf, &count), 1);
             EXPECT_EQ(count, -1);
             EXPECT_EQ(ClientCloseSock(123456), 1);
         },
         {},
         {}},
        {"Client_UploadShare",
         replies1([](char* b, int* l) {
             // The order on the wire is not the order of the arguments: id 45, path 260, short
             // text 25, e-mail 50, description 100, long text 430. That makes 910; two zero bytes
             // bring the number to offset 912, and the body ends at 916.
             return Client_UploadShare(e.c_str(), "desc", "S1", "/home/a/docs", "short", "long text", 3, b, l);
         }),
         {msg(H(69, 1, 916), T("S1") + Z(43) + T("/home/a/docs") + Z(248) + T("short") + Z(20) + EM + T("desc") +
                                 Z(96) + T("long text") + Z(421) + Z(2) + I(3))},
         {}},
        {"Client_CreateStoreHouse full-width fields",
         replies1([&](char* b, int* l) {
             // Same 916-byte layout with texts too long for it: the id is cut from 50 to 45 bytes,
             // the path from 300 to 260 and the short text from 30 to 25. The 430-byte text fits
             // exactly. No cut may spill into the field after it.
             return Client_CreateStoreHouse(e.c_str(), "txt", id50.c_str(), p300.c_str(), s30.c_str(), l430.c_str(),
                                            4, b, l);
         }),
         {msg(H(81, 1, 916), T(std::string(45, 'i')) + T(std::string(260, 'p')) + T(std::string(25, 's')) + EM +
                                 T("txt") + Z(97) + T(l430) + Z(2) + I(4))},
         {}},
        {"Client_UpdateStoreHouse",
         replies1([](char* b, int* l) { return Client_UpdateStoreHouse(e.c_str(), "H1", "/p2", "s", "l", b, l); }),
         {msg(H(82, 1, 916), T("H1") + Z(43) + T("/p2") + Z(257) + T("s") + Z(24) + EM + Z(100) + T("l") + Z(429) +
                                 Z(6))},
         {}},
        {"Client_DeleteShare",
         replies1([](char* b, int* l) { return Client_DeleteShare(e.c_str(), "S1", b, l); }),
         {msg(H(70, 1, 916), T("S1") + Z(43) + Z(260) + Z(25) + EM + Z(100) + Z(430) + Z(6))},
         {}},
        {"Client_SelectStoreHouseSyncFolderFollower",
         replies1([](char* b, int* l) {
             // Uses the 916-byte layout too, with just the id, the path and the e-mail filled in;
             // the other fields must be zero and not leftover memory.
             return Client_SelectStoreHouseSyncFolderFollower(e.c_str(), "H1", "/sync", b, l);
         }),
         {announce(1),
          msg(H(96, 1, 916), T("H1") + Z(43) + T("/sync") + Z(255) + Z(25) + EM + Z(100) + Z(430) + Z(6))},
         {}},
        {"Client_GetShares", replies1([](char* b, int* l) { return Client_GetShares(e.c_str(), b, l, 2); }),
         {announce(1), msg(H(72, 1, 56), EM + Z(2) + I(2))},
         {}},
        {"Client_SelectStoreHouse",
         replies1([](char* b, int* l) { return Client_SelectStoreHouse(e.c_str(), b, l, 3); }),
         {announce(1), msg(H(84, 1, 56), EM + Z(2) + I(3))},
         {}},
        {"Client_SelectStoreHouseSyncFolder",
         replies1([](char* b, int* l) { return Client_SelectStoreHouseSyncFolder(e.c_str(), b, l, 4); }),
         {announce(1), msg(H(89, 1, 56), EM + Z(2) + I(4))},
         {}},
        {"Client_GetShareFollower",
         replies1([](char* b, int* l) { return Client_GetShareFollower(e.c_str(), "S1", b, l); }),
         {announce(1), msg(H(80, 1, 112), EM + T("S1") + Z(48) + Z(12))},
         {}},
        {"Client_SelectStoreHouseFollower",
         replies1([](char* b, int* l) { return Client_SelectStoreHouseFollower(e.c_str(), "H1", b, l); }),
         {announce(1), msg(H(85, 1, 112), EM + T("H1") + Z(43) + Z(17))},
         {}},
        {"Client_GetShareComments",
         replies1([](char* b, int* l) { return Client_GetShareComments(e.c_str(), "S1", b, l, 1, 2, 3, 4); }),
         {announce(1), msg(H(73, 1, 112), EM + T("S1") + Z(43) + Z(1) + I(1) + I(2) + I(3) + I(4))},
         {}},
        {"Client_SetShareDiscussion",
         replies1([](char* b, int* l) { return Client_SetShareDiscussion(e.c_str(), "S1", 6, b, l); }),
         {msg(H(86, 1, 100), EM + T("S1") + Z(43) + Z(1) + I(6))},
         {}},
        {"Client_CreateStoreSyncFolder",
         replies1([&](char* b, int* l) {
             // In the body the second id comes before the second folder, the reverse of the
             // arguments "/f2", "H2". The fields add up to 50 + 100 + 45 + 260 + 45 + 260 = 760,
             // already a multiple of four, so the number follows without padding.
             return Client_CreateStoreSyncFolder(e.c_str(), "note", "H1", f260.c_str(), "/f2", "H2", 8, b, l);
         }),
         {msg(H(87, 1, 764),
              EM + T("note") + Z(96) + T("H1") + Z(43) + T(f260) + T("H2") + Z(43) + T("/f2") + Z(257) + I(8))},
         {}},
        {"Client_AddShareFollower",
         [] {
             Reply r;
             // Of "123" the first two characters go out, as the number 12. Two records of 56 bytes
             // and three empty ones follow the 96-byte head, 376 in all.
             EXPECT_EQ(Client_AddShareFollower(e.c_str(), "S1", "c1@x.cn,7#c2@x.cn,123#", r.data(), &r.len), 0);
             // The reply is a bare "1#", and nothing remains of it once the "1#" is dropped.
             EXPECT_EQ(r.len, 0);
         },
         {msg(H(71, 1, 376), EM + T("S1") + Z(43) + Z(1) + T("c1@x.cn") + Z(43) + Z(2) + I(7) + T("c2@x.cn") +
                                 Z(43) + Z(2) + I(12) + Z(168))},
         {}},
        {"Client_AddStoreHouseFollower",
         [] {
             Reply r;
             // The last entry needs no closing '#', and a number may be negative: "-9" fits within
             // two characters. Four empty records follow, 4 x 56 = 224.
             EXPECT_EQ(Client_AddStoreHouseFollower(e.c_str(), "H1", "d@x.cn,-9", r.data(), &r.len), 0);
         },
         {msg(H(83, 1, 376), EM + T("H1") + Z(43) + Z(1) + T("d@x.cn") + Z(44) + Z(2) + I(-9) + Z(224))},
         {}},
        {"Client_AddStoreHouseSyncFolderFollower batched and once",
         [] {
             // The argument after the list picks the way. With 0 the list goes out in groups as
             // command 88 and the replies are joined without their "1#". With 1 a single command
             // 97 is sent with all five records zero, 5 x 56 = 280, and its reply is handed over
             // whole, so the text checked at the end is "1#".
             Reply r;
             EXPECT_EQ(Client_AddStoreHouseSyncFolderFollower(e.c_str(), "H1", "/f1", "c1@x.cn,5", 0, r.data(), &r.len),
                       0);
             EXPECT_EQ(Client_AddStoreHouseSyncFolderFollower(e.c_str(), "H1", "/f1", "c1@x.cn,5", 1, r.data(), &r.len),
                       0);
             EXPECT_EQ(r.text(), "1#");
         },
         {msg(H(88, 1, 636), EM + T("H1") + Z(43) + T("/f1") + Z(257) + Z(1) + T("c1@x.cn") + Z(43) + Z(2) + I(5) +
                                 Z(224)),
          msg(H(97, 1, 636), EM + T("H1") + Z(43) + T("/f1") + Z(257) + Z(1) + Z(280))},
         {}},
        {"Client_Test",
         [] { EXPECT_EQ(Client_Test(), 0); },
         {msg(H(86, 1, 100), T("test@orlane.net") + Z(35) + T("test-share") + Z(35) + Z(1) + I(0))},
         {}},
        {"Client_UploadPictures",
         [] {
             std::unique_ptr<char[]> small(new char[255]);
             int len = 0;
             // The size is passed separately because the picture is binary. It stands in a longer
             // head, made of three numbers, the 50-byte e-mail and two zero bytes, and the body is
             // the six bytes alone.
             EXPECT_EQ(Client_UploadPictures(e.c_str(), "\x01\x02\x03PNG", 6, small.get(), &len), 0);
             EXPECT_EQ(std::string(small.get(), static_cast<size_t>(len)), "1#");
         },
         {req("picup", I(53) + I(1) + I(6) + EM + Z(2), "010203504e47")},
         {}},
        {"Client_GetUserPictures",
         [] {
             Reply r;
             // This call gives 1 when the reply has arrived, unlike most calls here, which give 0.
             // Its body has no fixed-width fields: 3 + 2 + 10 = 15 bytes.
             EXPECT_EQ(Client_GetUserPictures(e.c_str(), r.data(), &r.len), 1);
             EXPECT_EQ(r.text(), "1#");
         },
         {req("picquery", H(12, 1, 15), T("12#") + "0a0a" + T(e))},
         {}},
        {"Client_UploadOfflineFile accepted, data on the open socket",
         [&] {
             // The size is above what 32 bits can hold (4,294,967,296) and must survive. It
             // travels as decimal text, ten digits in a 20-byte field. The first request asks
             // leave for the sender; the second names the receiver, the file and the size.
             EXPECT_EQ(Client_UploadOfflineFile(e.c_str(), bob.c_str(), "big.iso", 5000000000LL, 9, &offlineSock), 0);
             EXPECT_GT(offlineSock, 0);
             EXPECT_EQ(ClientSend(offlineSock, "abc", 3), 0);
             EXPECT_EQ(ClientCloseSock(offlineSock), 0);
         },
         {req("file", I(57) + I(1) + I(0) + EM + Z(2), ""),
          req("file", "", I(57) + I(9) + BOB + T("big.iso") + Z(256) + T("5000000000") + Z(10) + Z(3)),
          "data file bytes=3"},
         {}},
        {"Client_UploadOfflineFile not allowed",
         [] {
             int sock = 77;
             // The scripted BAD answers the first request, so the second is never sent and the
             // result is 3. The 77 must be replaced by 0, so that the caller is not left with a
             // number that is no open socket.
             EXPECT_EQ(Client_UploadOfflineFile(e.c_str(), bob.c_str(), "f", 1, 0, &sock), 3);
             EXPECT_EQ(sock, 0);
         },
         {req("file", I(57) + I(1) + I(0) + EM + Z(2), "")},
         {}},
        {"Client_DownloadOfflineFile",
         [&] {
             const int sock = udtlink::connectTo(udtlink::resolveIPv4("127.0.0.1"), standIn.port("file"));
             // ASSERT leaves this lambda but not the test, so after a failed connection the loop
             // still compares this row and goes on.
             ASSERT_GT(sock, 0);
             // The call works on a connection that the caller opened and closes again. The head
             // carries the length of the name, 5, and the name in a 50-byte field. The result is 3
             // here; a connection closed without a reply gives 2, as the last test shows.
             EXPECT_EQ(Client_DownloadOfflineFile(nullptr, "f.txt", nullptr, sock), 3);
             ClientCloseSock(sock);
         },
         {req("file", I(64) + I(1) + I(5) + T("f.txt") + Z(45) + Z(2), "")},
         {}},
        {"Client_UserLogin_Integrate",
         [] {
             char mail[1025] = "Ann@Ex.Org";
             Reply login, info, friends, machines, stored;
             // The last output pair is null, and no request 66 is expected, the one step 2 sends
             // for its pending list.
             EXPECT_EQ(Client_UserLogin_Integrate(mail, "pw1", "10.1.2.3", code.c_str(), login.data(), &login.len,
                                                  info.data(), &info.len, friends.data(), &friends.len,
                                                  machines.data(), &machines.len, stored.data(), &stored.len,
                                                  nullptr, nullptr),
                       0);
             EXPECT_STREQ(mail, "ann@ex.org");
             // The list is asked for after registration 34 and the NAT login, so it already holds
             // this machine.
             EXPECT_EQ(machines.text(), "1#" + code + "#");
         },
         // The login goes before the registration lower-cases the caller's e-mail.
         {announce(5), msg(H(50, 1, 150), loginBody),
          msg(H(34, 1, 150), EM + T(code) + Z(87)), msg(H(51, 1, 50), EM), msg(H(23, 1, 50), EM),
          msg(H(32, 1, 50), EM), msg(H(39, 1, 50), EM)},
         {nat("login code=" + T(code) + " email=" + T(e)), nat("channel code=" + T(code)),
          nat("userlist code=" + T(code))}},
        {"DBuserlogout",
         [] {
             Reply r;
             // Signing out sends nothing to the service, just a NAT operation. The number 5
             // travels as text.
             EXPECT_EQ(DBuserlogout(e.c_str(), "x", r.data(), &r.len, 5), 0);
         },
         {},
         {nat("logout code=" + T(code) + " email=" + T(e) + " number=" + T("5"))}},
    };

    for (Row& row : rows) {
        // Adds the row's name to every failure below, including those inside the row's own call.
        SCOPED_TRACE(row.name);
        row.call();
        size_t datas = 0;
        // Data records are counted apart from requests, so they are subtracted from the number of
        // requests to collect. For the accepted upload that is 3 - 1 = 2 requests and one data
        // record.
        for (const std::string& r : row.reqs) datas += r.rfind("data ", 0) == 0 ? 1 : 0;
        const std::vector<Recorded> got = collect(standIn, row.reqs.size() - datas, row.nats.size(), datas);
        std::vector<std::string> reqs = canonical(got, "req");
        for (const std::string& d : canonical(got, "data")) reqs.push_back(d);
        // Whole lists are compared, so a missing, an extra or a misplaced request fails the row
        // just as a wrong byte does.
        EXPECT_EQ(reqs, row.reqs);
        EXPECT_EQ(canonical(got, "nat"), row.nats);
    }
}

// A group notice goes out before the refusal and the deletion reach the
// service, even when the service cannot be reached.
TEST(SvcGolden, GroupNoticesPrecedeRefusalAndDeletion) {
    StandIn standIn;
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    ASSERT_EQ(signIn(e, code), 0);
    // Removes the sign-in's own records, so that the positions checked below start at the first
    // notice.
    standIn.takeNew();

    Reply r;
    EXPECT_EQ(refuse_join_group(e.c_str(), 5, r.data(), &r.len), 0);
    EXPECT_EQ(Client_DeleteGroup(e.c_str(), 6, r.data(), &r.len), 0);
    const std::vector<Recorded> got = collect(standIn, 2, 2);
    // Has to be an ASSERT: the lines below index four records and must not run on a shorter list.
    ASSERT_EQ(got.size(), 4u);
    // The records stand in order of arrival across both sides, which the table test cannot show.
    // Each pair must be the notice first and the request second.
    EXPECT_EQ(got[0].get("op"), "group");
    EXPECT_EQ(got[1].get("side"), "msg");
    EXPECT_EQ(got[2].get("op"), "group");
    EXPECT_EQ(got[3].get("side"), "msg");

    // The service port closes: the notice still goes to the NAT side.
    setenv("ORLANE_MSG_PORT", std::to_string(unusedPort()).c_str(), 1);
    // With the service gone the call still returns 0. The only sign of it for the caller is the
    // length, which keeps its 42.
    r.len = 42;
    EXPECT_EQ(refuse_join_group(e.c_str(), 7, r.data(), &r.len), 0);
    EXPECT_EQ(r.len, 42);
    // Asks for one NAT operation and no request; the last check makes sure that no request came
    // along with it.
    const std::vector<Recorded> notice = collect(standIn, 0, 1);
    EXPECT_EQ(canonical(notice, "nat"), std::vector<std::string>{groupNotice("7", "2")});
    EXPECT_TRUE(canonical(notice, "req").empty());
}

// Each call reports a reply that does not come, or a refusal, by its own code.
TEST(SvcGolden, FailuresAreReportedByEachCallsOwnCode) {
    // "@close" ends the connection without a reply. The two replies to 57 let an upload pass its
    // first request and fail at its second.
    StandIn standIn({"--reply", "73=@close", "--reply", "72=@close", "--reply", "24=@close", "--reply", "33=@close",
                     "--reply", "57=OK", "--reply", "57=TOO-BIG", "--reply", "64=@close"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    Reply r;
    ASSERT_EQ(Client_UserLogin(e.c_str(), "pw", "127.0.0.1", r.data(), &r.len), 0);

    r.len = 42;
    // The same loss gives 1, 3 or 5 depending on the call, so the code cannot be read without
    // knowing which call was made. None of the four touches the length, which the check for 42
    // proves.
    EXPECT_EQ(Client_GetShareComments(e.c_str(), "S1", r.data(), &r.len, 0, 0, 0, 0), 1);
    EXPECT_EQ(Client_GetShares(e.c_str(), r.data(), &r.len, 0), 3);
    EXPECT_EQ(SelectUserFriendList(e.c_str(), 1, r.data(), &r.len), 5);
    EXPECT_EQ(SelectGroupMembers(1, r.data(), &r.len), 5);
    EXPECT_EQ(r.len, 42);

    // Refused for size or keeping time: 4, and the socket is closed.
    int sock = 77;
    // The first request gets OK and the second TOO-BIG. A refusal of the first request gives 3
    // instead, as in the table above.
    EXPECT_EQ(Client_UploadOfflineFile(e.c_str(), bob.c_str(), "f", 1, 0, &sock), 4);
    EXPECT_EQ(sock, 0);

    // No answer to the download request.
    const int dl = udtlink::connectTo(udtlink::resolveIPv4("127.0.0.1"), standIn.port("file"));
    ASSERT_GT(dl, 0);
    EXPECT_EQ(Client_DownloadOfflineFile(nullptr, "f.txt", nullptr, dl), 2);

    // No file server at all.
    setenv("ORLANE_FILE_PORT", std::to_string(unusedPort()).c_str(), 1);
    // Nothing listens on the new port, so the call fails before any request: 1, distinct from the
    // refusals 3 and 4.
    EXPECT_EQ(Client_UploadOfflineFile(e.c_str(), bob.c_str(), "f", 1, 0, &sock), 1);
}
