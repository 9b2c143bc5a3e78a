// The updater's course: its command, the incremental update with its
// backup and roll-back, hostile packages, the wait for the main program and
// the full installer, run in-process against the web stand-in.

#include "updater/hn_updata.h"
#include "updater/update_seams.h"
#include "updater/updater_run.h"

#include "standin_web.h"
#include "updater_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utime.h>

namespace {

// One recorded call of the program starter. The fixture fills it as {p, a, f}, so the order of the
// fields has to match the order of the starter's parameters.
struct Start {
    QString program;
    QStringList arguments;
    QString folder;
};

class UpdateTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        base = QString::fromStdString(web.baseUrl());
        inst = home.path() + "/inst";
        scratch = home.path() + "/scratch";
        QDir().mkpath(inst);
        QDir().mkpath(scratch);
        updater::setInstallFolder(inst);
        // Title and text are joined with "|", so one expected string checks both, and the list
        // keeps the order in which the boxes came.
        updater::setQuestionBox([this](QWidget*, const QString& title, const QString& text) {
            boxes << title + "|" + text;
        });
        // Returning true reports a successful start although nothing is run. The tests judge a
        // start by what is recorded here.
        updater::setProgramStarter([this](const QString& p, const QStringList& a, const QString& f) {
            starts.push_back({p, a, f});
            return true;
        });
        // The lambda looks up `running` at each call instead of copying it, so a test can assign a
        // new function to `running` between two runs without setting the counter again.
        updater::setProcessCounter([this](const std::string& name) { return running(name); });
        // Packages signed with `key` pass the signature check because its public half is set here
        // as the release key. A test that wants a refusal signs with another key or sets none.
        updater::setReleaseKey(key.publicBase64());
        fixture::writeTree(inst, {{"Orlane", "old main"},
                                  {"lib/a.so", "old a"},
                                  {"lib/keep.so", "keep"},
                                  {"untouched.txt", "same"}});
        // The originals are old, so a replaced main program shows a new time.
        const QByteArray mainPath = QFile::encodeName(inst + "/Orlane");
        utimbuf old{1600000000, 1600000000};
        utime(mainPath.constData(), &old);
        // Taken once the tree is complete. Tests compare a later readTree() with it to prove that
        // paths and contents are unchanged; file times are not part of the comparison.
        before = fixture::readTree(inst);
    }
    // The hooks are set through free functions and would outlast this object, so every one is put
    // back, including the file copier, which only one test sets.
    void TearDown() override {
        updater::setInstallFolder(QString());
        updater::setQuestionBox(nullptr);
        updater::setProgramStarter(nullptr);
        updater::setProcessCounter(nullptr);
        updater::setFileCopier(nullptr);
        updater::setReleaseKey(QString());
    }

    // Serves the folder tree as the incremental package at `path`.
    QString servePackage(const std::string& path, const QMap<QString, QByteArray>& files) {
        // The counter gives pkg1, pkg2 and so on. writeTree() adds to a folder without emptying
        // it, so a shared folder would carry files of one package into the next.
        const QString folder = scratch + "/pkg" + QString::number(++packages);
        fixture::writeTree(folder, files);
        const QByteArray zip = fixture::zipOfFolder(folder, scratch);
        // zipOfFolder() returns no bytes when compressing fails. This check reports that here,
        // instead of as a puzzling refusal by the updater later.
        EXPECT_FALSE(zip.isEmpty());
        fixture::publishSigned(web, path, zip, key);
        // The digest is of the very bytes that are served, in upper-case hex. The case matters:
        // the full installer's test shows the same digest in lower case being refused.
        return fixture::md5Upper(zip);
    }

    // Runs the updater with two arguments, its own name and the command, and leaves the printed
    // text in `out` for the caller. The exit code alone says little, because failed updates also
    // end with 0; tests have to look at `out`, the boxes or the files.
    int run(const QString& command) {
        testing::internal::CaptureStdout();
        const int code = updater::runUpdater({"Orlane_Updater_3.0.5.1", command});
        out = QString::fromStdString(testing::internal::GetCapturedStdout());
        return code;
    }

    // Builds the eight "#"-separated fields. For example, command(true, "u", "M", "f", "F") gives
    // "YES#inc.zip#u#M#full.zip#f#F#v". The default selector "v" makes the updater look for
    // Orlane.exe.
    static QString command(bool silent, const QString& url, const QString& md5, const QString& fullUrl,
                           const QString& fullMd5, const QString& selector = "v") {
        // All values go into one arg() call, which fills the places in a single pass. Chained
        // calls would take a "%1" inside an address for a place still to be filled.
        return QString("%1#inc.zip#%2#%3#full.zip#%4#%5#%6")
            .arg(silent ? "YES" : "NO", url, md5, fullUrl, fullMd5, selector);
    }

    // Lists what is left at the top of the installation of the unpacked package ("_zip") and the
    // backup ("_old"). Hidden folders are included so that a leftover with a leading dot is seen
    // too.
    QStringList workFolders() const {
        return QDir(inst).entryList({"*_zip", "*_old"}, QDir::Dirs | QDir::Hidden);
    }

    // By default no process is running under any name, so neither the check for a second updater
    // nor the wait for the main program holds a run up.
    std::function<int(const std::string&)> running = [](const std::string&) { return 0; };
    fixture::SigningKey key;
    standin::WebService web;
    QString base, inst, scratch, out;
    QStringList boxes;
    std::vector<Start> starts;
    QMap<QString, QByteArray> before;
    int packages = 0;
};

