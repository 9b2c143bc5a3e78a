// The log's one redaction point, its filter, and its sinks: a record file
// gets exactly its lines, and lines from many threads arrive whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "svcclient/errorlog.h"

namespace {

// Collects what the shared sinks receive.
class Collect : public olog::Sink {
public:
    // Stores each record as one owned line such as "info/bridge kept", the form the filter test
    // compares. The lock keeps concurrent calls from growing the vector at the same time.
    bool write(const olog::Record& r) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::string(olog::levelName(r.level)) + "/" + olog::categoryName(r.category) + " " +
                        std::string(r.text));
        return true;
    }
    std::mutex mutex;
    // The mutex guards this only inside write(). The filter test reads it without the lock, so
    // each OLOG call must have delivered its record before it returns.
    std::vector<std::string> lines;
};

// Swaps the console for the collecting sink while a test runs, so a test sees exactly the lines
// that passed the filter.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        olog::removeSink(&olog::console());
        olog::addSink(&sink);
    }
    // The sink is registered by address and dies with the fixture, so it has to come off first.
    // The console and the "info" filter are shared by the whole process, and the concurrent
    // writers test needs both to read its lines from standard output.
    void TearDown() override {
        olog::removeSink(&sink);
        olog::addSink(&olog::console());
        olog::configure("info");
    }
    Collect sink;
};

// Each row pairs an input with its whole expected output, so a row with equal sides proves nothing
// was touched. The rows also fix where a value ends: at a space, '&' or '#' when bare, at the
// closing quote when quoted ("x y" goes whole), and at the line end for Authorization. The last
// row counts 5 + 1 + 5 = 11 bytes.
TEST(Redact, SecretsAreMaskedAndOrdinaryTextIsNot) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // ordinary text, ASCII, UTF-8 and GBK, stays byte for byte
        {"局域网连接成功", "局域网连接成功"},
        {"端口9333已经被占用", "端口9333已经被占用"},
        {"\xca\xd5\xb5\xbd\xba\xc3\xd3\xd1\xb5\xc4\xb4\xf2\xd3\xa1\xc7\xeb\xc7\xf3",  // 收到好友的打印请求, GBK
         "\xca\xd5\xb5\xbd\xba\xc3\xd3\xd1\xb5\xc4\xb4\xf2\xd3\xa1\xc7\xeb\xc7\xf3"},
        {"密码错误，请重新输入", "密码错误，请重新输入"},
        {"ip;192.168.1.20|10.0.0.1 mac@C++1|ABCDEF0123456789", "ip;192.168.1.20|10.0.0.1 mac@C++1|ABCDEF0123456789"},
        {"transfer 550e8400-e29b-41d4-a716-446655440000 done", "transfer 550e8400-e29b-41d4-a716-446655440000 done"},
        {"the key was lost", "the key was lost"},
        // key=value, key: value, quoted, JSON, URL query, any case
        {"login a@b.com password=hunter2 ok", "login a@b.com password=*** ok"},
        {"user=a&pwd=s3cret&x=1", "user=a&pwd=***&x=1"},
        {"PassWord: abc def", "PassWord: *** def"},
        {"{\"token\":\"eyJhbGciOi.J9\",\"id\":7}", "{\"token\":\"***\",\"id\":7}"},
        {"access_token='abc'", "access_token='***'"},
        {"GET /api?token=abc123&page=2", "GET /api?token=***&page=2"},
        {"reportKey = K-88", "reportKey = ***"},
        {"archive passphrase:7zpass#next", "archive passphrase:***#next"},
        {"Authorization: Token  9f8e7d", "Authorization: ***"},
        {"Authorization: Token  9f8e7d\r\nHost: x", "Authorization: ***\r\nHost: x"},
        {"md5=0123456789abcdef0123456789abcdef", "md5=***"},
        {"session_secret=\"x y\"", "session_secret=\"***\""},
        // Chinese names, UTF-8 and GBK, with either colon
        {"用户密码：abc123 结束", "用户密码：*** 结束"},
        {"密码=abc", "密码=***"},
        {"\xc3\xdc\xc2\xeb\xa3\xba" "abc", "\xc3\xdc\xc2\xeb\xa3\xba***"},  // 密码：abc, GBK
        // a free-standing digest, whatever names it
        {"校验 0123456789ABCDEF0123456789ABCDEF 完成", "校验 *** 完成"},
        {"sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709", "sha1 ***"},
        // a machine code's machine id is one too; the transport's line keeps its shape
        {"udtlink: connection to @C++30|0123456789abcdef0123456789abcdef: direct (connected to 198.18.2.2:40001 in 512 ms)",
         "udtlink: connection to @C++30|***: direct (connected to 198.18.2.2:40001 in 512 ms)"},
        // raw bytes are not text
        {"hello\x01world", "binary data (11 bytes, content withheld)"},
    };
    for (const auto& c : cases) EXPECT_EQ(olog::redact(c.in), c.out) << c.in;
}

TEST(Redact, ALongReceivedReplyIsCutAndNamesItsLength) {
    // Starts with 2 bytes and grows by 19 a turn, so it stops after 527 turns at 10015 bytes, and
    // the marker looked for below is "...(10015 bytes)".
    std::string reply = "1#";
    while (reply.size() < 10000) reply += "friend@example.com#";
    const std::string out = olog::redact(reply);
    // The first 4000 bytes must survive unchanged, which leaves less than 200 for the length
    // marker.
    EXPECT_LT(out.size(), 4200u);
    EXPECT_EQ(reply.compare(0, 4000, out, 0, 4000), 0);
    EXPECT_NE(out.find("...(" + std::to_string(reply.size()) + " bytes)"), std::string::npos);
    EXPECT_EQ(olog::withheld("session block", 1025), "session block (1025 bytes, content withheld)");
}

