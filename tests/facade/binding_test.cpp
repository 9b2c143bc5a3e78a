// The binding of libcommbridge.so: the failure value of every method when
// the library is absent, and the rules applied before any lookup.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "app/service/facade/commbridge_binding.h"

namespace {

// Checks the binding in two situations: with no bridge module set, and with the real library
// loaded. The module is a single setting shared by the whole process, which this fixture saves,
// clears and puts back around each of its tests. Without a module every call in the table must
// return a fixed failure value, while a few methods refuse empty or non-positive arguments earlier
// with -2. With the library loaded, the expected results are chosen to differ from those failure
// values where the call should get through.
class AbsentBridge : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = facade::commbridgeModule();
        facade::setCommbridgeModule(nullptr);
    }
    void TearDown() override { facade::setCommbridgeModule(saved_); }
    void* saved_ = nullptr;
};

TEST_F(AbsentBridge, EveryMethodGivesItsFailureValue) {
    CommbridgeBinding b;
    // One scratch buffer serves all the output parameters, even the six of DLL_LOG_in. Only return
    // values are compared, so sharing it does not matter.
    char r[65536] = {};
    int n = 0;
    int s = 0;
    char t[8] = "t";
    // Stays null for the whole table; the failure values must come back without a real connection
    // behind the handle.
    HN_Cont_Objet* c = nullptr;
    const long long minusOne = -1;
    struct Row {
        const char* name;
        // Hides the different signatures and return types behind one shape, so a single loop can
        // run them. Nothing is called until that loop.
        std::function<long long()> call;
        // What the method returns without a module. It is not the same for all: several connection
        // calls give 0, the DLL_Client_ calls give -1, and methods returning a handle give -1 as a
        // pointer.
        long long missing;
    };
    // Goes through the signed intptr_t so that a pointer of -1 stays -1 when widened. Through an
    // unsigned type on a 32-bit build it would become 4294967295 and no longer match minusOne.
    auto handle = [](const void* p) { return static_cast<long long>(reinterpret_cast<intptr_t>(p)); };
    // The arguments are deliberately non-empty, and DLL_GroupMembers gets 3. With "" or 0 some
    // methods would return -2 from their argument check and the missing module would not be
    // tested. The lambdas capture the locals above by reference, so those have to outlive this
    // list.
    const std::vector<Row> rows = {
        {"DLL_LoadDll", [&] { return (long long)b.DLL_LoadDll(); }, 0},
        {"DLL_add_socket_list", [&] { return (long long)b.DLL_add_socket_list(c); }, 0},
        {"DLL_Cont_setsocket", [&] { return handle(b.DLL_Cont_setsocket(1, 1)); }, minusOne},
        {"DLL_Cont_connect", [&] { return handle(b.DLL_Cont_connect("a", "b", "c")); }, minusOne},
        {"DLL_Cont_send", [&] { return (long long)b.DLL_Cont_send(c, "x", 1); }, 0},
        {"DLL_Cont_recv", [&] { return (long long)b.DLL_Cont_recv(c, r, 1, &n); }, 0},
        {"DLL_Cont_close", [&] { return (long long)b.DLL_Cont_close(c); }, 0},
        {"DLL_LOG_in", [&] { return (long long)b.DLL_LOG_in("a", "b", "c", "d", r, r, r, r, r, r); }, -1},
        {"DLL_Cont_listening", [&] { return (long long)b.DLL_Cont_listening(nullptr, 1); }, 0},
        {"DLL_Cont_origin", [&] { return (long long)b.DLL_Cont_origin(c, r, 64); }, 0},
        {"DLL_Cont_stopListening", [&] { return (long long)b.DLL_Cont_stopListening(); }, 0},
        {"DLL_Cont_abortAll", [&] { return (long long)b.DLL_Cont_abortAll(); }, 0},
        {"DLL_Cont_abort", [&] { return (long long)b.DLL_Cont_abort(c); }, 0},
        {"DLL_StopTransfers", [&] { return (long long)b.DLL_StopTransfers(); }, 0},
        {"DLL_login_user", [&] { return (long long)b.DLL_login_user("a", "b", "c"); }, -1},
        {"DLL_getinfor_user", [&] { return (long long)b.DLL_getinfor_user("a", r); }, -1},
        {"DLL_setinfor_user", [&] { return (long long)b.DLL_setinfor_user("a", "b", "c", "d"); }, -1},
        {"DLL_upimagedata", [&] { return (long long)b.DLL_upimagedata("a", "b", 1); }, -1},
        {"DLL_userClientLogout", [&] { return (long long)b.DLL_userClientLogout("a", t, 1); }, -1},
        {"DLL_getuserAllMac", [&] { return (long long)b.DLL_getuserAllMac("a", r); }, -1},
        {"DLL_getGetUserMsg", [&] { return (long long)b.DLL_getGetUserMsg("a", r); }, -1},
        {"DLL_getFriendList", [&] { return (long long)b.DLL_getFriendList("a", 1, r, &n); }, -1},
        {"DLL_sendAddfriend", [&] { return (long long)b.DLL_sendAddfriend("a", "b", "c", 1); }, -1},
        {"DLL_UserGroupID", [&] { return (long long)b.DLL_UserGroupID("a", r, &n); }, -1},
        {"DLL_GroupMembers", [&] { return (long long)b.DLL_GroupMembers(3, r, &n); }, -1},
        {"DLL_sendmessagetoMac", [&] { return (long long)b.DLL_sendmessagetoMac("a", "b", "c"); }, -1},
        {"DLL_isHaveThisEML", [&] { return (long long)b.DLL_isHaveThisEML("a"); }, -1},
        {"DLL_userAddBatchFriends", [&] { return (long long)b.DLL_userAddBatchFriends("a", "b", 0, r, &n); }, -1},
        {"DLL_GetUserUndeterminedFriends", [&] { return (long long)b.DLL_GetUserUndeterminedFriends("a", r, &n); }, -1},
        {"DLL_ClientUploadOfflineFile", [&] { return (long long)b.DLL_ClientUploadOfflineFile("a", "b", "c", 1, 1, &s); }, -1},
        {"DLL_FileSendorRecv", [&] { return handle(b.DLL_FileSendorRecv("1", "2", "3", "4", "5", "6", "7", "8", 1, 0, 100, "id", c, 1)); }, minusOne},
        {"DLL_Recv_add_socket", [&] { return (long long)b.DLL_Recv_add_socket("id", c); }, -1},
        {"DLL_Close_socket", [&] { return (long long)b.DLL_Close_socket("id"); }, -1},
        {"DLL_Reconnect", [&] { return handle(b.DLL_Reconnect("1", "2", "3", "4", "5", "6", "7", "8", 1, 0, 200, "id", c)); }, minusOne},
        {"DLL_Client_UploadShare", [&] { return (long long)b.DLL_Client_UploadShare("a", "b", "c", "d", "e", "f", 1, r, &n); }, -1},
        {"DLL_Client_DeleteShare", [&] { return (long long)b.DLL_Client_DeleteShare("a", "b", r, &n); }, -1},
        {"DLL_Client_AddShareFollower", [&] { return (long long)b.DLL_Client_AddShareFollower("a", "b", "c", r, &n); }, -1},
        {"DLL_Client_GetShares", [&] { return (long long)b.DLL_Client_GetShares("a", r, &n, 1); }, -1},
        {"DLL_Client_GetShareComments", [&] { return (long long)b.DLL_Client_GetShareComments("a", "b", r, &n, 1, 2, 3, 4); }, -1},
        {"DLL_Client_GetShareFollower", [&] { return (long long)b.DLL_Client_GetShareFollower("a", "b", r, &n); }, -1},
        {"DLL_Client_SetShareDiscussion", [&] { return (long long)b.DLL_Client_SetShareDiscussion("a", "b", 1, r, &n); }, -1},
        {"DLL_Client_CreateStoreHouse", [&] { return (long long)b.DLL_Client_CreateStoreHouse("a", "b", "c", "d", "e", "f", 1, r, &n); }, -1},
        {"DLL_Client_UpdateStoreHouse", [&] { return (long long)b.DLL_Client_UpdateStoreHouse("a", "b", "c", "d", "e", r, &n); }, -1},
        {"DLL_Client_AddStoreHouseFollower", [&] { return (long long)b.DLL_Client_AddStoreHouseFollower("a", "b", "c", r, &n); }, -1},
        {"DLL_Client_SelectStoreHouseFollower", [&] { return (long long)b.DLL_Client_SelectStoreHouseFollower("a", "b", r, &n); }, -1},
        {"DLL_Client_CreateStoreSyncFolder", [&] { return (long long)b.DLL_Client_CreateStoreSyncFolder("a", "b", "c", "d", "e", "f", 1, r, &n); }, -1},
        {"DLL_Client_SelectStoreHouseSyncFolderFollower", [&] { return (long long)b.DLL_Client_SelectStoreHouseSyncFolderFollower("a", "b", "c", r, &n); }, -1},
        {"DLL_Client_SelectStoreHouse", [&] { return (long long)b.DLL_Client_SelectStoreHouse("a", r, &n, 1); }, -1},
        {"DLL_Client_SelectStoreHouseSyncFolder", [&] { return (long long)b.DLL_Client_SelectStoreHouseSyncFolder("a", r, &n, 1); }, -1},
        {"DLL_Client_AddStoreHouseSyncFolderFollower", [&] { return (long long)b.DLL_Client_AddStoreHouseSyncFolderFollower("a", "b", "c", "d", 1, r, &n); }, -1},
        {"DLL_Test", [&] { return (long long)b.DLL_Test(); }, -1},
        {"DLL_Set_All_CallBack", [&] { return (long long)b.DLL_Set_All_CallBack(nullptr, nullptr, nullptr, nullptr); }, -1},
        {"DLL_SetAppPath", [&] { return (long long)b.DLL_SetAppPath("/tmp/"); }, -1},
    };
    // The table is written by hand, so the count catches a row lost in an edit. A new binding
    // method needs both a row here and a higher number.
    EXPECT_EQ(rows.size(), 53u);
    // Every failure comes from this one line, so the name is printed to tell the rows apart.
    for (const Row& row : rows) EXPECT_EQ(row.call(), row.missing) << row.name;
}

