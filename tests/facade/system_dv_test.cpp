// The service facade against a scripted bridge library: what reaches the
// bridge, the retries, the conversions and the inverted peer results.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "app/core/records/share_records.h"
#include "app/core/records/small_records.h"
#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/service/facade/system_dv.h"
#include "app/service/facade/text_buffer.h"
#include "stub_bridge.h"

namespace {

using teststub::StubBridge;

// Every text the program hands the bridge goes in one session block: the
// text up to its first zero byte, cut to 1024 bytes, zeros after it.
TEST(FacadeTextBuffer, HoldsOneBlockOfTextAndZeros) {
    struct Case {
        const char* name;
        std::string text;
        std::string held;
    };
    // The 1500 letters check the cut at 1024. The last case passes its length of 5, because
    // building the string from the literal alone would already stop at the inner zero.
    const Case cases[] = {
        {"a short text", "a@b.cn", "a@b.cn"},
        {"empty", "", ""},
        {"cut at the block's last text byte", std::string(1500, 'x'), std::string(1024, 'x')},
        {"up to its first zero", std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const facade::TextBuffer b(k.text);
        EXPECT_EQ(b.text(), k.held);
        EXPECT_EQ(std::strlen(b.data()), k.held.size());
        // Goes from the end of the text to the end of the block, since a comparison of texts would
        // not notice leftover bytes after the first zero.
        for (int i = static_cast<int>(k.held.size()); i < facade::TextBuffer::capacity(); ++i)
            ASSERT_EQ(b.data()[i], '\0') << i;
    }
    // 1024 bytes of text and one for the closing zero.
    EXPECT_EQ(facade::TextBuffer::capacity(), 1025);
    // A null pointer counts as an empty text. The cast makes it a text pointer, so that the right
    // constructor is chosen.
    EXPECT_EQ(facade::TextBuffer(static_cast<const char*>(nullptr)).text(), "");

    facade::TextBuffer secret("0123456789abcdef");
    secret.clear();
    // Looks at the whole block: zeroing only the first byte would make the text empty and still
    // leave the rest of it in memory.
    for (int i = 0; i < facade::TextBuffer::capacity(); ++i) ASSERT_EQ(secret.data()[i], '\0') << i;
}

TEST(FacadeLogin, PassesTenArgumentsInOrderAndTheResultUnchanged) {
    StubBridge stub;
    stub.script("DLL_LOG_in", "", 11);
    char code[1025] = {}, info[64] = {}, friends[64] = {}, messages[64] = {}, pending[64] = {},
         machines[64] = {};
    // Capturing has to start before the call, because the login prints the machine id it was given
    // while it runs.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SYSTEM_DV().logIn("a@b.c", "pw", "10.0.0.1", "@C++1|ID", code, info, friends,
                                messages, pending, machines),
              11);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("当前登录mac@C++1|ID"), std::string::npos);
    EXPECT_EQ(stub.lastArgs("DLL_LOG_in"), "a@b.c|pw|10.0.0.1|@C++1|ID");
    // The stub writes each buffer's own name, so these six lines prove that no two buffers change
    // places on the way.
    EXPECT_STREQ(code, "code");
    EXPECT_STREQ(info, "info");
    EXPECT_STREQ(friends, "friends");
    EXPECT_STREQ(messages, "messages");
    EXPECT_STREQ(pending, "pending");
    EXPECT_STREQ(machines, "machines");
}

TEST(FacadeLogin, LogoutGivesZeroWithTheBridgePresent) {
    StubBridge stub;
    // The stub's logout returns nothing, so the 0 comes from the facade. The recorded line shows
    // that the text and the number are passed on.
    char buffer[8] = "b";
    EXPECT_EQ(SYSTEM_DV().logOut("a@b.c", buffer, 2), 0);
    EXPECT_EQ(stub.lastArgs("DLL_userClientLogout"), "a@b.c|b|2");
}

