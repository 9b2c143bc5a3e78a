// Share operations, the friend list and the account-record cache against a
// scripted bridge library: what reaches the bridge, how the replies land in
// the records and the network object's friend list, and the failure paths.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/records/share_records.h"
#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/netidentity/user_model_cache.h"
#include "stub_bridge.h"
#include "temp_home.h"

namespace {

using teststub::StubBridge;

// Records hold text in the local encoding, while the scripted replies and recorded arguments in
// these tests are written as UTF-8. Expected record values therefore go through this, and expected
// bridge arguments do not.
std::string gbk(const char* utf8) { return utf8ToLocal(utf8); }

// Owner and share id are fixed, so two shares made here count as the same share and differ only in
// their permissions.
ShareFile share(const std::vector<FilePermission>& permissions) {
    ShareFile s;
    s.setOwner("owner@x.cn");
    s.setShareId("0123456789abcdef0123456789abcdef");
    s.setPermissions(permissions);
    return s;
}

// Flattens a list to "who:level:extra;" per item, so one string comparison covers contents, order
// and count.
std::string describe(const std::vector<FilePermission>& list) {
    std::string out;
    for (const auto& p : list)
        out += p.who() + ":" + std::to_string(p.level()) + ":" + std::to_string(p.extra()) + ";";
    return out;
}

// ------------------------------------------------------------------ shares

TEST(ShareOperations, RegisterSendsTheEntryWithItsTypeCode) {
    struct Case {
        const char* typeText;
        int code;
    };
    // Three type names have codes of their own; a text document is none of them and gets 0. The
    // stub is made anew per case so that call counts start from zero.
    for (const Case& c : {Case{"文件夹", 1}, Case{"磁盘", 2}, Case{"桌面", 3}, Case{"文本文档", 0}}) {
        StubBridge stub;
        ShareFile s = share({});
        s.file().setPath(gbk("D:/共享/资料"));
        s.file().setSizeText("12 KB");
        s.file().setTypeText(gbk(c.typeText));
        EXPECT_TRUE(s.registerShare(gbk("说明")));
        // The field between size and type code is expected to be empty, hence the two bars in a
        // row.
        EXPECT_EQ(stub.lastArgs("DLL_Client_UploadShare"),
                  "owner@x.cn|说明|0123456789abcdef0123456789abcdef|D:/共享/资料|12 KB||" +
                      std::to_string(c.code))
            << c.typeText;
        // A share without permissions is registered by the upload alone.
        EXPECT_EQ(stub.calls("DLL_Client_AddShareFollower"), 0);
    }
}

TEST(ShareOperations, RegisterSendsFollowersWithUpToThreeTries) {
    struct Case {
        long long upload;
        std::vector<long long> followerResults;
        bool expected;
        int followerCalls;
    };
    const Case cases[] = {
        {1, {0}, false, 0},         // upload refused: no followers sent
        {0, {1, 1, 0}, true, 3},    // third try succeeds
        {0, {1, 1, 1, 0}, false, 3} // three refusals, no fourth try
    };
    for (const Case& c : cases) {
        StubBridge stub;
        stub.script("DLL_Client_UploadShare", "", c.upload);
        // Results are handed out in order. In the last case the fourth would be a success, so the
        // expected false proves that trying stops after three refusals.
        for (long long r : c.followerResults) stub.script("DLL_Client_AddShareFollower", "", r);
        ShareFile s = share({FilePermission(gbk("甲@x.cn"), 1), FilePermission("b@x.cn", 5)});
        EXPECT_EQ(s.registerShare("t"), c.expected);
        EXPECT_EQ(stub.calls("DLL_Client_AddShareFollower"), c.followerCalls);
        if (c.followerCalls) {
            // Items are "who,level" joined by "#", with none at the end.
            EXPECT_EQ(stub.lastArgs("DLL_Client_AddShareFollower"),
                      "owner@x.cn|0123456789abcdef0123456789abcdef|甲@x.cn,1#b@x.cn,5");
        }
    }
}

// Any nonzero result is a failure, negative ones included.
TEST(ShareOperations, DeleteIsTrueOnlyWhenTheServiceGivesZero) {
    for (long long result : {0LL, 1LL, -1LL}) {
        StubBridge stub;
        stub.script("DLL_Client_DeleteShare", "", result);
        EXPECT_EQ(share({}).deleteShare(), result == 0);
        EXPECT_EQ(stub.lastArgs("DLL_Client_DeleteShare"),
                  "owner@x.cn|0123456789abcdef0123456789abcdef");
    }
}

TEST(ShareOperations, RefreshTakesTheInnerItemsWithThreeFields) {
    struct Case {
        const char* reply;
        const char* expected;
    };
    // The first reply splits at "#" into a leading 1, four items and an empty last piece.
    // "short,2" has only two fields and is dropped, while the fourth field of c@x is ignored.
    const Case cases[] = {
        {"1#a@x,1,7#甲@x,100000,0#short,2#c@x,3,0,extra#", "a@x:1:7;\xbc\xd7@x:100000:0;c@x:3:0;"},
        // The first and the last piece are never items, even with three fields.
        {"z@z,2,2#a@x,1,7#y@y,4,4", "a@x:1:7;"},
        {"", ""},
        {"-1#", ""},
    };
    for (const Case& c : cases) {
        StubBridge stub;
        stub.script("DLL_Client_GetShareFollower", c.reply);
        // The old permission must be gone in every case, so a refresh replaces the list and does
        // not merge into it. Even the "-1#" reply returns true and leaves the list empty.
        ShareFile s = share({FilePermission("old@x", 1)});
        EXPECT_TRUE(s.refreshPermissions("new@x.cn", "ffff"));
        EXPECT_EQ(s.owner(), "new@x.cn");
        EXPECT_EQ(s.shareId(), "ffff");
        EXPECT_EQ(describe(s.permissions()), c.expected) << c.reply;
        EXPECT_EQ(stub.lastArgs("DLL_Client_GetShareFollower"), "new@x.cn|ffff");
    }
}

TEST(ShareOperations, SyncSendsTheChangesAndNothingWhenThereAreNone) {
    const std::vector<FilePermission> now = {FilePermission("a@x", 1), FilePermission("b@x", 2),
                                             FilePermission("c@x", 3)};
    {
        StubBridge stub;
        // Compared with the current list, a@x is unchanged and not sent, b@x goes from 2 to 5, c@x
        // is missing and d@x is new. The number sent is the new level, not the difference, so b@x
        // gives +5 and not +3; a removal is sent as -1.
        ShareFile next = share({FilePermission("a@x", 1), FilePermission("b@x", 5),
                                FilePermission("d@x", 4)});
        EXPECT_TRUE(share(now).syncPermissions(next));
        EXPECT_EQ(stub.lastArgs("DLL_Client_AddShareFollower"),
                  "owner@x.cn|0123456789abcdef0123456789abcdef|b@x,+5#c@x,-1#d@x,+4");
    }
    {
        StubBridge stub;
        // This single scripted refusal answers all three tries.
        stub.script("DLL_Client_AddShareFollower", "", 1);
        EXPECT_FALSE(share(now).syncPermissions(share({FilePermission("a@x", 9)})));
        EXPECT_EQ(stub.calls("DLL_Client_AddShareFollower"), 3);
    }
    {
        StubBridge stub;
        // False also stands for "nothing was sent": equal lists, another share id and another
        // owner end the same way, without a call to the bridge.
        EXPECT_FALSE(share(now).syncPermissions(share(now)));
        ShareFile otherShare = share({});
        otherShare.setShareId("other");
        EXPECT_FALSE(share(now).syncPermissions(otherShare));
        ShareFile otherOwner = share({});
        otherOwner.setOwner("someone@x.cn");
        EXPECT_FALSE(share(now).syncPermissions(otherOwner));
        EXPECT_EQ(stub.calls("DLL_Client_AddShareFollower"), 0);
    }
}

// ------------------------------------------------------------- friend list

class FriendListTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The temporary home is set up before the network object is made, and TearDown releases
        // them in the opposite order.
        TempHomeTest::SetUp();
        net_.reset(new ManageNetObj);
        UserInformation_Model me;
        me.setEmail("me@x.cn");
        // This is the machine the tests run as; the friend list leaves it out when it adds the
        // user's own machines.
        me.setMac("@C++3051|SELFMACHINE0001");
        net_->setCurrentUser(me);
        UserInformation_Model old;
        old.setEmail("old@x.cn");
        // Puts one known friend in beforehand, so tests can tell a replaced list from an untouched
        // one.
        net_->peerLists().with([&](PeerLists& l) { l.friends.push_back(old); });
    }
    void TearDown() override {
        net_.reset();
        TempHomeTest::TearDown();
    }
    std::vector<UserInformation_Model> friends() {
        return net_->peerLists().snapshot().friends;
    }
    std::unique_ptr<ManageNetObj> net_;
};

