// The update check against the stand-in web service: what the check sends,
// when the updater is started and with which command, the package download
// and its MD5 check, an expired release, and a download that stalls.

#include "app/core/paths.h"
#include "app/data/update/update_check.h"
#include "app/data/webrequest.h"
#include "standin_web.h"
#include "temp_home.h"
#include "update_fuzz_body.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Builds a version object as JSON. The checker folds the six parts into one number in this order,
// each step times ten plus the part, so 3, 0, 5, 1, 0, 0 becomes 305100.
std::string version(int a, int b, int c, int d, int e, int f) {
    return "{\"Major\":" + std::to_string(a) + ",\"Minor\":" + std::to_string(b) + ",\"Build\":" +
           std::to_string(c) + ",\"Revision\":" + std::to_string(d) + ",\"MajorRevision\":" + std::to_string(e) +
           ",\"MinorRevision\":" + std::to_string(f) + "}";
}

// The strings go into the JSON without escaping, so an argument must not hold a quote or a
// backslash.
std::string file(const std::string& path, const std::string& url, const std::string& md5) {
    return "{\"fileRelativePath\":\"" + path + "\",\"url\":\"" + url + "\",\"MD5\":\"" + md5 + "\"}";
}

// ver and files are raw JSON, while pubTime is put in quotes. A test can so pass a malformed
// version object, or several file objects joined with commas.
std::string element(const std::string& ver, const std::string& files, const std::string& pubTime) {
    return "{\"ver\":" + ver + ",\"files\":[" + files + "],\"pubTime\":\"" + pubTime +
           "\",\"name\":\"Orlane\",\"note\":\"\",\"URL\":\"\",\"installFile\":\"\",\"installArgs\":[]}";
}

std::string reply(const std::string& elements) { return "{\"standAloneVersion\":[" + elements + "]}"; }

// Three days old in local time, well short of the age at which the first element makes a release
// expired.
QString recent() { return QDateTime::currentDateTime().addDays(-3).toString("yyyy-MM-dd hh:mm:ss"); }

// The upper case matters: the package check compares digests letter by letter and does not accept
// the same digest in lower case.
std::string upperMd5(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

// Each test scripts a reply on a local web service, builds its own checker, and then looks at what
// was launched and whether the timer is armed. The ready flag is read from the shared
// LogoLoad::instance(true), not from the test's own checker, so it is cleared both before and
// after a test.
class UpdateTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        webreq::setTimeoutMs(5000);
        LogoLoad::instance(true)->setUpdateReady(false);
    }
    // These settings outlive the fixture object, so one left behind would reach the next test,
    // such as the 400 ms stall limit of the stalled download.
    void TearDown() override {
        unsetenv("ORLANE_WEB_BASE");
        webreq::setTimeoutMs(0);
        DowmUrlFile::setStallMs(0);
        LogoLoad::instance(true)->setUpdateReady(false);
    }
    // A checker that records the updater it would start and never waits
    // minutes for its timer.
    std::unique_ptr<LogoLoad> checker(bool autoStart) {
        auto c = std::make_unique<LogoLoad>(autoStart);
        // The launcher writes into this fixture, so the checker must not outlive the test that
        // made it.
        c->setLauncher([this](const QString& program, const QStringList& args) {
            launched << program;
            arguments = args;
            return true;
        });
        // One hour in milliseconds: the timer is armed but does not fire during a test.
        // checkTimerId() then tells whether another check is due, and the tests call timerCheck()
        // themselves.
        c->setDelayFunction([] { return 3600000; });
        // Without this the checker neither starts an updater nor fetches a package, whatever the
        // reply says.
        c->setUpdatesInstallable(true);
        return c;
    }
    // The script has to go on answering: the retry test publishes once and then checks several
    // times.
    void publish(const std::string& body) { web.script("/pub/published/", standin::WebReply::json(body)); }

    standin::WebService web;
    QStringList launched;
    QStringList arguments;
};

