// Request pieces and reply bounds that need no network.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standin.h"
#include "svcclient/errorlog.h"
#include "svcclient/layout.h"
#include "svcclient/replies.h"

using namespace svcclient;

namespace {
std::string hex(const Bytes& b) { return T(std::string(b.begin(), b.end())); }
}  // namespace

TEST(SvcLayout, FollowerListEntriesAndNumbers) {
    const std::string longMail(60, 'm');
    struct Case {
        const char* list;
        std::vector<std::pair<std::string, int>> expected;
    } cases[] = {
        {"a@x.cn,7#b@y.cn,123#", {{"a@x.cn", 7}, {"b@y.cn", 12}}},
        {"##c@z.cn,-9##d@w.cn,99", {{"c@z.cn", -9}, {"d@w.cn", 99}}},
        {"e@v.cn,x1#f@u.cn,", {{"e@v.cn", 0}, {"f@u.cn", 0}}},
        {"g@t.cn,4,5", {{"g@t.cn", 4}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<FollowerEntry> got = parseFollowerList(c.list);
        ASSERT_EQ(got.size(), c.expected.size()) << c.list;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].email, c.expected[i].first) << c.list;
            EXPECT_EQ(got[i].number, c.expected[i].second) << c.list;
        }
    }
    const std::vector<FollowerEntry> cut = parseFollowerList((longMail + ",3").c_str());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].email, std::string(50, 'm'));
    EXPECT_EQ(cut[0].number, 3);
}

TEST(SvcLayout, CommaListsSkipEmptyPieces) {
    EXPECT_EQ(splitNonEmpty("a,,b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(splitNonEmpty(",,,", ',').empty());
    EXPECT_TRUE(splitNonEmpty(nullptr, ',').empty());
}

TEST(SvcLayout, OfflineBlocksCarryTheWholeFileLength) {
    // 5 GiB and the largest 64-bit length: every digit is written.
    EXPECT_EQ(hex(offlinePackageInfo(9, "bob@ex.org", "big.iso", 5368709120LL)),
              I(57) + I(9) + T("bob@ex.org") + Z(40) + T("big.iso") + Z(256) + T("5368709120") + Z(10) + Z(3));
    const Bytes max = offlinePackageInfo(0, "", "", 9223372036854775807LL);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(max.data()) + 321, 19), "9223372036854775807");
    EXPECT_EQ(max[340], 0);

    // A file name that fills the 50-byte field has no terminator before the two zero bytes.
    const std::string name(55, 'n');
    EXPECT_EQ(hex(fileHead(64, 55, name.c_str())), I(64) + I(1) + I(55) + T(std::string(50, 'n')) + Z(2));
}

TEST(SvcLayout, GreetingIsTwentyBytes) {
    EXPECT_EQ(hex(greetingBlock("1000")), T("1000") + Z(16));
    EXPECT_EQ(hex(greetingBlock("abcdefghijklmnopqrstuvwxy")), T("abcdefghijklmnopqrst"));
}

TEST(SvcLayout, PictureQueryCarriesTheEncodedEmail) {
    EXPECT_EQ(T(pictureQueryMessage("abc")), T("12#") + "0a03" + T("abc"));
    // A 200-byte e-mail needs a two-byte varint length.
    const std::string mail(200, 'q');
    EXPECT_EQ(T(pictureQueryMessage(mail.c_str())), T("12#") + "0ac801" + T(mail));
}

TEST(SvcLayout, PeerMessageTextsAreCutAt199) {
    EXPECT_EQ(addFriendMessage("a@x", "b@y"), "MsgOfAddFriend,a@x,b@y,");
    EXPECT_EQ(addGroupMemberMessage("pw", "m@z", "hi"), "MsgOfAddGroupMember,pw,m@z,hi");
    const std::string longNotice(300, 'n');
    EXPECT_EQ(addGroupMemberMessage("pw", "m@z", longNotice.c_str()).size(), 199u);
}

TEST(SvcReplies, StoreNeverPassesTheCallersBuffer) {
    // Exactly the capacity, no zero byte: the length is the capacity and
    // nothing is written after it (ASan watches the heap block's end).
    std::vector<char> source(65535, 'r');
    std::unique_ptr<char[]> exact(new char[65535]);
    EXPECT_EQ(storeReply(exact.get(), 65535, source.data(), 65535), 65535);
    EXPECT_EQ(exact[65534], 'r');

    // A longer source is cut at the capacity.
    std::unique_ptr<char[]> small(new char[255]);
    source.resize(1000, 's');
    EXPECT_EQ(storeReply(small.get(), 255, source.data(), 1000), 255);

    // A shorter reply ends at its own length, not at older bytes in the buffer.
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(storeReply(buf, sizeof buf, "1#", 2), 2);
    EXPECT_STREQ(buf, "1#");
    // A reply with a zero inside counts the bytes before it.
    EXPECT_EQ(storeReply(buf, sizeof buf, "ab\0cd", 5), 2);
}

