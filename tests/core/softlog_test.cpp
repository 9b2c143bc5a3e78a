/*
 * Writes through the soft log and the error log in a temporary home, then reads the files back as
 * raw bytes. A shared parser checks line ends and time stamps and hands back just the texts, which
 * each test compares with what it wrote. Since the logs only grow, tests that write in steps keep
 * a running list of expected records.
 */
#include "app/core/softlog.h"
#include "app/core/textconv.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextCodec>

#include <set>
#include <thread>
#include <vector>

namespace {

using SoftLogTest = TempHomeTest;

QString logDir(const TempHome& home) { return home.path() + "/Orlane/LOG_TEXT/"; }

// A file that cannot be opened reads as empty, so a log not yet created counts as one with no
// records.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits a log into its records (time-stamp line, text line), each line
// ended by "\r\n"; fails on anything else.
std::vector<QByteArray> records(const QByteArray& log) {
    static const QRegularExpression stamp("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d$");
    std::vector<QByteArray> texts;
    if (log.isEmpty())
        return texts;
    EXPECT_TRUE(log.endsWith("\r\n"));
    // Cutting the final "\r\n" first avoids an empty last piece: "S\r\nT\r\n" becomes "S\r" and
    // "T". The last line therefore has no "\r" left, which the checks below allow for.
    QList<QByteArray> lines = log.left(log.size() - 2).split('\n');
    EXPECT_EQ(lines.size() % 2, 0);
    // The bound i + 1 keeps an odd number of lines, already reported above, from reading past the
    // end.
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(lines[i].endsWith('\r'));
        EXPECT_TRUE(i + 2 == lines.size() || lines[i + 1].endsWith('\r'));
        const QByteArray s = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const QByteArray t = lines[i + 1].endsWith('\r') ? lines[i + 1].chopped(1) : lines[i + 1];
        EXPECT_TRUE(stamp.match(QString::fromLatin1(s)).hasMatch()) << s.toStdString();
        texts.push_back(t);
    }
    return texts;
}

TEST_F(SoftLogTest, ConcurrentRecordsStayWholeAndGbk) {
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Even i is written at level 1 and odd i at level 2, so the tag of each record can
            // later be checked against its own number.
            for (int i = 0; i < kEach; ++i)
                SoftLog::instance()->write(toLocal(QString("线程%1 记录%2").arg(t).arg(i)), 1 + (i % 2));
        });
    for (auto& th : threads)
        th.join();

    const auto texts = records(readAll(logDir(home) + "soft_log.log"));
    ASSERT_EQ(texts.size(), std::size_t(kThreads * kEach));
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    std::set<QString> distinct;
    for (const QByteArray& t : texts) {
        // Text cut or mixed in the middle of a two-byte character can show up here as invalid
        // input.
        QTextCodec::ConverterState state;
        const QString s = gbk->toUnicode(t.constData(), t.size(), &state);
        ASSERT_EQ(state.invalidChars, 0);
        const auto m = QRegularExpression("^\\[(Info|Warn)\\]线程(\\d) 记录(\\d+)$").match(s);
        ASSERT_TRUE(m.hasMatch()) << s.toStdString();
        EXPECT_EQ(m.captured(1) == "Info", m.captured(3).toInt() % 2 == 0);
        distinct.insert(s);
    }
    // Together with the size check this proves that no record was lost or doubled: 8 * 2000 =
    // 16000 different texts.
    EXPECT_EQ(distinct.size(), std::size_t(kThreads * kEach));
}

TEST_F(SoftLogTest, OnlyInfoAndWarnLevelsAreWritten) {
    const std::pair<int, const char*> cases[] = {{0, nullptr}, {1, "[Info]abc"}, {2, "[Warn]abc"},
                                                 {3, nullptr},  {-1, nullptr},   {100, nullptr}};
    std::vector<QByteArray> expected;
    for (const auto& c : cases) {
        SoftLog::instance()->write("abc", c.first);
        if (c.second)
            expected.push_back(c.second);
        // Read again after each call, so a refused level must leave the file as it was. Level 0
        // comes first and expects no records at all.
        const auto texts = records(readAll(logDir(home) + "soft_log.log"));
        EXPECT_EQ(texts, expected) << "level " << c.first;
    }
}