// The first element equals the running version, which the check sends as 305100, so nothing is
// newer. The result is false and the timer is armed for a later check.
TEST_F(UpdateTest, NoNewerVersionStartsNothingAndArmsTheTimer) {
    const std::string files = file("inc.zip", "https://x/inc.zip", "A") + "," + file("full.exe", "https://x/f", "B");
    // Only the first element counts: a newer second one is ignored.
    publish(reply(element(version(3, 0, 5, 1, 0, 0), files, recent().toStdString()) + "," +
                  element(version(3, 0, 5, 9, 0, 0), files, recent().toStdString())));
    auto c = checker(false);
    EXPECT_FALSE(c->check());
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_NE(c->checkTimerId(), 0);
    // Both elements are kept in the order of the reply, though only the first one decides.
    ASSERT_EQ(c->versionList().size(), 2u);
    EXPECT_EQ(c->versionList()[0].versionNumber, 305100);
    EXPECT_EQ(c->versionList()[1].versionNumber, 305900);

    const auto records = web.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "POST");
    EXPECT_EQ(records[0].target, "/pub/published/");
    EXPECT_EQ(records[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(records[0].formValue("email"), "");
    EXPECT_EQ(records[0].formValue("ver"), "305100");
}

// The bodies go from no bytes at all, through text that is not JSON and a list that is a number,
// to a version part given as text and a file whose url is a number. All end alike: no versions are
// kept and the timer is armed.
TEST_F(UpdateTest, UnreadableRepliesArmTheTimer) {
    for (const char* body : {"", "not json", "{\"standAloneVersion\":7}",
                             "{\"standAloneVersion\":[{\"ver\":{\"Major\":\"3\"},\"files\":[]}]}",
                             "{\"standAloneVersion\":[{\"ver\":{},\"files\":[{\"url\":5}]}]}"}) {
        publish(body);
        // A new checker for each body, so a timer armed by one body cannot make the next one pass.
        auto c = checker(false);
        EXPECT_FALSE(c->check()) << body;
        EXPECT_TRUE(c->versionList().empty()) << body;
        EXPECT_NE(c->checkTimerId(), 0) << body;
    }
    EXPECT_TRUE(launched.isEmpty());
}

// The command is one single argument of eight fields joined with '#': YES or NO for the automatic
// start, then the path, URL and MD5 of the first file, the same three of the second, and a closing
// v.
TEST_F(UpdateTest, ANewerVersionStartsTheUpdaterWithItsExactCommand) {
    const std::string files = file("update/inc_3052.zip", "https://dl.orlane.net/inc_3052.zip",
                                   "0123456789ABCDEF0123456789ABCDEF") +
                              "," +
                              file("setup/Orlane_3052.exe", "https://dl.orlane.net/Orlane_3052.exe",
                                   "FEDCBA9876543210FEDCBA9876543210");
    publish(reply(element(version(3, 0, 5, 2, 0, 0), files, recent().toStdString())));
    for (bool autoStart : {false, true}) {
        // The launcher appends to launched but overwrites arguments, so only launched must be
        // emptied for the count of one to hold in the second round.
        launched.clear();
        auto c = checker(autoStart);
        EXPECT_TRUE(c->check());
        EXPECT_EQ(c->checkTimerId(), 0);
        ASSERT_EQ(launched.size(), 1);
        EXPECT_TRUE(launched[0].endsWith("/Orlane_Updater_3.0.5.1")) << launched[0].toStdString();
        ASSERT_EQ(arguments.size(), 1);
        EXPECT_EQ(arguments[0].toStdString(),
                  std::string(autoStart ? "YES" : "NO") +
                      "#update/inc_3052.zip#https://dl.orlane.net/inc_3052.zip#0123456789ABCDEF0123456789ABCDEF"
                      "#setup/Orlane_3052.exe#https://dl.orlane.net/Orlane_3052.exe#FEDCBA9876543210FEDCBA9876543210"
                      "#v");
    }

    // One file only: no updater; an updater that does not start: the
    // program goes on.
    publish(reply(element(version(3, 0, 5, 2, 0, 0), file("a", "https://x/a", "M"), recent().toStdString())));
    launched.clear();
    auto one = checker(false);
    EXPECT_FALSE(one->check());
    EXPECT_TRUE(launched.isEmpty());
    publish(reply(element(version(3, 0, 5, 2, 0, 0), files, recent().toStdString())));
    auto failing = checker(false);
    failing->setLauncher([](const QString&, const QStringList&) { return false; });
    EXPECT_FALSE(failing->check());
    // Only an armed timer brings another check, so a failed start must leave one behind.
    EXPECT_NE(failing->checkTimerId(), 0);

    // A build without a release key: its updater would refuse every
    // package, so the program neither starts it nor ends.
    launched.clear();
    // The reply with two files is still published and would start the updater, so only the missing
    // key can stop it here.
    auto keyless = checker(false);
    keyless->setUpdatesInstallable(false);
    EXPECT_FALSE(keyless->check());
    EXPECT_TRUE(launched.isEmpty());
}

// A '#' inside a field would shift the fields after it in the updater's command. A refused reply
// is dropped as a whole: no versions are kept, no updater starts, the reason is printed and the
// timer is armed.
TEST_F(UpdateTest, RepliesThatWouldBendTheCommandOrTheVersionAreRefused) {
    // Two files are enough to start an updater, so in the rows that use them only the version
    // numbers can be what stops it.
    const std::string two = file("a", "https://x/a", "M") + "," + file("b", "https://x/b", "N");
    // The text after the colon is the same reason that update::readPublished returns for such a
    // reply.
    const std::string hashLine = "update reply refused: 更新回复的文件信息含有“#”";
    const std::string rangeLine = "update reply refused: 更新回复的版本号超出范围";
    struct Case {
        const char* name;
        std::string body;
        std::string line;
    };
    // A Major of 21475 gives 2147500000, just past the int limit of 2147483647. With -1 and 99 the
    // sum is 305200 - 10 + 99 = 305289, which would pass for a newer version, so the negative part
    // itself has to be refused. In the last row the first element is good, and one bad older
    // element still refuses the whole reply.
    const Case cases[] = {
        {"# in a URL", reply(element(version(3, 0, 5, 2, 0, 0), file("a", "https://x/a#M#b#f#F#Evil.exe", "M") +
                                                                       "," + file("b", "https://x/b", "N"),
                                     recent().toStdString())),
         hashLine},
        {"# in a relative path", reply(element(version(3, 0, 5, 2, 0, 0), file("a#b", "https://x/a", "M") + "," +
                                                                                 file("b", "https://x/b", "N"),
                                               recent().toStdString())),
         hashLine},
        {"# in a digest", reply(element(version(3, 0, 5, 2, 0, 0), file("a", "https://x/a", "M") + "," +
                                                                          file("b", "https://x/b", "N#"),
                                        recent().toStdString())),
         hashLine},
        {"a number past an int", reply(element(version(21475, 0, 0, 0, 0, 0), two, recent().toStdString())),
         rangeLine},
        {"a negative part", reply(element(version(3, 0, 5, 2, -1, 99), two, recent().toStdString())), rangeLine},
        {"an older element past an int",
         reply(element(version(3, 0, 5, 2, 0, 0), two, recent().toStdString()) + "," +
               element(version(3, 2147483647, 0, 0, 0, 0), two, recent().toStdString())),
         rangeLine},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        publish(k.body);
        auto c = checker(false);
        // The capture ends before the first expectation, because a failing expectation prints to
        // standard output too and its message would be swallowed.
        testing::internal::CaptureStdout();
        const bool started = c->check();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(started);
        EXPECT_TRUE(c->versionList().empty());
        EXPECT_NE(c->checkTimerId(), 0);
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
    }
    EXPECT_TRUE(launched.isEmpty());
}

// The replies that stand for hostile shapes, replayed through the same entry
// point that scripts/fuzz-reader.sh fuzzes.
TEST_F(UpdateTest, ReplaysTheReplyCorpus) {
    const QDir corpus(qEnvironmentVariable("ORLANE_TEST_SRC") + "/update_corpus");
    int replayed = 0;
    for (const QFileInfo& entry : corpus.entryInfoList(QDir::Files)) {
        if (entry.suffix() == "md") continue;
        SCOPED_TRACE(entry.fileName().toStdString());
        QFile f(entry.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        // A broken rule traps, which ends the whole test process instead of failing one
        // expectation.
        fuzzUpdateReplyOnce(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
        ++replayed;
    }
    // Catches a wrong or missing folder: its empty list would otherwise pass with nothing
    // replayed.
    EXPECT_GE(replayed, 6);
}

// In the expired row the reply also offers a newer version with two files, yet no updater starts:
// expiry wins. The check then returns false, runs the expiry action once, keeps no versions and
// arms no timer.
TEST_F(UpdateTest, AnExpiredNewestReleaseEndsTheProgramInOrder) {
    const std::string files = file("a", "https://x/a", "M") + "," + file("b", "https://x/b", "N");
    const std::string old = QDateTime::currentDateTime().addMonths(-7).toString("yyyy-MM-dd hh:mm:ss").toStdString();
    struct Case {
        std::string body;
        bool expired;
    };
    // The last row cuts the old time to its first ten characters, the bare date. That does not
    // count as a publication time, so the release is not expired although it is seven months old.
    const Case cases[] = {
        {reply(element(version(3, 0, 5, 2, 0, 0), files, old)), true},
        // Only the first element's date counts, and only a full date-time.
        {reply(element(version(3, 0, 5, 1, 0, 0), files, recent().toStdString()) + "," +
               element(version(3, 0, 5, 2, 0, 0), files, old)),
         false},
        {reply(element(version(3, 0, 5, 1, 0, 0), files, old.substr(0, 10))), false},
    };
    for (const Case& k : cases) {
        publish(k.body);
        int ended = 0;
        auto c = checker(false);
        c->setExpiryAction([&] { ++ended; });
        EXPECT_FALSE(c->check());
        EXPECT_EQ(c->isExpired(), k.expired);
        EXPECT_EQ(ended, k.expired ? 1 : 0);
        // The comparison works both ways: an expired release must leave no timer, and the other
        // rows must leave one.
        EXPECT_EQ(c->checkTimerId() == 0, k.expired);
        EXPECT_EQ(c->versionList().empty(), k.expired);
    }
    EXPECT_TRUE(launched.isEmpty());
}

// timerCheck() is called by hand in place of a timer event. It asks for the versions, fetches the
// package and compares its MD5; a match sets the shared ready flag and sends the signal, but
// starts no updater.
TEST_F(UpdateTest, TheTimerDownloadsThePackageAndChecksItsMd5) {
    std::string package(300000, '\0');
    // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern as it goes, so
    // byte 0 is 0 but byte 256 is 1, and a lost or swapped block changes the digest.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 251);
    standin::WebReply pkg = standin::WebReply::json(package);
    pkg.contentType = "application/octet-stream";
    web.script("/pkg/inc_3052.zip", pkg);
    const std::string url = web.baseUrl() + "pkg/inc_3052.zip";
    const std::string good = upperMd5(package);
    std::string lower = good;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

    struct Case {
        const char* name;
        std::string md5;
        bool ready;
    };
    // The last row adds eight zeros to the 32 digits of the real digest. Even cut to 39 characters
    // it is longer than the real one, so a digest that merely begins correctly is not accepted.
    const Case cases[] = {
        {"exact", good, true},
        {"lower case", lower, false},
        {"cut to 39", good + "00000000", false},
    };
    for (const Case& k : cases) {
        // The shared flag would stay true after the first row and make the failing rows look
        // ready.
        LogoLoad::instance(true)->setUpdateReady(false);
        publish(reply(element(version(3, 0, 5, 2, 0, 0), file("inc", url, k.md5) + "," + file("full", url, k.md5),
                              recent().toStdString())));
        auto c = checker(false);
        // The spy has to listen before timerCheck(), since the signal has already been sent when
        // that call returns.
        QSignalSpy ready(c.get(), &LogoLoad::signal_ReadyToSoftUpdate);
        c->timerCheck();
        EXPECT_EQ(LogoLoad::instance(true)->isUpdateReady(), k.ready) << k.name;
        EXPECT_EQ(ready.count(), k.ready ? 1 : 0) << k.name;
        if (k.ready) EXPECT_EQ(ready.at(0).at(0).toInt(), 0);
        // A failed check tries again later, with one retry fewer.
        EXPECT_EQ(c->checkTimerId() != 0, !k.ready) << k.name;
        EXPECT_EQ(c->retries(), k.ready ? 3 : 2) << k.name;
        // The saved name is the last part of the URL, not the relative path "inc". The file is
        // there even after a failed digest check, so its presence does not mean that it may be
        // installed; the ready flag does.
        const QString saved = update::downloadFolder() + "inc_3052.zip";
        ASSERT_TRUE(QFileInfo::exists(saved)) << k.name;
        EXPECT_EQ(QFileInfo(saved).size(), static_cast<qint64>(package.size()));
        // In Qt's permission flags 0x0077 covers read, write and execute for the group and for
        // others, so the folder is open to its owner alone.
        EXPECT_EQ(QFileInfo(update::downloadFolder()).permissions() & 0x0077, 0);
    }
    EXPECT_TRUE(update::downloadFolder().startsWith(userDataDir()));
    EXPECT_TRUE(launched.isEmpty());
}

// A new checker has three retries and each failed package uses one up, so the first fetch and
// three more make four.
TEST_F(UpdateTest, AFailingPackageIsFetchedAtMostFourTimes) {
    web.script("/pkg/p.zip", standin::WebReply::json("abc"));
    const std::string url = web.baseUrl() + "pkg/p.zip";
    publish(reply(element(version(3, 0, 5, 2, 0, 0), file("a", url, "WRONG") + "," + file("b", url, "WRONG"),
                          recent().toStdString())));
    auto c = checker(false);
    int fetched = 0;
    // The loop plays the timer: after the first round it goes on only while a timer is armed. Six
    // rounds leave room for a fifth fetch to show up as a wrong count.
    for (int round = 0; round < 6; ++round) {
        if (round > 0 && c->checkTimerId() == 0) break;
        c->timerCheck();
        ++fetched;
    }
    EXPECT_EQ(fetched, 4);
    EXPECT_EQ(c->checkTimerId(), 0);
    EXPECT_FALSE(LogoLoad::instance(true)->isUpdateReady());

    // Without a release key the package is not even fetched.
    web.clear();
    auto keyless = checker(false);
    keyless->setUpdatesInstallable(false);
    keyless->timerCheck();
    for (const standin::WebRecord& r : web.records()) EXPECT_NE(r.path, "/pkg/p.zip");
    EXPECT_EQ(keyless->checkTimerId(), 0);
}

// The digest published for the first file is the right one for the ten bytes the service sends. A
// broken-off download taken for a complete one would therefore pass the MD5 check, and the test
// would notice.
TEST_F(UpdateTest, AStalledDownloadTimesOutAndLeavesNoFile) {
    web.script("/pkg/slow.zip",
               standin::WebReply::stall("0123456789", 100000));
    const std::string url = web.baseUrl() + "pkg/slow.zip";
    publish(reply(element(version(3, 0, 5, 2, 0, 0), file("a", url, upperMd5("0123456789")) + "," +
                                                         file("b", url, "X"),
                          recent().toStdString())));
    DowmUrlFile::setStallMs(400);
    auto c = checker(false);
    QElapsedTimer t;
    t.start();
    c->timerCheck();
    // The bounds show that the 400 ms stall limit ended the wait: 350 leaves a little slack for
    // the clock, and 4000 stays below the 5000 ms request timeout set in SetUp.
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_GE(t.elapsed(), 350);
    EXPECT_FALSE(LogoLoad::instance(true)->isUpdateReady());
    // Unlike a complete package with a wrong digest, a download that breaks off leaves nothing on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(update::downloadFolder() + "slow.zip"));
    EXPECT_NE(c->checkTimerId(), 0);
}

// The reply is read apart from the checker: what it publishes, or why the
// check does not act on it, comes back with the outcome itself.
TEST(UpdateReply, ReadsTheVersionsOrSaysWhyNot) {
    const std::string two = file("a", "https://x/a", "M") + "," + file("b", "https://x/b", "N");
    // A fixed clock is handed to the reader, so the times in the table keep their meaning whenever
    // the test runs: seventeen days is current, more than six months is expired.
    const QDateTime now = QDateTime::fromString("2026-12-18 12:00:00", "yyyy-MM-dd hh:mm:ss");
    struct Case {
        const char* name;
        std::string body;
        const char* reason;  // empty: read
        bool expired;
        std::size_t versions;
    };
    // An empty list of versions is a good reply, while an empty body is unreadable. An expired
    // release is read without a reason too, but comes back with the expired mark and no versions.
    // The digest row has one file only: a '#' is refused even where no updater could start.
    const Case cases[] = {
        {"two versions", reply(element(version(3, 0, 5, 2, 0, 0), two, "2026-12-01 00:00:00") + "," +
                               element(version(3, 0, 5, 1, 0, 0), two, "2026-01-01 00:00:00")),
         "", false, 2},
        {"nothing published", reply(""), "", false, 0},
        {"an empty body", "", "更新回复无法读取", false, 0},
        {"not an object", "[1]", "更新回复无法读取", false, 0},
        {"a version part as text", reply(element("{\"Major\":\"3\"}", two, "2026-12-01 00:00:00")),
         "更新回复无法读取", false, 0},
        {"a number past an int", reply(element(version(21475, 0, 0, 0, 0, 0), two, "2026-12-01 00:00:00")),
         "更新回复的版本号超出范围", false, 0},
        {"# in a digest", reply(element(version(3, 0, 5, 2, 0, 0), file("a", "https://x/a", "M#"), "2026-12-01 00:00:00")),
         "更新回复的文件信息含有“#”", false, 0},
        {"an expired newest release", reply(element(version(3, 0, 5, 2, 0, 0), two, "2026-06-01 00:00:00")), "",
         true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Outcome<update::Published> r = update::readPublished(QByteArray::fromStdString(k.body), [&] { return now; });
        EXPECT_EQ(r.reason(), QString::fromUtf8(k.reason));
        EXPECT_EQ(r.ok(), *k.reason == '\0');
        // A refused reply carries only its reason, so the value is looked at after a good read
        // alone.
        if (!r) continue;
        EXPECT_EQ(r.value().expired, k.expired);
        EXPECT_EQ(r.value().versions.size(), k.versions);
    }
}

// The scheme and the host decide together. Plain http passes only for a loopback address written
// as a number; the name localhost is refused, and so is ftp even to a loopback address.
TEST_F(UpdateTest, PackagesComeOnlyOverHttpsOrFromThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://dl.orlane.net/a.zip", true}, {"http://127.0.0.1:8/a.zip", true}, {"http://[::1]:8/a.zip", true},
        {"http://dl.orlane.net/a.zip", false}, {"http://localhost/a.zip", false}, {"ftp://127.0.0.1/a.zip", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& k : cases) EXPECT_EQ(update::addressAllowed(QUrl(k.url)), k.allowed) << k.url;

    DowmUrlFile plain(update::downloadFolder() + "a.zip", "http://dl.orlane.net/a.zip");
    // A refused address makes start() return false and still sends dowm_finish once, so code that
    // waits for the signal is not left hanging. The spy must be connected first to see it.
    QSignalSpy finished(&plain, &DowmUrlFile::dowm_finish);
    EXPECT_FALSE(plain.start());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(web.count(), 0u);
}

}  // namespace
