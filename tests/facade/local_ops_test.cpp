// The facade's local operations: zip extraction through libZLibWrap.so,
// the autostart entry and the opener.

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <mutex>
#include <string>
#include <vector>

#include "app/service/facade/system_dv.h"
#include "platform/opener.h"
#include "platform/programs.h"
#include "temp_home.h"

// Readable failure messages for lists of names.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(", ").toStdString() << ']';
}

namespace {

struct ZipEntry {
    std::string name;
    std::string content;      // file content, or the link target
    enum Kind { File, Folder, Symlink } kind = File;
};

void writeZip(const QString& path, const std::vector<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.toUtf8().constData()), ARCHIVE_OK);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, 0644);
        switch (e.kind) {
            case ZipEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case ZipEntry::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case ZipEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == ZipEntry::File) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::u16string wide(const QString& s) { return s.toStdU16String(); }

QStringList filesBelow(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.isValid());
        root_ = sandbox_.path();
        QDir(root_).mkpath("inbox/target");
        target_ = root_ + "/inbox/target";
    }
    int extract(const std::vector<ZipEntry>& entries) {
        const QString zip = root_ + "/fixture.zip";
        QFile::remove(zip);
        writeZip(zip, entries);
        return SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(target_).c_str());
    }
    QTemporaryDir sandbox_;
    QString root_, target_;
};

TEST_F(ZipTest, ExtractsFilesAndFolders) {
    EXPECT_NE(extract({{"docs/", "", ZipEntry::Folder},
                       {"docs/a.txt", "alpha"},
                       {"b.txt", "beta"},
                       {"中文/c.txt", "gamma"}}),
              0);
    EXPECT_EQ(filesBelow(target_),
              QStringList({"b.txt", "docs", "docs/a.txt", "中文", "中文/c.txt"}));
    QFile f(target_ + "/docs/a.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("alpha"));
}

TEST_F(ZipTest, HostileEntriesWriteNothingAnywhere) {
    const std::string outside = (root_ + "/inbox/x").toStdString();
    const std::vector<std::vector<ZipEntry>> fixtures = {
        {{"ok.txt", "fine"}, {"../x", "escaped"}},
        {{"ok.txt", "fine"}, {"sub/../../x", "escaped"}},
        {{"ok.txt", "fine"}, {outside, "absolute"}},
        {{"ok.txt", "fine"}, {"/abs", "absolute"}},
        {{"ok.txt", "fine"}, {"..\\x", "escaped"}},
        {{"ok.txt", "fine"}, {"link", root_.toStdString() + "/inbox", ZipEntry::Symlink},
         {"link/x", "through the link"}},
    };
    for (size_t i = 0; i < fixtures.size(); ++i) {
        EXPECT_EQ(extract(fixtures[i]), 0) << "fixture " << i;
        EXPECT_EQ(filesBelow(target_), QStringList()) << "fixture " << i;
        EXPECT_EQ(filesBelow(root_ + "/inbox"), QStringList({"target"})) << "fixture " << i;
    }
    EXPECT_FALSE(QFile::exists("/abs"));
}

TEST_F(ZipTest, CompressThenExtractRoundTrips) {
    QDir(root_).mkpath("src/tree/empty");
    QFile f(root_ + "/src/tree/file.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("content");
    f.close();
    const QString zip = root_ + "/out.zip";
    EXPECT_NE(SYSTEM_DV().zipCompress(wide(root_ + "/src/tree").c_str(), wide(zip).c_str(), 1), 0);
    EXPECT_NE(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(target_).c_str()), 0);
    EXPECT_EQ(filesBelow(target_), QStringList({"tree", "tree/empty", "tree/file.txt"}));
}

TEST_F(ZipTest, MissingLibraryOrArchiveIsFailure) {
    const std::u16string nowhere = wide(root_ + "/none.zip");
    EXPECT_EQ(SYSTEM_DV().zipExtract(nowhere.c_str(), wide(target_).c_str()), 0);
    void* saved = facade::zipModule();
    facade::setZipModule(nullptr);
    EXPECT_EQ(SYSTEM_DV().zipExtract(nowhere.c_str(), wide(target_).c_str()), 0);
    EXPECT_EQ(SYSTEM_DV().zipCompress(nullptr, nullptr, 0), -1);
    facade::setZipModule(saved);
}

class AutostartTest : public TempHomeTest {};

TEST_F(AutostartTest, WritesQuotedEntryAndRemovesIt) {
    SYSTEM_DV dv;
    EXPECT_FALSE(dv.isAutostartSet());
    ASSERT_TRUE(dv.setAutostart());
    EXPECT_TRUE(dv.isAutostartSet());
    QFile f(facade::autostartFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QString program = platform::installedProgramPath("Orlane.exe");
    EXPECT_TRUE(text.contains("Exec=\"" + program + "\" /autoStart\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    f.close();

    ASSERT_TRUE(dv.setAutostart()) << "writing again replaces the entry";
    EXPECT_TRUE(dv.removeAutostart());
    EXPECT_FALSE(QFile::exists(facade::autostartFile()));
    EXPECT_FALSE(dv.isAutostartSet());
    EXPECT_TRUE(dv.removeAutostart()) << "nothing to remove is not a failure";
}

TEST_F(AutostartTest, UnwritableFolderIsReported) {
    const QString folder = QFileInfo(facade::autostartFile()).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(SYSTEM_DV().setAutostart());
}

TEST_F(AutostartTest, LegacyEntryIsFoundAndRemoved) {
    SYSTEM_DV dv;
    const QString legacy = QFileInfo(facade::autostartFile()).absolutePath() + "/Dravin.desktop";
    EXPECT_FALSE(dv.hasLegacyAutostartEntry());
    QDir().mkpath(QFileInfo(legacy).absolutePath());
    QFile f(legacy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(dv.hasLegacyAutostartEntry());
    EXPECT_TRUE(dv.removeLegacyAutostartEntry());
    EXPECT_FALSE(dv.hasLegacyAutostartEntry());
}

TEST(Opener, HandsTargetToTheDesktopWithoutBlocking) {
    std::mutex lock;
    std::vector<QUrl> opened;
    platform::setUrlOpener([&](const QUrl& url) {
        std::lock_guard<std::mutex> guard(lock);
        opened.push_back(url);
        return true;
    });
    const QString longPath = "/tmp/" + QString(1995, 'p');
    EXPECT_EQ(openWithShell(longPath), 1);
    EXPECT_EQ(openWithShell("https://example.com/a?b=c"), 1);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> guard(lock);
        if (opened.size() == 2 || timer.elapsed() > 5000) break;
    }
    platform::setUrlOpener({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toLocalFile().size(), 1024);
    EXPECT_EQ(opened[1].toString(), "https://example.com/a?b=c");
}

}  // namespace