// An empty reply and "-1#" both count as unanswered and lead to another try, up to five calls in
// all. Until a good reply comes, the caller's text and length are left alone.
TEST(FacadeGroups, GroupIdRetriesUntilAnswered) {
    struct Case {
        std::vector<std::string> replies;
        int expectedCalls;
        bool stored;
    } cases[] = {
        {{"-1#"}, 5, false},
        {{""}, 5, false},
        {{"-1#", "", "1#7#"}, 3, true},
        {{"1#7#"}, 1, true},
    };
    for (const Case& c : cases) {
        StubBridge stub;
        // The last scripted reply repeats, so one "-1#" is enough for all five tries. In the third
        // case "-1#" and "" are used up first, and the third call gets the good reply.
        for (const auto& r : c.replies) stub.script("DLL_UserGroupID", r);
        std::string out = "untouched";
        int length = -1;
        SYSTEM_DV().getUserGroupId("a@b.c", out, length);
        EXPECT_EQ(stub.calls("DLL_UserGroupID"), c.expectedCalls);
        if (c.stored) {
            EXPECT_EQ(out, "1#7#");
            // The length counts the four characters of "1#7#" without the closing zero.
            EXPECT_EQ(length, 4);
        } else {
            EXPECT_EQ(out, "untouched");
            EXPECT_EQ(length, -1);
        }
    }
}

TEST(FacadeGroups, NoCallForEmptyUserOrGroupBelowOne) {
    StubBridge stub;
    std::string out = "x";
    int length = 9;
    SYSTEM_DV().getUserGroupId("", out, length);
    SYSTEM_DV().getGroupMembers(0, out, length);
    SYSTEM_DV().getGroupMembers(-3, out, length);
    // Both counts are zero: an empty account and the groups 0 and -3 are turned away before the
    // bridge is reached, and the two outputs keep their values.
    EXPECT_EQ(stub.calls("DLL_UserGroupID") + stub.calls("DLL_GroupMembers"), 0);
    EXPECT_EQ(out, "x");
    EXPECT_EQ(length, 9);

    // "-2#" is a refusal as well as "-1#": it leads to a second call, which gets the member list.
    stub.script("DLL_GroupMembers", "-2#");
    stub.script("DLL_GroupMembers", "1#m1#m2#");
    SYSTEM_DV().getGroupMembers(5, out, length);
    EXPECT_EQ(stub.calls("DLL_GroupMembers"), 2);
    EXPECT_EQ(out, "1#m1#m2#");
}

TEST(FacadeMessages, FirstMachineOfListAndMessageInUtf8) {
    StubBridge stub;
    const std::string gbk = "\xd6\xd0\xce\xc4";  // "中文" in GBK
    SYSTEM_DV().sendMessageToMac("me", "@C++1|A0,@C++2|B0", "msg#" + gbk);
    // The list is cut at its first comma, leaving "@C++1|A0"; the '|' inside belongs to the id.
    // The message arrives as UTF-8, although it was handed over in GBK.
    EXPECT_EQ(stub.lastArgs("DLL_sendmessagetoMac"), "me|@C++1|A0|msg#中文");
    SYSTEM_DV().sendMessageToMac("me", "@C++3|C0", "x");
    EXPECT_EQ(stub.lastArgs("DLL_sendmessagetoMac"), "me|@C++3|C0|x");
    SYSTEM_DV().sendMessageToMac("me", "", "x");
    // An empty machine list does not stop the call; the message goes out with an empty target.
    EXPECT_EQ(stub.lastArgs("DLL_sendmessagetoMac"), "me||x");

    // 600 GBK characters are 1800 bytes in UTF-8: cut to 1024.
    std::string longText;
    for (int i = 0; i < 600; ++i) longText += gbk.substr(0, 2);
    SYSTEM_DV().sendMessageToMac("me", "t", longText);
    const std::string args = stub.lastArgs("DLL_sendmessagetoMac");
    // The cut counts bytes, not characters: 341 characters of three bytes make 1023, and the last
    // byte is the first of the 342nd.
    EXPECT_EQ(args.size(), std::string("me|t|").size() + 1024);
}

TEST(FacadePeers, SendAndReceiveReportFailureAsTrue) {
    // A made-up address serves as the handle, as the stub only turns it into a number and does not
    // follow it.
    HN_Cont_Objet* h = reinterpret_cast<HN_Cont_Objet*>(0x1000);
    char block[1025];
    int received = 0;
    // Runs through both answers because the facade inverts them: the bridge's true for success
    // comes out as false, and its false as true. A new stub each round drops the old script.
    for (const bool bridgeSays : {false, true}) {
        StubBridge stub;
        stub.script("DLL_Cont_send", "", bridgeSays);
        stub.script("DLL_Cont_recv", "ok", bridgeSays);
        EXPECT_EQ(SYSTEM_DV().peerSend(h, "x", 1), !bridgeSays);
        EXPECT_EQ(SYSTEM_DV().peerRecv(h, block, sizeof block, &received), !bridgeSays);
    }
}

