// The text layer: lossless GB18030 conversions with GBK's own bytes where
// GBK has the character, and the bounded copy, cut and split.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "textkit/textkit.h"

namespace {

// Encodes by hand, so that the expected bytes don't come from the library under test. Surrogates
// are not filtered out here; the caller has to skip them.
std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+4E2D takes this branch: 4 gives 0xE4, the middle six bits 0x38 give 0xB8 and the low
        // six bits 0x2D give 0xAD.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

// Every Unicode scalar value survives the trip, in one text and alone (the
// characters next to each other in one call exercise the runs between
// GBK's single bytes).
TEST(TextkitTest, EveryCharacterSurvivesTheRoundTrip) {
    std::string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values, and their UTF-8 form counts as malformed.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        all += utf8Of(c);
    }
    std::string gb, back;
    ASSERT_TRUE(textkit::utf8ToGb(all, gb));
    ASSERT_TRUE(textkit::gbToUtf8(gb, back));
    // A plain comparison, because EXPECT_EQ would print both texts on failure, each over four
    // million bytes long.
    EXPECT_TRUE(back == all);

    for (char32_t c : {U'€', U'\uF8F5', U'\uE76C', U'\uFE10', U'\uE78D', U'ḿ', U'😀', U'\U00020000', U'\u00AD'}) {
        std::string one, again;
        ASSERT_TRUE(textkit::utf8ToGb(utf8Of(c), one)) << std::hex << c;
        // The lossy conversion puts '?' for what it can't convert, and no multi-byte GB18030 code
        // contains that byte, so finding one would mean a lost character.
        EXPECT_EQ(one.find('?'), std::string::npos) << std::hex << c;
        ASSERT_TRUE(textkit::gbToUtf8(one, again));
        EXPECT_EQ(again, utf8Of(c)) << std::hex << c;
    }
}

// Code page 936's bytes for the characters where the C library's GB18030
// reads other ones; the full comparison with GBK is in core_textkit_qt_test.
TEST(TextkitTest, GbkBytesWhereTheLibraryDiffers) {
    const struct {
        std::string gb;
        char32_t c;
    } cases[] = {
        {"\x80", U'€'},           {"\xa2\xe3", U'\uE76C'},
        {"\xa6\xd9", U'\uE78D'},  {"\xa8\xbc", U'\uE7C7'},   {"\xd6\xd0", U'中'},
        {"a\x80z", 0},
    };
    for (const auto& c : cases) {
        // A c of 0 marks the mixed case, where the single byte 0x80 stands between two ASCII
        // letters.
        const std::string text = c.c ? utf8Of(c.c) : "a" + utf8Of(U'€') + "z";
        std::string gb, utf8;
        ASSERT_TRUE(textkit::utf8ToGb(text, gb));
        EXPECT_EQ(gb, c.gb);
        // Starts from the table's bytes and not from the result above, so each direction is
        // checked on its own.
        ASSERT_TRUE(textkit::gbToUtf8(c.gb, utf8));
        EXPECT_EQ(utf8, text);
    }
    // The characters displaced from those codes keep a four-byte code.
    std::string gb;
    // Four bytes show that this character doesn't share a two-byte code with the cases above;
    // otherwise the two could not both convert back to themselves.
    ASSERT_TRUE(textkit::utf8ToGb(utf8Of(U'\uFE10'), gb));
    EXPECT_EQ(gb.size(), 4u);
}

