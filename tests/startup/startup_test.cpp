// Start-up and shutdown of the main program: the data folder's one-time
// migration, log trimming and clean-up, the crash handler in a child
// process, the program core's threads joined at shutdown, and the real
// program: a second instance ends at once, SIGTERM ends the first cleanly.

#include "app/core/textconv.h"
#include "app/driver/program_core.h"
#include "app/main/startup.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_sender.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Tests start-up and shutdown at three levels: the startup functions called directly on temporary
// folders, a ProgramCore run inside the test process, and whole programs run as children. The core
// tests compare the process's thread count before and after, so a thread that was not joined shows
// up as a difference. The tests of the real program run a copy of it in a private home and a
// network namespace, and skip themselves without root. ORLANE_TEST_BIN has to name the folder with
// the built programs.
QString bin() { return QString::fromLocal8Bit(qgetenv("ORLANE_TEST_BIN")); }

// The program copied into a folder of its own with the libraries it loads
// beside it, but without the watchdog: a watchdog started by the program
// would outlive the test and watch other tests' programs.
QString installedCopy(const QString& folder) {
    // QFile::copy neither creates folders nor overwrites a file, so the folder is made first and
    // should not hold an older copy.
    QDir().mkpath(folder);
    QFile::copy(bin() + "/Orlane", folder + "/Orlane");
    // The links carry absolute paths, because a relative one would be resolved from the new
    // folder.
    for (const QFileInfo& lib : QDir(bin()).entryInfoList({"*.so"}, QDir::Files))
        QFile::link(lib.absoluteFilePath(), folder + "/" + lib.fileName());
    return folder + "/Orlane";
}

// Creates missing parent folders and replaces earlier content. The file is closed on return, so a
// caller can use it at once. The assertion leaves only this helper; the calling test records the
// failure and goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file reads the same as an empty one, so a test that must tell them apart asks
// QFileInfo::exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Linux lists one entry per thread of the process in this folder; "." and ".." are left out by
// their first character. The calling thread is counted too, so only differences between two calls
// matter.
int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The migration test fills each of these with its own name, so content that lands under the wrong
// name is noticed.
const char* const kDataFiles[] = {"loadtime.dv", "printlist.dv", "setting.dv", "sharelist.dv", "translist.dv"};

