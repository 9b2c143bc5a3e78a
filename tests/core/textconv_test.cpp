/*
 * Checks the conversions between UTF-8, UTF-16 and the local GBK encoding, then two text helpers
 * for paths and passwords. A small table of matching byte strings is sent through the conversions
 * in both directions. Further tests fix the edges: the length limit, embedded zeros, malformed
 * input and byte-order marks.
 */
#include "app/core/textconv.h"

#include <gtest/gtest.h>

#include <QString>
#include <stdexcept>

namespace {

// The same text in both encodings, as raw bytes, so the result does not depend on the encoding of
// the source file.
struct TextCase {
    const char* utf8;
    const char* gbk;
};

// GBK bytes checked against the GB 2312/GBK code table.
const TextCase kTexts[] = {
    {"", ""},
    {"abc 123", "abc 123"},
    {"\xe7\xa1\xae\xe5\xae\x9a", "\xc8\xb7\xb6\xa8"},  // 确定
    {"\xe8\xbf\x9e\xe6\x8e\xa5\xe4\xb8\xad", "\xc1\xac\xbd\xd3\xd6\xd0"},  // 连接中
    {"C:/\xe6\x96\x87\xe4\xbb\xb6/a.txt", "C:/\xce\xc4\xbc\xfe/a.txt"},  // 文件
};

TEST(TextConv, ChineseRoundTripsThroughGbkUtf8AndUtf16) {
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8ToLocal(c.utf8), c.gbk);
        EXPECT_EQ(localToUtf8(c.gbk), c.utf8);
        const std::u16string wide = utf8ToWide(c.utf8);
        EXPECT_EQ(wideToUtf8(wide), c.utf8);
        EXPECT_EQ(wideToLocal(wide.c_str()), c.gbk);
        EXPECT_EQ(wideToOem(wide), c.gbk);
        EXPECT_EQ(ansiToWide(c.gbk), wide);
        EXPECT_EQ(toLocal(fromLocal(std::string(c.gbk))), c.gbk);
    }
    EXPECT_EQ(wideToLocal(nullptr), "");
    EXPECT_EQ(utf8ToWide("\xe7\xa1\xae\xe5\xae\x9a"), u"确定");
}

// Two limits apply: input past byte 65534 is dropped, and a zero byte ends the text early, so the
// five bytes "ab\0cd" give "ab".
TEST(TextConv, MainConversionsReadAtMost65534BytesUpToAZero) {
    const std::string big(70000, 'x');
    EXPECT_EQ(utf8ToLocal(big), std::string(65534, 'x'));
    EXPECT_EQ(localToUtf8(big), std::string(65534, 'x'));

    const std::string withZero("ab\0cd", 5);
    EXPECT_EQ(utf8ToLocal(withZero), "ab");
    EXPECT_EQ(localToUtf8(withZero), "ab");

    // The cut counts bytes: a GBK character straddling byte 65534 is lost.
    std::string gbk(65533, 'y');
    // Now 65535 bytes long: the cut keeps the first byte of the pair and drops the second. What
    // that lone byte turns into is left open; only the text before it and the absence of the full
    // character are checked.
    gbk += "\xc8\xb7";
    EXPECT_EQ(localToUtf8(gbk).substr(0, 65533), std::string(65533, 'y'));
    EXPECT_EQ(localToUtf8(gbk).find("\xe7\xa1\xae"), std::string::npos);
}

// The inputs are a byte UTF-8 never uses, two characters cut short, an overlong form of "/" and a
// continuation byte with no start.
TEST(TextConv, MalformedUtf8RaisesInvalidSequence) {
    const char* bad[] = {"\xff", "abc\xc3", "\xe7\xa1", "\xc0\xaf", "ok\x80ok"};
    for (const char* b : bad) {
        SCOPED_TRACE(::testing::PrintToString(std::string(b)));
        try {
            utf8ToWide(b);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // inputs run.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence.");
        }
    }
    EXPECT_NO_THROW(utf8ToWide(""));
}

// The system conversion keeps a byte-order mark as the character U+FEFF,
// wherever it stands.
TEST(TextConv, ByteOrderMarkIsAnOrdinaryCharacter) {
    const struct {
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"\xef\xbb\xbf" "abc", u"\ufeffabc"},
        {"a\xef\xbb\xbf" "bc", u"a\ufeffbc"},
        {"\xef\xbb\xbf", u"\ufeff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
    }
}

// Written-out "\n" and "\r" (a backslash and a letter) are removed before the length is measured.
// The fifth case shrinks to "abc0123456789", 13 characters and over 10, so its first 4 stay and
// "..." follows. Exactly max characters pass uncut, and Chinese characters count as one each.
TEST(TextConv, ShortenPathText) {
    struct Case {
        QString in;
        int max, cut;
        QString out;
    } cases[] = {
        {"abcdefghijkl", 10, 8, "abcdefgh..."},
        {"abcdefghij", 10, 8, "abcdefghij"},
        {"ab\\ncd\\ref", 10, 8, "abcdef"},
        {"ab\ncd", 10, 8, "ab\ncd"},  // real line breaks stay
        {"a\\rb\\nc\\n\\n0123456789", 10, 4, "abc0..."},
        {"打印机共享文件夹路径很长", 5, 3, "打印机..."},
        {"", 0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortenPathText(c.in, c.max, c.cut), c.out) << c.in.toStdString();
}

TEST(TextConv, ScrambleInterleavesAndUnscrambleRestores) {
    const std::string hex = randomHexText();
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two calls must differ, so the text cannot be a constant.
    EXPECT_NE(hex, randomHexText());

    const QString passwords[] = {"abc", "", "p@ss 密码", QString(70, QChar('k'))};
    for (const QString& pw : passwords) {
        QString s = pw;
        scramblePassword(s);
        ASSERT_EQ(s.size(), pw.size() * 2);
        // Password characters sit at odd positions and fillers at even ones. Only 64 hex fillers
        // are available, so in the 70-character password the last six fillers are zero characters,
        // and unscrambling must cope with them.
        for (int i = 0; i < pw.size(); ++i) {
            EXPECT_EQ(s.at(2 * i + 1), pw.at(i));
            const QChar filler = s.at(2 * i);
            if (i < 64)
                EXPECT_TRUE(QString("0123456789abcdef").contains(filler)) << i;
            else
                EXPECT_EQ(filler, QChar(0)) << i;
        }
        unscramblePassword(s);
        EXPECT_EQ(s, pw);
    }
}

}  // namespace
