// The watchdog: its load-time rules, its report bytes, and the program run
// against a fake main program and the stand-in web service.

#include "app/core/paths.h"
#include "app/data/webaddress.h"
#include "app/service/facade/md5.h"
#include "app/service/netidentity/managenetobj.h"
#include "standin_web.h"
#include "temp_home.h"
#include "watchdog/reports.h"
#include "watchdog/watch_loadtime.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// The marker tells a missing file from an empty one. starts() relies on it to count no starts.
std::string readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// A failed assertion here leaves only this helper. The test goes on but is marked as failed.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

std::string today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

std::string md5Hex(const std::string& s) {
    MD5 m;
    m.digest(s.data(), s.size());
    return m.toHexString();
}

}  // namespace

TEST(WatchdogReports, BuildersGiveTheServiceItsBytes) {
    // The last six decimal digits, with a dot between them. 42 is filled up to 000042 and gives
    // 0.0.0.0.4.2, while 12345678 loses its first two digits and gives 3.4.5.6.7.8.
    EXPECT_EQ(watchdog::versionTextFor(305100), QStringLiteral("3.0.5.1.0.0"));
    EXPECT_EQ(watchdog::versionTextFor(42), QStringLiteral("0.0.0.0.4.2"));
    EXPECT_EQ(watchdog::versionTextFor(12345678), QStringLiteral("3.4.5.6.7.8"));
    EXPECT_EQ(watchdog::identifierOrUnknown(""), "unknown");
    EXPECT_EQ(watchdog::identifierOrUnknown("pc|00:11"), "pc|00:11");

    EXPECT_EQ(watchdog::usageBody("unknown", 110, "2015-07-10").toStdString(),
              "clientIdentifie=unknown&utime=110&day=2015-07-10");
    // The whole log is one value: "&" and "=" inside it are encoded.
    EXPECT_EQ(watchdog::fatalLogBody("id", "a=1&b 2\r\n").toStdString(), "clientIdentifie=id&log=a%3D1%26b%202%0D%0A");

    const std::string digest = watchdog::reportDigest(QStringLiteral("3.0.5.1.0.0"), "unknown", "123456");
    // The digest is the MD5 of the three texts put directly one after another, with nothing
    // between them.
    EXPECT_EQ(digest, md5Hex("3.0.5.1.0.0unknown123456"));
    // From a record never loaded: the defaults.
    EXPECT_EQ(watchdog::systemInfoBody(QStringLiteral("3.0.5.1.0.0"), "unknown", digest, watchdog::SystemInfo())
                  .toStdString(),
              "ver=3.0.5.1.0.0&clientIdentifie=unknown&code=" + digest +
                  "&os=_32b&autoStart=0&lanNum=1&email=");

    // Drawn 17, 3, 28000: written third, second, first.
    EXPECT_EQ(watchdog::makeBoundary(17, 3, 28000).toStdString(), std::string(27, '-') + "28000317");
    // The boundary has two dashes of its own. Each delimiter in the body adds two more, so "----B"
    // is expected, and the last one also ends in "--".
    const QByteArray b = "--B";
    // The "name" part holds the bare file name, while the "file" part keeps the whole path. The
    // content starts with a zero byte and is given with its length, so a builder that treated it
    // as a C string would lose it.
    EXPECT_EQ(watchdog::dumpBody(b, "id", "/h/Orlane/LOG_TEXT/MiniDump.dmp", QByteArray("\x00\x01z", 3)).toStdString(),
              std::string("----B\r\n"
                          "Content-Disposition: form-data; name=\"name\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                          "MiniDump.dmp\r\n----B\r\n"
                          "Content-Disposition: form-data; name=\"mac\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                          "id\r\n----B\r\n"
                          "Content-Disposition: form-data; name=\"file\"; "
                          "filename=\"/h/Orlane/LOG_TEXT/MiniDump.dmp\"\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                  std::string("\x00\x01z", 3) + "\r\n----B--\r\n");

    // A boundary that the content happens to hold is drawn again.
    const QByteArray firstDraw = watchdog::boundaryFor(QByteArray(), 7);
    // The second argument is 7 in both calls, so the content is the only difference. It holds the
    // first boundary, which would cut the body in the wrong place.
    const QByteArray avoiding = watchdog::boundaryFor("x" + firstDraw + "y", 7);
    EXPECT_NE(avoiding, firstDraw);
    EXPECT_TRUE(avoiding.startsWith(QByteArray(27, '-')));
}

// The mark "-_-" has to follow exactly 14 characters, which need not be digits. With 13 or 15
// characters before it, or at the front as in "abcd-_-", the file is not the watchdog's to delete.
TEST(WatchdogReports, MarkedTemporaryFilesOnly) {
    struct Case {
        const char* name;
        bool marked;
    } cases[] = {
        {"20150710123456-_-abc.tmp", true}, {"abcdefghijklmn-_-", true},     {"abcd-_-20150710123456", false},
        {"2015071012345-_-x", false},       {"201507101234567-_-x", false},  {"20150710123456_-x", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(watchdog::isMarkedTempFile(c.name), c.marked) << c.name;

    TempHome home;
    const QString dir = home.path() + "/tmpscan/";
    const QString outside = home.path() + "/keep.txt";
    writeAll(dir + "20150710123456-_-go", "x");
    writeAll(dir + "abcd-_-20150710123456", "x");
    writeAll(outside, "precious");
    QDir().mkpath(dir + "20150710123456-_-folder");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + "20150710123456-_-link").constData()), 0);
    // Three entries carry a well-placed mark, but only the regular file is deleted. The folder and
    // the link stay, and so does the file the link points to.
    EXPECT_EQ(watchdog::deleteMarkedTempFiles(dir), 1);
    EXPECT_FALSE(QFile::exists(dir + "20150710123456-_-go"));
    EXPECT_TRUE(QFile::exists(dir + "abcd-_-20150710123456"));
    EXPECT_TRUE(QFileInfo(dir + "20150710123456-_-folder").isDir());
    EXPECT_TRUE(QFileInfo(dir + "20150710123456-_-link").isSymLink());
    EXPECT_EQ(readAll(outside), "precious");
    // A folder that does not exist counts as nothing deleted.
    EXPECT_EQ(watchdog::deleteMarkedTempFiles(home.path() + "/missing/"), 0);
}

class WatchLoadTime : public TempHomeTest {
protected:
    void SetUp() override { QDir().mkpath(folder()); }
    QString folder() const { return userDataDir(); }
    // The name is appended directly, so folder() has to end in a slash.
    QString file() const { return folder() + "loadtime.dv"; }
};

TEST_F(WatchLoadTime, FileRules) {
    watchdog::LoadTimeRecord rec(folder());
    // save() never creates the file.
    EXPECT_TRUE(rec.save());
    EXPECT_FALSE(QFile::exists(file()));

    // load() creates it: header, 0, 0, an empty date, the flag, CR LF.
    EXPECT_TRUE(rec.load());
    // The fields after the header are hours, minutes, the length of the date, the date and the
    // restart flag. The empty date has length 0 and leaves two blanks in a row.
    EXPECT_EQ(readAll(file()), "22 serialization::archive 10 0 0 0  0\r\n");
    EXPECT_EQ(rec.hours(), 0);
    EXPECT_EQ(rec.date(), "");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // Only the owner may read or write the file. The mask leaves out the bits for the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The main program writes LF and may set the flag; the watchdog reads
    // either and always saves the flag as 0.
    writeAll(file(), "22 serialization::archive 10 3 7 8 2015-7-1 1\n");
    ASSERT_TRUE(rec.load());
    EXPECT_EQ(rec.hours(), 3);
    EXPECT_EQ(rec.minutes(), 7);
    EXPECT_EQ(rec.date(), "2015-7-1");
    EXPECT_EQ(rec.restartFlag(), 1);
    EXPECT_TRUE(rec.save());
    // The date is kept as it was written, "2015-7-1" with its length 8, and is not padded to ten
    // characters. Only the flag and the line end change.
    EXPECT_EQ(readAll(file()), "22 serialization::archive 10 3 7 8 2015-7-1 0\r\n");

    // A damaged file is written anew instead of stopping every later start.
    for (const char* damaged : {"22 serialization::archive 10 5", "garbage", ""}) {
        writeAll(file(), damaged);
        // A new object for each damaged text, so that values loaded earlier can't stand in for the
        // defaults.
        watchdog::LoadTimeRecord fresh(folder());
        EXPECT_TRUE(fresh.load()) << damaged;
        EXPECT_EQ(readAll(file()), "22 serialization::archive 10 0 0 0  0\r\n") << damaged;
    }
}

// Minutes are added and carried into hours: 1 h 50 plus 25 gives 2 h 15. A stored count above 59
// is put right as well, since 75 plus 50 is 125 and becomes 2 h 5. When the restart flag is set,
// settle() returns true and neither adds the minutes nor writes the file.
TEST_F(WatchLoadTime, SettleAddsMinutesOrLeavesARestartRequest) {
    struct Case {
        const char* before;
        int online;
        bool restart;
        const char* after;
    } cases[] = {
        {"22 serialization::archive 10 1 50 10 2015-07-10 0\r\n", 25, false, "2 15"},
        {"22 serialization::archive 10 0 0 0  0\r\n", 0, false, "0 0"},
        {"22 serialization::archive 10 0 75 10 2015-07-10 0\r\n", 50, false, "2 5"},
        {"22 serialization::archive 10 1 50 10 2015-07-10 1\r\n", 25, true, nullptr},
    };
    for (const Case& c : cases) {
        writeAll(file(), c.before);
        watchdog::LoadTimeRecord rec(folder());
        EXPECT_EQ(rec.settle(c.online, "2016-01-02"), c.restart) << c.before;
        if (c.after) {
            const std::string hm = c.after;
            // The new date is stored even when no minute was added, and its length changes from 0
            // to 10 in the row that had none.
            EXPECT_EQ(readAll(file()), "22 serialization::archive 10 " + hm + " 10 2016-01-02 0\r\n") << c.before;
        } else {
            // The request must survive byte for byte, with the flag still 1.
            EXPECT_EQ(readAll(file()), c.before);
        }
    }
}

// Both sides use the same file, and each settle() reads it, adds a minute and writes it back. If
// the other side could write between the reading and the writing, a minute would be lost. All 300
// must be there at the end, as 5 hours and 0 minutes.
TEST_F(WatchLoadTime, WritesOfTheMainProgramAtTheSameTimeLoseNoMinute) {
    writeAll(file(), "22 serialization::archive 10 0 0 0  0\r\n");
    constexpr int kRounds = 300;
    std::thread watchdogSide([&] {
        // Each side has its own object, so the file is the only thing they share, as between two
        // separate programs.
        watchdog::LoadTimeRecord rec(folder());
        for (int i = 0; i < kRounds; ++i) rec.settle(1, "2016-01-02");
    });
    ManageNetObj net;
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(net.loadLoadTime(false));
    // The count is final only when the thread has ended, so the join comes before the last load.
    watchdogSide.join();
    watchdog::LoadTimeRecord rec(folder());
    ASSERT_TRUE(rec.load());
    EXPECT_EQ(rec.hours() * 60 + rec.minutes(), kRounds);
}

// The program itself, copied beside a fake main program "Orlane" so that
// the restart starts the fake and never a real build of the main program.
class WatchdogProgram : public TempHomeTest {
protected:
    // QFile::copy() keeps the permissions, so both copies can be run. The folder for temporary
    // files lies inside the test's home, which keeps these runs away from the system's own.
    void SetUp() override {
        ASSERT_TRUE(web.start());
        prog = home.path() + "/prog/";
        QDir().mkpath(prog);
        QDir().mkpath(home.path() + "/tmp");
        ASSERT_TRUE(QFile::copy(ORLANE_WATCHDOG_BIN, prog + "Orlane_Dozeziraz"));
        ASSERT_TRUE(QFile::copy(ORLANE_FAKE_ORLANE, prog + "Orlane"));
        QDir().mkpath(userDataDir() + "LOG_TEXT");
        mark = home.path() + "/starts.txt";
    }

    QProcessEnvironment env(int pollMs) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", home.path());
        e.insert("TMPDIR", home.path() + "/tmp");
        e.insert("ORLANE_WEB_BASE", QString::fromStdString(web.baseUrl()));
        // With 0 the variable is removed, even if the surrounding environment sets it, so the
        // watchdog uses its built-in interval.
        if (pollMs > 0) e.insert("ORLANE_WATCHDOG_POLL_MS", QString::number(pollMs));
        else e.remove("ORLANE_WATCHDOG_POLL_MS");
        e.insert("FAKE_ORLANE_MARK", mark);
        return e;
    }

    void startWatchdog(QProcess& p, int pollMs = 50) {
        p.setProcessEnvironment(env(pollMs));
        // Passes the watchdog's error output on to the test's own, where it can be read after a
        // failure.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(prog + "Orlane_Dozeziraz", QStringList());
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // The fake gets the same mark file as the one the watchdog may start later, so starts() counts
    // both. The run time is set only here.
    void startFakeMain(QProcess& p, int runMs) {
        QProcessEnvironment e = env(0);
        e.insert("FAKE_ORLANE_MS", QString::number(runMs));
        p.setProcessEnvironment(e);
        p.start(prog + "Orlane", QStringList());
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Runs the watchdog to its end; its exit code.
    int runWatchdog(int pollMs = 50, int limitMs = 30000) {
        QProcess p;
        startWatchdog(p, pollMs);
        // A watchdog that hangs is killed and waited for, so that the QProcess is not destroyed
        // while its process still runs. A timeout and a crash both give -1, which no test expects.
        if (!p.waitForFinished(limitMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "watchdog did not end";
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString loadTimeFile() const { return userDataDir() + "loadtime.dv"; }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : web.records()) out.push_back(r.path);
        return out;
    }
    // The fake appends one line for each start, so the lines are the count.
    int starts() const {
        const std::string s = readAll(mark);
        return s == "<missing>" ? 0 : static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }

    standin::WebService web;
    QString prog;
    QString mark;
};

// The stored day is in the past, so the watchdog reports it first: 1 h 50 goes out as 110 minutes
// under the stored date, not today's. No main program is running, so the watch ends by itself.
TEST_F(WatchdogProgram, ANewDayReportsTheStoredMinutesAndKeepsThemUntilTheServiceHasThem) {
    for (int status : {200, 500}) {
        web.clear();
        web.script("/soft/utime", standin::WebReply::json("{}", status));
        writeAll(loadTimeFile(), "22 serialization::archive 10 1 50 10 2020-01-01 0\r\n");
        EXPECT_EQ(runWatchdog(), 0);
        ASSERT_FALSE(web.records().empty());
        const auto first = web.records().front();
        EXPECT_EQ(first.path, "/soft/utime");
        EXPECT_EQ(first.formValue("clientIdentifie"), "unknown");
        EXPECT_EQ(first.formValue("utime"), "110");
        EXPECT_EQ(first.formValue("day"), "2020-01-01");
        // Accepted: the counts start again today. Refused: they stay, dated
        // today by the accounting when the watch ends.
        const std::string kept = status == 200 ? "0 0" : "1 50";
        // The length before the date can be fixed at 10, because today() pads month and day to two
        // digits.
        EXPECT_EQ(readAll(loadTimeFile()), "22 serialization::archive 10 " + kept + " 10 " + today() + " 0\r\n")
            << status;
    }
}

// The fatal log goes first and decides about the rest. If it is refused with 500, nothing more is
// sent and both files stay. The third row shows that 201 also counts as accepted, and that a
// refused dump is kept although the log is already gone.
TEST_F(WatchdogProgram, ReportsGoInOrderAndFilesGoOnlyAfterAcceptance) {
    struct Case {
        int bugLog, softBug, dump;
        std::vector<std::string> sent;
        bool logKept, dumpKept;
    } cases[] = {
        {200, 200, 200, {"/soft/bug_log", "/soft/soft_bug", "/soft/upload_bug"}, false, false},
        {500, 200, 200, {"/soft/bug_log"}, true, true},
        {201, 200, 500, {"/soft/bug_log", "/soft/soft_bug", "/soft/upload_bug"}, false, true},
    };
    const QString log = userDataDir() + "LOG_TEXT/fatal_error.dv";
    const QString dump = userDataDir() + "LOG_TEXT/MiniDump.dmp";
    // Holds "&", "=" and a line end, so the value comes back whole only if it was encoded as a
    // single form field.
    const QByteArray logText = "crash at 0x1 & more=yes\r\n";
    QByteArray dumpBytes(70000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values, among them zero, CR and LF, which a
    // text-minded upload would damage.
    for (int i = 0; i < dumpBytes.size(); ++i) dumpBytes[i] = static_cast<char>(i * 7);
    for (const Case& c : cases) {
        web.clear();
        web.script("/soft/bug_log", standin::WebReply::json("ok", c.bugLog));
        web.script("/soft/soft_bug", standin::WebReply::json("ok", c.softBug));
        web.script("/soft/upload_bug", standin::WebReply::json("ok", c.dump));
        // Dated today, so that no usage report comes before the bug reports and the list of paths
        // starts with the log.
        writeAll(loadTimeFile(), QByteArray("22 serialization::archive 10 0 0 10 ") + today().c_str() + " 0\r\n");
        writeAll(log, logText);
        writeAll(dump, dumpBytes);
        EXPECT_EQ(runWatchdog(), 0);
        EXPECT_EQ(paths(), c.sent) << c.bugLog << c.softBug << c.dump;
        EXPECT_EQ(QFile::exists(log), c.logKept);
        EXPECT_EQ(QFile::exists(dump), c.dumpKept);
        const auto records = web.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].formValue("log"), logText.toStdString());
        // The row with the refused log has one record only, so the checks of the second and third
        // report are left out for it.
        if (records.size() < 3) continue;
        EXPECT_EQ(records[1].body, "ver=3.0.5.1.0.0&clientIdentifie=unknown&code=" +
                                       md5Hex("3.0.5.1.0.0unknown" + std::string(webaddr::kBuiltInCrashReportCode)) +
                                       "&os=_32b&autoStart=0&lanNum=1&email=");
        const auto parts = records[2].multipart();
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].name, "name");
        EXPECT_EQ(parts[0].content, "MiniDump.dmp");
        EXPECT_EQ(parts[1].name, "mac");
        EXPECT_EQ(parts[1].content, "unknown");
        EXPECT_EQ(parts[2].name, "file");
        EXPECT_EQ(parts[2].filename, dump.toStdString());
        EXPECT_EQ(parts[2].content, dumpBytes.toStdString());
        EXPECT_EQ(records[2].header("Content-Length"), std::to_string(records[2].body.size()));
    }
}