TEST_F(AbsentBridge, EmptyArgumentsAreRefusedBeforeAnyLookup) {
    CommbridgeBinding b;
    char r[16] = {};
    int n = 0;
    // The module is absent here too, so -1 would mean that the argument check was skipped or came
    // after the lookup. Getting -2 shows that it comes first.
    EXPECT_EQ(b.DLL_UserGroupID("", r, &n), -2);
    EXPECT_EQ(b.DLL_getuserAllMac("", r), -2);
    EXPECT_EQ(b.DLL_getFriendList("", 1, r, &n), -2);
    // Group ids have to be positive: 0 and -3 are both refused, while the 3 used in the table
    // above passed this check and got -1.
    EXPECT_EQ(b.DLL_GroupMembers(0, r, &n), -2);
    EXPECT_EQ(b.DLL_GroupMembers(-3, r, &n), -2);
}

// With the real library beside the program (and no service client behind
// it) the calls reach the bridge: its own answers, not the binding's.
TEST(PresentBridge, CallsReachTheLibrary) {
    // The library is looked for next to the test program, so the result does not depend on the
    // current directory. Qt needs an application object to exist for this path.
    const std::string path =
        QCoreApplication::applicationDirPath().toStdString() + "/libcommbridge.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Stops the test here if loading failed. Going on with a null module would only test the
    // absent case again.
    ASSERT_NE(module, nullptr) << dlerror();
    facade::setCommbridgeModule(module);
    CommbridgeBinding b;
    char text[4] = "t";
    // Without a module this call gives -1, so 0 can only have come from the bridge.
    EXPECT_EQ(b.DLL_userClientLogout("a@b.c", text, 1), 0);
    // The two failures can be told apart: the bridge answers null, while the binding alone would
    // give a pointer of -1.
    EXPECT_EQ(b.DLL_Cont_connect("", "", "x"), nullptr) << "an empty code fails inside the bridge";
    // The handle is just the address of a local array, not a connection. The call works only
    // because the bridge looks the handle up in its list before using it, and the true result
    // differs from the binding's own 0.
    EXPECT_TRUE(b.DLL_Cont_close(reinterpret_cast<HN_Cont_Objet*>(text)))
        << "an unlisted handle is closed as a no-op";
    char r[16] = {};
    int n = 0;
    // The same -2 as with no module, so the refusal does not depend on whether the library is
    // loaded.
    EXPECT_EQ(b.DLL_UserGroupID("", r, &n), -2);
}

}  // namespace
