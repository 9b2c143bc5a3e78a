// The storehouse, sync-folder and share calls of the facade and the account
// record's refresh, through the real bridge and service client to the
// stand-in message service: which requests go out and what the replies
// become.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/records/share_records.h"
#include "app/core/records/small_records.h"
#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/service/facade/system_dv.h"
#include "msgservice_harness.h"

namespace {

// The commands that reached the service after the first `skip` records,
// announces left out.
std::vector<int> commands(const standin::MsgService& svc, size_t skip) {
    std::vector<int> out;
    // Works on one local list, so the index and the references taken in the loop stay valid
    // however many requests arrive meanwhile.
    const std::vector<standin::Record> records = svc.records();
    for (size_t i = skip; i < records.size(); ++i) {
        const standin::Record& r = records[i];
        if (r.kind != "req") continue;
        const std::string head = r.bytes("head");
        // The command number fills the first four bytes of the head; a shorter head has none to
        // read, and indexing it below would go past its end.
        if (head.size() < 4) continue;
        // Puts the number together from the lowest byte up: head bytes 89, 0, 0, 0 give 89. The
        // casts keep a byte of 128 or more from turning negative and spoiling the higher bits.
        const int kind = static_cast<unsigned char>(head[0]) | static_cast<unsigned char>(head[1]) << 8 |
                         static_cast<unsigned char>(head[2]) << 16 | static_cast<unsigned char>(head[3]) << 24;
        if (kind != 153) out.push_back(kind);
    }
    return out;
}

// Gives the requests with one command in the order they arrived, the login's own included, since
// nothing is skipped here. It compares the lowest byte and wants a zero in the second, so it
// serves commands up to 255.
std::vector<standin::Record> requestsOf(const standin::MsgService& svc, int command) {
    std::vector<standin::Record> out;
    for (const standin::Record& r : svc.records()) {
        const std::string head = r.bytes("head");
        if (r.kind == "req" && head.size() >= 4 && static_cast<unsigned char>(head[0]) == command && head[1] == 0)
            out.push_back(r);
    }
    return out;
}

// A test calls start() first, which runs the service with its scripted replies and logs in. Each
// SYSTEM_DV() in these tests is a fresh temporary object, so what the login sets up has to outlast
// the object that made it.
class FacadeAtTheService : public ::testing::Test {
protected:
    // Each reply is written as "command=answer" and becomes a pair of arguments, "--reply" and the
    // text. Several replies for one command are used in the order given, as the two for 87 show
    // further down.
    void start(std::vector<std::string> replies) {
        std::vector<std::string> args;
        for (std::string& r : replies) {
            args.push_back("--reply");
            args.push_back(std::move(r));
        }
        svc = std::make_unique<standin::MsgService>(args);
        ASSERT_TRUE(svc->start());
        svc->exportEnv();
        // The service client learns the service's address at the login.
        char code[1025] = {}, info[65536] = {}, friends[65536] = {}, messages[65536] = {},
             pending[65536] = {}, machines[65536] = {};
        ASSERT_EQ(SYSTEM_DV().logIn("me@x.cn", "digest", "127.0.0.1", "@C++3051|00000000000000AB", code, info,
                                    friends, messages, pending, machines),
                  0);
        // Taken after the login, so that commands() lists what the test itself caused and not the
        // requests the login sends.
        base = svc->records().size();
    }
    // Runs before the fixture's members are destroyed, so the service is still there to receive
    // the logout. Without a started service there is no login to undo.
    void TearDown() override {
        if (!svc) return;
        char text[2] = "";
        SYSTEM_DV().logOut("me@x.cn", text, 0);
    }
    // The leading colons are needed: inside the class the plain name finds this member, which
    // takes no arguments, and not the function above.
    std::vector<int> commands() const { return ::commands(*svc, base); }
    std::unique_ptr<standin::MsgService> svc;
    size_t base = 0;
};

// The reply starts with a status and then holds entries closed by '#'. The first has twelve
// fields, the second seven, and the third, with three, is too short to be listed.
TEST_F(FacadeAtTheService, SyncFoldersAreListedAndConvertedForTheAskingAccount) {
    start({"89=1#id1,me@x.cn,M1,S1,/home/用户/docs,docs,K1,e1,e2,e3,e4,e5#"
           "id2,pal@x.cn,M2,S1,/x,x,K2#short,1,2#"});
    std::vector<SyncFolderEntry> list(1);
    ASSERT_EQ(SYSTEM_DV().selectSyncFolders("me@x.cn", list, 3), 0);
    // The list went in holding one blank entry, so a size of two also shows that old contents are
    // replaced and not added to.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "id1");
    EXPECT_EQ(list[0].ownerField, "M1");
    EXPECT_EQ(list[0].storehouseField, "S1");
    EXPECT_EQ(list[0].localPath, utf8ToLocal("/home/用户/docs"));
    EXPECT_EQ(list[0].storehouseKey, "K1");
    // Seven named fields come first, from the id to the storehouse key, and the rest fill extra in
    // order: e1 lands at 0 and e5 at 4.
    EXPECT_EQ(list[0].extra[4], "e5");
    EXPECT_EQ(localToUtf8(list[0].kind), "文件夹");
    EXPECT_EQ(localToUtf8(list[1].kind), "仓库共享文件");
    EXPECT_EQ(commands(), std::vector<int>{89});
    EXPECT_EQ(requestsOf(*svc, 89).at(0).bytes("body").substr(0, 7), "me@x.cn");

    // The text alone, cut to the caller's buffer.
    char text[8] = {};
    // Eight bytes hold seven characters and the closing zero, so the reply ends after "1#id1,m".
    EXPECT_EQ(SYSTEM_DV().selectSyncFolderText("me@x.cn", 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "1#id1,m");
}

// With the flag at zero, seven followers need two requests of command 88: f0 to f4 in the first,
// f5 and f6 in the second. With the flag set, all go in a single request of command 97.
TEST_F(FacadeAtTheService, FollowersGoFiveARequestOrOnceWithTheFlag) {
    start({});
    SyncFolderFollowerRecord record;
    record.email = "me@x.cn";
    record.storehouseId = "sid";
    record.folder = "fid";
    for (int i = 0; i < 7; ++i) record.followers.emplace_back("f" + std::to_string(i) + "@x.cn", i);
    EXPECT_EQ(SYSTEM_DV().addSyncFolderFollowers(record), 0);
    const std::vector<standin::Record> batches = requestsOf(*svc, 88);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_NE(batches[0].bytes("body").find("f4@x.cn"), std::string::npos);
    EXPECT_EQ(batches[0].bytes("body").find("f5@x.cn"), std::string::npos);
    EXPECT_NE(batches[1].bytes("body").find("f6@x.cn"), std::string::npos);

    record.flag = 1;
    EXPECT_EQ(SYSTEM_DV().addSyncFolderFollowers(record), 0);
    EXPECT_EQ(requestsOf(*svc, 97).size(), 1u);
    // Still the two from before: the flagged call replaces the batches and does not send them as
    // well.
    EXPECT_EQ(requestsOf(*svc, 88).size(), 2u);
}

TEST_F(FacadeAtTheService, StorehousesSyncFolderRequestsAndTheShareTree) {
    start({"84=1#S1,a,b,c,d,e,f,g,h,i,7,8#cut,1#", "87=1#", "87=-1#",
           "72=1#s1,/home/u,10,o@x.cn,t,l,1#s2,/home/u/sub,5,o@x.cn,t,l,1#s3,/mnt/d,0,o@x.cn,t,l,2#"});
    std::vector<StorehouseEntry> houses;
    ASSERT_EQ(SYSTEM_DV().selectStoreHouse("me@x.cn", houses, 0), 0);
    ASSERT_EQ(houses.size(), 1u);
    // The twelve fields are ten texts and two numbers. The id S1 is text 0, so "e" is text 5, and
    // the last field, 8, is number2. The entry "cut,1" is too short and is dropped.
    EXPECT_EQ(houses[0].texts[5], "e");
    EXPECT_EQ(houses[0].number2, 8);

    EXPECT_EQ(SYSTEM_DV().createStoreSyncFolder("me@x.cn", "M", "S1", utf8ToLocal("/srv/共享"),
                                                utf8ToLocal("共享"), "guid", 0),
              0);
    // This request takes the second reply for 87, "-1#", which the facade turns into 1.
    EXPECT_EQ(SYSTEM_DV().createStoreSyncFolder("me@x.cn", "M", "", "", "", "guid", 1), 1);
    const std::vector<standin::Record> syncs = requestsOf(*svc, 87);
    ASSERT_EQ(syncs.size(), 2u);
    // The path went in with the local encoding and is looked for as UTF-8, so finding it proves
    // the conversion on the way out.
    EXPECT_NE(syncs[0].bytes("body").find("/srv/共享"), std::string::npos);

    std::vector<ShareTreeNode> nodes;
    ASSERT_EQ(SYSTEM_DV().buildShareTree("o@x.cn", nodes, 0), 0);
    ASSERT_EQ(nodes.size(), 3u);
    // parent is a position counted from one, with 0 for a share that lies under no other.
    // /home/u/sub hangs under the first node and so has parent 1 and depth 1.
    EXPECT_EQ(nodes[0].parent, 0);
    EXPECT_EQ(nodes[1].parent, 1);
    EXPECT_EQ(nodes[1].depth, 1);
    EXPECT_EQ(nodes[1].parentPath, "/home/u");
    EXPECT_EQ(nodes[2].typeCode, 2);
    EXPECT_EQ(commands(), (std::vector<int>{84, 87, 87, 72}));
}

TEST_F(FacadeAtTheService, TheAccountRecordFetchesItsInformation) {
    // The first answer goes to the login's own fetch.
    start({"51=1#", "51=1#老王,13800000000,印务部,head.png,extra,x,uid7", "51=@close"});
    UserInformation_Model account;
    account.setEmail("pal@x.cn");
    ASSERT_TRUE(account.fetchFromService());
    EXPECT_EQ(localToUtf8(account.nick()), "老王");
    EXPECT_EQ(account.mobile(), "13800000000");
    EXPECT_EQ(localToUtf8(account.department()), "印务部");
    EXPECT_EQ(account.headImage(), "head.png");
    EXPECT_EQ(account.uid(), "uid7");
    // The login sends a request of the same command earlier, so the last one is the record's own.
    EXPECT_EQ(requestsOf(*svc, 51).back().bytes("body").substr(0, 8), "pal@x.cn");

    // A service that cannot be asked: false, and the record as it was.
    EXPECT_FALSE(account.fetchFromService());
    // The nickname from the earlier fetch is still there, so a failed fetch leaves what the record
    // already held.
    EXPECT_EQ(localToUtf8(account.nick()), "老王");
    EXPECT_EQ(requestsOf(*svc, 51).size(), 6u);  // the login's, the first, then four tries
}

}  // namespace