// The fatal log exists but holds no bytes. That counts as nothing to report, and the dump then
// waits too: it is not sent without the log.
TEST_F(WatchdogProgram, AnEmptyFatalLogSendsNothingAndKeepsTheDump) {
    writeAll(loadTimeFile(), QByteArray("22 serialization::archive 10 0 0 10 ") + today().c_str() + " 0\r\n");
    writeAll(userDataDir() + "LOG_TEXT/fatal_error.dv", "");
    writeAll(userDataDir() + "LOG_TEXT/MiniDump.dmp", "dump");
    EXPECT_EQ(runWatchdog(), 0);
    EXPECT_TRUE(paths().empty());
    EXPECT_TRUE(QFile::exists(userDataDir() + "LOG_TEXT/fatal_error.dv"));
    EXPECT_TRUE(QFile::exists(userDataDir() + "LOG_TEXT/MiniDump.dmp"));
}

TEST_F(WatchdogProgram, RestartsTheMainProgramWhenAskedAndLeavesTheRecord) {
    const QByteArray record = QByteArray("22 serialization::archive 10 2 5 10 ") + today().c_str() + " 1\r\n";
    // The last field is the restart flag. It is set before the watchdog starts and is looked at
    // when the main program has ended.
    writeAll(loadTimeFile(), record);
    QProcess fake;
    startFakeMain(fake, 800);
    EXPECT_EQ(runWatchdog(), 0);
    fake.waitForFinished(5000);
    // The watchdog started the fake again, from its own folder.
    QElapsedTimer t;
    // The restarted fake writes its line in its own time, possibly after the watchdog has ended.
    // The test therefore looks again every 20 ms for up to 5 seconds.
    t.start();
    while (starts() < 2 && t.elapsed() < 5000) QThread::msleep(20);
    // One start by the test and one by the watchdog.
    EXPECT_EQ(starts(), 2);
    EXPECT_EQ(readAll(loadTimeFile()), record.toStdString());
}

