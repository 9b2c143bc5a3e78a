// The updater program itself, copied with the zip library into an
// installation folder of the test: its exit codes and traces, a whole
// incremental update signed by scripts/sign-update.sh that restarts the main
// program with its exact arguments, and a build without a release key.

#include "standin_web.h"
#include "updater_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Runs the built updater as a separate process inside a temporary installation folder and judges
// it from outside: exit code, standard output, requests at the web service and the files left
// behind. SetUp lays out the old installation and starts the service; a test then calls install()
// with the build it needs, before run(), which starts the program and stores its output in out.
// The main program that a successful update starts reports through a file, since it is not a child
// the test can wait for.
class ProgramTest : public TempHomeTest {
protected:
    void SetUp() override {
        inst = home.path() + "/inst";
        ASSERT_TRUE(QDir().mkpath(inst));
        program = inst + "/Orlane_Updater_3.0.5.1";
        ASSERT_TRUE(QFile::copy(ORLANE_ZLIBWRAP_LIB, inst + "/" + QFileInfo(ORLANE_ZLIBWRAP_LIB).fileName()));
        // "Orlane" is there to be replaced by the update; keep.txt is in no package and has to
        // survive it.
        fixture::writeTree(inst, {{"Orlane", "old main"}, {"keep.txt", "keep"}});
        ASSERT_TRUE(web.start());
        base = QString::fromStdString(web.baseUrl());
    }

    void install(const char* built) { ASSERT_TRUE(QFile::copy(built, program)); }

    // Returns the exit code, or -1 when the process crashed or was still running after 60 seconds.
    // Each call replaces out.
    int run(const QStringList& arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Inherited through the updater by the main program it starts, which writes its arguments
        // there.
        env.insert("UPDATER_FAKE_ARGS", home.path() + "/args.txt");
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForFinished(60000));
        out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString inst, program, base, out;
    standin::WebService web;
};

TEST_F(ProgramTest, ExitCodesOfRefusedCommands) {
    install(ORLANE_UPDATER_BIN);
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(out, "参数错误！个数：1\n");
    // Seven fields, where the commands of the other tests have eight, the last being "v". The text
    // is echoed and then refused before anything is requested.
    EXPECT_EQ(run({"YES#a#" + base + "inc.zip#M#b#" + base + "full.zip#F"}), 1);
    EXPECT_EQ(out, "参数为:YES#a#" + base + "inc.zip#M#b#" + base + "full.zip#F\n");
    EXPECT_EQ(web.count(), 0u);
}

// Returns an empty array for a file that cannot be opened.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(ProgramTest, IncrementalUpdateRestartsTheMainProgramWithItsArguments) {
    install(ORLANE_UPDATER_KEYED_BIN);
    // The fake main program is packed under the real one's name with mode 0755, so the update must
    // both replace "old main" and leave a file that can be started.
    const QByteArray zip = fixture::rawZip({{"Orlane", fileBytes(ORLANE_FAKE_ORLANE).toStdString(), 'f', 0755},
                                            {"data/", "", 'd'},
                                            {"data/readme.txt", "new"}},
                                           home.path());
    // Signed as a release is, with the key this updater was built with.
    const QString src = qEnvironmentVariable("ORLANE_TEST_SRC");
    // Named inc.zip like the served file, because a manifest signed for another file name is
    // refused. The script leaves its two results beside the package.
    const QString signing = home.path() + "/signing/inc.zip";
    QDir().mkpath(home.path() + "/signing");
    QFile packageFile(signing);
    ASSERT_TRUE(packageFile.open(QIODevice::WriteOnly));
    packageFile.write(zip);
    // Closed first, so that all the bytes are on disk when the signing script reads them.
    packageFile.close();
    QProcess sign;
    sign.start("bash", {src + "/../../scripts/sign-update.sh", src + "/fixtures/release_test_key.pem", signing,
                        "3.0.5.2"});
    ASSERT_TRUE(sign.waitForFinished(30000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    web.script("/download/inc.zip", standin::WebReply::package(zip.toStdString()));
    web.script("/download/inc.zip.manifest",
               standin::WebReply::package(fileBytes(signing + ".manifest").toStdString()));
    web.script("/download/inc.zip.manifest.sig",
               standin::WebReply::package(fileBytes(signing + ".manifest.sig").toStdString()));
    // Nothing is scripted for full.zip and its digest is just "F", so success can only come from
    // the incremental package.
    const QString command =
        "YES#inc.zip#" + base + "download/inc.zip#" + fixture::md5Upper(zip) + "#full.zip#" + base + "full.zip#F#v";
    // The second argument must neither disturb the update nor reach the restarted program.
    EXPECT_EQ(run({command, "ignored"}), 0);
    EXPECT_TRUE(out.contains("增量更新成功\n")) << out.toStdString();
    QFile args(home.path() + "/args.txt");
    // The restarted program runs on its own, so its file may appear only after the updater has
    // exited.
    ASSERT_TRUE(fixture::waitUntil([&] { return args.exists() && args.size() > 0; }, 20000));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The count includes the program's own name, which leaves "/autoStart" as the single argument.
    EXPECT_EQ(args.readAll(), "argc=2\n/autoStart\n");
    EXPECT_TRUE(QFileInfo(inst + "/Orlane").isExecutable());
    QFile readme(inst + "/data/readme.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "new");
    EXPECT_TRUE(QFileInfo::exists(inst + "/keep.txt"));
    // No working folders of the update remain in the installation.
    EXPECT_TRUE(QDir(inst).entryList({"*_zip", "*_old"}, QDir::Dirs).isEmpty());
}

TEST_F(ProgramTest, WithoutAReleaseKeyNothingIsFetchedOrInstalled) {
    install(ORLANE_UPDATER_KEYLESS_BIN);
    // Names and contents before the run, to show afterwards that nothing was added, changed or
    // removed.
    const QMap<QString, QByteArray> before = fixture::readTree(inst);
    const QString command = "YES#inc.zip#" + base + "download/inc.zip#" + fixture::md5Upper("x") + "#full.zip#" + base +
                            "download/full.zip#" + fixture::md5Upper("y") + "#v";
    // The command is well formed, so declining the update still ends with 0, unlike the refused
    // commands above.
    EXPECT_EQ(run({command}), 0);
    EXPECT_TRUE(out.contains("本程序没有内置发布公钥，无法验证更新包，不安装更新")) << out.toStdString();
    EXPECT_EQ(web.count(), 0u);
    EXPECT_EQ(fixture::readTree(inst), before);
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/args.txt"));
}

}  // namespace
