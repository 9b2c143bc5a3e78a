// The real program in a network namespace without addresses, started with
// the desktop session: its five probes find no network, the main window
// shows nothing and the program ends with 1.

#include "temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(ShellProgram, WithoutANetworkAnAutoStartEndsWithOneAfterFiveProbes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    const QString ns = QString("orlshell%1").arg(getpid());
    if (QProcess::execute("ip", {"netns", "add", ns}) != 0) GTEST_SKIP() << "cannot create a network namespace";
    struct Drop {
        QString ns;
        ~Drop() { QProcess::execute("ip", {"netns", "del", ns}); }
    } drop{ns};
    ASSERT_EQ(QProcess::execute("ip", {"-n", ns, "link", "set", "lo", "up"}), 0);

    TempHome home;
    // A copy without a watchdog beside it.
    const QString install = home.path() + "/install";
    QDir().mkpath(install);
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ORLANE_TEST_BIN") + "/Orlane", install + "/Orlane"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORLANE_RUNTIME_DIR", home.path() + "/run");
    env.insert("ORLANE_WEB_BASE", "http://127.0.0.1:9/");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    program.start("ip", {"netns", "exec", ns, install + "/Orlane", "/autoStart"});
    ASSERT_TRUE(program.waitForFinished(90000));
    const QByteArray out = program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(program.exitCode(), 1) << out.constData();
    EXPECT_EQ(out.count("网络获取失败"), 5) << out.constData();
    EXPECT_GE(elapsed.elapsed(), 4 * 3000 - 500);  // four waits between the probes
}

}  // namespace