TEST(TextkitTest, MalformedInputFailsStrictlyAndIsReplacedOtherwise) {
    // EF BF BD is U+FFFD, the replacement character. In "a\x81 b" the blank can't be a second
    // byte, so only 0x81 is replaced and the blank is kept.
    const struct {
        std::string gb;
        std::string lossyUtf8;
    } gbCases[] = {
        {"\x81", "\xEF\xBF\xBD"},
        {"a\x81 b", "a\xEF\xBF\xBD b"},
        {"\xd6\xd0\x81", "\xE4\xB8\xAD\xEF\xBF\xBD"},
        {"\xff\xff", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // 0xFF starts no character
    };
    for (const auto& c : gbCases) {
        // The strict call must leave its output alone on failure, even when the text starts with
        // valid characters.
        std::string out = "untouched";
        EXPECT_FALSE(textkit::gbToUtf8(c.gb, out));
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(textkit::gbToUtf8Lossy(c.gb), c.lossyUtf8);
    }
    // Here each bad byte becomes its own '?': two for the overlong form, three for the surrogate.
    // The first literal is split because 'b' is a hex digit and would otherwise join the \xff
    // escape.
    const struct {
        std::string utf8;
        std::string lossyGb;
    } utf8Cases[] = {
        {"a\xff" "b", "a?b"},
        {"\xc0\xaf", "??"},                   // overlong "/"
        {"\xed\xa0\x80", "???"},              // a surrogate
        {"\xf4\x90\x80\x80", "????"},         // above U+10FFFF
        {"\xe4\xb8\xad\xe4\xb8", "\xd6\xd0??"},  // cut in the middle
    };
    for (const auto& c : utf8Cases) {
        std::string out = "untouched";
        EXPECT_FALSE(textkit::utf8ToGb(c.utf8, out)) << c.utf8;
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(textkit::utf8ToGbLossy(c.utf8), c.lossyGb) << c.utf8;
    }
}

TEST(TextkitTest, ZeroBytesAreCharacters) {
    // The explicit length counts the zero byte: 'a', zero and three bytes for one character. In GB
    // that character takes two bytes, which makes 4.
    const std::string utf8("a\0\xe4\xb8\xad", 5);
    std::string gb, back;
    ASSERT_TRUE(textkit::utf8ToGb(utf8, gb));
    EXPECT_EQ(gb, std::string("a\0\xd6\xd0", 4));
    ASSERT_TRUE(textkit::gbToUtf8(gb, back));
    EXPECT_EQ(back, utf8);
}

TEST(TextkitTest, CutStopsAtTheLimitOrTheFirstZero) {
    // Whichever comes first ends the text: "ab\0cd" gives "ab" with a limit of 10, but "a" with a
    // limit of 1.
    const struct {
        std::string text;
        std::size_t limit;
        std::string cut;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"abcdef", 10, "abcdef"},
        {std::string("ab\0cd", 5), 10, "ab"},
        {std::string("ab\0cd", 5), 1, "a"},
        {"", 5, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(textkit::cut(c.text, c.limit), c.cut);
}

TEST(TextkitTest, BoundedCopyAlwaysTerminatesAndReportsTheFullLength) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    // A capacity of 4 holds three characters and the terminator. The return value is the source's
    // full length, 8, so a result not below the capacity tells the caller that the text was cut.
    EXPECT_EQ(textkit::boundedCopy(buffer, "abcdefgh", 4), 8u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');  // nothing beyond the capacity
    EXPECT_EQ(textkit::boundedCopy(buffer, "ab", sizeof buffer), 2u);
    EXPECT_STREQ(buffer, "ab");
    // A null source counts as empty: the old text is replaced by a lone terminator.
    EXPECT_EQ(textkit::boundedCopy(buffer, nullptr, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'x';
    // With no room even for the terminator nothing is written, and the result is 0 and not the
    // source's length 3.
    EXPECT_EQ(textkit::boundedCopy(buffer, "abc", 0), 0u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(textkit::boundedCopy(nullptr, "abc", 4), 0u);
}

TEST(TextkitTest, SplitKeepsEmptyPieces) {
    using V = std::vector<std::string>;
    // Each separator found adds one piece, so the three in "a##b#" give four pieces, the last one
    // empty. An empty text is one empty piece, a longer separator matches only as a whole, and an
    // empty separator leaves the text undivided.
    const struct {
        std::string text, separator;
        V pieces;
    } cases[] = {
        {"a#b#c", "#", {"a", "b", "c"}},
        {"a##b#", "#", {"a", "", "b", ""}},
        {"", "#", {""}},
        {"#", "#", {"", ""}},
        {"x@C++12|y", "@C++", {"x", "12|y"}},
        {"abc", "", {"abc"}},
        {"a,,", ",,", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(textkit::split(c.text, c.separator), c.pieces) << c.text;
    V appended{"first"};
    // This overload appends, so what the vector already held stays in front.
    textkit::split("x|y", "|", appended);
    EXPECT_EQ(appended, (V{"first", "x", "y"}));
}