TEST(SvcReplies, BatchRepliesAppendWithoutTheirStatusAndStayBounded) {
    char out[10];
    std::memset(out, 'x', sizeof out);
    int len = 0;
    appendBatchReply(out, &len, sizeof out, "1#abc#", 6);
    appendBatchReply(out, &len, sizeof out, "1", 1);  // too short: nothing
    appendBatchReply(out, &len, sizeof out, "1#", 2);
    appendBatchReply(out, &len, sizeof out, "1#de#", 5);
    EXPECT_EQ(len, 7);
    EXPECT_EQ(std::string(out, 8), std::string("abc#de#\0", 8));
    appendBatchReply(out, &len, sizeof out, "1#fghijk", 8);  // only three bytes of room
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(out, 10), "abc#de#fgh");
}

class SvcErrorLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        old = QDir::currentPath();
        ASSERT_EQ(chdir(dir.path().toLocal8Bit().constData()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old.toLocal8Bit().constData()), 0); }
    static QByteArray read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString old;
};

TEST_F(SvcErrorLog, RecordsGoToTheFileOfTheirKind) {
    ASSERT_TRUE(QDir().mkdir("LOG_TEXT"));
    const struct {
        int kind;
        const char* file;
    } kinds[] = {{1, "dv_net_err.log"}, {2, "u_net_err.log"},   {3, "p_net_err.log"}, {4, "c_net_err.log"},
                 {5, "unusual_err.log"}, {6, "Pipe_Msg.log"}, {10, "unusual_err.log"}};
    for (const auto& k : kinds) {
        ASSERT_TRUE(writeErrorLog(k.kind, "text " + std::to_string(k.kind)));
        const QList<QByteArray> lines = read(QString("LOG_TEXT/") + k.file).split('\n');
        ASSERT_GE(lines.size(), 3) << k.file;
        // The time line is the C library's 24-character form, then the text.
        const QByteArray stamp = lines[lines.size() - 3];
        EXPECT_EQ(stamp.size(), 24) << stamp.constData();
        EXPECT_EQ(stamp[3], ' ');
        EXPECT_EQ(stamp[13], ':');
        EXPECT_EQ(lines[lines.size() - 2], QByteArray(("text " + std::to_string(k.kind)).c_str()));
    }
    EXPECT_FALSE(QFile::exists("all_err_info.log"));
}

// The logs name accounts and peers: 0600 under a permissive umask, and a
// log an older build left 0644 is narrowed when written again.
TEST_F(SvcErrorLog, LogsAreForTheUserAlone) {
    const mode_t oldMask = ::umask(0);
    ASSERT_TRUE(QDir().mkdir("LOG_TEXT"));
    QFile older("LOG_TEXT/u_net_err.log");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.close();
    ::chmod("LOG_TEXT/u_net_err.log", 0644);
    for (int kind : {1, 2, 6}) EXPECT_TRUE(writeErrorLog(kind, "text"));
    std::vector<std::string> files = {"LOG_TEXT/dv_net_err.log", "LOG_TEXT/u_net_err.log", "LOG_TEXT/Pipe_Msg.log"};
    std::vector<mode_t> modes;
    for (const std::string& f : files) {
        struct stat st {};
        modes.push_back(::stat(f.c_str(), &st) == 0 ? st.st_mode & 07777 : 0);
    }
    EXPECT_TRUE(QDir("LOG_TEXT").removeRecursively());
    EXPECT_TRUE(writeErrorLog(1, "fallback"));
    files.push_back("all_err_info.log");
    struct stat st {};
    modes.push_back(::stat("all_err_info.log", &st) == 0 ? st.st_mode & 07777 : 0);
    ::umask(oldMask);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(modes[i], 0600u) << files[i];
}

TEST_F(SvcErrorLog, WithoutTheFolderTheRecordFallsBackAndNoFolderIsMade) {
    ASSERT_TRUE(writeErrorLog(1, "fallback"));
    EXPECT_FALSE(QDir("LOG_TEXT").exists());
    EXPECT_TRUE(read("all_err_info.log").endsWith("fallback\n"));
}
