// The updater program itself, copied with the zip library into an
// installation folder of the test: its exit codes and traces, and a whole
// incremental update that restarts the main program with its exact
// arguments.

#include "standin_web.h"
#include "updater_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

class ProgramTest : public TempHomeTest {
protected:
    void SetUp() override {
        inst = home.path() + "/inst";
        ASSERT_TRUE(QDir().mkpath(inst));
        program = inst + "/Orlane_Updater_3.0.5.1";
        ASSERT_TRUE(QFile::copy(ORLANE_UPDATER_BIN, program));
        ASSERT_TRUE(QFile::copy(ORLANE_ZLIBWRAP_LIB, inst + "/" + QFileInfo(ORLANE_ZLIBWRAP_LIB).fileName()));
        fixture::writeTree(inst, {{"Orlane", "old main"}, {"keep.txt", "keep"}});
        ASSERT_TRUE(web.start());
        base = QString::fromStdString(web.baseUrl());
    }

    int run(const QStringList& arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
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
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(out, "参数错误！个数：1\n");
    EXPECT_EQ(run({"YES#a#" + base + "inc.zip#M#b#" + base + "full.zip#F"}), 1);
    EXPECT_EQ(out, "参数为:YES#a#" + base + "inc.zip#M#b#" + base + "full.zip#F\n");
    EXPECT_EQ(web.count(), 0u);
}

TEST_F(ProgramTest, IncrementalUpdateRestartsTheMainProgramWithItsArguments) {
    QFile fake(ORLANE_FAKE_ORLANE);
    ASSERT_TRUE(fake.open(QIODevice::ReadOnly));
    const QByteArray zip = fixture::rawZip({{"Orlane", fake.readAll().toStdString(), 'f', 0755},
                                            {"data/", "", 'd'},
                                            {"data/readme.txt", "new"}},
                                           home.path());
    web.script("/download/inc.zip", standin::WebReply::package(zip.toStdString()));
    const QString command =
        "YES#inc.zip#" + base + "download/inc.zip#" + fixture::md5Upper(zip) + "#full.zip#" + base + "full.zip#F#v";
    EXPECT_EQ(run({command, "ignored"}), 0);
    EXPECT_TRUE(out.contains("增量更新成功\n")) << out.toStdString();
    QFile args(home.path() + "/args.txt");
    ASSERT_TRUE(fixture::waitUntil([&] { return args.exists() && args.size() > 0; }, 20000));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), "argc=2\n/autoStart\n");
    EXPECT_TRUE(QFileInfo(inst + "/Orlane").isExecutable());
    QFile readme(inst + "/data/readme.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "new");
    EXPECT_TRUE(QFileInfo::exists(inst + "/keep.txt"));
    EXPECT_TRUE(QDir(inst).entryList({"*_zip", "*_old"}, QDir::Dirs).isEmpty());
}

}  // namespace