// The rows fix how a command is split. "yes" is not silent, so the comparison minds the case.
// Empty fields keep their place, so seven "#" alone make eight valid fields. The third row has ten
// fields: the eighth is the selector and the two after it are ignored. Seven fields are refused.
TEST(UpdaterCommandTest, FieldsOfTheCommand) {
    struct Case {
        QString text;
        bool ok;
        bool silent;
        QString url, md5, fullUrl, fullMd5, selector;
    } cases[] = {
        {"YES#a#u#M#b#f#F#v", true, true, "u", "M", "f", "F", "v"},
        {"yes#a#u#M#b#f#F#s", true, false, "u", "M", "f", "F", "s"},
        {"NO##u###f##x.exe#extra#more", true, false, "u", "", "f", "", "x.exe"},
        {"#######", true, false, "", "", "", "", ""},
        {"YES#a#u#M#b#f#F", false, false, "", "", "", "", ""},
        {"", false, false, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        updater::UpdaterCommand cmd;
        ASSERT_EQ(updater::parseCommand(c.text, cmd), c.ok);
        // For a refused command only the return value counts; the values in those rows are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(cmd.silent, c.silent);
        EXPECT_EQ(cmd.incrementalUrl, c.url);
        EXPECT_EQ(cmd.incrementalMd5, c.md5);
        EXPECT_EQ(cmd.fullUrl, c.fullUrl);
        EXPECT_EQ(cmd.fullMd5, c.fullMd5);
        EXPECT_EQ(cmd.selector, c.selector);
    }
    // The name carries the ".exe" ending although the tests start the updater without it. The
    // process counter is asked under this longer name, as the next test shows.
    EXPECT_EQ(updater::ownWindowsName(), "Orlane_Updater_3.0.5.1.exe");
}

// Three different refusals: one argument too few, a command with too few fields, and an updater
// that is already running. The web count is checked once at the end and covers all three, because
// the records are not cleared in between.
TEST_F(UpdateTest, RefusedCommandsEndWithCodeOneAndFetchNothing) {
    testing::internal::CaptureStdout();
    // Called directly because run() always passes two arguments. The message gives the number
    // received, program name included, so here it is 1.
    EXPECT_EQ(updater::runUpdater({"Orlane_Updater_3.0.5.1"}), 1);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()), "参数错误！个数：1\n");

    EXPECT_EQ(run(base + "#a#" + base + "inc.zip#M#b#f#F"), 1);  // seven fields
    EXPECT_FALSE(out.contains("增量"));

    // The command is complete this time, so the count of 2 under the updater's own name is what
    // ends the run with 1.
    running = [](const std::string& name) { return name == "Orlane_Updater_3.0.5.1.exe" ? 2 : 0; };
    EXPECT_EQ(run(command(true, base + "inc.zip", "M", base + "full.zip", "F")), 1);
    EXPECT_EQ(web.count(), 0u);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(fixture::readTree(inst), before);
}

