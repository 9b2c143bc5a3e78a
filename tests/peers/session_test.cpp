// A scripted peer against a running ClientAction behind the bridge's real
// listener: handshake, opening, the request loop and the share requests.

#include "scripted_peer.h"
#include "temp_home.h"
#include "vouching_services.h"

#include "app/core/textconv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/share_notice.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "textarchive/textarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using testpeer::Got;
using testpeer::Msg;
using testpeer::Peer;

namespace {

const std::string kMe = "owner@x.cn";
const std::string kPeer = "peer@x.cn";
const std::string kPeerCode = "@C++9|NODE0000peerxcn0";

ClientAction* g_action = nullptr;

// The UI driver's part: every accepted connection becomes a session.
int onPeerConnected(void* handle, const char* peerCode) {
    if (g_action) g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), peerCode);
    return 0;
}

struct Answer {
    int n = -1;
    bool allowed = false;
    std::vector<DV_Files> items;
};

class PeersSession : public TempHomeTest {
protected:
    static int port;
    static ManageNetObj* net;
    static testpeer::VouchingServices* services;

    static void SetUpTestSuite() {
        services = new testpeer::VouchingServices;  // lives as long as the sessions may
        ClientAction::setServicesForTests(services);
        net = new ManageNetObj;  // lives as long as the sessions may
        g_action = new ClientAction(net, nullptr, 0);
        port = testpeer::freeUdpPort();
        commbridge::setListenAddressForTests("127.0.0.1");
        ASSERT_TRUE(DLL_Cont_listening(&onPeerConnected, port));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        root = tree.path();
        UserInformation_Model me;
        me.setEmail(kMe);
        me.setOnline(1);
        net->setCurrentUser(me);
        net->replaceShareList({});
        // The message service lists the peer's machine at the test's address.
        services->clear();
        services->list(kPeer, "1#" + kPeerCode + ",127.0.0.1#");
    }
    void TearDown() override { ClientAction::setSearchClockForTests(nullptr); }

