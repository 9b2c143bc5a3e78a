// Folder listing rows on a fixture tree made on disk.

#include "app/core/textconv.h"
#include "app/service/peers/folder_listing.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Builds small trees in a temporary folder of its own for each test and compares the rows
// FolderListing makes of them: order, texts, hidden entries, links that leave a share, and icons.
// The helpers take paths relative to root, and a parent folder has to exist before a file is put
// in it. Since names() keeps the row order, one comparison covers both content and sorting. A
// separate test at the end checks the progress bar options on an item model.
class PeersListing : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on an unusable folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
    }
    void file(const QString& rel, qint64 size) {
        QFile f(root + "/" + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));  // sparse: no disk is filled
    }
    void setTime(const QString& rel, const QDateTime& t) {
        // Access and modification time get the same whole second. Call it last for a folder, since
        // adding an entry to it later would move its time again.
        timeval tv[2] = {{static_cast<time_t>(t.toSecsSinceEpoch()), 0}, {static_cast<time_t>(t.toSecsSinceEpoch()), 0}};
        ASSERT_EQ(utimes(QFile::encodeName(root + "/" + rel).constData(), tv), 0);
    }
    static std::vector<std::string> names(const FolderListing::Rows& rows) {
        std::vector<std::string> out;
        for (const DV_Files& r : rows) out.push_back(r.name());
        return out;
    }
    // Removes the whole tree when the fixture is destroyed.
    QTemporaryDir dir;
    QString root;
};

// Values on both sides of each unit border show that sizes are cut, not rounded: 1048575 bytes is
// just short of 1024KB and reads 1023KB.
TEST_F(PeersListing, SizeTexts) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0字节"}, {1023, "1023字节"}, {1024, "1KB"}, {1048575, "1023KB"}, {1048576, "1MB"},
        {1073741823, "1023MB"}, {1073741824, "1GB"}, {5LL * 1073741824 + 1, "5GB"},
    };
    // The text comes in the local encoding, so both sides become QString before they are compared.
    for (const auto& c : cases) EXPECT_EQ(fromLocal(fileSizeText(c.bytes)), QString::fromUtf8(c.text)) << c.bytes;
}

TEST_F(PeersListing, RowsOfAFixtureTree) {
    for (const char* d : {"Bdir", "adir", "Cdir"}) QDir().mkpath(root + "/" + d);
    file("b.zzq", 1048576);
    // Larger than 32 bits can hold: cut to 32 bits it would be 1073741825 bytes and read 1GB.
    file("A.zzq", 5LL * 1073741824 + 1);
    file("c", 0);
    file(".hidden", 10);
    QDir().mkpath(root + "/.hiddendir");
    // The 59 seconds must be dropped, not rounded up: 17:05, not 17:06.
    const QDateTime when(QDate(2021, 3, 4), QTime(17, 5, 59));
    setTime("b.zzq", when);
    setTime("Bdir", when);

    FolderListing listing(root);
    // Placing adir, Bdir and Cdir one after another at the front of a list yields this reversed
    // folder order.
    listing.list();
    // Folders in the reverse of the name order (case ignored), then files in it.
    EXPECT_EQ(names(listing.rows()), (std::vector<std::string>{"Cdir", "Bdir", "adir", "A.zzq", "b.zzq", "c"}));
    // Fatal, because the checks below index rows 1, 3, 4 and 5.
    ASSERT_EQ(listing.count(), 6u);

    const DV_Files& folder = listing.rows()[1];
    EXPECT_EQ(fromLocal(folder.typeText()), QStringLiteral("文件夹"));
    EXPECT_EQ(folder.sizeText(), "");
    EXPECT_EQ(folder.timeText(), "2021-03-04 17:05");
    EXPECT_EQ(fromLocal(folder.path()), root + "/Bdir");

    const DV_Files& big = listing.rows()[3];
    EXPECT_EQ(big.sizeText(), "5GB");
    // The type text is built from the extension in upper case.
    EXPECT_EQ(fromLocal(big.typeText()), QStringLiteral("ZZQ 文件"));
    const DV_Files& mb = listing.rows()[4];
    EXPECT_EQ(mb.sizeText(), "1MB");
    EXPECT_EQ(mb.timeText(), "2021-03-04 17:05");
    EXPECT_EQ(fromLocal(listing.rows()[5].sizeText()), QStringLiteral("0字节"));
    // A name without an extension still needs some type text; its wording is left open.
    EXPECT_FALSE(listing.rows()[5].typeText().empty());
    for (const DV_Files& r : listing.rows()) {
        EXPECT_EQ(r.kind(), 3);
        EXPECT_EQ(r.permission(), 0);
        EXPECT_EQ(r.icon(), nullptr);
    }

    // Into a list the caller already holds: folders at its front, files at its end.
    FolderListing::Rows work(1);
    // The held row marks the border: new folders must land before it, new files after it.
    work[0].setName("held");
    FolderListing(root + "/").listInto(work);
    EXPECT_EQ(names(work), (std::vector<std::string>{"Cdir", "Bdir", "adir", "held", "A.zzq", "b.zzq", "c"}));
    EXPECT_EQ(fromLocal(work[0].path()), root + "/Cdir");  // one separator
}