TEST(FacadePeers, CloseClearsTheVariableFirst) {
    StubBridge stub;
    stub.script("DLL_Cont_close", "", 1);
    HN_Cont_Objet* none = nullptr;
    // A variable that is already null counts as closed: the result is true and the bridge is not
    // called.
    EXPECT_TRUE(SYSTEM_DV().peerClose(&none));
    EXPECT_EQ(stub.calls("DLL_Cont_close"), 0);
    HN_Cont_Objet* h = reinterpret_cast<HN_Cont_Objet*>(0x2000);
    EXPECT_TRUE(SYSTEM_DV().peerClose(&h));
    EXPECT_EQ(h, nullptr);
    // The variable is null by now, yet the bridge received 0x2000, recorded as 8192, so the handle
    // was kept aside before the variable was cleared.
    EXPECT_EQ(stub.lastArgs("DLL_Cont_close"), std::to_string(0x2000));
    // Closing the same variable again finds it null, so the bridge's count stays at 1 and the
    // handle is not closed twice.
    EXPECT_TRUE(SYSTEM_DV().peerClose(&h));
    EXPECT_EQ(stub.calls("DLL_Cont_close"), 1);
}

TEST(FacadePeers, MissingBridgeGivesNoHandle) {
    // No StubBridge here to restore the module, so the test saves it and puts it back itself in
    // its last line; without that, later tests would run with no bridge.
    void* saved = facade::commbridgeModule();
    facade::setCommbridgeModule(nullptr);
    SYSTEM_DV dv;
    EXPECT_EQ(dv.peerConnect("127.0.0.1", "@C++1|A0", "dravin"), nullptr);
    EXPECT_EQ(dv.fileSendOrRecv("", "", "", "", "", "", "", "", 0, 0, 100, "id", nullptr, 1),
              nullptr);
    // Sending and receiving report failure as true, so a missing bridge gives true even with null
    // arguments.
    EXPECT_TRUE(dv.peerSend(nullptr, "x", 1));
    EXPECT_TRUE(dv.peerRecv(nullptr, nullptr, 0, nullptr));
    HN_Cont_Objet* h = reinterpret_cast<HN_Cont_Objet*>(0x3000);
    // Close uses the other sense, where false is failure. The variable is cleared all the same, so
    // the caller does not keep the handle.
    EXPECT_FALSE(dv.peerClose(&h));
    EXPECT_EQ(h, nullptr);
    facade::setCommbridgeModule(saved);
}

TEST(FacadeTransfers, ResumeRunsLaterOnItsOwnCopies) {
    StubBridge stub;
    // Shut before the transfer starts. Otherwise the background thread might record its call
    // before the check that there is none yet.
    stub.setGate(false);
    // Held on the heap so that the test can overwrite it and then free it while the transfer is
    // still waiting.
    auto id = std::make_unique<char[]>(64);
    std::strcpy(id.get(), "transfer-7");
    const std::string longPath(3000, 'p');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SYSTEM_DV().resumeTransferAsync("1.1.1.1", "@C++me", "2.2.2.2", "@C++peer",
                                              longPath.c_str(), "/remote", "li", "ri", 1, 1, 1201,
                                              id.get(), reinterpret_cast<HN_Cont_Objet*>(0x40)),
              0);
    // The stub would hold the call for up to five seconds behind the shut gate, so returning
    // within two shows that the caller does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(stub.calls("DLL_Reconnect"), 0);
    // The id is changed and freed before the gate opens. The recorded line must still read
    // "transfer-7", which it can only if the copy was made before resumeTransferAsync returned.
    std::strcpy(id.get(), "overwritten");
    id.reset();
    stub.setGate(true);
    ASSERT_TRUE(stub.waitFor("DLL_Reconnect", 10000));
    // The path of 3000 letters arrives cut to 1024, as for any text block, and the handle 0x40
    // shows as 64.
    EXPECT_EQ(stub.lastArgs("DLL_Reconnect"),
              "1.1.1.1|@C++me|2.2.2.2|@C++peer|" + std::string(1024, 'p') +
                  "|/remote|li|ri|1|1|1201|transfer-7|64");
}

