// Two clients of different accounts in two network namespaces, both signed
// in at the stand-in message service: A shares folders, B asks for them over
// the LAN and through the service's relay, writing whatever requester e-mail
// it likes. B gets exactly the rights of its own account's entries.

#include "child_peer.h"
#include "msgservice_harness.h"
#include "namespaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kA = "10.231.8.1";  // A and the message service
const char* const kB = "10.231.8.2";

// One client process (peers_identity_client) inside a namespace, reaching
// the message service at A's address.
class Client : public testutil::ChildPeer {
public:
    Client(const QString& ns, const std::vector<std::pair<std::string, std::string>>& serviceEnv,
           const QStringList& args)
        : ChildPeer(ns, "peers_identity_client", args, envList(serviceEnv) << QString("ORLANE_MSG_HOST=") + kA) {
        setQuitWait(10000);
    }
    bool waitFor(const std::string& prefix, std::string* rest = nullptr, int ms = 20000) {
        return ChildPeer::waitFor(prefix, rest, ms);
    }
};

// What B saw in one session with A.
struct Seen {
    std::string origin, items;
    std::map<std::string, std::string> folder, made;
};

Seen session(Client& b, const std::string& road, const std::string& code, const std::string& requester,
             const std::string& root) {
    std::string text = requester;
    for (char& c : text)
        if (c == ' ') c = '_';
    b.send("session " + road + " " + kA + " " + code + " " + text + " " + root);
    Seen s;
    std::string line;
    EXPECT_TRUE(b.waitFor("ORIGIN ", &s.origin));
    EXPECT_TRUE(b.waitFor("ITEMS", &s.items));
    for (int i = 0; i < 2; ++i)
        if (b.waitFor("FOLDER ", &line) && line.size() > 3) s.folder[line.substr(0, 2)] = line.substr(3);
    for (int i = 0; i < 2; ++i)
        if (b.waitFor("MADE ", &line) && line.size() > 3) s.made[line.substr(0, 2)] = line.substr(3);
    EXPECT_TRUE(b.waitFor("END"));
    return s;
}

TEST(PeerIdentityNamespaces, AnotherAccountGetsExactlyItsOwnRightsOnTheLanAndThroughTheRelay) {
    testnet::Namespaces ns("orli", kA, kB);
    if (!ns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (root and ip netns needed)";

    // The message service runs beside A, on A's LAN address.
    standin::MsgService service({"--host", kA, "--heartbeat-ms", "1000"});
    bool started = false;
    testnet::inNamespace(ns.a(), [&] { started = service.start(); });
    ASSERT_TRUE(started);

    Client a(ns.a(), service.env(), {"serve", "owner@x.cn", "@C++3051|AAAA000011112222", kA});
    std::string login, root;
    ASSERT_TRUE(a.waitFor("LOGIN ", &login));
    ASSERT_EQ(login.substr(0, 2), "0 ") << login;
    const std::string codeA = login.substr(2);
    ASSERT_TRUE(a.waitFor("ROOT ", &root));
    ASSERT_TRUE(a.waitFor("READY"));

    Client b(ns.b(), service.env(), {"ask", "peer@x.cn", "@C++3051|BBBB000011112222", kB});
    ASSERT_TRUE(b.waitFor("LOGIN ", &login));
    ASSERT_EQ(login.substr(0, 2), "0 ") << login;
    ASSERT_TRUE(b.waitFor("READY"));

    const struct {
        const char* road;
        const char* origin;
    } roads[] = {{"lan", "1"}, {"relay", "2"}};

    // B's account has no entry: nothing, whichever e-mail B writes, even
    // that of an account with rights on both shares.
    a.send("shares S1=friend@x.cn:1 S2=friend@x.cn:0");
    ASSERT_TRUE(a.waitFor("OK"));
    for (const auto& r : roads) {
        for (const std::string requester : {"peer@x.cn", "friend@x.cn", "FRIEND@X.CN", " friend@x.cn", "owner@x.cn"}) {
            SCOPED_TRACE(std::string(r.road) + " as '" + requester + "'");
            Seen s = session(b, r.road, codeA, requester, root);
            EXPECT_EQ(s.origin, r.origin);
            EXPECT_EQ(s.items, "");
            EXPECT_EQ(s.folder["S1"], "0 0");
            EXPECT_EQ(s.folder["S2"], "0 0");
            EXPECT_EQ(s.made["S1"], "3");
            EXPECT_EQ(s.made["S2"], "3");
        }
    }

    // With an entry on S2 B gets S2, at its own level, and nothing of S1;
    // writing the other account's e-mail still gets nothing.
    a.send("shares S1=friend@x.cn:1 S2=friend@x.cn:0,peer@x.cn:2");
    ASSERT_TRUE(a.waitFor("OK"));
    int madeInS2 = 0;
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        Seen own = session(b, r.road, codeA, "peer@x.cn", root);
        EXPECT_EQ(own.origin, r.origin);
        EXPECT_EQ(own.items, " S2:2");
        EXPECT_EQ(own.folder["S1"], "0 0");
        // "sub", "b.txt" and what B made before
        EXPECT_EQ(own.folder["S2"], "1 " + std::to_string(2 + madeInS2));
        EXPECT_EQ(own.made["S1"], "3");
        EXPECT_EQ(own.made["S2"], "1");
        ++madeInS2;
        Seen forged = session(b, r.road, codeA, "friend@x.cn", root);
        EXPECT_EQ(forged.items, "");
        EXPECT_EQ(forged.folder["S1"], "0 0");
        EXPECT_EQ(forged.folder["S2"], "0 0");
        EXPECT_EQ(forged.made["S1"], "3");
        EXPECT_EQ(forged.made["S2"], "3");
    }

    // On A's disk: the two folders B was allowed to make, nothing else.
    const QStringList inS1 = QDir(QString::fromStdString(root) + "/S1").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QStringList inS2 = QDir(QString::fromStdString(root) + "/S2").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(inS1.isEmpty()) << inS1.join(",").toStdString();
    EXPECT_EQ(inS2.size(), 3) << inS2.join(",").toStdString();  // sub and two made ones
}

}  // namespace