// A missing folder gives no rows, just as an empty one does.
TEST_F(PeersListing, NothingFromAMissingOrEmptyFolder) {
    EXPECT_EQ(FolderListing(root + "/missing").list().count(), 0u);
    QDir().mkpath(root + "/empty");
    EXPECT_EQ(FolderListing(root + "/empty").list().count(), 0u);
}

TEST_F(PeersListing, ConfinedListingLeavesOutLinksThatLeave) {
    QDir().mkpath(root + "/share/inner");
    QDir().mkpath(root + "/elsewhere");
    file("share/f", 1);
    ASSERT_EQ(symlink((root + "/elsewhere").toUtf8().constData(), (root + "/share/away").toUtf8().constData()), 0);
    ASSERT_EQ(symlink((root + "/share/f").toUtf8().constData(), (root + "/share/near").toUtf8().constData()), 0);
    // A link without a target is absent even from the unconfined listing below.
    ASSERT_EQ(symlink((root + "/nothing").toUtf8().constData(), (root + "/share/broken").toUtf8().constData()), 0);
    // A sibling whose name begins with the share's is outside it all the same.
    QDir().mkpath(root + "/share-x");
    file("share-x/secret", 1);
    // Comparing bare path prefixes would let this through, as "/share-x/secret" begins with
    // "/share".
    ASSERT_EQ(symlink((root + "/share-x/secret").toUtf8().constData(), (root + "/share/sibling").toUtf8().constData()), 0);

    // Without confinement the links that leave are listed, and "away" counts as a folder because
    // its target is one.
    EXPECT_EQ(names(FolderListing(root + "/share").list().rows()),
              (std::vector<std::string>{"inner", "away", "f", "near", "sibling"}));
    FolderListing confined(root + "/share");
    // The limit is given in canonical form, with links in the path to the temporary folder
    // resolved, and before list() runs.
    confined.confineTo(QFileInfo(root + "/share").canonicalFilePath());
    EXPECT_EQ(names(confined.list().rows()), (std::vector<std::string>{"inner", "f", "near"}));
    // The same read from the open folder, as a peer's listing of a share is.
    const int folder = ::open((root + "/share").toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    FolderListing opened(root + "/share");
    opened.readFrom(folder);
    opened.confineTo(QFileInfo(root + "/share").canonicalFilePath());
    EXPECT_EQ(names(opened.list().rows()), (std::vector<std::string>{"inner", "f", "near"}));
    ::close(folder);
}

TEST_F(PeersListing, IconsOnlyWhenAsked) {
    QDir().mkpath(root + "/d");
    file("x.zzq", 3);
    FolderListing::Rows rows;
    FolderListing(root).listIntoWithIcons(rows);
    ASSERT_EQ(rows.size(), 2u);
    // Both the folder and the file get an icon, whereas the plain listing above leaves it null.
    for (const DV_Files& r : rows) EXPECT_NE(r.icon(), nullptr) << r.name();
}

}  // namespace

#include "app/service/peers/progress_delegate.h"

#include <QStandardItemModel>

namespace {

TEST(PeersProgressDelegate, BusyBarWhileStartingElsePercentOrHundredths) {
    QStandardItemModel model(1, 4);
    const QModelIndex cell = model.index(0, 3);
    QStyleOptionViewItem option;
    option.rect = QRect(10, 20, 100, 30);

    // With 1200 in role 2100 the bar is busy, and the 40 in role 2000 must not show.
    model.setData(cell, 1200, 2100);
    model.setData(cell, 40, 2000);
    QStyleOptionProgressBar bar = DelReconQueue::progressOption(option, cell);
    // Qt draws a busy indicator when minimum and maximum are both 0.
    EXPECT_EQ(bar.maximum, 0);
    EXPECT_EQ(bar.progress, -1);
    EXPECT_EQ(bar.text, QStringLiteral("进行中"));
    // The bar keeps the cell's width but starts 7 below its top and is 18 high, ending 5 above the
    // bottom.
    EXPECT_EQ(bar.rect, QRect(10, 27, 100, 18));

    // Only role 2100 changes; the 40 stored earlier now becomes the percentage.
    model.setData(cell, 1, 2100);
    bar = DelReconQueue::progressOption(option, cell);
    EXPECT_EQ(bar.maximum, 100);
    EXPECT_EQ(bar.progress, 40);
    EXPECT_EQ(bar.text, QStringLiteral("40%"));

    model.setData(cell, 0, 2000);
    // At 0 percent role 2001 supplies hundredths, so 5 reads 0.05%, with the leading zero kept.
    model.setData(cell, 5, 2001);
    EXPECT_EQ(DelReconQueue::progressOption(option, cell).text, QStringLiteral("0.05%"));
}

}  // namespace
