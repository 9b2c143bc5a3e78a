/*
 * Checks the list files in the data folder byte for byte: how older, later and damaged layouts are
 * read, when a file is rewritten and when it is left alone. A test copies a fixture into a
 * temporary data folder, lets a new ManageNetObj load it, and compares both the objects in memory
 * and the file afterwards with expected fixtures. The file has to be in place before the load
 * call, since the object works on its own copy from then on. The last two tests look at the files
 * from outside, once with two processes writing at the same time and once for the access modes of
 * everything written.
 */
#include "app/core/localstore.h"
#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/service/netidentity/listfiles.h"
#include "app/service/netidentity/loadtime.h"
#include "app/service/netidentity/managenetobj.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>

namespace {

QString fixture(const char* name) { return QStringLiteral(ORLANE_FIXTURE_DIR "/") + name; }

// A file that cannot be opened reads as "<missing>", so a comparison with expected contents fails
// with a message that tells why.
std::string bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

class ListFileTest : public TempHomeTest {
protected:
    // The folder has to exist before place can copy into it, because at that point no ManageNetObj
    // has run.
    void SetUp() override { QDir().mkpath(userDataDir()); }
    // Puts a fixture into the data folder under the list file's name.
    void place(const char* fixtureName, const char* fileName) {
        const QString dst = userDataDir() + fileName;
        // QFile::copy refuses to overwrite, and the table-driven tests place several fixtures
        // under one name.
        QFile::remove(dst);
        ASSERT_TRUE(QFile::copy(fixture(fixtureName), dst)) << fixtureName;
        // The copy takes over the permissions of the fixture. A read-only source tree would
        // otherwise give a file that the code under test cannot rewrite.
        QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner);
    }
    std::string file(const char* name) { return bytesOf(userDataDir() + name); }
    std::string fixtureBytes(const char* name) { return bytesOf(fixture(name)); }
};

TEST_F(ListFileTest, FirstStartCreatesEmptyListFiles) {
    ManageNetObj net;
    net.loadTransferList();
    net.loadShareList();
    net.saveShareList();
    net.loadPrinterList();
    // The stamp 305100 stands before the count in the printer list and after it in the transfer
    // list; the share list has none.
    EXPECT_EQ(file("printlist.dv"), "22 serialization::archive 10 305100 0\n");
    EXPECT_EQ(file("sharelist.dv"), "22 serialization::archive 10 0\n");
    EXPECT_EQ(file("translist.dv"), "22 serialization::archive 10 0 305100\n");
    EXPECT_TRUE(net.shareList().empty());
    EXPECT_TRUE(net.printers().snapshot().printers.empty());
    EXPECT_TRUE(net.transfers().snapshot().empty());
    // The load-time file belongs to the watchdog: never created here.
    EXPECT_TRUE(net.loadLoadTime(false));
    EXPECT_FALSE(QFile::exists(userDataDir() + "loadtime.dv"));
}

// One fixture with the number of printers that must survive loading and the contents the file must
// have afterwards.
struct PrintCase {
    const char* fixture;
    size_t count;
    const char* fileAfter;  // nullptr: the file keeps its bytes
};

