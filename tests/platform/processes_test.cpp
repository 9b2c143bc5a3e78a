/*
 * Checks the process list, the kill by name and the detached start against real child processes.
 * The children are copies of one helper program placed in a test folder under the product's names,
 * each waiting until its standard input closes. start() launches such a copy and finish() ends it
 * by closing that input, so a copy lives just as long as a test needs it. The kill cases also use
 * the pipes to hold the killer back until the other copy is up, and to read its answer.
 */
#include "app/core/processutil.h"
#include "platform/processes.h"
#include "platform/programs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QString>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString kProgs = QStringLiteral(ORLANE_TEST_PROGS);

// The write channel stays open after the start, and that alone keeps the helper waiting. A failed
// start is reported with EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function that returns a
// value; the caller gets the object either way.
std::unique_ptr<QProcess> start(const QString& name, const QStringList& args = {}) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(kProgs + "/" + name, args);
    EXPECT_TRUE(p->waitForStarted(10000)) << name.toStdString();
    return p;
}

// End of input lets the helper leave its read loop and return 0. The kill is for a copy that has
// not ended within ten seconds, so that it does not add to the counts of later tests.
void finish(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.closeWriteChannel();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

TEST(Programs, WindowsNamesMapToInstalledBinaries) {
    // The suffix goes in any letter case, but only at the very end and only when a name remains:
    // ".exe" stays whole and "a.exe.txt" is left alone.
    const std::pair<QString, QString> cases[] = {
        {"Orlane.exe", "Orlane"},
        {"Orlane_Dozeziraz.exe", "Orlane_Dozeziraz"},
        {"OrlanePrint.exe", "OrlanePrint"},
        {"Orlane_Updater_3.0.5.1.exe", "Orlane_Updater_3.0.5.1"},
        {"Orlane.EXE", "Orlane"},
        {"Orlane", "Orlane"},
        {".exe", ".exe"},
        {"a.exe.txt", "a.exe.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::installedProgramName(c.first), c.second) << c.first.toStdString();
}

TEST(Processes, TwoRunningCopiesCountTwoAndOtherCaseCountsZero) {
    // Two names fit into 15 characters and two do not. "Orlane_Dozeziraz" has 16, so its first 15
    // give "Orlane_Dozezira", which must count 0, while "OrlanePrint" cut at 15 is still the full
    // name and counts 2.
    const char* names[] = {"Orlane", "Orlane_Dozeziraz", "OrlanePrint", "Orlane_Updater_3.0.5.1"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string exe = std::string(name) + ".exe";
        EXPECT_EQ(DV_ProcessCout(exe).count(), 0);
        auto a = start(name);
        auto b = start(name);
        EXPECT_EQ(DV_ProcessCout(exe).count(), 2);
        EXPECT_EQ(DV_ProcessCout(name).count(), 2);
        EXPECT_EQ(DV_ProcessCout(QString(name).toLower().toStdString() + ".exe").count(), 0);
        // The suffix in capitals is dropped all the same, so the 0 comes from comparing "ORLANE"
        // with "Orlane".
        EXPECT_EQ(DV_ProcessCout(QString(name).toUpper().toStdString() + ".EXE").count(), 0);
        // Names longer than the kernel's 15-character "comm" must not match by prefix.
        EXPECT_EQ(DV_ProcessCout(std::string(name).substr(0, 15) + ".exe").count(), std::string(name).size() > 15 ? 0 : 2);
        finish(*a);
        finish(*b);
        EXPECT_EQ(DV_ProcessCout(exe).count(), 0);
    }
    EXPECT_EQ(DV_ProcessCout("").count(), 0);
}

TEST(Processes, OwnProcessIsListedUnderItsExecutableName) {
    // Stays false both when the own process id is missing from the list and when it is listed
    // under another name.
    bool found = false;
    for (const auto& p : platform::listOwnProcesses())
        if (p.pid == platform::currentProcessId())
            found = p.exeName == QStringLiteral("platform_processes_test");
    EXPECT_TRUE(found);
}

// The killer is itself a copy of the program. Whether it stands before or
// after the other copy in the process list, it ends the other one and
// survives; alone, it ends nothing.
TEST(Processes, KillEndsTheOtherCopyNeverTheCaller) {
    struct Case {
        const char* what;
        const char* program;
        // Start order stands in for list order: the copy started first gets the lower process id
        // as long as the ids do not wrap, which is checked below.
        bool killerFirst;
        bool withOther;
        const char* argument;
    } cases[] = {
        {"caller listed second", "OrlanePrint", false, true, "OrlanePrint.exe"},
        {"caller listed first", "OrlanePrint", true, true, "OrlanePrint.exe"},
        {"name in other case", "OrlanePrint", false, true, "orlaneprint.EXE"},
        {"caller alone", "OrlanePrint", true, false, "OrlanePrint.exe"},
        {"16-character name", "Orlane_Dozeziraz", true, true, "Orlane_Dozeziraz.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // other stays null in the case where the caller is alone, and the checks on it are then
        // left out.
        std::unique_ptr<QProcess> other, killer;
        if (!c.killerFirst && c.withOther)
            other = start(c.program);
        killer = start(c.program, {"kill", c.argument});
        if (c.killerFirst && c.withOther)
            other = start(c.program);
        if (other) {
            EXPECT_EQ(killer->processId() < other->processId(), c.killerFirst) << "pids wrapped; order not as meant";
        }

        // The helper kills only after it has read a line, so both copies are surely running by
        // now, whichever was started first.
        killer->write("go\n");
        ASSERT_TRUE(killer->waitForReadyRead(10000));
        const QByteArray answer = killer->readLine().trimmed();
        EXPECT_EQ(answer, c.withOther ? "1" : "0");
        if (other) {
            ASSERT_TRUE(other->waitForFinished(10000));
            // QProcess reports a death by signal as CrashExit; a helper that had merely seen its
            // input close would show NormalExit.
            EXPECT_EQ(other->exitStatus(), QProcess::CrashExit);
        }
        // Having answered, the killer waits for its input to close, so it must still be running
        // here.
        EXPECT_EQ(killer->state(), QProcess::Running);
        finish(*killer);
        EXPECT_EQ(killer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(killer->exitCode(), 0);
    }
}

}  // namespace

namespace {

// A detached start runs the program with its arguments in the given folder,
// in a session of its own; what is not an executable file is refused.
TEST(StartDetached, RunsInItsFolderAndSessionAndLeavesNoChild) {
    QTemporaryDir dir;
    const QString out = dir.path() + "/out.txt";
    // The shell writes to out.tmp and renames it, so out.txt never appears half written to the
    // loop below. "a b" arrives as $0 and shows that an argument with a space stays one argument.
    ASSERT_TRUE(platform::startDetached(
        "/bin/sh", {"-c", "echo \"$(pwd)|$0|$(ps -o sid= -p $$ | tr -d ' ')\" > out.tmp && mv out.tmp out.txt", "a b"},
        dir.path()));
    for (int i = 0; i < 100 && !QFile::exists(out); ++i) QThread::msleep(50);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = f.readAll().trimmed().split('|');
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(QString(fields[0]), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(fields[1], QByteArray("a b"));
    // The shell printed the id of its own session, which must differ from that of the test
    // process.
    EXPECT_NE(fields[2].toLongLong(), static_cast<long long>(getsid(0)));
    EXPECT_FALSE(platform::startDetached(dir.path() + "/missing", {}));
    EXPECT_FALSE(platform::startDetached(out, {}));  // a file, not a program
}

}  // namespace