TEST(FacadeShares, DiscussionSucceedsOnExactlyOneHash) {
    // The bridge returns 5 in every case, so the reply text decides: "1#" alone gives 0, while
    // text after the hash, an empty reply or "-1#" lets the 5 through.
    const std::pair<const char*, int> cases[] = {{"1#", 0}, {"1#x", 5}, {"", 5}, {"-1#", 5}};
    for (const auto& [reply, expected] : cases) {
        StubBridge stub;
        stub.script("DLL_Client_SetShareDiscussion", reply, 5);
        EXPECT_EQ(SYSTEM_DV().setShareDiscussion("a@b.c", "s1", 1), expected) << reply;
    }
}

TEST(FacadeUserInfo, FillsTheRecordFromTheReply) {
    {
        StubBridge stub;
        // A result of 1 makes the facade ask again, and the second answer fills the record, hence
        // two calls.
        stub.script("DLL_getinfor_user", "", 1);
        stub.script("DLL_getinfor_user", "1#显示名,13800,部门,head.png,profile,x,uid42", 0);
        UserInformation_Model account;
        account.setEmail("a@b.c");
        EXPECT_EQ(SYSTEM_DV().getUserInfo(account), 0);
        EXPECT_EQ(stub.calls("DLL_getinfor_user"), 2);
        // The fields after "1#" are nickname, mobile, department, head image, extra information,
        // one that is not checked here, and the uid in seventh place.
        EXPECT_EQ(utf8ToLocal("显示名"), account.nick());
        EXPECT_EQ(account.mobile(), "13800");
        EXPECT_EQ(utf8ToLocal("部门"), account.department());
        EXPECT_EQ(account.headImage(), "head.png");
        EXPECT_EQ(account.extraInfo(), "profile");
        EXPECT_EQ(account.uid(), "uid42");
    }
    {
        StubBridge stub;
        // A reply without '#' counts as answered, so the result is 0 and there is no retry. The
        // nickname becomes a text saying that nothing was obtained, and the uid is not touched.
        stub.script("DLL_getinfor_user", "nohash", 0);
        UserInformation_Model account;
        account.setUid("kept");
        EXPECT_EQ(SYSTEM_DV().getUserInfo(account), 0);
        EXPECT_EQ(account.nick(), utf8ToLocal("未获取到"));
        EXPECT_EQ(account.uid(), "kept");
    }
    {
        StubBridge stub;
        stub.script("DLL_getinfor_user", "", 1);
        UserInformation_Model account;
        EXPECT_EQ(SYSTEM_DV().getUserInfo(account), 1);
        // The single failing answer repeats, so the facade gives up after four calls and returns
        // the last result.
        EXPECT_EQ(stub.calls("DLL_getinfor_user"), 4);
    }
}

TEST(FacadeStorehouses, ListsEntriesWithMoreThanElevenFields) {
    StubBridge stub;
    // Twelve fields are the fewest an entry may have: texts 0 to 9, then the two numbers, 3 and 4.
    // The one with ",extra" has thirteen and is listed too; "short,line" and "tail" are dropped.
    const std::string twelve = "sid,b,c,仓库,e,f,g,h,i,j,3,4";
    stub.script("DLL_Client_SelectStoreHouse",
                "1#" + twelve + "#short,line#" + twelve + ",extra#tail", 0);
    std::vector<StorehouseEntry> list(3);
    EXPECT_EQ(SYSTEM_DV().selectStoreHouse("a@b.c", list, 0), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].texts[0], "sid");
    EXPECT_EQ(list[0].texts[3], utf8ToLocal("仓库"));
    EXPECT_EQ(list[0].number1, 3);
    EXPECT_EQ(list[0].number2, 4);

    // The first stub is still alive, and both use the same loaded library, so building this one
    // wipes the earlier script. The same holds for the other second stubs below.
    StubBridge refused;
    refused.script("DLL_Client_SelectStoreHouse", "-1#", 2);
    EXPECT_EQ(SYSTEM_DV().selectStoreHouse("a@b.c", list, 0), 2);
    // The two entries from the first call are gone: a refusal empties the caller's list and does
    // not leave old entries in it.
    EXPECT_TRUE(list.empty());
}

