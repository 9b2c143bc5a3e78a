// The printer special settings file: its bytes, written and read back, and
// what a missing, short or empty table does.

#include "app/earlier/stores/printer_setting_store.h"

#include "app/core/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <cstring>

#include <sys/stat.h>

using earlier::PrinterSpecialSetting;
using Driver = earlier::Printer_SpecialSetting_Model_Driver;
using Table = QMultiMap<QString, PrinterSpecialSetting>;

namespace {

// The file's layout written out by hand: big-endian numbers, strings as a
// byte length and UTF-16 big-endian units.
struct Bytes {
    QByteArray b;
    // Returns itself so that calls can be chained in file order. The high byte comes first
    // whatever the machine's own order: 3 becomes 00 00 00 03.
    Bytes& u32(quint32 v) {
        char raw[4];
        qToBigEndian(v, raw);
        b.append(raw, 4);
        return *this;
    }
    // The length counts bytes and not characters: "b1" becomes 00 00 00 04, then 00 62 00 31. An
    // empty string is written here as length 0, which differs from the null marker 0xffffffff.
    Bytes& str(const QString& s) {
        u32(static_cast<quint32>(s.size() * 2));
        for (QChar c : s) {
            b.append(static_cast<char>(c.unicode() >> 8));
            b.append(static_cast<char>(c.unicode() & 0xff));
        }
        return *this;
    }
    // The double's bits are copied with memcpy, since reading them through a cast pointer would be
    // undefined behaviour. They then go out high byte first, so 0.5 starts with 3F E0.
    Bytes& real(double d) {
        quint64 v;
        std::memcpy(&v, &d, 8);
        char raw[8];
        qToBigEndian(v, raw);
        b.append(raw, 8);
        return *this;
    }
    // The order of these calls is the record's layout: key, name, text, the two integers, the
    // ratio and one byte for the flag. A negative integer goes out as two's complement, so -1
    // becomes FF FF FF FF.
    Bytes& record(const QString& key, const PrinterSpecialSetting& s) {
        str(key).str(s.name).str(s.text).u32(static_cast<quint32>(s.first)).u32(static_cast<quint32>(s.second));
        real(s.ratio);
        b.append(s.flag ? '\1' : '\0');
        return *this;
    }
};

// The second number is the first one negated and the text ends in a character outside Latin-1, so
// each record covers negative numbers and both bytes of a UTF-16 unit.
PrinterSpecialSetting setting(const QString& name, int first, double ratio, bool flag) {
    PrinterSpecialSetting s;
    s.name = name;
    s.text = name + QStringLiteral("纸");
    s.first = first;
    s.second = -first;
    s.ratio = ratio;
    s.flag = flag;
    return s;
}

// The ratios are compared exactly, because the file carries all 64 bits of a double and nothing is
// rounded on the way.
bool same(const PrinterSpecialSetting& a, const PrinterSpecialSetting& b) {
    return a.name == b.name && a.text == b.text && a.first == b.first && a.second == b.second &&
           a.ratio == b.ratio && a.flag == b.flag;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertion needs a void function and leaves only this helper; the calling test goes on after
// a failure. Truncating drops whatever an earlier case wrote.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class PrinterSettingStore : public TempHomeTest {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(userDataDir())); }
    // The driver is one shared instance, so its table outlives a test. Each test that depends on
    // the table sets its own first.
    Driver* driver = Driver::instance();
};

TEST_F(PrinterSettingStore, WritesDescendingKeysAndReadsBackByteForByte) {
    const PrinterSpecialSetting a = setting(QStringLiteral("甲"), 1, 0.5, true);
    const PrinterSpecialSetting b1 = setting(QStringLiteral("b1"), 2, -3.25, false);
    const PrinterSpecialSetting b2 = setting(QStringLiteral("b2"), 3, 1e300, true);
    Table table;
    table.insert(QStringLiteral("a"), a);
    table.insert(QStringLiteral("b"), b1);
    table.insert(QStringLiteral("b"), b2);  // stands before b1 in the table
    driver->setSettings(table);
    ASSERT_TRUE(driver->save());

    // From the last entry down: key "b" first, its records in the order
    // they were put in.
    Bytes expected;
    // The record count comes first. The map runs a, b2, b1, so from the end it gives b1, b2, a.
    // Inserting in that order on loading puts b2 ahead of b1 again, as a multimap lists the latest
    // insertion first.
    expected.u32(3).record(QStringLiteral("b"), b1).record(QStringLiteral("b"), b2).record(QStringLiteral("a"), a);
    const QByteArray written = readAll(Driver::filePath());
    // Compared as hex, so that a mismatch prints readable bytes.
    EXPECT_EQ(written.toHex(), expected.b.toHex());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Driver::filePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The table is emptied first, so the entries found afterwards can only come from the file.
    driver->setSettings(Table());
    ASSERT_TRUE(driver->load());
    const Table loaded = driver->settings();
    ASSERT_EQ(loaded.size(), 3);
    const QList<PrinterSpecialSetting> underB = loaded.values(QStringLiteral("b"));
    ASSERT_EQ(underB.size(), 2);
    EXPECT_TRUE(same(underB[0], b2));
    EXPECT_TRUE(same(underB[1], b1));
    EXPECT_TRUE(same(loaded.value(QStringLiteral("a")), a));

    // Saving the loaded table must give the same bytes, which also shows that the order under the
    // shared key survives a round trip.
    ASSERT_TRUE(driver->save());
    EXPECT_EQ(readAll(Driver::filePath()), written);
}

TEST_F(PrinterSettingStore, AnEmptyTableWritesNothing) {
    driver->setSettings(Table());
    EXPECT_FALSE(driver->save());
    EXPECT_FALSE(QFile::exists(Driver::filePath()));

    // With a file already there, the refused save must neither truncate nor replace it. The table
    // is still the empty one set above.
    writeAll(Driver::filePath(), "kept");
    EXPECT_FALSE(driver->save());
    EXPECT_EQ(readAll(Driver::filePath()), QByteArray("kept"));
}

TEST_F(PrinterSettingStore, WhatLoadMakesOfEachFile) {
    const PrinterSpecialSetting one = setting(QStringLiteral("x"), 7, 2.0, false);
    const QByteArray record = Bytes().record(QStringLiteral("k"), one).b;
    // A table is taken whole or not at all: a count of 2 before one good record gives no entries,
    // not one. The record is 37 bytes long, so cutting 3 removes the flag and the last two bytes
    // of the ratio. A length of 0xffffffff is QDataStream's mark for a null string and is
    // accepted, even for the key.
    struct Case {
        const char* what;
        bool present;
        QByteArray bytes;
        int entries;
    } cases[] = {
        {"missing", false, {}, 0},
        {"empty", true, {}, 0},
        {"one record", true, Bytes().u32(1).b + record, 1},
        {"count above the records", true, Bytes().u32(2).b + record, 0},
        {"cut inside a record", true, Bytes().u32(1).b + record.left(record.size() - 3), 0},
        {"null strings", true, Bytes().u32(1).u32(0xffffffff).u32(0xffffffff).u32(0xffffffff).u32(1).u32(2).real(0).b + '\0', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so nothing from the one before is read. There may be
        // none to remove, so the result is ignored.
        QFile::remove(Driver::filePath());
        if (c.present) writeAll(Driver::filePath(), c.bytes);
        Table before;
        // This entry must be gone afterwards in every case: loading replaces the table even when
        // the file yields nothing.
        before.insert(QStringLiteral("old"), setting(QStringLiteral("old"), 9, 9, true));
        driver->setSettings(before);
        // load() returns true for a missing or cut file too, so its result doesn't tell them from
        // a good one; only the table does.
        EXPECT_TRUE(driver->load());
        EXPECT_EQ(driver->settings().size(), c.entries);
        EXPECT_FALSE(driver->settings().contains(QStringLiteral("old")));
    }
}

TEST_F(PrinterSettingStore, ConvertFolderNamesEveryFileButNoFolder) {
    const QString folder = QDir::homePath() + QStringLiteral("/pages");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    for (const char* name : {"1.bmp", ".hidden"}) writeAll(folder + '/' + QString::fromLatin1(name), "x");
    // The names go to standard output, so the capture has to start before the call and is ended by
    // fetching the text.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(driver->convertFolder(QStringLiteral("ignored"), folder));
    const std::string out = testing::internal::GetCapturedStdout();
    // Each name is searched for on its own, so the order in which the folder is listed doesn't
    // matter.
    EXPECT_NE(out.find("#####开始转换:1.bmp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("#####开始转换:.hidden\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("sub"), std::string::npos) << out;
    // The newline belongs to the pattern: without it the line for .hidden would match as well.
    EXPECT_EQ(out.find("开始转换:.\n"), std::string::npos) << out;
}

TEST_F(PrinterSettingStore, ScalePreviewDrawsTheHalfIntoTheLowerRightQuarter) {
    const QString source = QDir::homePath() + QStringLiteral("/1.bmp");
    const QString target = QDir::homePath() + QStringLiteral("/333.bmp");
    QImage red(2000, 2000, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    ASSERT_TRUE(red.save(source));
    // Both paths are set on the class, and the previews below use them while their own path
    // argument stays empty.
    Driver::setTrialPaths(source, target);
    EXPECT_TRUE(driver->scalePreview(QString(), 0.5));
    const QImage out(target);
    ASSERT_EQ(out.size(), QSize(2000, 2000));
    // Half of 2000 is 1000, so the scaled picture covers 1000 to 1999 both ways. The checks take
    // the last pixel before its corner, a point in the lower left quarter, and the first and last
    // pixels inside.
    EXPECT_EQ(out.pixelColor(999, 999), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(500, 1500), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(1000, 1000), QColor(200, 0, 0));
    EXPECT_EQ(out.pixelColor(1999, 1999), QColor(200, 0, 0));

    // No trial picture: nothing is written.
    QFile::remove(target);
    Driver::setTrialPaths(source + QStringLiteral(".missing"), target);
    // The preview returns true even without a source picture, so only the absence of the target
    // shows that nothing was drawn.
    EXPECT_TRUE(driver->scalePreview(QString(), 0.5));
    EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