    QString mkdir(const QString& rel) {
        QDir().mkpath(root + "/" + rel);
        return root + "/" + rel;
    }
    void touch(const QString& rel, int bytes = 0) {
        QFile f(root + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    static ShareFile share(const QString& path, std::vector<FilePermission> perms, const std::string& owner = kMe) {
        ShareFile s;
        DV_Files f;
        f.setName(toLocal(QDir(path).dirName()));
        f.setPath(toLocal(path));
        f.setKind(1);
        s.setFile(f);
        s.setOwner(owner);
        s.setPermissions(std::move(perms));
        return s;
    }

    // Connects, checks the handshake and opens a request session.
    void open(Peer& p) {
        ASSERT_TRUE(p.connect(port));
        ASSERT_EQ(p.next(), "dravinok");
        ASSERT_TRUE(p.send(Msg().i(1000).text()));
    }
    // A listing answer: header, then N item messages.
    static Answer listing(Peer& p, bool withAllowed) {
        Answer a;
        const std::string head = p.next();
        textarchive::Reader r(head);
        std::string marker;
        std::int32_t n = -1;
        r.readString(marker);
        r.readInt(n);
        if (withAllowed) r.readBool(a.allowed);
        if (!r.ok() || marker != "dravin") return a;
        a.n = n;
        for (int i = 0; i < n; ++i) {
            DV_Files f;
            EXPECT_TRUE(textarchive::loadArchive(p.next(), f));
            a.items.push_back(f);
        }
        return a;
    }
    static int result(Peer& p) {
        const std::string text = p.next();
        textarchive::Reader r(text);
        std::string marker;
        std::int32_t v = -1;
        r.readString(marker);
        r.readInt(v);
        return r.ok() && marker == "dravin" ? v : -1;
    }
    static std::vector<std::string> names(const Answer& a) {
        std::vector<std::string> out;
        for (const DV_Files& f : a.items) out.push_back(f.name());
        return out;
    }

    QTemporaryDir tree;
    QString root;
};

int PeersSession::port = 0;
ManageNetObj* PeersSession::net = nullptr;
testpeer::VouchingServices* PeersSession::services = nullptr;

TEST_F(PeersSession, HandshakeBlockIsRawAndWhole) {
    Peer p;
    ASSERT_TRUE(p.connect(port));
    std::vector<char> block;
    ASSERT_EQ(p.recv(block), Got::Block);
    std::vector<char> expected(testpeer::kBlock, '\0');
    std::memcpy(expected.data(), "dravinok", 8);
    EXPECT_EQ(block, expected);
}

TEST_F(PeersSession, OpeningDecidesWhetherTheConnectionStays) {
    {  // not an archive: closed
        Peer p;
        ASSERT_TRUE(p.connect(port));
        ASSERT_EQ(p.next(), "dravinok");
        p.send("dravinok");
        EXPECT_TRUE(p.closedWithin(5000));
    }
    {  // another marker: closed
        Peer p;
        ASSERT_TRUE(p.connect(port));
        ASSERT_EQ(p.next(), "dravinok");
        textarchive::Writer w;
        w.writeString("other");
        w.writeInt(1000);
        p.send(w.text());
        EXPECT_TRUE(p.closedWithin(5000));
    }
    {  // an unknown session type: left open, nothing said
        Peer p;
        ASSERT_TRUE(p.connect(port));
        ASSERT_EQ(p.next(), "dravinok");
        p.send(Msg().i(5000).text());
        std::vector<char> block;
        EXPECT_EQ(p.recv(block, 800), Got::Silent);
    }
}

TEST_F(PeersSession, RequestsAreAnsweredInOrderUntilAnEmptyBlock) {
    mkdir("A/sub");
    touch("A/f.txt");
    net->replaceShareList({share(root + "/A", {{kPeer, 2}})});
    Peer p;
    open(p);
    testing::internal::CaptureStdout();
    p.send(Msg().i(1).s("").s(kPeer).text());
    textarchive::Writer skipped;  // another marker: skipped, the loop goes on
    skipped.writeString("nope");
    skipped.writeInt(1);
    p.send(skipped.text());
    p.send(Msg().i(7).text());  // an unknown code: skipped too
    p.send(Msg().i(2).s(toLocal(root + "/A")).s(kPeer).text());
    p.send(std::string());

    const Answer first = listing(p, false);
    EXPECT_EQ(first.n, 1);
    ASSERT_EQ(first.items.size(), 1u);
    EXPECT_EQ(first.items[0].permission(), 2);
    const Answer second = listing(p, true);
    EXPECT_TRUE(second.allowed);
    EXPECT_EQ(names(second), (std::vector<std::string>{"sub", "f.txt"}));
    EXPECT_TRUE(p.closedWithin(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("单次请求结束了"), std::string::npos);
}

TEST_F(PeersSession, SessionsBeyondTheLimitAreRefused) {
    ClientAction::setSessionLimitForTests(2);
    auto first = std::make_unique<Peer>();
    Peer second, third, fourth;
    ASSERT_TRUE(first->connect(port));
    ASSERT_EQ(first->next(), "dravinok");
    ASSERT_TRUE(second.connect(port));
    ASSERT_EQ(second.next(), "dravinok");
    ASSERT_TRUE(third.connect(port));
    // Refused without a handshake. Whether UDT reports the close to this side
    // promptly depends on timing (a socket closed before any data flowed
    // back is noticed only after ~47 s), so only the missing greeting counts.
    EXPECT_EQ(third.next(3000), "");
    first.reset();                          // its session ends, a place is free
    for (int i = 0; i < 150 && ClientAction::activeSessions() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fourth.connect(port));
    EXPECT_EQ(fourth.next(), "dravinok");
    ClientAction::setSessionLimitForTests(0);
}

TEST_F(PeersSession, PlainTextInARequestSessionCloses) {
    Peer p;
    open(p);
    p.send("hello");
    EXPECT_TRUE(p.closedWithin(5000));
}

TEST_F(PeersSession, SharedItemsByPermission) {
    struct Case {
        const char* folder;
        std::string owner;
        std::vector<FilePermission> perms;
        int expected;  // kHidden: not offered
    };
    constexpr int kHidden = 100000;
    const std::vector<Case> cases = {
        {"best", kMe, {{kPeer, 5}, {kPeer, 3}}, 3},
        {"blanks", kMe, {{" peer @x.cn", 7}}, 7},
        {"denied", kMe, {{kPeer, 100000}}, kHidden},
        {"others", "else@x.cn", {{kPeer, 1}}, kHidden},
        {"nobody", kMe, {{"someone@x.cn", 1}}, kHidden},
        {"unset", kMe, {{kPeer, -1}}, -1},  // "not set" is still below 100000
    };
    std::vector<ShareFile> shares;
    for (const Case& c : cases) shares.push_back(share(mkdir(c.folder), c.perms, c.owner));
    net->replaceShareList(shares);

    Peer p;
    open(p);
    p.send(Msg().i(1).s("ignored").s(kPeer).text());
    const Answer a = listing(p, false);
    std::vector<std::string> expectedNames;
    std::vector<int> expectedLevels, levels;
    for (const Case& c : cases)
        if (c.expected != kHidden) {
            expectedNames.push_back(c.folder);
            expectedLevels.push_back(c.expected);
        }
    for (const DV_Files& f : a.items) levels.push_back(f.permission());
    EXPECT_EQ(a.n, static_cast<int>(expectedNames.size()));
    EXPECT_EQ(names(a), expectedNames);
    EXPECT_EQ(levels, expectedLevels);

    net->replaceShareList({});
    p.send(Msg().i(1).s("").s(kPeer).text());
    EXPECT_EQ(listing(p, false).n, 0);
    p.send(Msg().i(7).text());  // nothing more came after N = 0
    p.send(Msg().i(1).text());  // the requester cannot be read: closed
    EXPECT_TRUE(p.closedWithin(5000));
}

TEST_F(PeersSession, FolderListingNeedsARightInsideTheShare) {
    mkdir("A/sub/deeper");
    touch("A/sub/a.txt");
    mkdir("B");
    mkdir("outside/secret");
    ASSERT_EQ(symlink((root + "/outside").toUtf8().constData(), (root + "/A/out").toUtf8().constData()), 0);
    net->replaceShareList({share(root + "/A", {{kPeer, 4}, {" peer@x.cn", 1}}),
                           share(root + "/B", {{kPeer, 100000}})});
    struct Case {
        std::string path;
        std::string requester;
        bool allowed;
    };
    const std::string a = toLocal(root + "/A");
    const std::vector<Case> cases = {
        {a + "/sub", kPeer, true},
        {a + "\\sub\\.\\deeper\\..", kPeer, true},
        {a + "/sub", "else@x.cn", false},
        {a + "/sub", "peer@x.cn ", false},  // blanks count here
        {a + "/../outside", kPeer, false},
        {a + "/sub/../..", kPeer, false},
        {"../../../../../../../..", kPeer, false},
        {a + "/out", kPeer, false},  // a link out of the share
        {a + "/out/secret", kPeer, false},
        {toLocal(root + "/B"), kPeer, false},  // level 100000
    };
    Peer p;
    open(p);
    for (const Case& c : cases) {
        p.send(Msg().i(2).s(c.path).s(c.requester).text());
        const Answer ans = listing(p, true);
        EXPECT_EQ(ans.allowed, c.allowed) << c.path << " " << c.requester;
        if (c.allowed) {
            EXPECT_EQ(names(ans), (std::vector<std::string>{"deeper", "a.txt"})) << c.path;
        } else {
            EXPECT_EQ(ans.n, 0) << c.path;
        }
    }
    // The link out is not among the share's rows.
    p.send(Msg().i(2).s(a).s(kPeer).text());
    EXPECT_EQ(names(listing(p, true)), (std::vector<std::string>{"sub"}));

    // A share named through a link: rows keep its name, so the peer can go on by them.
    ASSERT_EQ(symlink((root + "/A").toUtf8().constData(), (root + "/viaLink").toUtf8().constData()), 0);
    net->replaceShareList({share(root + "/viaLink", {{kPeer, 1}})});
    p.send(Msg().i(2).s(toLocal(root + "/viaLink")).s(kPeer).text());
    const Answer top = listing(p, true);
    ASSERT_EQ(top.items.size(), 1u);
    EXPECT_EQ(fromLocal(top.items[0].path()), root + "/viaLink/sub");
    p.send(Msg().i(2).s(top.items[0].path()).s(kPeer).text());
    EXPECT_EQ(names(listing(p, true)), (std::vector<std::string>{"deeper", "a.txt"}));
}

TEST_F(PeersSession, MakeFolderAndRename) {
    mkdir("A/sub");
    touch("A/file");
    touch("A/other");
    mkdir("outside");
    ASSERT_EQ(symlink((root + "/outside").toUtf8().constData(), (root + "/A/out").toUtf8().constData()), 0);
    net->replaceShareList({share(root + "/A", {{kPeer, 1}})});
    const std::string a = toLocal(root + "/A");

    {  // without a requester named in the session nothing is changed
        Peer p;
        open(p);
        p.send(Msg().i(11).s("new").s(a).s("").text());
        EXPECT_EQ(result(p), 3);
        EXPECT_FALSE(QDir(root + "/A/new").exists());
    }
    Peer p;
    open(p);
    p.send(Msg().i(2).s(a).s(kPeer).text());
    listing(p, true);
    struct Make {
        std::string name, parent;
        int expected;
    };
    const std::vector<Make> makes = {
        {"new", a, 1},
        {"new", a, 2},
        {"file", a, 2},
        {"x", a + "/missing", 3},
        {"x", a + "/out", 3},
        {"../escape", a, 3},
        {"y", toLocal(root + "/outside"), 3},
    };
    for (const Make& m : makes) {
        p.send(Msg().i(11).s(m.name).s(m.parent).s("").text());
        EXPECT_EQ(result(p), m.expected) << m.name << " in " << m.parent;
    }
    EXPECT_TRUE(QDir(root + "/A/new").exists());
    EXPECT_FALSE(QDir(root + "/escape").exists());
    EXPECT_FALSE(QDir(root + "/outside/x").exists());

    struct Rename {
        std::string newName, folder, oldName;
        int expected;
    };
    const std::vector<Rename> renames = {
        {"renamed", a, "file", 1},
        {"other", a, "renamed", 3},  // the new name exists
        {"A2", toLocal(root), "A", 3},  // the share's root
        {"x", toLocal(root), "outside", 3},
        {"../moved", a, "other", 3},
        {"kept", a + "/out", "..", 3},
    };
    for (const Rename& r : renames) {
        p.send(Msg().i(12).s(r.newName).s(r.folder).s(r.oldName).text());
        EXPECT_EQ(result(p), r.expected) << r.oldName << " -> " << r.newName;
    }
    EXPECT_TRUE(QFile::exists(root + "/A/renamed"));
    EXPECT_TRUE(QFile::exists(root + "/A/other"));
    EXPECT_TRUE(QDir(root + "/A").exists());
    EXPECT_TRUE(QDir(root + "/outside").exists());
    p.send(Msg().i(12).s("a").s("b").text());  // a field missing: closed
    EXPECT_TRUE(p.closedWithin(5000));
}

// Request 12 moves no link (it may lead out of the share) and no folder
// that is or holds a shared item's root, whoever shares it: that share would
// vanish from under its owner.
TEST_F(PeersSession, RenameRefusesLinksAndFoldersHoldingAShare) {
    mkdir("A/sub/B");
    mkdir("A/mine/deep/C");
    mkdir("A/plain");
    mkdir("outside");
    touch("outside/secret.txt");
    ASSERT_EQ(symlink((root + "/outside").toUtf8().constData(), (root + "/A/out").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((root + "/A/plain").toUtf8().constData(), (root + "/A/near").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((root + "/outside/secret.txt").toUtf8().constData(), (root + "/A/file-link").toUtf8().constData()),
              0);
    net->replaceShareList({share(root + "/A", {{kPeer, 1}}), share(root + "/A/sub/B", {{kPeer, 1}}, "other@x.cn"),
                           share(root + "/A/mine/deep/C", {{kPeer, 1}})});
    const std::string a = toLocal(root + "/A");
    Peer p;
    open(p);
    p.send(Msg().i(2).s(a).s(kPeer).text());
    listing(p, true);
    struct Case {
        const char* oldName;
        const char* newName;
        int expected;
    };
    const std::vector<Case> cases = {
        {"out", "moved-out", 3},         // a link out of the share
        {"near", "moved-near", 3},       // a link inside it
        {"file-link", "moved-file", 3},  // a link to a file
        {"sub", "moved-sub", 3},         // holds another person's share
        {"mine", "moved-mine", 3},       // holds one of this user's shares
        {"plain", "moved-plain", 1},
    };
    for (const Case& c : cases) {
        p.send(Msg().i(12).s(c.newName).s(a).s(c.oldName).text());
        EXPECT_EQ(result(p), c.expected) << c.oldName;
    }
    for (const char* kept : {"A/out", "A/near", "A/file-link", "A/sub/B", "A/mine/deep/C", "A/moved-plain"})
        EXPECT_TRUE(QFileInfo(root + "/" + kept).exists() || QFileInfo(root + "/" + kept).isSymLink()) << kept;
    for (const char* gone : {"A/moved-out", "A/moved-near", "A/moved-file", "A/moved-sub", "A/moved-mine"})
        EXPECT_FALSE(QFileInfo(root + "/" + gone).exists() || QFileInfo(root + "/" + gone).isSymLink()) << gone;
}

TEST_F(PeersSession, SearchWalksTheWholeTreeWithinItsTime) {
    mkdir("A/one/two");
    touch("A/Hit-top");
    touch("A/one/hit-mid");
    touch("A/one/two/HIT-deep");
    touch("A/one/miss");
    mkdir("A/many");
    for (int i = 0; i < 30; ++i) touch(QString("A/many/hit-%1").arg(i, 2, 10, QChar('0')));
    mkdir("outside");
    touch("outside/hit-secret");
    ASSERT_EQ(symlink((root + "/outside").toUtf8().constData(), (root + "/A/out").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((root + "/A/one").toUtf8().constData(), (root + "/A/one/two/loop").toUtf8().constData()), 0);
    net->replaceShareList({share(root + "/A", {{kPeer, 1}})});
    const std::string a = toLocal(root + "/A");

    Peer p;
    open(p);
    p.send(Msg().i(2).s(a).s(kPeer).text());
    listing(p, true);

    p.send(Msg().i(101).s("HIT").s(a + "/one").text());
    EXPECT_EQ(names(listing(p, false)), (std::vector<std::string>{"hit-mid", "HIT-deep"}));

    // Everything below, once each: the link back up is not walked again and
    // nothing behind the link out is seen.
    p.send(Msg().i(101).s("").s(a).text());
    const Answer all = listing(p, false);
    EXPECT_EQ(all.n, 3 /* A */ + 3 /* one */ + 30 /* many */ + 2 /* two */);
    for (const DV_Files& f : all.items) EXPECT_EQ(fromLocal(f.path()).indexOf("outside"), -1) << f.path();

    // A clock that moves a second per look: the walk stops after 21 rows.
    std::atomic<std::int64_t> now{0};
    ClientAction::setSearchClockForTests([&now] { return now.fetch_add(1000); });
    p.send(Msg().i(101).s("hit").s(a + "/many").text());
    EXPECT_EQ(listing(p, false).n, 21);
    ClientAction::setSearchClockForTests(nullptr);

    p.send(Msg().i(101).s("hit").s(toLocal(root + "/outside")).text());
    EXPECT_EQ(listing(p, false).n, 0);
}

// The requester a peer writes counts only when the services place the
// connection at a machine of that account: on the LAN by its source address,
// on a relayed connection by the code the message service announced.
TEST_F(PeersSession, RightsFollowTheAccountTheServicesVouchFor) {
    mkdir("A/sub");
    net->replaceShareList({share(root + "/A", {{kPeer, 1}})});
    const std::string a = toLocal(root + "/A");
    const std::string code = kPeerCode;
    struct Case {
        const char* name;
        bool relayed;
        std::string announced;  // the code that came with the connection
        std::string list;       // the service's machine list of the peer's account; "" offline
        bool served;
    };
    const std::vector<Case> cases = {
        {"LAN: a machine of the account at the source address", false, "x", "1#" + code + ",10.0.0.7|127.0.0.1#", true},
        {"LAN: the account's machines are elsewhere", false, "x", "1#" + code + ",10.0.0.7#", false},
        {"LAN: the account is online without a LAN address", false, "x", "1#" + code + "#", false},
        {"LAN: the account is not online", false, "x", "1#", false},
        {"LAN: the peer names the account's machine", false, code, "1#" + code + ",10.0.0.7#", false},
        {"LAN: an address that only begins like the source", false, "x", "1#" + code + ",127.0.0.12#", false},
        {"LAN: offline from the services", false, "x", "", false},
        {"relay: the service announced the account's machine", true, code, "1#" + code + "#", true},
        {"relay: a code that ends like the account's", true, "@C++9|NODE0000evilpeerxcn0", "1#" + code + "#", false},
        {"relay: the account's stem with another letter", true, "@C++9|NODE0000peerxcnA", "1#" + code + "#", false},
        {"relay: a listed machine at the same address is no proof", true, "@C++9|X", "1#" + code + ",127.0.0.1#",
         false},
        {"relay: offline from the services", true, code, "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services->clear();
        services->setRelayed(c.relayed);
        if (c.list.empty())
            services->setOffline(true);
        else
            services->list(kPeer, c.list);
        const int lookupsBefore = services->lookups();
        // What the log says goes to standard output too; the checks follow the capture.
        testing::internal::CaptureStdout();
        Peer p;
        const bool opened = p.connect(port, c.announced) && p.next() == "dravinok" && p.send(Msg().i(1000).text());
        p.send(Msg().i(1).s("").s(kPeer).text());
        const int items = listing(p, false).n;
        p.send(Msg().i(2).s(a).s(kPeer).text());
        const Answer folder = listing(p, true);
        const std::string made = "made" + std::to_string(++n);
        p.send(Msg().i(11).s(made).s(a).s("").text());
        const int madeResult = result(p);
        p.send(Msg().i(101).s("sub").s(a).text());
        const int found = listing(p, false).n;
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened);
        EXPECT_EQ(items, c.served ? 1 : 0);
        EXPECT_EQ(folder.allowed, c.served);
        EXPECT_EQ(folder.n, c.served ? 1 : 0);
        EXPECT_EQ(madeResult, c.served ? 1 : 3);
        EXPECT_EQ(QDir(root + "/A").rmdir(QString::fromStdString(made)), c.served);  // the next case starts alike
        EXPECT_EQ(found, c.served ? 1 : 0);
        // The service is asked once per session, whatever it answered.
        EXPECT_EQ(services->lookups() - lookupsBefore, 1);
        // Every refusal leaves a line in the log, naming the account only.
        if (!c.served) EXPECT_NE(out.find("peer identity: "), std::string::npos) << out;
        if (c.list.empty()) EXPECT_NE(out.find("offline from the message service"), std::string::npos) << out;
    }
}

// One connection speaks for one account: once the services placed it at the
// peer's machine, another e-mail with rights gets nothing on it, and the
// machine list is asked for once per account, not once per request.
TEST_F(PeersSession, AVouchedConnectionCannotSpeakForAnotherAccount) {
    mkdir("A");
    mkdir("B");
    const std::string other = "boss@x.cn";
    net->replaceShareList({share(root + "/A", {{kPeer, 1}}), share(root + "/B", {{other, 0}})});
    // Even a list that put the other account at this address would not do.
    services->list(other, "1#@C++9|NODE0000bossxcn0,127.0.0.1#");
    const int before = services->lookups();
    Peer p;
    open(p);
    for (int i = 0; i < 3; ++i) {
        p.send(Msg().i(1).s("").s(kPeer).text());
        EXPECT_EQ(names(listing(p, false)), std::vector<std::string>{"A"});
    }
    EXPECT_EQ(services->lookups() - before, 1);
    p.send(Msg().i(1).s("").s(other).text());
    EXPECT_EQ(listing(p, false).n, 0);
    p.send(Msg().i(2).s(toLocal(root + "/B")).s(other).text());
    EXPECT_FALSE(listing(p, true).allowed);
    p.send(Msg().i(11).s("x").s(toLocal(root + "/B")).s("").text());
    EXPECT_EQ(result(p), 3);
    EXPECT_FALSE(QDir(root + "/B/x").exists());
    EXPECT_EQ(services->lookups() - before, 1);
}

TEST_F(PeersSession, ShareNoticeWithFourFiveAndSixFields) {
    std::mutex m;
    std::vector<PrintShareNotice> seen;
    ClientAction::setShareNoticeObserverForTests([&](const PrintShareNotice& n) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(n);
    });
    Peer p;
    open(p);
    p.send(Msg().i(1002).i(9).s("first").s("second").s("third").text());
    p.send(Msg().i(1002).i(9).s("first").s("second").s("third").i(4).text());
    p.send(Msg().i(1002).i(9).s("first").s("second").s("third").i(4).s("fourth").text());
    p.send(Msg().i(1002).i(9).s("first").s("second").s("third").i(4).s(std::string(801, 'z')).text());
    p.send(Msg().i(1).s("").s(kPeer).text());  // the session went on
    EXPECT_EQ(listing(p, false).n, 0);
    p.send(Msg().i(1002).i(9).s("first").s("second").text());
    EXPECT_TRUE(p.closedWithin(5000));
    ClientAction::setShareNoticeObserverForTests(nullptr);

    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].thirdNumber(), 9);
    EXPECT_EQ(seen[0].firstText(), "first");
    EXPECT_EQ(seen[0].secondText(), "second");
    EXPECT_EQ(seen[0].firstNumber(), 1);
    EXPECT_EQ(seen[0].fourthText(), "third");
    EXPECT_EQ(seen[1].firstNumber(), 4);
    EXPECT_EQ(seen[1].fourthText(), "third");
    EXPECT_EQ(seen[2].fourthText(), "fourth");
    EXPECT_EQ(seen[3].fourthText(), "third");
}

}  // namespace