TEST_F(WatchdogProgram, ASecondInstanceEndsAtOnceWithOne) {
    writeAll(loadTimeFile(), QByteArray("22 serialization::archive 10 0 0 10 ") + today().c_str() + " 0\r\n");
    QProcess fake;
    // Three seconds of main program keep the first watchdog busy while the second one comes and
    // goes.
    startFakeMain(fake, 3000);
    QProcess first;
    startWatchdog(first);
    // The first is past its own count once its poll thread runs; a second
    // started before that would make both count two.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(first.processId());
    // /proc lists one folder per thread below "task", so two entries mean that a second thread is
    // running. The wait is limited to 10 seconds.
    QElapsedTimer wait;
    wait.start();
    while (QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() < 2 && wait.elapsed() < 10000)
        QThread::msleep(20);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(runWatchdog(50, 5000), 1);
    // Well below the three seconds of the fake, so the second watchdog can't have waited for the
    // main program to end.
    EXPECT_LT(t.elapsed(), 2000);
    // The first one must be unaffected. It goes on watching and ends normally, with 0, once the
    // fake is done.
    EXPECT_EQ(first.state(), QProcess::Running);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
    fake.waitForFinished(5000);
}

// The real interval: a main program that runs a little over a minute adds
// one minute.
TEST_F(WatchdogProgram, AFullMinuteAtTheRealIntervalIsCounted) {
    writeAll(loadTimeFile(), QByteArray("22 serialization::archive 10 0 0 10 ") + today().c_str() + " 0\r\n");
    QProcess fake;
    // 62 seconds leave a small margin over the full minute and stay far from a second one, so the
    // expected count is exactly 1.
    startFakeMain(fake, 62000);
    // 0 leaves the poll interval to the watchdog itself. The limit is raised to 90 seconds because
    // the usual 30 would end the run before the minute is over.
    EXPECT_EQ(runWatchdog(0, 90000), 0);
    EXPECT_EQ(readAll(loadTimeFile()), "22 serialization::archive 10 0 1 10 " + today() + " 0\r\n");
}