TEST(FacadeStorehouses, SyncFolderRequestConvertsPathAndName) {
    StubBridge stub;
    stub.script("DLL_Client_CreateStoreSyncFolder", "1#ok", 0);
    const std::string gbkName = utf8ToLocal("同步");
    EXPECT_EQ(SYSTEM_DV().createStoreSyncFolder("a@b.c", "@C++1|M", "sid", "/home/u/" + gbkName,
                                                gbkName, "guid", 0),
              0);
    // Both the path and the name go in with the local encoding and reach the bridge as UTF-8; the
    // ids pass through unchanged.
    EXPECT_EQ(stub.lastArgs("DLL_Client_CreateStoreSyncFolder"),
              "a@b.c|@C++1|M|sid|/home/u/同步|同步|guid|0");
    StubBridge refused;
    refused.script("DLL_Client_CreateStoreSyncFolder", "-1#", 0);
    // The bridge's result is 0 here and the reply is "-1#", so the 1 comes from the reply text.
    EXPECT_EQ(SYSTEM_DV().createStoreSyncFolder("a", "", "", "", "", "guid", 1), 1);
}

TEST(FacadeStorehouses, SyncFoldersAreTheUsersOwnOrSharedWithIt) {
    StubBridge stub;
    stub.script("DLL_Client_SelectStoreHouseSyncFolder",
                "1#g1,a@b.c,M1,sid,/home/u/同步,同步,key#short,line#"
                "g2,o@x.cn,M2,sid,/o/p,p,key,x1,x2,x3,x4,x5,x6#tail",
                0);
    std::vector<SyncFolderEntry> list(2);
    EXPECT_EQ(SYSTEM_DV().selectSyncFolders("a@b.c", list, 3), 0);
    EXPECT_EQ(stub.lastArgs("DLL_Client_SelectStoreHouseSyncFolder"), "a@b.c|3");
    // The first entry has just the seven named fields and is accepted without extras. "short,line"
    // and "tail" have too few fields.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "g1");
    EXPECT_EQ(list[0].ownerField, "M1");
    EXPECT_EQ(list[0].localPath, utf8ToLocal("/home/u/同步"));
    EXPECT_EQ(list[0].storehouseKey, "key");
    EXPECT_EQ(list[0].kind, utf8ToLocal("文件夹"));
    EXPECT_EQ(list[1].email, "o@x.cn");
    // The second entry carries six extra fields; x5 is the fifth and takes index 4.
    EXPECT_EQ(list[1].extra[4], "x5");
    EXPECT_EQ(list[1].kind, utf8ToLocal("仓库共享文件"));

    // Left unset on purpose of the check: four characters fit, and the closing zero compared below
    // has to come from the call.
    char text[5];
    EXPECT_EQ(SYSTEM_DV().selectSyncFolderText("a@b.c", 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "1#g1");

    StubBridge refused;
    refused.script("DLL_Client_SelectStoreHouseSyncFolder", "-1#", 2);
    EXPECT_EQ(SYSTEM_DV().selectSyncFolders("a@b.c", list, 0), 2);
    EXPECT_TRUE(list.empty());
}

TEST(FacadeStorehouses, SyncFolderFollowersGoAsOneList) {
    StubBridge stub;
    stub.script("DLL_Client_AddStoreHouseSyncFolderFollower", "", 1);
    SyncFolderFollowerRecord record;
    record.email = "a@b.c";
    record.storehouseId = "sid";
    record.folder = "/f";
    record.followers = {FilePermission(utf8ToLocal("张三@x.cn"), 1), FilePermission("b@x.cn", -2)};
    record.flag = 1;
    EXPECT_EQ(SYSTEM_DV().addSyncFolderFollowers(record), 1);
    // Each follower is written as name, comma and permission, with '#' between two followers and
    // none after the last. The name is converted to UTF-8, and the negative permission keeps its
    // sign.
    EXPECT_EQ(stub.lastArgs("DLL_Client_AddStoreHouseSyncFolderFollower"),
              "a@b.c|sid|/f|张三@x.cn,1#b@x.cn,-2|1");
}

TEST(FacadeShares, ShareTreeHangsEachShareUnderTheDeepestThatHoldsIt) {
    StubBridge stub;
    // The child s3 comes before both shares that hold it, so parents must be found whatever the
    // order of the reply. The entry s5 has two fields and is dropped.
    stub.script("DLL_Client_GetShares",
                "1#s3,/home/u/文档/a.txt,3KB,o@x.cn,,,0#s1,/home/u,1G,o@x.cn,t,l,2#"
                "s2,/home/u/文档,,o@x.cn,,,1#s4,/srv/desk,,o@x.cn,,,3#s5,short#",
                0);
    std::vector<ShareTreeNode> nodes(1);
    EXPECT_EQ(SYSTEM_DV().buildShareTree("o@x.cn", nodes, 0), 0);
    struct Row {
        const char* id;
        const char* name;
        const char* type;
        int parent;
        int depth;
        const char* parentPath;
    };
    // Parents are positions counted from one in the order of the reply. /home/u and /home/u/文档
    // both hold s3; the deeper one wins, which is s2 in third place, so its parent is 3 and its
    // depth 2. The last field picks the type: 0 file, 1 folder, 2 disk, 3 desktop. A disk shows
    // its path in the name, and a desktop has a fixed name.
    const Row rows[] = {
        {"s3", "a.txt", "共享文件", 3, 2, "/home/u/文档"},
        {"s1", "本地磁盘（/home/u）", "磁盘", 0, 0, ""},
        {"s2", "文档", "文件夹", 2, 1, "/home/u"},
        {"s4", "桌面", "桌面", 0, 0, ""},
    };
    // Stops the test on a wrong count, because the loop uses the same index for both lists.
    ASSERT_EQ(nodes.size(), std::size(rows));
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(nodes[i].shareId(), r.id);
        EXPECT_EQ(nodes[i].owner(), "o@x.cn");
        EXPECT_EQ(nodes[i].file().name(), utf8ToLocal(r.name)) << r.id;
        EXPECT_EQ(nodes[i].file().typeText(), utf8ToLocal(r.type)) << r.id;
        EXPECT_EQ(nodes[i].parent, r.parent) << r.id;
        EXPECT_EQ(nodes[i].depth, r.depth) << r.id;
        EXPECT_EQ(nodes[i].parentPath, utf8ToLocal(r.parentPath)) << r.id;
    }
    EXPECT_EQ(nodes[1].file().sizeText(), "1G");
    EXPECT_EQ(nodes[1].text, "t");
    // The fifth and sixth fields of s1 become text and longText.
    EXPECT_EQ(nodes[1].longText, "l");

    StubBridge refused;
    refused.script("DLL_Client_GetShares", "-1#", 3);
    EXPECT_EQ(SYSTEM_DV().buildShareTree("o@x.cn", nodes, 0), 3);
    EXPECT_TRUE(nodes.empty());
}

