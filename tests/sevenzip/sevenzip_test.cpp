/*
 * Drives Format7zHandler against the real 7zz and against shell scripts that take its place.
 * Call7zWithArgs packs when its first argument is true and unpacks when it is false, and the tests
 * judge it by its result and by what is left on disk. Scripts go into root/bin, which a PathFront
 * puts first on PATH before the handler is made, so that the handler finds the script. The last
 * test needs no tool and feeds listing text straight to the parser.
 */
#include "app/core/tools/format7z_handler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>

namespace {

// The blank, dollar sign and quote would be altered by a shell or by careless quoting, so a round
// trip shows that the password arrives unchanged.
const QString kPassword = QStringLiteral("Pw $ \"q1x");

// Creates missing parent folders and replaces old content. A failed ASSERT here leaves only this
// helper; the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file reads as empty, which the process checks below rely on: an empty /proc stat means
// the process is gone.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Runs the real 7-Zip in a folder, for building test archives.
int sevenZip(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // The lookup uses PATH as it is at this moment, so calls made before a PathFront exists reach
    // the real tool.
    p.start(QStandardPaths::findExecutable("7zz"), args);
    p.waitForFinished(30000);
    return p.exitCode();
}

// Puts a folder first on PATH for the lifetime of the object.
class PathFront {
public:
    // The old value is saved before the body overwrites it. It stays behind the new folder, so
    // scripts still find sleep, head and mkdir.
    explicit PathFront(const QString& dir) : old_(qgetenv("PATH")) {
        qputenv("PATH", (dir + ':').toLocal8Bit() + old_);
    }
    // Runs also when an ASSERT leaves the test early, so no later test inherits the script folder.
    ~PathFront() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};

void writeScript(const QString& path, const QByteArray& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    // Without the execute bit findExecutable would pass over the script and pick the real 7zz
    // further along PATH.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList allEntries(const QString& root) {
    QStringList out;
    // Hidden and System make dot files and broken links show up too, so leftovers of those kinds
    // also fail a comparison. A folder that does not exist gives an empty list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, and the expected lists are written sorted.
    out.sort();
    return out;
}

class SevenZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "7zz (Debian 7zip) not installed";
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
    }
    QTemporaryDir tmp;
    QString root;
};

// The password must reach 7-Zip on standard input only: a wrapper that logs
// its arguments and passes on to the real tool sees none of it, and the
// archive opens with the password and not without it.
TEST_F(SevenZipTest, RoundTripKeepsThePasswordOffTheCommandLine) {
    writeFile(root + "/job/pages/1.bmp", "page one");
    writeFile(root + "/job/pages/2.bmp", QByteArray(100000, 'x'));
    // The real tool's full path is looked up before PathFront changes PATH; otherwise the wrapper
    // would exec itself without end. The quoted "$@" passes arguments with blanks on unsplit.
    writeScript(root + "/bin/7zz", "echo \"$@\" >> " + (root + "/args.log").toLocal8Bit() + "\nexec " +
                                       QStandardPaths::findExecutable("7zz").toLocal8Bit() + " \"$@\"\n");
    PathFront front(root + "/bin");

    Format7zHandler handler(QString(), kPassword);
    ASSERT_EQ(handler.resolvedTool(), root + "/bin/7zz");
    ASSERT_TRUE(handler.Call7zWithArgs(true, root + "/job/pages", root + "/up/job.zrn"));
    ASSERT_TRUE(handler.Call7zWithArgs(false, root + "/up/job.zrn", root + "/up"));
    EXPECT_EQ(readFile(root + "/up/pages/1.bmp"), "page one");
    EXPECT_EQ(readFile(root + "/up/pages/2.bmp"), QByteArray(100000, 'x'));
    // The archive holds the folder under its own name, so "pages" reappears beside job.zrn, and no
    // temporary file may remain.
    EXPECT_EQ(allEntries(root + "/up"), QStringList({"job.zrn", "pages", "pages/1.bmp", "pages/2.bmp"}));

    const QByteArray log = readFile(root + "/args.log");
    EXPECT_TRUE(log.contains(" -slt ")) << log.constData();  // listed before extracting
    EXPECT_FALSE(log.contains(kPassword.toUtf8())) << log.constData();
    // The plain tail of the password is searched for as well, since escaping could change the
    // characters before it and hide a leak from the full match.
    EXPECT_FALSE(log.contains("q1x"));

    // The archive really is encrypted, and a wrong password unpacks nothing.
    Format7zHandler wrong(QString(), "not the one");
    EXPECT_FALSE(wrong.Call7zWithArgs(false, root + "/up/job.zrn", root + "/wrong"));
    EXPECT_EQ(allEntries(root + "/wrong"), QStringList());
    // Braces are needed here: with parentheses and two QString() arguments this line would declare
    // a function.
    Format7zHandler none{QString(), QString()};
    EXPECT_FALSE(none.Call7zWithArgs(false, root + "/up/job.zrn", root + "/none"));
    EXPECT_EQ(allEntries(root + "/none"), QStringList());
}