TEST_F(FriendListTest, FillsTheListFromFriendsOwnMachinesAndPendingRequests) {
    StubBridge stub;
    // "-1#" and an empty reply both count as failed tries, so the list arrives with the third
    // call.
    stub.script("DLL_getFriendList", "-1#");
    stub.script("DLL_getFriendList", "");
    stub.script("DLL_getFriendList",
                "1#a@x.cn,@C++3051|AAAA00001111,甲,h.png,部门,13800,192.168.1.5,1.2.3.4,info,u1#"
                "b@x.cn,,乙,,,,,,,u2#");
    // The first machine is the current one and is skipped, and "short" is not a usable item, which
    // leaves one.
    stub.script("DLL_getuserAllMac",
                "1#@C++3051|SELFMACHINE0001#@C++3051|LAPTOP0000000002,10.0.0.2#short#");
    stub.script("DLL_GetUserUndeterminedFriends", "1#p@x.cn,0#q@x.cn,1#a@x.cn,0#r@x.cn,7#");
    const int versionBefore = net_->listVersion();

    EXPECT_EQ(SYSTEM_DV(net_.get()).getFriendList("me@x.cn", 2), 0);
    EXPECT_EQ(stub.calls("DLL_getFriendList"), 3);
    EXPECT_EQ(stub.lastArgs("DLL_getFriendList"), "me@x.cn|2");
    EXPECT_EQ(stub.lastArgs("DLL_getuserAllMac"), "me@x.cn");
    EXPECT_EQ(stub.lastArgs("DLL_GetUserUndeterminedFriends"), "me@x.cn");
    // The version rises once for the whole refresh, not once per entry.
    EXPECT_EQ(net_->listVersion(), versionBefore + 1);

    const auto list = friends();
    ASSERT_EQ(list.size(), 5u);
    const UserInformation_Model& a = list[0];
    EXPECT_EQ(a.email(), "a@x.cn");
    EXPECT_EQ(a.mac(), "@C++3051|AAAA00001111");
    EXPECT_TRUE(a.isOnline());
    EXPECT_EQ(a.nick(), gbk("甲"));
    EXPECT_EQ(a.headImage(), "h.png");
    EXPECT_EQ(a.department(), gbk("部门"));
    EXPECT_EQ(a.mobile(), "13800");
    EXPECT_EQ(a.lanIp(), "192.168.1.5");
    EXPECT_EQ(a.wlanIp(), "1.2.3.4");
    EXPECT_EQ(a.extraInfo(), "info");
    EXPECT_EQ(a.uid(), "u1");
    EXPECT_EQ(a.friendState(), 2);
    EXPECT_EQ(list[1].email(), "b@x.cn");
    // The second friend's machine field is empty, and that is what makes this entry offline.
    EXPECT_FALSE(list[1].isOnline());
    EXPECT_EQ(list[1].uid(), "u2");
    // The user's other machine, not this one.
    EXPECT_EQ(list[2].email(), "me@x.cn");
    EXPECT_EQ(list[2].mac(), "@C++3051|LAPTOP0000000002");
    EXPECT_TRUE(list[2].isOnline());
    EXPECT_EQ(list[3].email(), "p@x.cn");
    EXPECT_EQ(list[3].nick(), gbk("未确认好友"));
    EXPECT_EQ(list[3].friendState(), 0);
    EXPECT_EQ(list[4].email(), "q@x.cn");
    EXPECT_EQ(list[4].nick(), gbk("未注册好友"));
    EXPECT_EQ(list[4].friendState(), 1);
}