// The rows show when the main program gets "/autoStart": in a silent update, and in an interactive
// one that left the main program as it was. After an interactive update that replaced it, it
// starts without arguments.
TEST_F(UpdateTest, IncrementalUpdateReplacesAddsAndRestartsTheMainProgram) {
    struct Case {
        const char* name;
        bool silent;
        bool packageHasMain;
        QStringList arguments;
    } cases[] = {
        {"silent", true, true, {"/autoStart"}},
        {"interactive, main program replaced", false, true, {}},
        {"interactive, main program unchanged", false, false, {"/autoStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has changed the installation, so it is built again from nothing. Writing over
        // it would leave new.txt from the round before.
        QDir(inst).removeRecursively();
        fixture::writeTree(inst, {{"Orlane", "old main"}, {"lib/a.so", "old a"}, {"lib/keep.so", "keep"},
                                  {"untouched.txt", "same"}});
        const QByteArray mainPath = QFile::encodeName(inst + "/Orlane");
        // Has to be repeated after the tree is written again. Otherwise the third row's untouched
        // main program would carry the present time and could pass for a replaced one.
        utimbuf old{1600000000, 1600000000};
        utime(mainPath.constData(), &old);
        starts.clear();
        QMap<QString, QByteArray> files{{"lib/a.so", "new a"}, {"new.txt", "new"}, {".hidden", "h"}};
        if (c.packageHasMain) files["Orlane"] = "new main";
        const QString md5 = servePackage("/download/inc.zip", files);

        EXPECT_EQ(run(command(c.silent, base + "download/inc.zip", md5, base + "full.zip", "F")), 0);
        EXPECT_TRUE(out.contains("增量更新成功\n")) << out.toStdString();
        // lib/keep.so is missing on purpose, since the package's lib holds only a.so. The "lib/"
        // entry with no content is how readTree() shows a folder.
        QMap<QString, QByteArray> expected{{"Orlane", c.packageHasMain ? "new main" : "old main"},
                                           {"lib/", ""},
                                           {"lib/a.so", "new a"},
                                           {"new.txt", "new"},
                                           {"untouched.txt", "same"}};
        // The package's folder replaces the installed one whole; hidden
        // entries of the package are not installed.
        EXPECT_EQ(fixture::readTree(inst), expected);
        EXPECT_TRUE(workFolders().isEmpty());
        // An assertion, not an expectation, because the next lines index starts[0].
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].program, inst + "/Orlane");
        EXPECT_EQ(starts[0].arguments, c.arguments);
        EXPECT_EQ(starts[0].folder, inst);
        EXPECT_TRUE(boxes.isEmpty());
    }
}