TEST(StartupTest, DataFolderIsMigratedOnceAndOnlyOnce) {
    QTemporaryDir root;
    const QString install = root.path() + "/install", data = root.path() + "/home/Orlane";
    // Called twice, the second time to put data back into the old folder after the first migration
    // has emptied it.
    auto fillInstall = [&] {
        writeFile(install + "/LOG_TEXT/error.dv", "old errors");
        writeFile(install + "/LOG_TEXT/sub/deep.txt", "deep");
        writeFile(install + "/HeadImage/me.png", "png");
        for (const char* f : kDataFiles) writeFile(install + "/" + f, f);
    };
    fillInstall();
    EXPECT_TRUE(startup::migrateUserData(install, data));
    EXPECT_EQ(readFile(data + "/LOG_TEXT/error.dv"), QByteArray("old errors"));
    EXPECT_EQ(readFile(data + "/LOG_TEXT/sub/deep.txt"), QByteArray("deep"));
    EXPECT_EQ(readFile(data + "/HeadImage/me.png"), QByteArray("png"));
    // The old places must be gone: the data is moved, not copied.
    EXPECT_FALSE(QFileInfo::exists(install + "/LOG_TEXT"));
    EXPECT_FALSE(QFileInfo::exists(install + "/HeadImage"));
    for (const char* f : kDataFiles) {
        EXPECT_EQ(readFile(data + "/" + f), QByteArray(f)) << f;
        EXPECT_FALSE(QFileInfo::exists(install + "/" + f)) << f;
    }
    // Neither group nor others may read the folder: mode 0700 gives 0 here, while 0755 would leave
    // both bits set.
    EXPECT_EQ(QFileInfo(data).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A second start moves nothing, even when the old folder holds data again.
    fillInstall();
    // Differs from what was migrated, so the checks below can tell which of the two files the data
    // folder holds.
    writeFile(install + "/loadtime.dv", "newer");
    // Having nothing to do still counts as success.
    EXPECT_TRUE(startup::migrateUserData(install, data));
    EXPECT_TRUE(QFileInfo::exists(install + "/LOG_TEXT/error.dv"));
    EXPECT_EQ(readFile(data + "/loadtime.dv"), QByteArray("loadtime.dv"));
    EXPECT_EQ(readFile(install + "/loadtime.dv"), QByteArray("newer"));
}

TEST(StartupTest, LogsAreTrimmedFromTenMebibytes) {
    QTemporaryDir dir;
    struct Case {
        qint64 size;
        qint64 expected;
    };
    // 10485760 is 10 * 1024 * 1024 and the first size that is trimmed; one byte less leaves the
    // file whole. The third case shows that the kept length does not grow with the file.
    for (const Case c : {Case{10485760, 5115}, Case{10485759, 10485759}, Case{10485760 + 777, 5115}}) {
        const QString path = dir.path() + "/log.dv";
        QByteArray bytes(static_cast<int>(c.size), '\0');
        // i * 7 alone repeats every 256 bytes. The i / 251 term shifts the pattern slowly, so a
        // piece cut 256 bytes too early or too late would not match.
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        writeFile(path, bytes);
        EXPECT_TRUE(startup::trimLogFile(path));
        const QByteArray kept = readFile(path);
        EXPECT_EQ(kept.size(), c.expected) << c.size;
        // The kept part starts 5120 bytes before the old end and is 5115 long, so the last five
        // bytes go too. For 10485760 bytes that is offset 10480640 up to and including 10485754.
        if (c.expected == 5115) EXPECT_EQ(kept, bytes.mid(bytes.size() - 5120, 5115)) << c.size;
    }
    EXPECT_FALSE(startup::trimLogFile(dir.path() + "/missing.dv"));
}

TEST(StartupTest, CleanUpRemovesEarlierUpdatersAndMakesTheFolders) {
    TempHome home;
    QTemporaryDir app;
    // The names are appended directly, so the slash belongs to the folder text.
    const QString folder = app.path() + "/";
    for (const char* name : {"Orlane_Updater_1.0.0.8", "Orlane_Updater_2.7.1.4", "Orlane_Updater_3.0.5.0",
                             "Orlane_Updater_3.0.5.1", "Orlane_Updater_1.0.0.7"})
        writeFile(folder + name, "x");
    EXPECT_TRUE(startup::cleanUpAtStart(folder));
    EXPECT_FALSE(QFileInfo::exists(folder + "Orlane_Updater_1.0.0.8"));
    EXPECT_FALSE(QFileInfo::exists(folder + "Orlane_Updater_2.7.1.4"));
    EXPECT_FALSE(QFileInfo::exists(folder + "Orlane_Updater_3.0.5.0"));
    EXPECT_TRUE(QFileInfo::exists(folder + "Orlane_Updater_3.0.5.1"));
    EXPECT_TRUE(QFileInfo::exists(folder + "Orlane_Updater_1.0.0.7"));
    // These folders belong to the user's home, not to the program folder that was passed in.
    EXPECT_TRUE(QFileInfo(home.path() + "/Orlane/LOG_TEXT").isDir());
    EXPECT_TRUE(QFileInfo(home.path() + "/Orlane/HeadImage").isDir());
}

TEST(StartupTest, CrashHandlerWritesTheDumpAndTheFatalRecord) {
    QTemporaryDir dir;
    const QString logs = dir.path() + "/LOG_TEXT";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // AddressSanitizer would otherwise take these signals itself, and the handler under test would
    // not see the fault. A build without it ignores the variable.
    env.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
    child.setProcessEnvironment(env);
    // The log folder does not exist yet, so the files can only appear if it is created on the way.
    child.start(bin() + "/startup_crash_child", {logs, logs + "/fatal_error.dv", logs + "/error.dv"});
    ASSERT_TRUE(child.waitForFinished(30000));
    // Writing the dump must not swallow the signal: the child still has to die from it instead of
    // returning an exit code.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the fault keeps its default course";

    const QByteArray dump = readFile(logs + "/MiniDump.dmp");
    // The child stores to address 16, hence 0x10. On Linux signal 11 with code 1 means that
    // nothing is mapped at the address.
    EXPECT_TRUE(dump.startsWith("ORLANE-MINIDUMP 1\nsignal 11 SIGSEGV\ncode 1\naddress 0x0000000000000010\n"))
        << dump.left(200).constData();
    EXPECT_TRUE(dump.contains("\nregisters\n"));
    EXPECT_TRUE(dump.contains("\nbacktrace\n0x"));
    // The closing line shows that the handler got through the whole dump and did not fault again
    // halfway.
    EXPECT_TRUE(dump.endsWith("end\n"));

    // The same fault in the log's own form: signal 11 is 0000000B in hexadecimal, the code is
    // 00000001 and address 16 is 00000010. The text is converted because the logs hold
    // local-encoded bytes, not UTF-8.
    const QByteArray record = QByteArray::fromStdString(utf8ToLocal(
        "致命——错误: _1000_0_0_异常代码：0000000B  异常标记：00000001  异常地址：00000010  错误类型：00000000  "));
    for (const char* log : {"/fatal_error.dv", "/error.dv"}) {
        const QList<QByteArray> lines = readFile(logs + log).split('\n');
        // Two lines ending in "\r\n" split at "\n" into three pieces, the last one empty. The "\r"
        // stays on the first two, so the checks below include it. Stopping here on another count
        // protects the indexing.
        ASSERT_EQ(lines.size(), 3) << log;  // two lines and the end
        // Accepts a stamp such as "03-07 14:05:09:123".
        EXPECT_TRUE(QRegExp("\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\r").exactMatch(QString(lines[0]))) << log;
        EXPECT_EQ(lines[1], record + "\r") << log;
    }
}

TEST(StartupTest, ShutdownJoinsEveryThreadOfTheCore) {
    TempHome home;
    QTemporaryDir runtime;
    // Taken before the core exists, so threads that already run in the test process cancel out of
    // every comparison.
    const int before = threadCount();
    {
        CoreSettings s = CoreSettings::defaults();
        s.localMessagePort = 0;
        // A channel in a temporary folder keeps clear of a program running on the same machine,
        // and its removal can be checked afterwards.
        s.channelPath = runtime.path().toStdString() + "/Orlaneppp";
        s.loadBridge = false;
        s.initNetworkIdentity = false;
        s.peerServices = ClientAction::kLanDiscovery | ClientAction::kFriendBatch;
        int stepsRun = 0;
        // The step captures the counter by reference. The counter is declared before the core and
        // so outlives it, including whatever the core's destructor does.
        s.stopSteps.push_back([&] { ++stepsRun; });
        ProgramCore core(s);
        EXPECT_TRUE(core.start());
        // Gives the new threads time to appear before they are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Channel, listener, discovery responder and friend batch.
        EXPECT_GE(threadCount(), before + 4);
        core.shutdown();
        EXPECT_EQ(stepsRun, 1);
        // Compared without a pause, because shutdown may return only when its threads have ended.
        EXPECT_EQ(threadCount(), before);
        EXPECT_FALSE(QFileInfo::exists(runtime.path() + "/Orlaneppp"));
        core.shutdown();  // a second time does nothing
        EXPECT_EQ(stepsRun, 1);
    }
    // Counted once more after the destructor, which must not leave a thread either.
    EXPECT_EQ(threadCount(), before);
}

// A print job still packing when the program ends: the stop ends its 7-Zip
// (here one that would take a minute) instead of waiting for it or leaving
// the job's thread behind.
TEST(StartupTest, ShutdownEndsAPrintJobInFlightAndLeavesNoThread) {
    TempHome home;
    QTemporaryDir runtime;
    const QString tool = runtime.path() + "/slow7z";
    // With exec the shell becomes the sleep, so ending the started process ends the sleeper
    // itself. Without it, killing the shell could leave the sleep running.
    writeFile(tool, "#!/bin/sh\nexec sleep 60\n");
    // writeFile does not make a file executable, and the tool has to be started as a program.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString jobFolder = home.path() + "/job";
    writeFile(jobFolder + "/1.bmp", "page");
    const int before = threadCount();
    {
        CoreSettings s = CoreSettings::defaults();
        s.localMessagePort = 0;
        s.channelPath = runtime.path().toStdString() + "/Orlaneppp";
        s.loadBridge = false;
        s.initNetworkIdentity = false;
        s.peerServices = 0;
        ProgramCore core(s);
        core.start();
        std::atomic<bool> packing{false};
        peers::PrintSenderHooks hooks;
        hooks.sevenZipTool = tool;
        hooks.archivePassword = QStringLiteral("pw");
        // Longer than the tool's 60 seconds, so this limit cannot be what ends the job within the
        // bound checked below.
        hooks.packLimit = std::chrono::minutes(2);
        // Serves as the sign that the job is under way. The flag is atomic because the job runs on
        // a thread of its own while the test polls it.
        hooks.showPrintMessage = [&](const QByteArray&) { packing = true; };
        Printfer_model job(QStringLiteral("doc"), QStringLiteral("a"), QStringLiteral("b"));
        job.setJobFolder(jobFolder + "/");
        ASSERT_TRUE(core.printJobs().start(job, platform::DevMode(), hooks));
        // Waits at most 500 * 10 ms, that is five seconds.
        for (int i = 0; i < 500 && !packing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(packing.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // 7-Zip has started
        // The job must still be running here, or the shutdown below would have nothing to end and
        // the test would prove nothing.
        ASSERT_EQ(core.printJobs().running(), 1u);

        const auto start = std::chrono::steady_clock::now();
        core.shutdown();
        // Five seconds lie far below the tool's sixty, so a shutdown that waited for the tool
        // would be caught.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(threadCount(), before);
    }
    EXPECT_EQ(threadCount(), before);
}

// A network namespace with an address of its own (without a network the
// main window ends the program), removed when its holder goes.
class AddressedNamespace {
public:
    // Leaves one of three results. made() is false when the namespace could not be created, and
    // the tests skip. made() with a failure() text means that a later command failed, and the
    // tests fail with its arguments. Otherwise the namespace is ready for use.
    explicit AddressedNamespace(const QString& name) : name_(name) {
        // execute returns a negative number when the command cannot be started, so a missing "ip"
        // also counts as not made.
        made_ = QProcess::execute("ip", {"netns", "add", name_}) == 0;
        if (!made_) return;
        // A new namespace starts with its loopback down, and the web address used by the tests is
        // on it. Both ends of the veth pair stay in this namespace; v0 has a working link only
        // when v1 is up as well.
        for (const QStringList& args : {QStringList{"-n", name_, "link", "set", "lo", "up"},
                                        QStringList{"-n", name_, "link", "add", "v0", "type", "veth", "peer", "name", "v1"},
                                        QStringList{"-n", name_, "addr", "add", "10.77.0.2/24", "dev", "v0"},
                                        QStringList{"-n", name_, "link", "set", "v1", "up"},
                                        QStringList{"-n", name_, "link", "set", "v0", "up"}})
            if (QProcess::execute("ip", args) != 0) {
                failure_ = args.join(' ');
                return;
            }
    }
    // Runs for a half-configured namespace too, because made_ stays true after a later failure.
    // The veth pair goes with the namespace.
    ~AddressedNamespace() {
        if (made_) QProcess::execute("ip", {"netns", "del", name_});
    }
    // A copy would delete the same namespace a second time.
    AddressedNamespace(const AddressedNamespace&) = delete;
    AddressedNamespace& operator=(const AddressedNamespace&) = delete;
    bool made() const { return made_; }
    QString failure() const { return failure_; }
    const QString& name() const { return name_; }

private:
    QString name_;
    QString failure_;
    bool made_ = false;
};

// The real program in a private HOME: the second instance ends with 1 before
// it starts anything; the first ends with 0 on SIGTERM, its channel removed.
// The first runs in a network namespace with an address of its own: without
// a network the main window ends the program.
TEST(StartupTest, SecondInstanceExitsAndTerminationIsOrderly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the first instance runs in a network namespace with an address";
    // Namespace names are shared by the whole machine, so the process id keeps parallel runs
    // apart. Being declared before the QProcess objects, the namespace is removed only after they
    // are gone.
    AddressedNamespace net(QString("orlstart%1").arg(getpid()));
    if (!net.made()) GTEST_SKIP() << "cannot create a network namespace";
    ASSERT_TRUE(net.failure().isEmpty()) << net.failure().toStdString();
    const QString ns = net.name();
    TempHome home;
    QTemporaryDir runtime;
    // Taken after TempHome, so that the children inherit the private HOME.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLANE_RUNTIME_DIR", runtime.path());
    env.insert("ORLANE_WEB_BASE", "http://127.0.0.1:9/");  // nothing answers
    // Lets the program open its windows without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString program = installedCopy(home.path() + "/install");
    // installedCopy takes only Orlane and the *.so files, so the program cannot find this one
    // beside itself and start it.
    ASSERT_FALSE(QFileInfo::exists(home.path() + "/install/Orlane_Dozeziraz"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    // "ip netns exec" replaces itself with the program, so the process id is the program's own.
    // The /proc lookups and terminate() below depend on that.
    first.start("ip", {"netns", "exec", ns, program});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString channel = runtime.path() + "/Orlane/Orlaneppp";
    // Waits up to 600 * 100 ms, one minute. The channel's file is the sign that the first instance
    // is far enough along for a second one to meet it.
    for (int i = 0; i < 600 && !QFileInfo::exists(channel); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(QFileInfo::exists(channel)) << first.readAll().constData();
    EXPECT_TRUE(QFileInfo(home.path() + "/Orlane/LOG_TEXT").isDir());
    // Both sides are made canonical, since the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(QFileInfo(QString("/proc/%1/cwd").arg(first.processId())).canonicalFilePath(),
              QFileInfo(home.path() + "/Orlane").canonicalFilePath())
        << "the program works in its data folder";
    EXPECT_EQ(QFileInfo(QString("/proc/%1/cwd").arg(first.processId())).canonicalFilePath(),
              QFileInfo(home.path() + "/Orlane").canonicalFilePath())
        << "the program works in its data folder";

    QProcess second;
    second.setProcessEnvironment(env);
    // Started outside the namespace, so it shares the home and the runtime folder with the first
    // instance but not its network. It has to notice the first one all the same.
    second.start(program, {"/autoStart"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QFileInfo::exists(channel)) << "the second instance left the first one's channel alone";

    first.terminate();  // SIGTERM
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << first.readAll().constData();
    EXPECT_EQ(first.exitCode(), 0);
    // A file left behind would mean that SIGTERM cut the program off before its clean-up.
    EXPECT_FALSE(QFileInfo::exists(channel));
}

// Starts and stops of the real program, one after another, while a process
// of the same user under the program's name runs on another data folder
// (another HOME's instance): every start reaches its login window within the
// bound, and every SIGTERM ends the program with 0.
TEST(StartupTest, TwentyStartsEachShowTheLoginWindowAndEveryStopEnds) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the program runs in a network namespace with an address";
    AddressedNamespace net(QString("orlrep%1").arg(getpid()));
    if (!net.made()) GTEST_SKIP() << "cannot create a network namespace";
    ASSERT_TRUE(net.failure().isEmpty()) << net.failure().toStdString();
    const QString ns = net.name();
    TempHome home;
    QTemporaryDir runtime, elsewhere;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLANE_RUNTIME_DIR", runtime.path());
    env.insert("ORLANE_WEB_BASE", "http://127.0.0.1:9/");  // nothing answers
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString program = installedCopy(home.path() + "/install");

    // A harmless process that merely carries the program's name: a copy of sleep called Orlane.
    ASSERT_TRUE(QFile::copy("/bin/sleep", elsewhere.path() + "/Orlane"));
    QProcess other;
    // The real program works in its data folder, so a different working directory makes this
    // process look like an instance on other data. It must not keep the real one from starting.
    other.setWorkingDirectory(elsewhere.path());
    other.start(elsewhere.path() + "/Orlane", {"600"});
    ASSERT_TRUE(other.waitForStarted(10000));

    constexpr int kStartBoundMs = 90000;  // a sanitized build on a loaded machine
    // Each run uses the same home and runtime folder, so anything a stop leaves behind can disturb
    // the next start.
    for (int run = 1; run <= 20; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("ip", {"netns", "exec", ns, program});
        ASSERT_TRUE(p.waitForStarted(10000)) << "run " << run;
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // Ends when the message has arrived, when the time is up or when the program has ended.
        // The output is collected in one buffer because the message may arrive split over two
        // reads.
        while (!out.contains("start-up done, login window shown") && clock.elapsed() < kStartBoundMs &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            out += p.readAll();
        }
        const bool shown = out.contains("start-up done, login window shown");
        // Stops the program whether or not the window was shown. The assertions come only after it
        // has ended, so that leaving the test early does not leave it running.
        p.terminate();
        const bool ended = p.waitForFinished(30000);
        // The comma keeps both calls under the one condition: kill, then collect the process.
        if (!ended) p.kill(), p.waitForFinished(5000);
        out += p.readAll();
        // Only the tail of the output is printed, as the latest lines tell how far the start got.
        ASSERT_TRUE(shown) << "run " << run << ": no login window within " << kStartBoundMs << " ms\n"
                           << out.right(3000).constData();
        ASSERT_TRUE(ended) << "run " << run << ": SIGTERM did not end the program";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "run " << run;
        EXPECT_EQ(p.exitCode(), 0) << "run " << run << "\n" << out.right(2000).constData();
    }
    // After an early return from the loop this is not reached; the QProcess destructor kills the
    // process then.
    other.kill();
    other.waitForFinished(5000);
}

}  // namespace