// Archives that would write outside the output folder, built with 7-Zip
// itself: nothing is written outside, nor inside.
TEST_F(SevenZipTest, HostileArchivesWriteNothing) {
    writeFile(root + "/src/p/1.bmp", "page");
    writeFile(root + "/src/x", "escaped");
    ASSERT_TRUE(QFile::link("/etc/hostname", root + "/src/p/link"));
    // With -spf 7-Zip stores paths as given, so "../x" and the absolute path stay in the archives;
    // -snl stores the link as a link.
    ASSERT_EQ(sevenZip(root + "/src/p", {"a", "-spf", root + "/dotdot.7z", "../x"}), 0);
    ASSERT_EQ(sevenZip(root + "/src", {"a", "-spf", root + "/absolute.7z", root + "/src/x"}), 0);
    ASSERT_EQ(sevenZip(root + "/src", {"a", "-snl", root + "/link.7z", "p"}), 0);
    // With the original gone, a new src/x can only come from unpacking the absolute path.
    ASSERT_TRUE(QFile::remove(root + "/src/x"));

    for (const char* name : {"dotdot", "absolute", "link"}) {
        SCOPED_TRACE(name);
        const QString work = root + "/work-" + name;
        // Two levels below work, so "../x" would land in work/deep/x, where the listing of work
        // shows it.
        const QString out = work + "/deep/out";
        ASSERT_TRUE(QDir().mkpath(out));
        Format7zHandler handler{QString(), QString()};
        EXPECT_FALSE(handler.Call7zWithArgs(false, root + "/" + name + ".7z", out));
        EXPECT_EQ(allEntries(work), QStringList({"deep", "deep/out"}));
        EXPECT_FALSE(QFileInfo::exists(root + "/src/x"));
    }
    // The same folder with a plain file in place of the link unpacks.
    QFile::remove(root + "/src/p/link");
    ASSERT_EQ(sevenZip(root + "/src", {"a", root + "/plain.7z", "p"}), 0);
    Format7zHandler handler{QString(), QString()};
    EXPECT_TRUE(handler.Call7zWithArgs(false, root + "/plain.7z", root + "/plain"));
    EXPECT_EQ(allEntries(root + "/plain"), QStringList({"p", "p/1.bmp"}));
}

// A 7-Zip that hangs is killed at the limit together with what it started,
// and the partial archive is gone.
TEST_F(SevenZipTest, HangingToolIsKilledAtTheLimit) {
    writeFile(root + "/job/1.bmp", "page");
    const QByteArray pidFile = (root + "/child.pid").toLocal8Bit();
    // The script takes its third argument as the archive path and leaves a partial file there. Its
    // child sleeps for 60 seconds, so killing the shell alone would leave the child running.
    writeScript(root + "/bin/7zz", "echo partial > \"$3\"\nsleep 60 &\necho $! > " + pidFile + "\nwait\n");
    PathFront front(root + "/bin");

    Format7zHandler handler(QString(), kPassword);
    handler.setTimeLimit(std::chrono::milliseconds(400));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(handler.Call7zWithArgs(true, root + "/job", root + "/job.zrn"));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(QFileInfo::exists(root + "/job.zrn"));

    const int child = readFile(root + "/child.pid").trimmed().toInt();
    ASSERT_GT(child, 0);
    bool gone = false;
    // Polls for up to 2 seconds (100 times 20 ms), as a killed process does not vanish at once.
    // State Z is a dead process its parent has not collected yet.
    for (int i = 0; i < 100 && !gone; ++i) {
        const QByteArray stat = readFile(QString("/proc/%1/stat").arg(child));
        gone = stat.isEmpty() || stat.contains(") Z ");
        if (!gone) QThread::msleep(20);
    }
    EXPECT_TRUE(gone) << "the tool's child still runs";
}

// Archives whose listing sums past the bound are refused before the tool
// extracts anything: a real one past a limit the caller set, and one that
// lists a 3 GiB page as a crafted archive does.
TEST_F(SevenZipTest, ListedSizesPastTheBoundExtractNothing) {
    QDir().mkpath(root + "/src/pages");
    QFile big(root + "/src/pages/1.bmp");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(100) << 20));  // zeros: a few kilobytes packed
    big.close();
    ASSERT_EQ(sevenZip(root + "/src", {"a", "-mx1", root + "/big.7z", "pages"}), 0);
    const QByteArray log = (root + "/args.log").toLocal8Bit();
    // Only the first argument, the command letter, is logged, so the log shows which steps ran.
    const QByteArray real = "echo \"$1\" >> " + log + "\nexec " + QStandardPaths::findExecutable("7zz").toLocal8Bit() +
                            " \"$@\"\n";
    // 3221225472 is 3 GiB and does not fit a signed 32-bit integer, so a sum kept in one would
    // turn negative and pass the limit. This script never opens the archive.
    const QByteArray crafted = "echo \"$1\" >> " + log +
                               "\nprintf 'Path = x\\nType = 7z\\n\\n----------\\nPath = pages/1.bmp\\n"
                               "Size = 3221225472\\nAttributes = A -rw-r--r--\\n\\n'\n";
    struct Case {
        const char* name;
        const QByteArray* tool;
        qint64 limit;
    } cases[] = {
        {"100 MiB past a 64 MiB limit", &real, qint64(64) << 20},
        {"3 GiB listed", &crafted, sevenzip::kMaxExpandedBytes},
    };
    PathFront front(root + "/bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeScript(root + "/bin/7zz", *c.tool);
        // The scripts append, so the log of the case before must go first.
        QFile::remove(root + "/args.log");
        Format7zHandler handler{QString(), QString()};
        handler.setExpansionLimit(c.limit);
        EXPECT_FALSE(handler.Call7zWithArgs(false, root + "/big.7z", root + "/out"));
        EXPECT_EQ(allEntries(root + "/out"), QStringList());
        // Exactly one listing and no "x" line: the refusal came before extraction.
        EXPECT_EQ(readFile(root + "/args.log"), "l\n");
    }
}