// A failed download is tried once more with "download" in the address turned into "download1". The
// package exists only at the second address, so success proves that the second attempt was made.
TEST_F(UpdateTest, SecondAttemptAtTheDownload1Address) {
    const QString md5 = servePackage("/download1/inc.zip", {{"new.txt", "new"}});
    web.script("/download/inc.zip", standin::WebReply::json("{}", 404));
    EXPECT_EQ(run(command(true, base + "download/inc.zip", md5, base + "full.zip", "F")), 0);
    EXPECT_TRUE(out.contains("增量更新成功"));
    std::vector<std::string> paths;
    for (const auto& r : web.records()) paths.push_back(r.path);
    // The order matters as well: the manifest and its signature are fetched after the package
    // itself, and from the address that delivered it, not from the first one.
    EXPECT_EQ(paths, (std::vector<std::string>{"/download/inc.zip", "/download1/inc.zip",
                                               "/download1/inc.zip.manifest", "/download1/inc.zip.manifest.sig"}));

    // An address without "download" is tried again unchanged, then the full
    // installer takes over.
    web.clear();
    // The package from the first half is still there with the right digest and would be used
    // without a request. Removing it forces the downloads that this half counts.
    QDir(home.path() + "/Orlane/update").removeRecursively();
    EXPECT_EQ(run(command(true, base + "pkg/inc.zip", md5, base + "pkg/full.zip", "F")), 0);
    paths.clear();
    for (const auto& r : web.records()) paths.push_back(r.path);
    // Two requests for the incremental package and one for the full one. No manifest is asked for,
    // because no package arrived.
    EXPECT_EQ(paths, (std::vector<std::string>{"/pkg/inc.zip", "/pkg/inc.zip", "/pkg/full.zip"}));
    EXPECT_TRUE(out.endsWith("开启下载完整安装\n下载目录" + home.path() +
                             "/Orlane/update/full.zip\n下载结束\n下载异常（未知）\n重新安装失败\n"))
        << out.toStdString();
}

