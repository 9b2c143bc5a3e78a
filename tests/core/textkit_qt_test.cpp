// The program's Qt text wrappers and the plain text layer give the same
// bytes, and both give GBK's bytes wherever GBK has the character.

#include <gtest/gtest.h>

#include <QString>
#include <QTextCodec>

#include <string>
#include <vector>

#include "app/core/textconv.h"
#include "platform/safepath.h"
#include "textkit/textkit.h"

namespace {

// Qt's own GBK (code page 936) table: the reference the wire was built on.
QTextCodec* referenceGbk() {
    static QTextCodec* const codec = QTextCodec::codecForName("GBK");
    return codec;
}

std::string bytes(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

std::u16string u16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

}  // namespace

// Every code GBK reads as one character reads alike through textkit and
// the wrappers, and every character GBK writes is written with its bytes.
TEST(TextkitQtTest, GbkCharactersKeepGbkBytes) {
    QTextCodec* gbk = referenceGbk();
    ASSERT_NE(gbk, nullptr);
    // Qt also reads the lone byte 0xFF, as a private-use character: no GBK
    // code, and peer paths with it stay refused (textkit writes that
    // character with its four-byte code).
    std::vector<std::string> codes = {"\x80"};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    int read = 0;
    for (const std::string& code : codes) {
        const QString expected = gbk->toUnicode(code.data(), static_cast<int>(code.size()));
        ASSERT_EQ(expected.size(), 1) << QByteArray::fromStdString(code).toHex().constData();
        if (expected[0] == QChar(0xFFFD)) continue;
        ++read;
        std::string utf8;
        ASSERT_TRUE(textkit::gbToUtf8(code, utf8)) << QByteArray::fromStdString(code).toHex().constData();
        ASSERT_EQ(QString::fromStdString(utf8), expected) << QByteArray::fromStdString(code).toHex().constData();
        ASSERT_EQ(fromLocal(code), expected) << QByteArray::fromStdString(code).toHex().constData();
    }
    EXPECT_GT(read, 21000);

    int written = 0;
    for (uint c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString one(QChar(static_cast<ushort>(c)));
        const QByteArray expected = gbk->fromUnicode(one);
        if (expected.isEmpty() || expected == "?" || expected == "\xff") continue;
        ++written;
        std::string gb;
        ASSERT_TRUE(textkit::utf8ToGb(one.toStdString(), gb)) << std::hex << c;
        ASSERT_EQ(gb, bytes(expected)) << std::hex << c;
        ASSERT_EQ(toLocal(one), bytes(expected)) << std::hex << c;
    }
    EXPECT_GT(written, 21000);
}

// A table of names through each wrapper and through textkit. The names GBK
// lacks used to turn into "?" on the program's side only; now both keep them.
TEST(TextkitQtTest, WrappersEqualTextkit) {
    const struct {
        const char* utf8;
        bool inGbk;
    } cases[] = {
        {"", true},
        {"report.txt", true},
        {"中文文件名 2024.doc", true},
        {"€ 价格表", true},
        {"︐ 竖排", false},           // GBK writes it nowhere; GB18030 has it
        {"照片😀.jpg", false},
        {"\xF0\xA0\x80\x80字", false},  // U+20000
        {"ḿ", false},
        {"soft\xC2\xAD" "hyphen", false},
    };
    for (const auto& c : cases) {
        const std::string utf8 = c.utf8;
        const QString text = QString::fromUtf8(c.utf8);
        const std::string gb = textkit::utf8ToGbLossy(utf8);
        EXPECT_EQ(gb.find('?'), std::string::npos) << utf8;
        if (c.inGbk) {
            EXPECT_EQ(gb, bytes(referenceGbk()->fromUnicode(text))) << utf8;
        }

        EXPECT_EQ(toLocal(text), gb) << utf8;
        EXPECT_EQ(utf8ToLocal(utf8), gb) << utf8;
        EXPECT_EQ(wideToLocal(u16(text).c_str()), gb) << utf8;
        EXPECT_EQ(wideToOem(u16(text)), gb) << utf8;

        EXPECT_EQ(textkit::gbToUtf8Lossy(gb), utf8) << utf8;
        EXPECT_EQ(fromLocal(gb), text) << utf8;
        EXPECT_EQ(fromLocal(gb.c_str()), text) << utf8;
        EXPECT_EQ(localToUtf8(gb), utf8) << utf8;
        EXPECT_EQ(ansiToWide(gb), u16(text)) << utf8;

        // The bridge's side: a peer's name to the file system and back.
        std::string fs, back;
        ASSERT_TRUE(safepath::gbkToFileSystem(gb, fs)) << utf8;
        EXPECT_EQ(fs, utf8);
        ASSERT_TRUE(safepath::fileSystemToGbk(fs, back)) << utf8;
        EXPECT_EQ(back, gb);
    }
}

// The wrappers keep their bounds: 65534 bytes, up to the first zero.
TEST(TextkitQtTest, WrappersKeepTheirBounds) {
    const std::string longText = std::string(70000, 'a');
    EXPECT_EQ(utf8ToLocal(longText).size(), 65534u);
    EXPECT_EQ(localToUtf8(longText).size(), 65534u);
    EXPECT_EQ(utf8ToLocal(std::string("中\0文", 7)), "\xd6\xd0");
    EXPECT_EQ(ansiToWide(std::string("\xd6\xd0\0\xce\xc4", 5)), u"中");
    EXPECT_EQ(toLocal(QString::fromUtf8("a\0b", 3)), std::string("a\0b", 3));
}