TEST_F(FriendListTest, FailuresLeaveTheListAsItWas) {
    {
        StubBridge stub;
        // The failure repeats for five tries. After that the function gives up and does not go on
        // to ask for the user's machines.
        stub.script("DLL_getFriendList", "-1#", 1);
        EXPECT_EQ(SYSTEM_DV(net_.get()).getFriendList("me@x.cn", 2), 1);
        EXPECT_EQ(stub.calls("DLL_getFriendList"), 5);
        EXPECT_EQ(stub.calls("DLL_getuserAllMac"), 0);
    }
    {
        StubBridge stub;
        EXPECT_EQ(SYSTEM_DV(net_.get()).getFriendList("", 2), 1);
        EXPECT_EQ(stub.calls("DLL_getFriendList"), 0);
    }
    {
        // No bridge at all: every try is an empty reply.
        void* saved = facade::commbridgeModule();
        facade::setCommbridgeModule(nullptr);
        EXPECT_EQ(SYSTEM_DV(net_.get()).getFriendList("me@x.cn", 2), 1);
        // The module is shared by the process, so it is restored before anything else can run.
        facade::setCommbridgeModule(saved);
    }
    const auto list = friends();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].email(), "old@x.cn");
    // A failed refresh does not raise the version, and neither did the friend added directly in
    // SetUp.
    EXPECT_EQ(net_->listVersion(), 0);
}