// Breaks one copy in each stage, backup and installation, for a top-level file and for a file
// inside a folder. The installation is not rebuilt between rounds, so each round also relies on
// the roll-back of the one before.
TEST_F(UpdateTest, FailedCopyRollsTheInstallationBack) {
    struct Case {
        const char* name;
        QString failingDestination;  // the copy to this path fails
    } cases[] = {
        {"while backing up", "_old/untouched.txt"},
        {"while backing up a folder", "_old/lib/keep.so"},
        {"while installing a file", "/inst/new.txt"},
        {"while installing into a folder", "/inst/lib/a.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        starts.clear();
        // The other copies are really made, so the failure comes in the middle of the work and the
        // roll-back has something to undo. The end of the path picks the stage:
        // "_old/untouched.txt" is the backup of a file, "/inst/new.txt" an installed one.
        updater::setFileCopier([&](const QString& from, const QString& to) {
            return to.endsWith(c.failingDestination) ? false : QFile::copy(from, to);
        });
        const QString md5 = servePackage("/inc.zip", {{"Orlane", "new main"},
                                                      {"lib/a.so", "new a"},
                                                      {"new.txt", "new"},
                                                      {"untouched.txt", "changed"}});
        EXPECT_EQ(run(command(true, base + "inc.zip", md5, base + "full.zip", "F")), 0);
        EXPECT_FALSE(out.contains("增量更新成功"));
        // After the roll-back the updater moves on to the full installer. Nothing is published at
        // full.zip, so that phase fails as well and no program start may be recorded.
        EXPECT_TRUE(out.contains("开启下载完整安装"));
        EXPECT_EQ(fixture::readTree(inst), before);
        EXPECT_TRUE(workFolders().isEmpty());
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(boxes.isEmpty());  // silent: no box on the way to the full installer
    }
}

// Each package has a valid signature and the right digest, so those checks let it through and the
// unpacking itself has to refuse it. Rows that also hold a harmless new.txt show that one bad
// entry rejects the whole package, whether it comes before or after the good one.
TEST_F(UpdateTest, HostilePackagesWriteNothing) {
    const QString outside = home.path() + "/outside.txt";
    struct Case {
        const char* name;
        std::vector<fixture::RawEntry> entries;
    } cases[] = {
        {"parent folder", {{"new.txt", "new"}, {"../outside.txt", "evil"}}},
        {"deeper parent", {{"lib/../../outside.txt", "evil"}}},
        {"absolute path", {{outside.toStdString(), "evil"}}},
        {"link", {{"Orlane", outside.toStdString(), 'l'}, {"new.txt", "new"}}},
        {"link then through it", {{"lib2", home.path().toStdString(), 'l'}, {"lib2/outside.txt", "evil"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const QByteArray zip = fixture::rawZip(c.entries, scratch);
        fixture::publishSigned(web, "/inc.zip", zip, key);
        EXPECT_EQ(run(command(true, base + "inc.zip", fixture::md5Upper(zip), base + "full.zip", "F")), 0);
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_EQ(fixture::readTree(inst), before);
        EXPECT_TRUE(workFolders().isEmpty());
        EXPECT_TRUE(starts.empty());
        // The box appears although the command is silent, unlike the failed copies in the test
        // before, which show none.
        EXPECT_EQ(boxes, QStringList{"更新提示|解压到临时目录失败,覆盖安装失败"});
    }
}

// The updater asks the user to close the main program ten times and then gives up with an eleventh
// box. Giving up still ends with code 0 and changes nothing.
TEST_F(UpdateTest, WaitsForTheMainProgramToEnd) {
    const QString md5 = servePackage("/inc.zip", {{"new.txt", "new"}});
    const QString cmd = command(true, base + "inc.zip", md5, base + "full.zip", "F");
    std::vector<std::string> asked;
    running = [&](const std::string& name) {
        asked.push_back(name);
        // Only the main program is reported. Counting the updater's own name too would risk ending
        // the run at the check for a second updater, before the wait begins.
        return name == "Orlane.exe" ? 1 : 0;
    };
    EXPECT_EQ(run(cmd), 0);
    QStringList expected;
    for (int i = 0; i < 10; ++i) expected << "更新提示|请先退出Orlane.exe程序";
    expected << "更新提示|更新进程已存在";
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(fixture::readTree(inst), before);
    EXPECT_TRUE(starts.empty());

    // The main program ends after the second box: the update goes on.
    boxes.clear();
    // `left` goes down only when Orlane.exe is asked for, because && stops early on other names.
    // The first two questions find 2 and 1 and report a running program, the third finds 0, so
    // exactly two boxes appear.
    int left = 2;
    running = [&](const std::string& name) { return name == "Orlane.exe" && left-- > 0 ? 1 : 0; };
    EXPECT_EQ(run(cmd), 0);
    EXPECT_EQ(boxes, (QStringList{"更新提示|请先退出Orlane.exe程序", "更新提示|请先退出Orlane.exe程序"}));
    EXPECT_TRUE(out.contains("增量更新成功"));

    // Another main program's name counts under that name.
    running = [&](const std::string& name) { return name == "Custom.exe" ? 1 : 0; };
    boxes.clear();
    EXPECT_EQ(run(command(true, base + "inc.zip", md5, base + "full.zip", "F", "Custom.exe")), 0);
    // Ten requests to close the program and the final box, as above. It would be 0 if the updater
    // still looked for Orlane.exe, which is not running here.
    EXPECT_EQ(boxes.size(), 11);
}

TEST_F(UpdateTest, FullInstallerRunsOnlyFromAVerifiedPackage) {
    // The incremental package can't be had in this whole test, so each run goes on to the full
    // installer.
    web.script("/inc.zip", standin::WebReply::json("{}", 404));
    const QString withSetup = servePackage("/full.zip", {{"Setup", "#!/bin/sh\nexit 0\n"}, {"payload.bin", "p"}});
    const QString withoutSetup = servePackage("/nosetup.zip", {{"payload.bin", "p"}});

    EXPECT_EQ(run(command(false, base + "inc.zip", "M", base + "full.zip", withSetup)), 0);
    EXPECT_EQ(boxes, QStringList{"更新提示|Orlane_Updater_3.0.5.1.exe：自动更新失败，重试。"});
    EXPECT_TRUE(out.endsWith("开启下载完整安装\n下载目录" + home.path() +
                             "/Orlane/update/full.zip\n下载结束\n重新安装成功\n"))
        << out.toStdString();
    ASSERT_EQ(starts.size(), 1u);
    const QString setup = starts[0].program;
    // The installer is started from the folder its package was unpacked into, below the update
    // folder, and not from the installation.
    EXPECT_TRUE(setup.startsWith(home.path() + "/Orlane/update/")) << setup.toStdString();
    EXPECT_TRUE(setup.endsWith("_zip/Setup"));
    EXPECT_EQ(starts[0].arguments, QStringList{"/VERYSILENT"});
    // writeTree() sets no execute permission on Setup, so the updater must have given it before
    // the start.
    EXPECT_TRUE(QFileInfo(setup).isExecutable());
    EXPECT_EQ(fixture::readTree(inst), before);

    // Present with the right digest: no new request for it.
    starts.clear();
    web.clear();
    EXPECT_EQ(run(command(true, base + "inc.zip", "M", base + "full.zip", withSetup)), 0);
    EXPECT_EQ(starts.size(), 1u);
    std::vector<std::string> paths;
    for (const auto& r : web.records()) paths.push_back(r.path);
    // The package itself is missing from the list, but its manifest and signature are fetched
    // again: a file already on disk does not skip the signature check.
    EXPECT_EQ(paths, (std::vector<std::string>{"/inc.zip", "/inc.zip", "/full.zip.manifest", "/full.zip.manifest.sig"}));

    // The ways the full phase can fail, told apart by the last lines printed: a good package
    // without Setup, a right digest in the wrong case, and an address that answers 404. None of
    // them may start a program.
    struct Case {
        const char* name;
        QString url, md5, trace;
    } cases[] = {
        {"no installer in the package", base + "nosetup.zip", withoutSetup, "重新安装失败\n"},
        {"digest mismatch", base + "full.zip", withSetup.toLower(), "下载的文件MD5值不对的\n重新安装失败\n"},
        {"not a zip", base + "inc.zip", "M", "下载异常（未知）\n重新安装失败\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starts.clear();
        web.clear();
        EXPECT_EQ(run(command(true, base + "inc.zip", "M", c.url, c.md5)), 0);
        EXPECT_TRUE(out.endsWith(c.trace)) << out.toStdString();
        EXPECT_TRUE(starts.empty());
        size_t fullRequests = 0;
        // Adds 1 for each request to one of the two full packages. Their manifests have longer
        // paths and are not counted.
        for (const auto& r : web.records()) fullRequests += r.path == "/full.zip" || r.path == "/nosetup.zip";
        EXPECT_LE(fullRequests, 1u);  // the full package is never retried
    }
}

TEST_F(UpdateTest, RefusedPackagesInstallNothingAndSayWhy) {
    QMap<QString, QByteArray> files{{"Orlane", "new main"}, {"new.txt", "new"}};
    const QString folder = scratch + "/refused";
    fixture::writeTree(folder, files);
    const QByteArray zip = fixture::zipOfFolder(folder, scratch);
    // Setup is present and executable, so this package would be installable if it were accepted.
    // Only the check under test can keep it from running.
    const QByteArray full = fixture::rawZip({{"Setup", "#!/bin/sh\nexit 0\n", 'f', 0755}}, scratch);
    // A second, equally valid key that the updater is never told about, so its signatures are well
    // formed but come from the wrong signer.
    fixture::SigningKey stranger;
    const QString noKey = "更新提示|本程序没有内置发布公钥，无法验证更新包，不安装更新";
    const QString badSignature = "更新提示|更新包的签名验证失败，不安装";
    const QString notNewer = "更新提示|更新包的版本3.0.5.1不比当前版本3.0.5.1新，不安装";
    const QString retry = "更新提示|Orlane_Updater_3.0.5.1.exe：自动更新失败，重试。";
    struct Case {
        const char* name;
        bool withKey;
        // A pointer, because SigningKey can't be copied into the table.
        const fixture::SigningKey* signer;
        QString version;
        bool silent;
        QStringList boxes;
        QString logged;
        // Nine is three packages (download, download1 and full) times three files each: zip,
        // manifest and signature. Without a release key nothing could be verified, so nothing is
        // fetched and the count is 0.
        size_t requests;
    } cases[] = {
        {"no release key", false, &key, "3.0.5.2", false, {noKey}, noKey, 0},
        {"no release key, silent", false, &key, "3.0.5.2", true, {}, noKey, 0},
        // Each package of both phases, at both addresses of the first.
        {"another key's signature", true, &stranger, "3.0.5.2", false, {badSignature, retry, badSignature},
         badSignature, 9},
        {"the running version again", true, &key, "3.0.5.1", false, {notNewer, retry, notNewer}, notNewer, 9},
        {"the running version again, silent", true, &key, "3.0.5.1", true, {}, notNewer, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round, because the rows without a key would otherwise leave none for the
        // rows after them.
        updater::setReleaseKey(c.withKey ? key.publicBase64() : QString());
        web.clear();
        // A package kept from the row before would be used without a request, and the count would
        // fall short of 9.
        QDir(home.path() + "/Orlane/update").removeRecursively();
        boxes.clear();
        starts.clear();
        fixture::publishSigned(web, "/download/inc.zip", zip, *c.signer, c.version);
        fixture::publishSigned(web, "/download1/inc.zip", zip, *c.signer, c.version);
        fixture::publishSigned(web, "/download/full.zip", full, *c.signer, c.version);
        EXPECT_EQ(run(command(c.silent, base + "download/inc.zip", fixture::md5Upper(zip), base + "download/full.zip",
                              fixture::md5Upper(full))),
                  0);
        EXPECT_EQ(boxes, c.boxes);
        // section('|', 1) drops the box title and keeps the text. The reason has to be printed in
        // silent runs too, where no box shows it.
        EXPECT_TRUE(out.contains(c.logged.section('|', 1))) << out.toStdString();
        EXPECT_FALSE(out.contains("增量更新成功"));
        EXPECT_EQ(web.count(), c.requests);
        EXPECT_EQ(fixture::readTree(inst), before);
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(workFolders().isEmpty());
    }
}

// Hidden files at two depths prove that the removal sees them, since the root could not be removed
// otherwise. A link to a folder and a link to a file must go while the things they point to stay.
TEST(UpdateFolderTest, RemovalNeverFollowsLinks) {
    TempHome home;
    const QString root = home.path() + "/work";
    const QString outside = home.path() + "/outside";
    fixture::writeTree(root, {{"a/b/.hidden", "h"}, {".top", "t"}, {"f", "f"}});
    fixture::writeTree(outside, {{"precious", "p"}});
    ASSERT_TRUE(QFile::link(outside, root + "/a/linked"));
    ASSERT_TRUE(QFile::link(outside + "/precious", root + "/filelink"));
    EXPECT_TRUE(HN_Updata::removeFolder(root));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(fixture::readTree(outside), (QMap<QString, QByteArray>{{"precious", "p"}}));
    EXPECT_TRUE(HN_Updata::removeFolder(root));  // absent counts as done

    // Work folders always start empty: a name in use gets a suffix.
    const QString first = HN_Updata::freshStamp(home.path(), {"_zip", "_old"});
    // Only the "_old" name is taken. That is enough to rule out the stamp as a whole, because a
    // stamp is used with both endings.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/" + first + "_old"));
    const QString second = HN_Updata::freshStamp(home.path(), {"_zip", "_old"});
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/" + second + "_zip"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/" + second + "_old"));
    // An empty path means that there is nothing to remove and counts as success, like the absent
    // folder above.
    EXPECT_TRUE(HN_Updata::removeFile(QString()));
}

}  // namespace
