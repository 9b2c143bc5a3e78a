// The facade's local operations: zip extraction through libZLibWrap.so,
// the autostart entry and the opener.

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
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

// One entry for writeZip. The kind defaults to File, so a pair such as {"b.txt", "beta"} is enough
// for a plain file.
struct ZipEntry {
    std::string name;
    std::string content;      // file content, or the link target
    enum Kind { File, Folder, Symlink } kind = File;
};

// Builds a well-formed archive with libarchive, handing names over as given, so that paths such as
// "../x" can be put in. It returns void because ASSERT_EQ needs that, and a failed assertion
// leaves only this helper, not the test that called it.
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
                // The size has to be set before the header is written, because the entry's data is
                // written against it.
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
    // Closing writes the central directory, without which the zip is incomplete.
    archive_write_close(a);
    archive_write_free(a);
}

// Returns a temporary, so the pointer from c_str() holds only until the end of the full
// expression. Callers therefore use it directly inside the call's argument list, or keep the
// string in a variable first.
std::u16string wide(const QString& s) { return s.toStdU16String(); }

// Lists files and folders alike, hidden ones included, as paths relative to the root. Sorting is
// needed because directory order is unspecified, while tests compare whole lists. A root that does
// not exist gives an empty list.
QStringList filesBelow(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The destination sits one level down, in inbox/target, so an entry that climbs out with "../"
// lands in inbox, where the tests can see it. Archives are kept in the root, outside inbox, and so
// do not show up in those listings.
class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.isValid());
        root_ = sandbox_.path();
        QDir(root_).mkpath("inbox/target");
        target_ = root_ + "/inbox/target";
    }
    // Writes the entries to an archive and extracts it into target_. The result is zipExtract's
    // own: nonzero for success, 0 for failure.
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
    // The folder docs has an entry of its own, but 中文 appears only as part of a file path, so
    // extraction has to create that parent itself. It also covers names outside ASCII.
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

// A good entry comes first in each fixture, so an extractor that checked entries only as it
// reached them would already have written ok.txt. The test demands that one bad entry refuses the
// whole archive.
TEST_F(ZipTest, HostileEntriesWriteNothingAnywhere) {
    // The absolute form of the place "../x" leads to from the destination.
    const std::string outside = (root_ + "/inbox/x").toStdString();
    // Seen from inbox/target, "sub/../../x" goes into sub, back to target, then up to inbox, and
    // so names inbox/x. The backslash variant must count as the same climb. In the last fixture no
    // name contains "..": the link leads to inbox and the next entry would be written through it.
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
        // With target as the sole name, neither x nor anything inside target was created, the link
        // included.
        EXPECT_EQ(filesBelow(root_ + "/inbox"), QStringList({"target"})) << "fixture " << i;
    }
    EXPECT_FALSE(QFile::exists("/abs"));
}

TEST_F(ZipTest, CompressThenExtractRoundTrips) {
    // An empty folder contains no file whose path could imply it, so it survives only if
    // compression records it as an entry.
    QDir(root_).mkpath("src/tree/empty");
    QFile f(root_ + "/src/tree/file.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("content");
    f.close();
    const QString zip = root_ + "/out.zip";
    EXPECT_NE(SYSTEM_DV().zipCompress(wide(root_ + "/src/tree").c_str(), wide(zip).c_str(), 1), 0);
    EXPECT_NE(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(target_).c_str()), 0);
    // Paths start at the compressed folder's own name, tree, and not at its parent src or at its
    // contents.
    EXPECT_EQ(filesBelow(target_), QStringList({"tree", "tree/empty", "tree/file.txt"}));
}

TEST_F(ZipTest, MissingLibraryOrArchiveIsFailure) {
    const std::u16string nowhere = wide(root_ + "/none.zip");
    EXPECT_EQ(SYSTEM_DV().zipExtract(nowhere.c_str(), wide(target_).c_str()), 0);
    // The module is shared by the whole process, so it is put back at the end. Only EXPECT checks
    // stand in between; an ASSERT could return early and leave later tests without the library.
    void* saved = facade::zipModule();
    facade::setZipModule(nullptr);
    EXPECT_EQ(SYSTEM_DV().zipExtract(nowhere.c_str(), wide(target_).c_str()), 0);
    // Compression reports a missing library as -1, whereas extraction reports failure as 0.
    EXPECT_EQ(SYSTEM_DV().zipCompress(nullptr, nullptr, 0), -1);
    facade::setZipModule(saved);
}