// Without a network object there is nowhere to put the list, so the call returns 1 before it
// reaches the bridge.
TEST(FriendListNoObject, WithoutNetworkObjectNothingIsAsked) {
    StubBridge stub;
    EXPECT_EQ(SYSTEM_DV().getFriendList("me@x.cn", 2), 1);
    EXPECT_EQ(stub.calls("DLL_getFriendList"), 0);
}

// -------------------------------------------------------- account records

TEST_F(FriendListTest, CacheTakesFriendsFirstThenTheService) {
    // The cache is one shared instance that outlives a test, so the addresses used here and in the
    // next test are distinct; a reused one could be answered from an earlier result.
    StubBridge stub;
    UserInformation_Model f;
    f.setEmail("cachedfriend@x.cn");
    f.setNick("friend-nick");
    net_->peerLists().with([&](PeerLists& l) { l.friends.push_back(f); });

    UserInformation_Model out;
    EXPECT_TRUE(UserModelCache::instance().findOrFetch(net_.get(), "cachedfriend@x.cn", out));
    EXPECT_EQ(out.nick(), "friend-nick");
    EXPECT_EQ(stub.calls("DLL_getinfor_user"), 0);
    // Kept: found again after the friend has left the list.
    net_->peerLists().with([](PeerLists& l) { l.friends.clear(); });
    UserInformation_Model again;
    EXPECT_TRUE(UserModelCache::instance().findOrFetch(net_.get(), "cachedfriend@x.cn", again));
    EXPECT_EQ(again.nick(), "friend-nick");

    // Not a friend: the service answers on the second try.
    stub.script("DLL_getinfor_user", "", 1);
    stub.script("DLL_getinfor_user", "1#显示名,13800,部门,head.png,profile,x,uid42", 0);
    UserInformation_Model served;
    EXPECT_TRUE(UserModelCache::instance().findOrFetch(net_.get(), "served@x.cn", served));
    // The reply carries no address, so this value comes from the one that was asked for.
    EXPECT_EQ(served.email(), "served@x.cn");
    EXPECT_EQ(served.nick(), gbk("显示名"));
    EXPECT_EQ(served.uid(), "uid42");
    EXPECT_EQ(stub.lastArgs("DLL_getinfor_user"), "served@x.cn");

}

TEST_F(FriendListTest, CacheKeepsNoMiss) {
    // Unknown everywhere: false, and asked again next time.
    StubBridge stub;
    stub.script("DLL_getinfor_user", "", 1);
    UserInformation_Model missing;
    EXPECT_FALSE(UserModelCache::instance().findOrFetch(net_.get(), "nobody@x.cn", missing));
    // The address is filled in even when the lookup fails, so callers must go by the return value
    // and not by whether the record is empty.
    EXPECT_EQ(missing.email(), "nobody@x.cn");
    // One lookup makes four tries. Had the miss been kept, the second lookup would add none;
    // instead the count reaches 4 + 4 = 8.
    EXPECT_EQ(stub.calls("DLL_getinfor_user"), 4);
    EXPECT_FALSE(UserModelCache::instance().findOrFetch(net_.get(), "nobody@x.cn", missing));
    EXPECT_EQ(stub.calls("DLL_getinfor_user"), 8);
}

}  // namespace
