// The library as its callers see it: loaded at run time, each call found by
// its undecorated name.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <string>

TEST(SvcExports, EveryCallIsFoundByItsPlainName) {
    // By its path beside this program: under AddressSanitizer dlopen runs
    // from the sanitizer's runtime, whose search path lacks our $ORIGIN.
    const std::string path = QCoreApplication::applicationDirPath().toStdString() + "/libsvcclient.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {
        "Client_UserLogin_Integrate_step1", "Client_UserLogin_Integrate_step2", "Client_UserLogin",
        "userlogin_createlist", "Client_UserLogin_Integrate", "DBuserlogout", "Client_getuserinfo",
        "Client_updateuserinfo", "Client_GetUserMsg", "Client_IsHaveEmail", "Client_GetUserUndeterminedFriends",
        "Client_SelectUserMac", "SelectUserFriendList", "SelectUserGroupID", "SelectGroupMembers",
        "user_add_group_friend", "user_add_batch_friends", "Client_SelectUserDravinDot",
        "Client_UserActiveShareLimits", "Client_SelectGroupMembersFromEmail", "creategroup", "addgroupmember",
        "agree_join_group", "refuse_join_group", "Client_DeleteGroup", "Client_UpdateGroupInfo",
        "Client_groupaddmoney", "Client_SendPeerMsg", "Client_SendPeerEmailMsg", "Client_UserNetHoles",
        "ClientSend", "ClientRecv", "ClientCloseSock", "Client_UploadShare", "Client_DeleteShare",
        "Client_AddShareFollower", "Client_GetShares", "Client_GetShareComments", "Client_GetShareFollower",
        "Client_SetShareDiscussion", "Client_CreateStoreHouse", "Client_UpdateStoreHouse",
        "Client_AddStoreHouseFollower", "Client_SelectStoreHouse", "Client_SelectStoreHouseFollower",
        "Client_CreateStoreSyncFolder", "Client_AddStoreHouseSyncFolderFollower",
        "Client_SelectStoreHouseSyncFolder", "Client_SelectStoreHouseSyncFolderFollower", "Client_Test",
        "Client_UploadOfflineFile", "Client_DownloadOfflineFile", "Client_UploadPictures",
        "Client_GetUserPictures"};
    EXPECT_EQ(sizeof names / sizeof names[0], 54u);
    for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Internal pieces stay inside.
    EXPECT_EQ(dlsym(lib, "_ZN9svcclient13serverAddressEv"), nullptr);

    // Before any login there is no service address: a request fails at once
    // and leaves the caller's buffer alone.
    using EmailReply = int (*)(const char*, char*, int*);
    auto getuserinfo = reinterpret_cast<EmailReply>(dlsym(lib, "Client_getuserinfo"));
    ASSERT_NE(getuserinfo, nullptr);
    char buf[8] = "keep";
    int len = 4;
    EXPECT_EQ(getuserinfo("a@x.cn", buf, &len), 1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(len, 4);
    // A picture upload without a service still gives 0.
    using Upload = int (*)(const char*, const char*, int, char*, int*);
    auto upload = reinterpret_cast<Upload>(dlsym(lib, "Client_UploadPictures"));
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload("a@x.cn", "img", 3, buf, &len), 0);
    EXPECT_STREQ(buf, "keep");
    // The library stays loaded, as its callers keep it.
}