TEST_F(ListFileTest, PrinterListEveryLayout) {
    // Only the old layout is converted on loading. The oldest layout is read but stays as it is,
    // and a damaged file still yields the one printer that could be read.
    const PrintCase cases[] = {
        {"printlist_current.dv", 2, nullptr},
        {"printlist_later.dv", 2, nullptr},
        {"printlist_old.dv", 1, "printlist_old_rewritten.dv"},
        {"printlist_oldest.dv", 2, nullptr},
        {"printlist_damaged.dv", 1, nullptr},
        // Converted only once every record was read: a damaged file stays.
        {"printlist_old_damaged.dv", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        place(c.fixture, "printlist.dv");
        // A new object for each fixture, so that no printers from the previous case are counted.
        ManageNetObj net;
        EXPECT_TRUE(net.loadPrinterList());
        std::vector<SharePrint> printers;
        net.copyPrinterList(printers);
        ASSERT_EQ(printers.size(), c.count);
        // Compared before any save, so a difference here comes from loading alone.
        EXPECT_EQ(file("printlist.dv"), fixtureBytes(c.fileAfter ? c.fileAfter : c.fixture));
        const std::string name = c.fixture;
        if (name == "printlist_current.dv" || name == "printlist_later.dv") {
            EXPECT_EQ(printers[0].firstText(), "HP LaserJet");
            EXPECT_EQ(printers[0].secondText(), "HP_LJ_1");
            ASSERT_EQ(printers[0].permissions().size(), 2u);
            EXPECT_EQ(printers[0].permissions()[1].who(), "1234");
            EXPECT_EQ(printers[0].permissions()[1].level(), 2);
            EXPECT_EQ(printers[0].tailNumber(), 2);
            EXPECT_EQ(printers[0].fourthText(), "4th");
            EXPECT_EQ(printers[1].firstText(), "Canon");
            // This program's own file is written back unchanged.
            net.savePrinterList();
            if (name == "printlist_current.dv") {
                EXPECT_EQ(file("printlist.dv"), fixtureBytes(c.fixture));
            }
        } else if (name == "printlist_old.dv") {
            ASSERT_EQ(printers[0].permissions().size(), 2u);
            EXPECT_EQ(printers[0].permissions()[0].who(), "a@x.cn");
            EXPECT_EQ(printers[0].permissions()[0].level(), 1);
            EXPECT_EQ(printers[0].permissions()[1].who(), "b@y.cn");
            EXPECT_EQ(printers[0].tailNumber(), 2);
        } else if (name == "printlist_oldest.dv") {
            EXPECT_EQ(printers[0].firstText(), "Epson");
            EXPECT_EQ(printers[0].permissions()[0].level(), 3);
            EXPECT_EQ(printers[1].firstText(), "Ricoh1");
            EXPECT_EQ(printers[1].tailNumber(), 1);
        }
    }
}

TEST_F(ListFileTest, ShareListDropsItemsWhoseFolderIsGone) {
    place("sharelist.dv", "sharelist.dv");
    ManageNetObj net;
    net.updateCurrentUser([](UserInformation_Model& a) { a.setEmail("a@x.cn"); });
    net.loadShareList();
    net.saveShareList();
    // Loading drops the items whose folder does not exist and saving writes the rest, so the file
    // must equal the pruned fixture. The item that stays points to /tmp.
    EXPECT_EQ(file("sharelist.dv"), fixtureBytes("sharelist_pruned.dv"));
    const auto items = net.shareList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].file().path(), "/tmp");
    EXPECT_EQ(items[0].shareId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(net.sharesWithId("a@x.cn").size(), 1u);
    EXPECT_TRUE(net.sharesWithId("b@y.cn").empty());
    // Path and email both have to match: the right person with /var, or another person with /tmp,
    // gets no permission.
    EXPECT_TRUE(net.hasSharePermission("/tmp", "b@y.cn"));
    EXPECT_FALSE(net.hasSharePermission("/tmp", "c@z.cn"));
    EXPECT_FALSE(net.hasSharePermission("/var", "b@y.cn"));
    net.removeSharePermission("a@x.cn", "b@y.cn");
    EXPECT_FALSE(net.hasSharePermission("/tmp", "b@y.cn"));
    // No save call stands in between, so removeSharePermission has written the file itself.
    EXPECT_NE(file("sharelist.dv"), fixtureBytes("sharelist_pruned.dv"));
}

// The ids are expected in list order, and stamp is what transferStamp reports after loading.
struct TransferCase {
    const char* fixture;
    std::vector<std::string> ids;
    int stamp;
    const char* fileAfter;  // nullptr: unchanged
};