TEST_F(SoftLogTest, RecreatesTheLogFolderWhenRemoved) {
    SoftLog::instance()->write("one", 1);
    ASSERT_TRUE(QDir(logDir(home)).removeRecursively());
    SoftLog::instance()->write("two", 2);
    // Only the second record is left, because the first went away with the folder.
    EXPECT_EQ(records(readAll(logDir(home) + "soft_log.log")), std::vector<QByteArray>{"[Warn]two"});
}

// Every kind lands in error.dv, and kind 0 in fatal_error.dv as well. Kinds outside 0 to 3, such
// as -5, share the prefix of kind 3.
TEST_F(SoftLogTest, ErrorRecordKindsGoToTheirLogs) {
    struct Case {
        int kind;
        const char* prefix;
        bool fatal;
    } cases[] = {
        {0, "致命——错误: ", true}, {1, "错误: ", false}, {2, "警告: ", false}, {3, "其他: ", false}, {-5, "其他: ", false},
    };
    std::vector<QByteArray> errors, fatals;
    for (const auto& c : cases) {
        EXPECT_TRUE(writeErrorRecord(c.kind, 1000, 0, -7, QStringLiteral("异常 text")));
        // The numbers follow the prefix, joined by underscores: kind 1 gives "错误: _1000_0_-7_异常
        // text", converted to GBK.
        const QByteArray text = toLocal(QString::fromUtf8(c.prefix) + "_1000_0_-7_异常 text").c_str();
        errors.push_back(text);
        if (c.fatal)
            fatals.push_back(text);
        EXPECT_EQ(records(readAll(logDir(home) + "error.dv")), errors) << c.kind;
        EXPECT_EQ(records(readAll(logDir(home) + "fatal_error.dv")), fatals) << c.kind;
    }
    // The narrow overloads take GBK text.
    const std::string gbkText = toLocal("中文");
    EXPECT_TRUE(writeErrorRecord(2, 1, 2, 3, gbkText));
    EXPECT_TRUE(writeErrorRecord(2, 1, 2, 3, gbkText.c_str()));
    const auto texts = records(readAll(logDir(home) + "error.dv"));
    ASSERT_EQ(texts.size(), errors.size() + 2);
    EXPECT_EQ(texts.back(), QByteArray(toLocal("警告: _1_2_3_中文").c_str()));
    // The std::string and the char pointer overload must write the same text.
    EXPECT_EQ(texts[texts.size() - 2], texts.back());
}

// The time stamp keeps Latin digits whatever the user's locale writes. The
// locale is fixed when the process starts, so the records are written by a
// copy of this test program started under an Arabic locale.
TEST(SoftLogLocale, TimeStampDigitsAreLatinUnderEveryLocale) {
    // This branch runs in the child process: it writes one record to each log and leaves the
    // checks to the parent.
    if (qEnvironmentVariableIsSet("ORLANE_LOG_LOCALE_CHILD")) {
        SoftLog::instance()->write("abc", 1);
        writeErrorRecord(1, 1, 2, 3, QStringLiteral("x"));
        return;
    }
    TempHome home;
    // Copied after the temporary home is set up, since the child has to write its logs under that
    // home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "ar_EG.UTF-8");
    env.insert("LANG", "ar_EG.UTF-8");
    env.insert("ORLANE_LOG_LOCALE_CHILD", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SoftLogLocale.TimeStampDigitsAreLatinUnderEveryLocale"});
    ASSERT_TRUE(child.waitForFinished(60000));
    // An exit code of 0 alone does not prove that anything was written; the two log checks below
    // do.
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    // The parser's \d matches ASCII digits only, as Unicode properties are not switched on, so
    // Arabic digits in a stamp would fail there.
    EXPECT_EQ(records(readAll(logDir(home) + "soft_log.log")), std::vector<QByteArray>{"[Info]abc"});
    EXPECT_EQ(records(readAll(logDir(home) + "error.dv")).size(), 1u);
}

}  // namespace