// A zip archive written byte by byte, so an entry can declare sizes and
// checksums that are not true and carry deflate data of any length.
struct RawEntry {
    std::string name;
    std::string data;  // as stored: raw deflate data, or the bytes themselves
    // Checksum of the uncompressed bytes. The default 0 is already right for an entry without
    // data.
    uint32_t crc = 0;
    uint32_t declaredSize = 0;  // uncompressed size as the archive claims
    bool deflated = true;
};

// Appends the low 16 bits with the low byte first, as zip requires: 20 becomes 14 00. Higher bits
// are dropped.
void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
// Low half first, so 0x04034b50 is written as 50 4b 03 04, the "PK" mark of a local header.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Fills the local records and the central directory in one pass, so both copies of an entry's
// fields agree even when they are untrue. It uses the plain format without 64-bit extensions:
// sizes and offsets must fit 32 bits, name lengths and the entry count 16.
void writeRawZip(const QString& path, const std::vector<RawEntry>& entries) {
    std::string out, central;
    for (const RawEntry& e : entries) {
        // Taken before the header is appended, because the central directory must point at the
        // header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        // Zip method 8 is deflate and 0 is stored.
        const uint32_t method = e.deflated ? 8 : 0;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, method);
        put16(out, 0);
        // The date packs years since 1980, month and day: 0 << 9 | 1 << 5 | 1 = 0x21.
        put16(out, 0x21);  // 1980-01-01
        put32(out, e.crc);
        // The stored length is the real one, so readers can find the next entry; only
        // declaredSize, written next, may be false.
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, e.declaredSize);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name + e.data;
        put32(central, 0x02014b50);
        // The central header has two version fields, maker and minimum reader, where the local
        // header has one.
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.crc);
        put32(central, static_cast<uint32_t>(e.data.size()));
        put32(central, e.declaredSize);
        put16(central, static_cast<uint32_t>(e.name.size()));
        put32(central, 0);  // extra and comment lengths
        put32(central, 0);  // disk, internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += e.name;
    }
    // Must be read before the directory is appended: at this moment the size of out is where the
    // directory starts.
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put32(out, 0);
    // The entry count is written twice, once for this disk and once for the whole archive.
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    QFile f(path);
    // Truncating matters because tests write several archives to one path, and the tail of a
    // longer one must not remain.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(out.data(), static_cast<qint64>(out.size()));
}