TEST_F(ListFileTest, TransferListEveryStampAndDamage) {
    // The stamp decides what happens. With 335000 the records are kept and the file is rewritten,
    // yet transferStamp still reports 335000. With 330000 nothing is loaded and the file is not
    // touched. A damaged file gives an empty list, the stamp 305100 and a reset file.
    const TransferCase cases[] = {
        {"translist_current.dv", {"t1", "t3"}, 305100, nullptr},
        {"translist_later.dv", {"t3"}, 340000, nullptr},
        {"translist_previous.dv", {"t1"}, 335000, "translist_previous_rewritten.dv"},
        {"translist_old.dv", {}, 330000, nullptr},
        {"translist_damaged.dv", {}, 305100, "translist_reset.dv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        place(c.fixture, "translist.dv");
        ManageNetObj net;
        net.loadTransferList();
        EXPECT_EQ(net.transferStamp(), c.stamp);
        const std::vector<TransferRecord> list = net.transfers().snapshot();
        std::vector<std::string> ids;
        for (const auto& t : list) ids.push_back(t.transferId());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(file("translist.dv"), fixtureBytes(c.fileAfter ? c.fileAfter : c.fixture));
        for (const auto& t : list) {
            // State 0 means running, and no transfer can still be running right after a start.
            EXPECT_NE(t.state(), 0);
            EXPECT_TRUE(t.hasTail());
        }
    }
}

TEST_F(ListFileTest, TransfersRestoredBrokenOffAndSavedAgain) {
    place("translist_current.dv", "translist.dv");
    ManageNetObj net;
    net.loadTransferList();
    // at throws on an empty list, so a failed load ends in a test failure and not in a read past
    // the end.
    const TransferRecord first = net.transfers().snapshot().at(0);
    EXPECT_EQ(first.state(), 1);
    EXPECT_EQ(first.statusText(), "\xc1\xac\xbd\xd3\xd6\xd0\xb6\xcf");  // 连接中断
    EXPECT_EQ(first.extraNumber1(), 7);
    EXPECT_EQ(first.transferData().localPath, "/home/u/a.txt");
    EXPECT_FALSE(net.hasRunningTransfer());
    net.saveTransferList();
    // The saved file differs from the one loaded because the broken-off state and its text are now
    // part of the records.
    EXPECT_EQ(file("translist.dv"), fixtureBytes("translist_current_saved.dv"));

    // The snapshot is a copy, so the new state reaches the list only through replaceTransfer.
    TransferRecord changed = first;
    changed.setState(0);
    net.replaceTransfer(changed);
    EXPECT_TRUE(net.hasRunningTransfer());
    net.setTransferNumber("t3", 42);
    // The second object reads only what is on disk. It finds 42 without a call to
    // saveTransferList, so the change was written at once.
    ManageNetObj again;
    again.loadTransferList();
    const std::vector<TransferRecord> reloaded = again.transfers().snapshot();
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0].state(), 1);  // running when "the program ended"
    EXPECT_EQ(reloaded[1].extraNumber1(), 42);
}