// The counter in text() rises only when OLOG evaluates its message argument, so it shows that a
// filtered line costs no string building, which the sink alone could not show.
TEST_F(Log, FilterDropsLinesBeforeTheyAreBuiltAndPerCategory) {
    int built = 0;
    auto text = [&](const char* s) {
        ++built;
        return std::string(s);
    };
    // Default: info and up everywhere.
    OLOG(debug, bridge, text("dropped"));
    OLOG(info, bridge, text("kept"));
    OLOG(error, print, text("kept too"));
    EXPECT_EQ(built, 2);

    // The bare level is the default for every category not named; the named ones override it. So
    // bridge now needs warn, transport lets debug through, and print drops even errors.
    EXPECT_TRUE(olog::configure("warn, transport=debug,print=off"));
    OLOG(info, bridge, text("dropped"));
    OLOG(warn, bridge, text("warned"));
    OLOG(debug, transport, text("detail"));
    OLOG(error, print, text("silenced"));
    // This line formats its own arguments and never calls text(), so it reaches the sink without
    // raising the counter. The password is masked in the finished text.
    OLOG_F(warn, service, "send fail:%d %s", 5, "password=x");
    // A false result does not mean nothing changed: "bridge=info" takes effect between two
    // rejected pieces, which is why the next line is kept.
    EXPECT_FALSE(olog::configure("loud,bridge=info,nosuch=debug"));  // the good piece still applies
    OLOG(info, bridge, text("back"));
    // The two from before plus "warned", "detail" and "back".
    EXPECT_EQ(built, 5);

    const std::vector<std::string> expected = {
        "info/bridge kept",      "error/print kept too",         "warn/bridge warned",
        "debug/transport detail", "warn/service send fail:5 password=***", "info/bridge back"};
    EXPECT_EQ(sink.lines, expected);
}

// Runs each test in its own temporary directory, because the record files are opened by a path
// relative to the current one. LOG_TEXT is made here, ahead of any write.
class RecordFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        ASSERT_TRUE(QDir().mkdir("LOG_TEXT"));
    }
    // The current directory belongs to the whole process, so it is put back before the temporary
    // one is removed with the fixture.
    void TearDown() override { QDir::setCurrent(old); }
    // A file ending in a newline yields one extra empty element, which the size checks count. A
    // file that cannot be opened yields an empty list, so those checks fail.
    static QList<QByteArray> lines(const char* path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
    }
    QTemporaryDir dir;
    QString old;
};

// A record file keeps its own two-line records, redacted, whatever the filter.
TEST_F(RecordFile, WritesItsExactLinesRedactedAndUnfiltered) {
    // With every category off, anything found in the file got there without passing the filter.
    olog::configure("off");
    EXPECT_TRUE(svcclient::writeErrorLog(1, "调取用户信息失败 token=abc"));
    EXPECT_TRUE(svcclient::writeErrorLog(1, "上传机器码失败！"));
    // Restored ahead of the ASSERT below, which would leave the test early on failure.
    olog::configure("info");
    const QList<QByteArray> l = lines("LOG_TEXT/dv_net_err.log");
    // Two records of two lines each, plus the empty piece after the last newline.
    ASSERT_EQ(l.size(), 5);
    // The time varies from run to run, so only its length is checked.
    EXPECT_EQ(l[0].size(), 24);
    EXPECT_EQ(l[1], QByteArray("调取用户信息失败 token=***"));
    EXPECT_EQ(l[2].size(), 24);
    EXPECT_EQ(l[3], QByteArray("上传机器码失败！"));
    EXPECT_EQ(l[4], QByteArray());
}

TEST_F(RecordFile, ConcurrentWritersProduceWholeRecordsAndLines) {
    constexpr int kThreads = 8, kEach = 150;
    const std::string pad(300, 'x');
    // Thread and index make each text unique, and the 300 bytes of padding make each write long,
    // so mixed or torn writes are likely to show.
    auto text = [&](int t, int i) { return "线程" + std::to_string(t) + "第" + std::to_string(i) + "条" + pad; };

    // Capture starts before the first thread and is read only after all have joined, so no line
    // falls outside it.
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                svcclient::writeErrorLog(4, text(t, i));
                OLOG(info, general, text(t, i));
            }
        });
    for (std::thread& th : threads) th.join();
    const std::string out = testing::internal::GetCapturedStdout();

    // Threads finish in no fixed order, so the texts are compared as sets. A torn or merged line
    // would be an element not wanted here.
    std::set<std::string> wanted;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) wanted.insert(text(t, i));

    // Standard output: every line is one whole record.
    std::set<std::string> printed;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        printed.insert(out.substr(start, nl - start));
    // Holds only if the output ends in a newline, so no partial line is left over.
    EXPECT_EQ(start, out.size());
    EXPECT_EQ(printed, wanted);

    // The record file: time line, text line, in pairs.
    const QList<QByteArray> l = lines("LOG_TEXT/c_net_err.log");
    // 2 * 8 * 150 + 1 = 2401 pieces, so a lost or doubled record fails here even though the set
    // below would hide a double.
    ASSERT_EQ(l.size(), 2 * kThreads * kEach + 1);
    std::set<std::string> filed;
    // Record r sits at pieces 2r and 2r + 1; the last, 1199, takes 2398 and 2399. Two writers
    // mixing their lines would put a text where a time belongs.
    for (int r = 0; r < kThreads * kEach; ++r) {
        EXPECT_EQ(l[2 * r].size(), 24) << r;
        filed.insert(l[2 * r + 1].toStdString());
    }
    EXPECT_EQ(filed, wanted);
}

}  // namespace