// Raw deflate data of `text`.
std::string deflated(const std::string& text) {
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is the
    // form a zip entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // A buffer of deflateBound bytes lets a single Z_FINISH call complete the stream, so no loop
    // is needed.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Makes an entry whose checksum and size are true for the text. Tests start from this and falsify
// one thing at a time.
RawEntry fileEntry(const std::string& name, const std::string& text) {
    RawEntry e;
    e.name = name;
    e.data = deflated(text);
    e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    e.declaredSize = static_cast<uint32_t>(text.size());
    return e;
}

// The name has to end in "/", which is how zip marks a folder. There is no data, so the entry is
// stored and its size and checksum stay 0.
RawEntry folderEntry(const std::string& name) {
    RawEntry e;
    e.name = name;
    e.deflated = false;
    return e;
}

// `mib` MiB of zeros in about a thousandth of that: a block of 1 MiB deflated
// from a fresh state and flushed in full depends on nothing before it, so it
// may simply be repeated, and an empty final block ends the stream.
RawEntry zeroBomb(const std::string& name, int mib, bool honestSize) {
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The extra 64 bytes leave room for the marker a full flush adds after the data.
    std::string block(deflateBound(&z, zeros.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(&block[0]);
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(z.total_out);
    std::string last(64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(&last[0]);
    z.avail_out = static_cast<uInt>(last.size());
    deflate(&z, Z_FINISH);
    // total_out would also count the first block, so the length of the ending is worked out from
    // the space left in its own buffer.
    last.resize(last.size() - z.avail_out);
    deflateEnd(&z);
    RawEntry e;
    e.name = name;
    for (int i = 0; i < mib; ++i) e.data += block;
    e.data += last;
    const uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = 0;
    // Joins checksums arithmetically, so the checksum of 1 GiB is found from that of 1 MiB without
    // producing the gigabyte. The start value 0 is the checksum of no bytes.
    for (int i = 0; i < mib; ++i) crc = crc32_combine(crc, one, static_cast<z_off_t>(zeros.size()));
    e.crc = static_cast<uint32_t>(crc);
    // For 1024 MiB the honest size is 1,073,741,824, which fits the 32-bit field; from 4096 MiB on
    // it is held at the field's maximum. The dishonest variant claims 4096 bytes whatever the real
    // size.
    e.declaredSize = honestSize ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t(mib) << 20, 0xffffffffu)) : 4096;
    return e;
}

// Extracts while another thread keeps measuring how many bytes lie below
// `watched`; `peak` receives the largest sum seen.
int extractWatched(const QString& zip, const QString& dest, const QString& watched, uint64_t& peak) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> most{0};
    std::thread watcher([&] {
        while (!done) {
            uint64_t sum = 0;
            // Files can vanish while the walk is under way, so the non-throwing forms are used: an
            // exception leaving the thread would end the process. A file whose size cannot be read
            // is left out of the sum.
            std::error_code ec;
            for (std::filesystem::recursive_directory_iterator it(watched.toStdString(), ec), end; !ec && it != end;
                 it.increment(ec)) {
                std::error_code sizeError;
                const auto n = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
                if (!sizeError) sum += n;
            }
            // Only this thread writes most, so comparing and storing need not be one atomic step.
            if (sum > most) most = sum;
            // Sampling every few milliseconds can miss a short spike, so the peak is a lower bound
            // of the space really used.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int result = SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(dest).c_str());
    done = true;
    // The thread refers to locals of this function and must have ended before they go away;
    // joining also makes the final value of most complete.
    watcher.join();
    peak = most;
    return result;
}

// A small archive that expands a thousandfold, whether it says so or hides
// it behind a false size, is refused, and refusing leaves nothing behind:
// neither a part of the file nor the folders made for it. While it is
// being refused, it never takes more room than the cap allows either.
TEST_F(ZipTest, ArchivesThatExpandTooFarLeaveNothingBehind) {
    const QString fresh = root_ + "/inbox/fresh/deeper";  // does not exist yet
    struct Case {
        const char* name;
        std::vector<RawEntry> entries;
    };
    // The first two differ only in the declared size. In the third, the claims add up to 1 + 4096
    // + 4096 bytes while 600 MiB would come out, so judging by declared sizes alone would let it
    // pass.
    const std::vector<Case> cases = {
        {"1 GiB that says so", {folderEntry("pages/"), fileEntry("pages/ok.txt", "fine"), zeroBomb("pages/1.bmp", 1024, true)}},
        {"1 GiB that claims 4 KiB", {folderEntry("pages/"), fileEntry("pages/ok.txt", "fine"), zeroBomb("pages/1.bmp", 1024, false)}},
        {"many small claims", {fileEntry("a.txt", "a"), zeroBomb("b.bmp", 300, false), zeroBomb("c.bmp", 300, false)}},
    };
    const QString zip = root_ + "/bomb.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRawZip(zip, c.entries);
        // Checks the fixture itself: the limit tested below is relative to the archive's size, so
        // the archive has to be small. 200 times 1200 KiB is about 234 MiB, under the 300 MiB
        // allowed for the peak.
        ASSERT_LT(QFileInfo(zip).size(), 1200 * 1024);
        uint64_t peak = 0;
        EXPECT_EQ(extractWatched(zip, target_, root_ + "/inbox", peak), 0);
        EXPECT_EQ(filesBelow(target_), QStringList());
        EXPECT_LT(peak, uint64_t(300) << 20);  // 200 times the archive, and no more
        // Neither fresh nor deeper exists here, so refusal has to remove both levels of the
        // destination path as well as its contents.
        EXPECT_EQ(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(fresh).c_str()), 0);
        EXPECT_FALSE(QFileInfo::exists(root_ + "/inbox/fresh"));
        EXPECT_EQ(filesBelow(root_ + "/inbox"), QStringList({"target"}));
    }
    // Zeros that stay within bounds are extracted as they are.
    writeRawZip(zip, {zeroBomb("pages/1.bmp", 8, true)});
    // These 8 MiB shrink about as strongly as the refused archives do, so a high ratio alone must
    // not be a reason to refuse.
    EXPECT_NE(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(fresh).c_str()), 0);
    EXPECT_EQ(QFileInfo(fresh + "/pages/1.bmp").size(), 8 << 20);
}

TEST_F(ZipTest, CorruptArchivesLeaveNothingBehind) {
    std::string text;
    // Varied numbers keep the text from compressing to almost nothing, so there is a real stream
    // to damage. The largest product, 199999 * 7919 = 1,583,792,081, still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) text += std::to_string(i * 7919 % 100003) + ",";
    RawEntry broken = fileEntry("docs/deep/big.txt", text);
    // The damage starts halfway, so extraction can be well into the file before it meets the
    // fault.
    for (size_t i = broken.data.size() / 2; i < broken.data.size() / 2 + 64; ++i) broken.data[i] = '\xff';
    RawEntry badCrc = fileEntry("docs/sum.txt", text);
    // One flipped bit in the checksum: the data decodes completely and to the right length, and
    // only the final comparison can fail.
    badCrc.crc ^= 1;
    RawEntry cut = fileEntry("docs/cut.txt", text);
    // writeRawZip records the shortened length, so the archive's structure stays valid and it is
    // the deflate stream that ends too soon.
    cut.data.resize(cut.data.size() / 2);
    const std::vector<std::vector<RawEntry>> fixtures = {
        {folderEntry("docs/"), fileEntry("docs/a.txt", "alpha"), folderEntry("docs/deep/"), broken},
        {fileEntry("first.txt", "one"), badCrc},
        {fileEntry("first.txt", "one"), cut, fileEntry("last.txt", "two")},
    };
    // What the destination held before stays as it was.
    QDir(target_).mkpath("docs");
    QFile keep(target_ + "/docs/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("kept");
    keep.close();
    const QString zip = root_ + "/corrupt.zip";
    const QString fresh = root_ + "/inbox/fresh";
    for (size_t i = 0; i < fixtures.size(); ++i) {
        SCOPED_TRACE(i);
        writeRawZip(zip, fixtures[i]);
        EXPECT_EQ(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(target_).c_str()), 0);
        EXPECT_EQ(filesBelow(target_), QStringList({"docs", "docs/keep.txt"}));
        // The second run goes to a destination that does not exist, which must be gone again
        // afterwards.
        EXPECT_EQ(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(fresh).c_str()), 0);
        EXPECT_FALSE(QFileInfo::exists(fresh));
    }
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("kept"));
    keep.close();

    // The same archive whole goes in beside what was there, replacing a
    // file of the same name as extraction always did.
    QFile old(target_ + "/docs/a.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    writeRawZip(zip, {folderEntry("docs/"), fileEntry("docs/a.txt", "alpha"), fileEntry("docs/deep/big.txt", text)});
    EXPECT_NE(SYSTEM_DV().zipExtract(wide(zip).c_str(), wide(target_).c_str()), 0);
    EXPECT_EQ(filesBelow(target_), QStringList({"docs", "docs/a.txt", "docs/deep", "docs/deep/big.txt", "docs/keep.txt"}));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("alpha"));
    EXPECT_EQ(QFileInfo(target_ + "/docs/deep/big.txt").size(), static_cast<qint64>(text.size()));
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
    // The quotes enclose the program path alone and the argument follows outside them. Including
    // the line end in the comparison shows that nothing comes after it.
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
    // Creates only the parent, leaving the folder's own name free for the file that blocks it.
    // Unlike removed write permission, such a file stops the folder from being created even for
    // root.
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
    // An empty file is enough, since the entry is recognised by being there. The same dv object
    // gives different answers before and after, so the result is not remembered.
    f.close();
    EXPECT_TRUE(dv.hasLegacyAutostartEntry());
    EXPECT_TRUE(dv.removeLegacyAutostartEntry());
    EXPECT_FALSE(dv.hasLegacyAutostartEntry());
}

TEST(Opener, HandsTargetToTheDesktopWithoutBlocking) {
    std::mutex lock;
    std::vector<QUrl> opened;
    // The callback refers to locals of this test, so it has to be replaced before they go out of
    // scope.
    platform::setUrlOpener([&](const QUrl& url) {
        std::lock_guard<std::mutex> guard(lock);
        opened.push_back(url);
        return true;
    });
    // 5 + 1995 = 2000 characters, of which 1024 are expected to arrive at the opener.
    const QString longPath = "/tmp/" + QString(1995, 'p');
    EXPECT_EQ(openWithShell(longPath), 1);
    EXPECT_EQ(openWithShell("https://example.com/a?b=c"), 1);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Events are processed before the lock is taken: if the callback runs on this thread it
        // locks the same mutex, which is not recursive. The guard is released on each pass, and
        // the wait ends after five seconds at the latest.
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> guard(lock);
        if (opened.size() == 2 || timer.elapsed() > 5000) break;
    }
    platform::setUrlOpener({});
    // Fatal on purpose, because the checks below index into the list.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toLocalFile().size(), 1024);
    EXPECT_EQ(opened[1].toString(), "https://example.com/a?b=c");
}

}  // namespace