TEST_F(ListFileTest, LoadTimeKeepsTheRecordAndSetsTheFlag) {
    place("loadtime.dv", "loadtime.dv");
    ManageNetObj net;
    EXPECT_TRUE(net.loadLoadTime(true));
    // Only the flag may change. Setting it gives the restart fixture, and clearing it below brings
    // back the original bytes, so the rest of the record has survived both rewrites.
    EXPECT_EQ(file("loadtime.dv"), fixtureBytes("loadtime_restart.dv"));
    EXPECT_TRUE(net.loadLoadTime(false));
    EXPECT_EQ(file("loadtime.dv"), fixtureBytes("loadtime.dv"));

    // A file that cannot be read is left alone.
    const std::string garbage = "22 serialization::archive 10 x";
    QFile f(userDataDir() + "loadtime.dv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(garbage.data(), static_cast<qint64>(garbage.size()));
    f.close();
    EXPECT_FALSE(net.loadLoadTime(true));
    EXPECT_EQ(file("loadtime.dv"), garbage);

    // A record written without the flag (as an older watchdog may) is read.
    LoadTimeRecord rec;
    // Starts as true, so the false expected below must have been written by decode.
    bool hasFlag = true;
    // The 2 is the minutes and the 10 is the length of the date text after it. The record ends
    // there, where the flag would follow.
    ASSERT_TRUE(loadtime::decode("22 serialization::archive 10 1 2 10 2020-01-01", rec, &hasFlag));
    EXPECT_FALSE(hasFlag);
    EXPECT_EQ(rec.minutes, 2);
    EXPECT_EQ(rec.date, "2020-01-01");
}

// Two processes rewrite the file in a loop; the reader here must never see a
// torn file, and the lock must lose no update.
TEST_F(ListFileTest, TwoWritersNeverTearTheLoadTimeFile) {
    const QString folder = userDataDir();
    // The minutes keep their initial value, from which the two processes count up.
    LoadTimeRecord start;
    start.date = "2013-05-02";
    ASSERT_TRUE(loadtime::writeFile(loadtime::filePath(folder), start));
    const QString tool = QStringLiteral(ORLANE_LOADTIME_STRESS);
    const int rounds = 300;
    QProcess a, b;
    a.start(tool, {folder, QString::number(rounds)});
    b.start(tool, {folder, QString::number(rounds)});
    ASSERT_TRUE(a.waitForStarted(5000));
    ASSERT_TRUE(b.waitForStarted(5000));
    int reads = 0, torn = 0;
    while (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning) {
        LoadTimeRecord rec;
        bool hasFlag = false;
        // A record without the flag still decodes, so a file cut off at its end could pass as
        // valid. That is why a missing flag counts as torn as well.
        if (!loadtime::readFile(loadtime::filePath(folder), rec, &hasFlag) || !hasFlag) ++torn;
        ++reads;
        // With a time-out of zero this does not block, but it lets QProcess notice that its child
        // has ended. Without it or the event processing the loop would not see the state change.
        a.waitForFinished(0);
        b.waitForFinished(0);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(a.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    // Guards against a test that proves nothing because the writers finished before the reader got
    // going.
    EXPECT_GT(reads, 10);
    std::printf("reads while writing: %d\n", reads);
    EXPECT_EQ(torn, 0);
    LoadTimeRecord end;
    ASSERT_TRUE(loadtime::readFile(loadtime::filePath(folder), end));
    // Each process adds one minute per round, so 300 rounds in two processes give 600. A smaller
    // number would mean that one had overwritten the other's update.
    EXPECT_EQ(end.minutes, 2 * rounds);
    EXPECT_EQ(end.date, "2013-05-02");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList({"loadtime.dv*"}, QDir::Files | QDir::Hidden).size(), 2);
}

// Everything the program writes into the data folder is for the user alone:
// folders 0700 and files 0600 even under a permissive umask, and what an
// older build left readable is narrowed when it is written again.
TEST(DataFolderModes, WritersKeepTheDataFolderPrivate) {
    // With a mask of 0 the system takes no bits away, so the modes found are those the writers
    // asked for. The destructor restores the old mask even when a fatal check leaves the test
    // early.
    struct Umask {
        mode_t old = ::umask(0);
        ~Umask() { ::umask(old); }
    } permissive;
    for (const bool olderBuild : {false, true}) {
        SCOPED_TRACE(olderBuild ? "over an older build's 0755/0644" : "first start");
        TempHome home;
        // Asked for only after TempHome exists, so that the path lies in the temporary home of
        // this round.
        const QString data = userDataDir();
        if (olderBuild) {
            ASSERT_TRUE(QDir().mkpath(data + "LOG_TEXT"));
            for (const QString& f : {data + "setting.json", data + "printlist.dv", data + "LOG_TEXT/error.dv",
                                     data + "LOG_TEXT/printerlist.dv", data + "loadtime.dv.lock"}) {
                QFile file(f);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            for (const QString& p : {data, data + "LOG_TEXT"}) ::chmod(QFile::encodeName(p).constData(), 0755);
        }
        {
            LocalStore_DataDriver store;
            DV_Stting settings;
            settings.setLastPassword("secret");  // makes the key file too
            settings.save(&store);
            settings.writeIpMacFile();
        }
        SoftLog::instance()->write("record", 1);
        writeErrorRecord(0, 1, 2, 3, "fatal");
        {
            ManageNetObj net;
            net.loadTransferList();
            net.loadShareList();
            net.saveShareList();
            net.loadPrinterList();
            net.savePrinterList();
            net.saveTransferList();
            net.writeLoginLog("login");
            net.writePrintLog("print");
            LoadTimeRecord rec;
            // Written explicitly, because loadLoadTime does not create the file and would
            // otherwise have nothing to rewrite.
            ASSERT_TRUE(loadtime::writeFile(loadtime::filePath(data), rec));
            EXPECT_TRUE(net.loadLoadTime(true));
        }

        std::map<std::string, mode_t> modes;
        // Hidden and System make the iterator list dot files and special files too, so nothing in
        // the folder escapes the check.
        QDirIterator it(data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        struct stat st {};
        // The iterator does not return the folder it starts from, so that is added as ".". lstat
        // describes a link itself and not its target.
        ASSERT_EQ(::lstat(QFile::encodeName(data).constData(), &st), 0);
        modes["."] = st.st_mode;
        while (it.hasNext()) {
            const QString path = it.next();
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            modes[QDir(data).relativeFilePath(path).toStdString()] = st.st_mode;
        }
        for (const char* expected : {"Orlane.u", "setting.json", "printlist.dv", "sharelist.dv", "translist.dv",
                                     "loadtime.dv", "loadtime.dv.lock", "LOG_TEXT", "LOG_TEXT/soft_log.log",
                                     "LOG_TEXT/error.dv", "LOG_TEXT/fatal_error.dv", "LOG_TEXT/printerlist.dv",
                                     "LOG_TEXT/pipelinelist.dv"})
            EXPECT_TRUE(modes.count(expected)) << expected << " was not written";
        // The 13 names above and the folder itself make 14 entries. The key file, whose name is
        // not listed, is the fifteenth.
        EXPECT_GE(modes.size(), 15u) << "the protection key file is missing";
        for (const auto& m : modes) {
            SCOPED_TRACE(m.first);
            if (S_ISDIR(m.second))
                EXPECT_EQ(m.second & 07777, 0700u);
            else
                EXPECT_EQ(m.second & 07777, 0600u) << (S_ISREG(m.second) ? "file" : "not a plain file");
        }
    }
}

}  // namespace
