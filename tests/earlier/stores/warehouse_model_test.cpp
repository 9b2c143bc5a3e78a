// The storehouse model against the scripted bridge: which sync folders are
// refused before any request, what the requests carry, the storehouse
// listing, titles, and the one kept peer connection per peer.

#include "app/earlier/stores/warehouse_model.h"

#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/service/netidentity/managenetobj.h"
#include "peerwire/archive_message.h"
#include "peerwire/session.h"
#include "stub_bridge.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdint>

using earlier::HN_Warehouse_Model;
using teststub::StubBridge;

namespace {

// Used for adding and removing alike: the last field of the request is 0 for adding and 1 for
// removing.
const char kCreate[] = "DLL_Client_CreateStoreSyncFolder";
const char kSyncList[] = "DLL_Client_SelectStoreHouseSyncFolder";

// Makes a handle out of a plain number for comparison. There is no object behind it, so it must
// not be dereferenced.
HN_Cont_Objet* handle(std::intptr_t v) { return reinterpret_cast<HN_Cont_Objet*>(v); }

class WarehouseModel : public TempHomeTest {
protected:
    void SetUp() override {
        UserInformation_Model me;
        me.setEmail("me@x.cn");
        // The requests below carry 0000ABC for this machine: the middle part of the text without
        // its last character.
        me.setMac("@C++3051|0000ABCD|x");
        net.setCurrentUser(me);
        model.setNetObject(&net);
        // Two sync folders of the account, one written with backslashes.
        stub.script(kSyncList, "1#id1,me@x.cn,0000ABC,S,/home/u/docs,docs,K1#id2,me@x.cn,0000ABC,S,"
                               "C:\\data,data,K2#");
        // The reply has to be scripted and the net object set before this call. After the leading
        // 1, "#" ends each record and commas part its fields, so two folders come out.
        model.slot_reload_mySyncData();
        ASSERT_EQ(model.syncFolderList().size(), 2u);
    }
    StubBridge stub;
    ManageNetObj net;
    HN_Warehouse_Model model;
};

TEST_F(WarehouseModel, APathInOrEqualToASyncFolderIsRefusedBeforeAnyRequest) {
    // Paths are compared by whole folder names and with both kinds of slash alike, so
    // /home/u/docs2 and /home/u/doc are not inside /home/u/docs. A parent of a sync folder is
    // accepted. The scripted listing doesn't gain accepted paths, which is why /home/u/doc still
    // passes after /home/u.
    struct Case {
        const char* path;
        bool added;
    } cases[] = {
        {"/home/u/docs", false},    {"/home/u/docs/sub/deeper", false}, {"C:/data/x", false},
        {"C:\\data", false},        {"/home/u/docs2", true},            {"/home/u", true},
        {"/home/u/doc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Differences are taken because SetUp and the earlier cases have already made calls.
        const int before = stub.calls(kCreate);
        const int listings = stub.calls(kSyncList);
        EXPECT_EQ(model.addSyncFolder(c.path, "sid"), c.added);
        EXPECT_EQ(stub.calls(kCreate) - before, c.added ? 1 : 0);
        // An accepted folder is followed by a fresh listing.
        EXPECT_EQ(stub.calls(kSyncList) - listings, c.added ? 1 : 0);
    }
}

TEST_F(WarehouseModel, AddAndRemoveSendTheAccountMachineAndFolder) {
    // Paths are GBK inside the program and UTF-8 at the service.
    ASSERT_TRUE(model.addSyncFolder(utf8ToLocal("/srv/共享/报表"), "sid"));
    const std::string args = stub.lastArgs(kCreate);
    const std::string name = "报表";
    const std::string head = "me@x.cn|0000ABC|sid|/srv/共享/报表|" + name + "|";
    // Only the front can be compared word for word, as the id that follows is new with each call.
    // The folder name is the last part of the path.
    ASSERT_EQ(args.compare(0, head.size(), head), 0) << args;
    const std::string tail = args.substr(head.size());
    EXPECT_EQ(tail.size(), 32u + 2u) << tail;  // a fresh GUID, then "|0"
    EXPECT_EQ(tail.substr(32), "|0");

    const int before = stub.calls(kCreate);
    // Removing needs the exact path of a listed folder: a trailing slash is enough to miss it, and
    // then no request is sent.
    EXPECT_FALSE(model.removeSyncFolder("/home/u/docs/"));
    EXPECT_FALSE(model.removeSyncFolder("/nowhere"));
    EXPECT_EQ(stub.calls(kCreate), before);
    EXPECT_TRUE(model.removeSyncFolder("/home/u/docs"));
    // The folder is named by the id from the fixture's listing; storehouse, path and name stay
    // empty.
    EXPECT_EQ(stub.lastArgs(kCreate), "me@x.cn|0000ABC||||id1|1");
}

TEST_F(WarehouseModel, ReloadReplacesTheStorehousesAlsoWhenTheQueryFails) {
    // The first two records have twelve fields each. The third has only three and is dropped, so
    // two storehouses remain.
    stub.script("DLL_Client_SelectStoreHouse",
                "1#S1,a,b,four,c,six,d,e,f,g,1,2#S2,a,b,4,c,F6,d,e,f,g,3,4#short,1,2#", 0);
    stub.script("DLL_Client_SelectStoreHouse", "", 2);  // the second query fails
    // The reload still lists the fixture's folders; the calls after it these.
    stub.script(kSyncList, "1#a,me@x.cn,0000ABC,F6,/p/a,a,K#b,me@x.cn,OTHER,F6,/p/b,b,K#"
                           "c,me@x.cn,0000ABC,six,/p/c,c,K#");
    model.startReload("me@x.cn");
    // The lists may be read only after this wait, since startReload() doesn't promise that they
    // are filled on return.
    model.waitForReloads();
    ASSERT_EQ(model.storehouseList().size(), 2u);
    EXPECT_EQ(model.storehouseList()[1].texts[5], "F6");
    EXPECT_EQ(stub.lastArgs("DLL_Client_SelectStoreHouse"), "me@x.cn|0");

    // The sync folders of a storehouse: this machine's, in that storehouse.
    const auto folders = model.syncFoldersOfStorehouse("S2", "me@x.cn", "@C++3051|0000ABCD");
    // S2 leads to F6 through the storehouse list, and the long machine text to 0000ABC. Folder b
    // belongs to another machine and c to the storehouse with "six", so only a is left.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].localPath, "/p/a");
    // This lookup goes by account and key over all machines, and the key's case counts.
    EXPECT_EQ(model.syncFoldersMatching("me@x.cn", "K").size(), 3u);
    EXPECT_TRUE(model.syncFoldersMatching("me@x.cn", "k").empty());

    const QDateTime before = model.lastReloadAt();
    // A failed query empties the storehouse list instead of leaving the old one, and it still
    // moves the reload time on.
    EXPECT_FALSE(model.reloadStorehouses("me@x.cn"));
    EXPECT_TRUE(model.storehouseList().empty());
    EXPECT_EQ(model.syncFolderList().size(), 3u);  // refilled all the same
    // Not strictly later, because both reloads can fall into the same millisecond.
    EXPECT_GE(model.lastReloadAt(), before);
}

TEST_F(WarehouseModel, TheFirstConnectionOfAPeerIsKept) {
    // The answers are used up in this order, one for each call; the 0 stands for a connection that
    // failed.
    stub.script("DLL_Cont_connect", "", 0x10);
    stub.script("DLL_Cont_connect", "", 0x20);
    stub.script("DLL_Cont_connect", "", 0);
    EXPECT_EQ(model.openPeerConnection("peer", "10.0.0.2"), handle(0x10));
    EXPECT_EQ(stub.lastArgs("DLL_Cont_connect"),
              "10.0.0.2|peer|" + peerwire::openingMessage(peerwire::kRequestSession));
    // A second call does open another connection and hands it to the caller, but the model goes on
    // holding the first.
    EXPECT_EQ(model.openPeerConnection("peer", "10.0.0.2"), handle(0x20));
    EXPECT_EQ(model.connectionOf("peer"), handle(0x10));
    // A failed connection keeps nothing.
    EXPECT_EQ(model.openPeerConnection("other", ""), nullptr);
    EXPECT_EQ(model.connectionOf("other"), nullptr);

    // The result is 0 for an unknown peer as well as a known one, so it doesn't tell whether
    // anything was forgotten.
    EXPECT_EQ(model.forgetConnection("nobody"), 0);
    EXPECT_EQ(model.connectionOf("peer"), handle(0x10));
    EXPECT_EQ(model.forgetConnection("peer"), 0);
    EXPECT_EQ(model.connectionOf("peer"), nullptr);
}

TEST_F(WarehouseModel, TitlesNameAFriendOrTheEmail) {
    UserInformation_Model pal;
    pal.setEmail("pal@x.cn");
    // Names, like paths, are held in the local encoding, so the titles are converted back before
    // they are compared.
    pal.setNick(utf8ToLocal("老王"));
    net.peerLists().with([&](PeerLists& l) { l.friends.push_back(pal); });
    std::string title;
    EXPECT_TRUE(model.storehouseTitle("pal@x.cn", title));
    EXPECT_EQ(localToUtf8(title), "老王的仓库");
    // The address is matched with its case. Without a friend the result is false, yet the title is
    // filled in with the email.
    EXPECT_FALSE(model.storehouseTitle("Pal@x.cn", title));
    EXPECT_EQ(localToUtf8(title), "Pal@x.cn的仓库");
}

TEST(WarehouseQuestionMark, OnlyTheFirst1024BytesBeforeAZeroCount) {
    // After 1023 letters the question mark is byte 1024, the last one looked at; one letter more
    // puts it out of reach. The last text is built with an explicit length of 4, since otherwise
    // it would end at the zero.
    struct Case {
        std::string text;
        bool found;
    } cases[] = {
        {"a?b", true},
        {"", false},
        {std::string(1023, 'a') + "?", true},
        {std::string(1024, 'a') + "?", false},
        {std::string("ab\0?", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(HN_Warehouse_Model::hasQuestionMark(c.text), c.found) << c.text.size();
}

}  // namespace