// A tool that writes past what its listing promised is ended, with what it
// started, once it passes the bound; what it wrote goes.
TEST_F(SevenZipTest, ExtractionWritingPastTheBoundIsEnded) {
    writeFile(root + "/small.7z", "not looked at by this tool");
    const QByteArray pidFile = (root + "/writer.pid").toLocal8Bit();
    // The listing promises 10 bytes and so passes the 32 MiB bound, while extraction writes up to
    // 256 MiB. The output folder is the fifth argument without its -o. The final exec keeps the
    // recorded process id alive in sleep, so a writer that merely finished is not taken for one
    // that was ended.
    writeScript(root + "/bin/7zz",
                "case \"$1\" in\n"
                "l) printf 'Path = %s\\nType = 7z\\n\\n----------\\nPath = pages/1.bmp\\nSize = 10\\n"
                "Attributes = A -rw-r--r--\\n\\n' \"$3\" ;;\n"
                "x) out=\"${5#-o}\"; mkdir -p \"$out/pages\"\n"
                "   (i=0; while [ $i -lt 256 ]; do head -c 1048576 /dev/zero >> \"$out/pages/1.bmp\"; i=$((i+1)); done;"
                "    exec sleep 60) &\n"
                "   echo $! > " + pidFile + "; wait ;;\n"
                "esac\n");
    PathFront front(root + "/bin");

    Format7zHandler handler{QString(), QString()};
    handler.setExpansionLimit(qint64(32) << 20);
    // Set well above the 10 seconds checked below, so that a quick end can only come from the size
    // bound.
    handler.setTimeLimit(std::chrono::milliseconds(20000));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(handler.Call7zWithArgs(false, root + "/small.7z", root + "/out"));
    EXPECT_LT(timer.elapsed(), 10000) << "ended at the time limit, not at the bound";
    EXPECT_EQ(allEntries(root + "/out"), QStringList());

    const int writer = readFile(root + "/writer.pid").trimmed().toInt();
    ASSERT_GT(writer, 0);
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(writer));
    EXPECT_TRUE(stat.isEmpty() || stat.contains(") Z ")) << "the writer still runs";
}

// entryRefusal gives an empty text for an acceptable entry. Two dots count only as a whole path
// part, so "a..b/1.bmp" passes while "p\..\x" does not: backslashes separate parts too. A link is
// known by the "l" that starts the mode in its attributes.
TEST(SevenZipListing, RefusesWhatLeavesTheFolder) {
    struct Case {
        const char* path;
        const char* attributes;
        bool refused;
    } cases[] = {
        {"p/1.bmp", "A -rw-r--r--", false},
        {"p", "D drwxr-xr-x", false},
        {"a..b/1.bmp", "A", false},
        {"../x", "A -rw-r--r--", true},
        {"p/../../x", "A", true},
        {"p\\..\\x", "A", true},
        {"/etc/x", "A", true},
        {"\\x", "A", true},
        {"C:\\x", "A", true},
        {"p/link", "A lrwxrwxrwx", true},
        {"", "A", true},
    };
    for (const Case& c : cases) {
        sevenzip::ListedEntry e;
        e.path = c.path;
        e.attributes = c.attributes;
        EXPECT_EQ(!sevenzip::entryRefusal(e).isEmpty(), c.refused) << c.path;
    }
    // The block above the dashes describes the archive itself, so its Path is no entry and three
    // remain. The folder has no Size and adds nothing: 1500000000 + 12 = 1500000012.
    const QByteArray listing =
        "Path = /tmp/a.7z\nType = 7z\n\n----------\nPath = p\nFolder = +\nAttributes = D drwxr-xr-x\n\n"
        "Path = p/link\nFolder = -\nSize = 1500000000\nAttributes = A lrwxrwxrwx\n\n"
        "Path = p/1.bmp\nSize = 12\n\n";
    const auto entries = sevenzip::parseTechnicalListing(listing);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].path, "p");
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[1].attributes, "A lrwxrwxrwx");
    EXPECT_EQ(sevenzip::listedBytes(entries), qint64(1500000012));
}

}  // namespace