// Messages converted in the caller's 65535-byte buffer: a reply that fills
// it has no terminator, and the conversion stays inside the buffer.
TEST(FacadeMessages, ReplyFillingTheWholeBufferIsConvertedInPlace) {
    StubBridge stub;
    // The two characters of "1#" and 65533 letters make 65535 bytes, exactly the buffer, so the
    // stub writes no closing zero.
    stub.script("DLL_getGetUserMsg", "1#" + std::string(65533, 'm'), 0);
    // Exactly as large as the facade may use and not filled with zeros, so a closing zero is there
    // only if the call writes it.
    std::unique_ptr<char[]> reply(new char[65535]);
    EXPECT_EQ(SYSTEM_DV().getUserMessages("a@b.c", reply.get()), 0);
    EXPECT_EQ(std::string(reply.get(), 2), "1#");
    // One less than the reply: the last byte of the buffer is given up for the closing zero.
    EXPECT_EQ(std::strlen(reply.get()), 65534u);

    StubBridge shortReply;
    shortReply.script("DLL_getGetUserMsg", "1#消息", 1);
    // The text is converted although the bridge's result is 1, and that result is passed on as it
    // is.
    EXPECT_EQ(SYSTEM_DV().getUserMessages("a@b.c", reply.get()), 1);
    EXPECT_EQ(std::string(reply.get()), utf8ToLocal("1#消息"));
}

}  // namespace
