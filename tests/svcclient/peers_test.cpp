// Peer messages and relayed connections through the library's exports, with
// a second machine (the udtlink_peer program) signed in at the stand-in.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "session.h"
#include "svcclient/svcclient.h"

namespace {

const std::string codeA = "@C++axcn0";

// Another machine of some account, in a process of its own.
class Peer {
public:
    explicit Peer(const QStringList& args) {
        const char* binDir = std::getenv("ORLANE_TEST_BIN");
        const QString bin =
            (binDir && *binDir ? QString::fromLocal8Bit(binDir) : QCoreApplication::applicationDirPath()) +
            "/udtlink_peer";
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(bin, args);  // inherits the stand-in's settings from our environment
    }
    ~Peer() {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished();
        }
    }
    // The rest of the next line that begins with prefix; empty after ms.
    std::string waitFor(const std::string& prefix, int ms = 20000) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (proc_.canReadLine()) {
                std::string line = proc_.readLine().toStdString();
                if (!line.empty() && line.back() == '\n') line.pop_back();
                if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size()) + "\n";
            }
            if (timer.elapsed() >= ms || proc_.state() == QProcess::NotRunning) return {};
            proc_.waitForReadyRead(200);
        }
    }
    void kill() {
        proc_.kill();
        proc_.waitForFinished();
    }

private:
    QProcess proc_;
};

}  // namespace

TEST(SvcPeers, RelayedConnectionCarries50MBThroughTheRawCalls) {
    StandIn standIn;
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    const int size = 50 << 20;
    Peer b({"--email", "b@x.cn", "--code", "@C++bxcn0", "--recv-bytes", QString::number(size), "--ack"});
    ASSERT_EQ(b.waitFor("ready"), "\n");
    ASSERT_EQ(signIn("a@x.cn", codeA), 0);

    int sock = 0;
    ASSERT_NE(Client_UserNetHoles("@C++bxcn0", "1000", &sock), 0);
    ASSERT_GT(sock, 0);
    // The greeting was taken off before the other machine heard of the socket.
    const std::string push = b.waitFor("push sock#");
    ASSERT_FALSE(push.empty());
    EXPECT_EQ(push.substr(push.find(',') + 1), codeA + "\n");

    std::mt19937 rng(7);
    std::vector<char> data(static_cast<size_t>(size));
    for (char& c : data) c = static_cast<char>(rng());
    for (int off = 0; off < size; off += 1025) ASSERT_EQ(ClientSend(sock, data.data() + off, std::min(1025, size - off)), 0);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromRawData(data.data(), size), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(b.waitFor("sha256 ", 120000), digest.toStdString() + "\n");

    char ack[8] = {0};
    int count = 0;
    EXPECT_EQ(ClientRecv(sock, ack, 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ack[0], 1);

    // The other machine dies: the next receive fails, and soon.
    b.kill();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ClientRecv(sock, ack, 1, &count), 1);
    EXPECT_EQ(count, -1);
    EXPECT_LT(timer.elapsed(), 20000);
    ClientCloseSock(sock);
    DBuserlogout("a@x.cn", "", nullptr, nullptr, 0);
}

TEST(SvcPeers, AMessageToAnAccountReachesEachOfItsMachines) {
    StandIn standIn;
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    Peer b1({"--email", "b@x.cn", "--code", "@C++b1xcn0"});
    Peer b2({"--email", "B@x.cn", "--code", "@C++b2xcnA"});
    ASSERT_EQ(b1.waitFor("ready"), "\n");
    ASSERT_EQ(b2.waitFor("ready"), "\n");
    ASSERT_EQ(signIn("a@x.cn", codeA), 0);

    int online = 9;
    EXPECT_EQ(Client_SendPeerEmailMsg("b@x.cn", "MsgOfHello,1", &online), 0);
    EXPECT_EQ(online, 1);
    EXPECT_EQ(b1.waitFor("push "), "msg#MsgOfHello,1\n");
    EXPECT_EQ(b2.waitFor("push "), "msg#MsgOfHello,1\n");

    // A friend request to an account with a machine online goes as a peer
    // message only; the service keeps nothing for it.
    standIn.takeNew();
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
    int len = 0;
    EXPECT_EQ(user_add_group_friend("a@x.cn", "b@x.cn", 1, reply.data(), &len, "note"), 0);
    EXPECT_STREQ(reply.data(), "1#");
    EXPECT_EQ(b1.waitFor("push "), "msg#MsgOfAddFriend,a@x.cn,b@x.cn,\n");
    EXPECT_EQ(b2.waitFor("push "), "msg#MsgOfAddFriend,a@x.cn,b@x.cn,\n");
    for (const Recorded& r : collect(standIn, 1)) EXPECT_NE(r.get("head").substr(0, 8), I(67));
    DBuserlogout("a@x.cn", "", nullptr, nullptr, 0);
}

TEST(SvcPeers, MachineListRepliesDecideTheOnlineFlag) {
    // Step 1 takes the first machine list; the rest are the lookups below.
    StandIn standIn({"--reply", "32=1#", "--reply", "32=-1#", "--reply", "32=1#m1#m2", "--reply", "32=1#",
                     "--reply", "32=@close", "--reply", "32=-1#"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    ASSERT_EQ(signIn("a@x.cn", codeA), 0);
    standIn.takeNew();

    const struct {
        const char* list;
        int online;
        std::vector<std::string> sentTo;
    } cases[] = {{"-1#", -1, {}}, {"1#m1#m2", 1, {"m1"}}, {"1#", 0, {}}, {"", -1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        int online = 9;
        EXPECT_EQ(Client_SendPeerEmailMsg("b@x.cn", "hi", &online), 0);
        EXPECT_EQ(online, c.online);
        std::vector<std::string> sentTo;
        for (const Recorded& r : collect(standIn, 1, c.sentTo.size()))
            if (r.kind == "nat" && r.get("op") == "message") sentTo.push_back(r.get("to"));
        std::vector<std::string> expected;
        for (const std::string& m : c.sentTo) expected.push_back(T(m));
        EXPECT_EQ(sentTo, expected);
    }

    // A refused lookup answers a friend request with "-1#" and sends nothing more.
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
    int len = 0;
    EXPECT_EQ(user_add_group_friend("a@x.cn", "b@x.cn", 1, reply.data(), &len, "note"), 0);
    EXPECT_STREQ(reply.data(), "-1#");
    EXPECT_EQ(len, 3);
    EXPECT_EQ(canonical(collect(standIn, 1), "req").size(), 1u);
    DBuserlogout("a@x.cn", "", nullptr, nullptr, 0);
}
