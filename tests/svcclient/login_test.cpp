// Login steps end to end against the stand-in.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <string>
#include <vector>

#include "session.h"
#include "svcclient/svcclient.h"

namespace {

// Caller-side storage for step one. Both buffers have the full reply capacity and start zeroed, so
// the tests can read them as C strings. An object reused for a second call still holds what the
// first one left.
struct Buffers {
    std::vector<char> reply = std::vector<char>(SVC_REPLY_CAPACITY, 0);
    std::vector<char> list = std::vector<char>(SVC_REPLY_CAPACITY, 0);
    int replyLen = 0, listLen = 0;
    // The address text is fixed because a later machine lookup is expected to return the same
    // 127.0.0.1. The tests expect 0 for an accepted login, 1 for a connection failure and 2 for a
    // refused one.
    int step1(const char* email, const char* password = "pw") {
        return Client_UserLogin_Integrate_step1(email, password, "127.0.0.1", reply.data(), &replyLen, list.data(),
                                                &listLen);
    }
};

// Storage for step two, with a reply and a length per fetched item: out[0] for command 51, out[1]
// for 23, out[2] for 39 and out[3] for 66. The mail array is writable because the library
// lower-cases the address in place.
struct Step2 {
    char mail[1025] = {0};
    std::vector<std::vector<char>> out = std::vector<std::vector<char>>(4, std::vector<char>(SVC_REPLY_CAPACITY, 0));
    int lens[4] = {0, 0, 0, 0};
    int run(const std::string& email, const std::string& code) {
        // std::string::copy writes no terminator. The zeroed array and the limit of 1024 keep a
        // zero at the end. Use a fresh object for each run, since a shorter address would keep the
        // tail of a longer one.
        email.copy(mail, sizeof mail - 1);
        return Client_UserLogin_Integrate_step2(mail, code.c_str(), out[0].data(), &lens[0], out[1].data(), &lens[1],
                                                out[2].data(), &lens[2], out[3].data(), &lens[3]);
    }
};

// Counts requests by the start of their head. rfind with position 0 can match only there, so the
// same digits further along are not counted.
size_t countCommand(const std::vector<Recorded>& records, int command) {
    size_t n = 0;
    for (const Recorded& r : records)
        if (r.kind == "req" && r.get("head").rfind(I(command), 0) == 0) ++n;
    return n;
}

// Runs each test in a fresh current folder with a LOG_TEXT folder, where the
// library writes its error logs.
class SvcLogin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old = QDir::currentPath();
        ASSERT_EQ(chdir(dir.path().toLocal8Bit().constData()), 0);
        ASSERT_TRUE(QDir().mkdir("LOG_TEXT"));
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time QTemporaryDir removes it.
    void TearDown() override { ASSERT_EQ(chdir(old.toLocal8Bit().constData()), 0); }
    // A missing file and an empty one both give an empty array, so an isEmpty() check passes
    // whether or not the log was created.
    static QByteArray log(const char* name) {
        QFile f(QString("LOG_TEXT/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString old;
};

}  // namespace

TEST_F(SvcLogin, StepOneAcceptsOnlyExactSuccessOrAlreadyOnline) {
    StandIn standIn({"--reply", "50=1#", "--reply", "50=-3#", "--reply", "50=-1#", "--reply", "50=1#x",
                     "--reply", "32=1#m1#"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    // The rows must stay in the order of the replies given for command 50, since each login takes
    // the next one. "1#x" shows that a reply merely beginning with the success text is refused.
    const struct {
        const char* reply;
        int result;
        bool listFetched;
    } cases[] = {{"1#", 0, true}, {"-3#", 0, true}, {"-1#", 2, false}, {"1#x", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Buffers b;
        // A marker value: a refused login must leave the list length at 99, whereas a fetched list
        // sets it to 5.
        b.listLen = 99;
        EXPECT_EQ(b.step1("a@x.cn"), c.result);
        EXPECT_STREQ(b.reply.data(), c.reply);
        EXPECT_EQ(b.replyLen, static_cast<int>(strlen(c.reply)));
        // An accepted login leaves one record more than a refused one, the list request (command
        // 32).
        const std::vector<Recorded> got = collect(standIn, c.listFetched ? 3 : 2);
        EXPECT_EQ(countCommand(got, 32), c.listFetched ? 1u : 0u);
        if (c.listFetched) {
            EXPECT_STREQ(b.list.data(), "1#m1#");
            EXPECT_EQ(b.listLen, 5);
        } else {
            EXPECT_EQ(b.listLen, 99);
        }
    }
}

TEST_F(SvcLogin, NoServiceOrSilentServiceIsAConnectionFailure) {
    StandIn standIn({"--reply", "50=@silent", "--reply", "51=@silent"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn, 500);

    QElapsedTimer timer;
    timer.start();
    Buffers b;
    EXPECT_EQ(b.step1("a@x.cn"), 1);
    EXPECT_LT(timer.elapsed(), 5000);

    // A request to a silent service leaves the caller's buffer as it was.
    std::vector<char> reply(SVC_REPLY_CAPACITY, 'q');
    // 42 and the 'q' fill are markers that a failed request must not change; the length is checked
    // again after the later failures.
    int len = 42;
    timer.restart();
    EXPECT_EQ(Client_getuserinfo("a@x.cn", reply.data(), &len), 1);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(len, 42);
    EXPECT_EQ(reply[0], 'q');

    // No service at all: the login stores address 0, and later requests fail
    // at once without going anywhere.
    setenv("ORLANE_MSG_PORT", std::to_string(unusedPort()).c_str(), 1);
    EXPECT_EQ(b.step1("a@x.cn"), 1);
    timer.restart();
    EXPECT_EQ(Client_getuserinfo("a@x.cn", reply.data(), &len), 1);
    EXPECT_EQ(Client_GetShares("a@x.cn", reply.data(), &len, 0), 1);
    // One second covers both requests together, far below the five allowed for a silent service,
    // so a wait on the network would show here.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(len, 42);
}

TEST_F(SvcLogin, StepTwoRegistersFetchesAndLowerCasesTheEmail) {
    StandIn standIn({"--reply", "51=1#info#", "--reply", "23=1#f1#f2#", "--reply", "39=1#m#", "--reply", "66=1#p#"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    Buffers b;
    // Step one has to come first because it stores the service address that the later requests
    // use.
    ASSERT_EQ(b.step1("Mixed.Case@Ex.CN"), 0);
    Step2 s;
    EXPECT_EQ(s.run("Mixed.Case@Ex.CN", "@C++mixedcaseexcn0"), 0);
    EXPECT_STREQ(s.mail, "mixed.case@ex.cn");
    EXPECT_STREQ(s.out[0].data(), "1#info#");
    EXPECT_STREQ(s.out[1].data(), "1#f1#f2#");  // the registration's reply was overwritten
    EXPECT_STREQ(s.out[2].data(), "1#m#");
    EXPECT_STREQ(s.out[3].data(), "1#p#");
    // Eight is the length of "1#f1#f2#", so the length was replaced along with the registration's
    // text.
    EXPECT_EQ(s.lens[1], 8);

    // The account is now online under the code, at the address of the service.
    std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
    int len = 0;
    EXPECT_EQ(Client_SelectUserMac("mixed.case@ex.cn", reply.data(), &len, 1), 0);
    // Its entry carries the address text that the login of step 1 gave and
    // the address its NAT sign-in came from.
    EXPECT_STREQ(reply.data(), "1#@C++mixedcaseexcn0,127.0.0.1,127.0.0.1#");
    EXPECT_TRUE(log("dv_net_err.log").isEmpty());
}

TEST_F(SvcLogin, DataFetchIsTriedThreeTimes) {
    // Two broken fetches, then one that works: 0 and no error record.
    StandIn standIn({"--reply", "51=@close", "--reply", "51=@close", "--reply", "51=1#ok#"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    Buffers b;
    ASSERT_EQ(b.step1("a@x.cn"), 0);
    // Drops the records of step one, so the counts below belong to step two alone.
    standIn.takeNew();
    Step2 s;
    EXPECT_EQ(s.run("a@x.cn", "@C++axcn0"), 0);
    EXPECT_STREQ(s.out[0].data(), "1#ok#");
    // registration, two broken fetches (announce, 51), one whole fetch
    const std::vector<Recorded> got = collect(standIn, 1 + 2 + 2 + 5);
    // Each attempt starts again from the announcement (153) instead of resuming, hence three of it
    // and three of 51. Only the last attempt gets as far as 66. Its five records are the
    // announcement plus 51, 23, 39 and 66.
    EXPECT_EQ(countCommand(got, 153), 3u);
    EXPECT_EQ(countCommand(got, 51), 3u);
    EXPECT_EQ(countCommand(got, 66), 1u);
    EXPECT_TRUE(log("dv_net_err.log").isEmpty());
}

TEST_F(SvcLogin, ThreeFailedFetchesWriteTheErrorRecords) {
    StandIn standIn({"--reply", "23=@close"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    Buffers b;
    // A distinctive password, so that the searches at the end cannot match other text by chance.
    ASSERT_EQ(b.step1("a@x.cn", "Secret-Pw-123"), 0);
    Step2 s;
    EXPECT_EQ(s.run("a@x.cn", "@C++axcn0"), 5);
    const QList<QByteArray> lines = log("dv_net_err.log").split('\n');
    // time, text, time, transport error, final line break
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], QByteArray("调取用户信息等数据，尝试3次依然失败！错误结果如下："));
    EXPECT_EQ(lines[0].size(), 24);
    EXPECT_EQ(lines[2].size(), 24);
    EXPECT_FALSE(lines[3].isEmpty());
    const std::vector<Recorded> all = standIn.records();
    // Command 23 fails in each of the three attempts, and a failure ends the attempt at once, so
    // 39 is never requested.
    EXPECT_EQ(countCommand(all, 23), 3u);
    EXPECT_EQ(countCommand(all, 39), 0u);

    // The password reached neither the logs nor the stand-in's record.
    for (const QString& name : QDir("LOG_TEXT").entryList(QDir::Files))
        EXPECT_FALSE(log(name.toUtf8().constData()).contains("Secret-Pw-123")) << name.toStdString();
    for (const Recorded& r : all) EXPECT_EQ(r.get("body").find(T("Secret-Pw-123")), std::string::npos);
}

TEST_F(SvcLogin, RefusedRegistrationGivesThree) {
    StandIn standIn({"--reply", "34=-1#"});
    ASSERT_TRUE(standIn.running());
    useStandIn(standIn);
    Buffers b;
    ASSERT_EQ(b.step1("a@x.cn"), 0);
    Step2 s;
    // The result 3 separates a refused registration from the 5 of failed fetches. The address is
    // lower-cased even on this path, and no data fetch follows.
    EXPECT_EQ(s.run("A@X.cn", "@C++axcn0"), 3);
    EXPECT_STREQ(s.mail, "a@x.cn");
    EXPECT_TRUE(log("unusual_err.log").endsWith("上传机器码失败！\n"));
    EXPECT_EQ(countCommand(standIn.records(), 51), 0u);
}
