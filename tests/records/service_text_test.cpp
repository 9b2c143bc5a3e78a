/*
 * Tests the text helpers mostly through tables of inputs and expected results. Many of the helpers
 * work on fixed-size buffers, so the cases concentrate on what is kept at the limit, where the
 * terminator goes and what the return value counts, which is not the same for each function. Other
 * cases pin down splitting, path comparison, GUID texts, conversion between GBK and UTF-8, and the
 * letters given to local disks.
 */
#include "app/core/tools/text_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

// A result equal to or above the capacity tells the caller that the text was cut: "abcd" into 4
// bytes returns 4 and keeps "abc", while "abc" returns 3 and fits with its terminator.
TEST(BoundedCopy, CutsToTheCapacityAndReportsTheFullLength) {
    const struct {
        std::string text;
        int capacity;
        std::string kept;
        int result;
    } cases[] = {
        {std::string(2000, 'a'), 1025, std::string(1024, 'a'), 2000},
        {"abc", 4, "abc", 3},
        {"abcd", 4, "abc", 4},
        {"abc", 1, "", 3},
        {"", 10, "", 0},
    };
    for (const auto& c : cases) {
        // The filler holds no NUL, so the comparison works only if boundedCopy writes the
        // terminator itself.
        std::vector<char> buffer(c.capacity + 8, 'z');
        EXPECT_EQ(boundedCopy(buffer.data(), c.text, c.capacity), c.result);
        EXPECT_EQ(std::string(buffer.data()), c.kept);
    }
    char buffer[8] = "xxxxxxx";
    // A null source has its own result, -10, and still leaves an empty string in the buffer, so it
    // can be read afterwards.
    EXPECT_EQ(boundedCopy(buffer, static_cast<const char*>(nullptr), 8), -10);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(SplitString, PiecesBetweenSeparators) {
    using V = std::vector<std::string>;
    // A text with n separators gives n + 1 pieces, empty ones included, so even an empty text
    // gives one. Matching runs from left to right without overlap: in "x--y---z" the third dash
    // stays with the z.
    const struct {
        std::string text, sep;
        V pieces;
    } cases[] = {
        {"1#a#b#", "#", {"1", "a", "b", ""}},
        {"", ",", {""}},
        {"a##b", "#", {"a", "", "b"}},
        {"abc", "#", {"abc"}},
        {"#", "#", {"", ""}},
        {"@C++12|CPU", "@C++", {"", "12|CPU"}},
        {"x--y---z", "--", {"x", "y", "-z"}},
        {"a|b|", "|", {"a", "b", ""}},
    };
    for (const auto& c : cases) {
        // The entry put in first shows that the function appends; a caller reusing a vector must
        // clear it.
        V pieces{"before"};
        splitString(c.text, c.sep, pieces);
        V expected{"before"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(pieces, expected) << c.text << " at " << c.sep;
    }
}

TEST(ExtractBarField, MachinePartOfAMachineCode) {
    // The result is the second field without its last character, so "12|ABC" gives "AB" and
    // "a|b|c" gives nothing. Without a bar the whole text is the field. At most 1024 characters
    // come back: 1025 lose only their last one, 1026 lose two.
    const struct {
        std::string text, field;
    } cases[] = {
        {"12|ABC", "AB"},
        {"XYZ", "XY"},
        {"12|", ""},
        {"", ""},
        {"@C++3|0123456789ABCDEFaliceexamplecomA|more", "0123456789ABCDEFaliceexamplecom"},
        {"a|b|c", ""},
        {"|x", ""},
        {"1|" + std::string(1024, 'q'), std::string(1023, 'q')},
        {"1|" + std::string(1025, 'q'), std::string(1024, 'q')},
        {"1|" + std::string(1026, 'q'), std::string(1024, 'q')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractBarField(c.text), c.field) << c.text.substr(0, 40);
}

TEST(IsSubPath, SegmentBySegment) {
    // Both kinds of slash count as equal, but letter case matters. Whole segments are compared, so
    // "C:/share" does not contain "C:/shared". A closing slash on the first path adds an empty
    // segment that "sub" does not match, while two identical paths with such a slash still do.
    const struct {
        const char* first;
        const char* second;
        bool sub;
        const char* rest;
    } cases[] = {
        {"C:/share", "C:\\share\\sub\\file", true, "/sub/file"},
        {"C:/share", "C:/shared/file", false, ""},
        {"C:/share/x", "C:/share", false, ""},
        {"C:/share/", "C:/share/sub", false, ""},
        {"c:/share", "C:/share/sub", false, ""},
        {"C:/share", "C:/share", true, ""},
        {"C:/share/", "C:/share/", true, ""},
        {"", "", true, ""},
        {"C:\\a\\b", "C:/a/b/c/d", true, "/c/d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSubPath(c.first, c.second), c.sub) << c.first << " / " << c.second;
        std::string rest = "unchanged";
        EXPECT_EQ(subPathRemainder(c.first, c.second, rest), c.sub);
        // The remainder is checked only after a match; callers should not rely on its content
        // otherwise.
        if (c.sub) {
            EXPECT_EQ(rest, c.rest) << c.first << " / " << c.second;
        }
    }
}

TEST(TextHelpers, SmallFunctions) {
    char banana[] = "banana";
    // Three characters are removed and three remain, so this result alone does not show which of
    // the two is counted.
    EXPECT_EQ(removeChar('a', banana), 3);
    EXPECT_STREQ(banana, "bnn");
    EXPECT_EQ(intToString(-42), "-42");
    EXPECT_EQ(toInt("  17abc"), 17);
    EXPECT_EQ(toInt("abc"), 0);
    // Only the first 1024 characters are looked at, so the digit behind them is not seen. The
    // question mark below is missed for the same reason.
    EXPECT_EQ(toInt(std::string(1024, ' ') + "5"), 0);
    // Too large a number stops at the highest 32-bit value instead of wrapping.
    EXPECT_EQ(toInt("99999999999"), 2147483647);
    EXPECT_TRUE(hasQuestionMark("a?b"));
    EXPECT_FALSE(hasQuestionMark(std::string(1024, 'a') + "?"));
    EXPECT_EQ(identifierNumber("@C++123|CPU"), 123);
    // Both the "@C++" prefix and the bar are required; if one is missing, the number is 0.
    EXPECT_EQ(identifierNumber("@C++123"), 0);
    EXPECT_EQ(identifierNumber("abc|CPU"), 0);
    EXPECT_EQ(toForwardSlashesText("a\\b\\c"), "a/b/c");
    EXPECT_EQ(toBackslashesText("a/b"), "a\\b");
    EXPECT_EQ(toForwardSlashesText(std::string(2000, '\\')), std::string(1024, '/'));
    char path[] = "C:/x/y\0/z";
    EXPECT_TRUE(toBackslashes(path, sizeof path));
    EXPECT_STREQ(path, "C:\\x\\y");
    EXPECT_EQ(path[7], '/');  // beyond the first NUL nothing changes
    char limited[] = "a\\b\\c";
    // The limit covers indexes 0 to 2, so the backslash at index 1 changes and the one at index 3
    // stays.
    toForwardSlashes(limited, 3);
    EXPECT_STREQ(limited, "a/b\\c");
}

TEST(CreateGuidString, ThirtyTwoLowerCaseHexCharactersEachTimeNew) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string g = createGuidString();
        EXPECT_TRUE(std::regex_match(g, std::regex("[0-9a-f]{32}"))) << g;
        // The third GUID group is stored with its low byte first, so the version digit is found at
        // index 14 and not at 12 as in the usual printed form.
        EXPECT_EQ(g[14], '4') << g;  // a random GUID's version, in memory order
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(BufferConversions, InPlaceAndBounded) {
    const std::string nickUtf8 = "\xe5\xbc\xa0\xe4\xb8\x89 a";  // "张三 a"
    const std::string nickGbk = "\xd5\xc5\xc8\xfd a";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", nickUtf8.c_str());
    // The text shrinks here from 8 to 6 bytes. The way back makes it longer, which is why the
    // calls below are given the buffer size.
    utf8ToLocalInPlace(buffer);
    EXPECT_EQ(std::string(buffer), nickGbk);

    EXPECT_EQ(localToUtf8Bounded(buffer, sizeof buffer), static_cast<int>(nickUtf8.size()));
    EXPECT_EQ(std::string(buffer), nickUtf8);
    EXPECT_EQ(utf8ToLocalBounded(buffer, sizeof buffer), static_cast<int>(nickGbk.size()));
    EXPECT_EQ(std::string(buffer), nickGbk);

    // The longer UTF-8 form never runs past the buffer.
    char small[6];
    std::snprintf(small, sizeof small, "%s", "\xd5\xc5\xc8\xfd");
    // The UTF-8 form needs 6 bytes and a terminator. Five are kept, which splits the second
    // character, yet the result is the full length 6, so a caller can detect the cut.
    EXPECT_EQ(localToUtf8InPlace(small, sizeof small), 6);
    EXPECT_EQ(std::string(small), "\xe5\xbc\xa0\xe4\xb8");
}

TEST(BufferConversions, LocalToWideKeepsCapacityMinusOne) {
    std::vector<char16_t> wide(1030, u'x');
    // Here the result is the number of characters stored, not the length of the source. Index 1024
    // gets the terminator and index 1025 must keep its filler.
    EXPECT_EQ(localToWide(std::string(3000, 'a'), wide.data(), 1025), 1024);
    EXPECT_EQ(wide[1023], u'a');
    EXPECT_EQ(wide[1024], u'\0');
    EXPECT_EQ(wide[1025], u'x');
    char16_t two[3];
    // Four GBK bytes become two UTF-16 units, so three elements are just enough.
    EXPECT_EQ(localToWide("\xd5\xc5\xc8\xfd", two, 3), 2);
    EXPECT_EQ(two[0], u'\u5f20');
    EXPECT_EQ(two[1], u'\u4e09');
}

TEST(SamePath, ComparesQtFilePaths) {
    // Both sides are spelled alike, so this does not show whether ".." is resolved before
    // comparing.
    EXPECT_TRUE(samePath("/tmp/a/../b", "/tmp/a/../b"));
    EXPECT_TRUE(samePath("\xb9\xb2\xcf\xed/x", "\xb9\xb2\xcf\xed/x"));
    EXPECT_FALSE(samePath("/tmp/x", "/tmp/y"));
}

TEST(FixedDriveLetters, OneLetterPerLocalDiskFromC) {
    using V = std::vector<DiskVolume>;
    struct Case {
        const char* what;
        V volumes;
        std::string letters;
    };
    // Letters are handed out per device and not per mount point, so a disk mounted at "/" and
    // "/home" gets one. The third member marks a volume as removable, and network, virtual and
    // loop sources get no letter.
    std::vector<Case> cases = {
        {"root first, whatever the order", {{"/dev/sdb1", "/data"}, {"/dev/sda2", "/"}}, "CD"},
        {"not disks", {{"tmpfs", "/run"}, {"proc", "/proc"}, {"server:/x", "/mnt/x"}, {"/dev/loop3", "/snap/a"}}, ""},
        {"removable left out", {{"/dev/sda1", "/"}, {"/dev/sdc1", "/media/stick", true}}, "C"},
        {"one volume mounted twice", {{"/dev/sda1", "/"}, {"/dev/sda1", "/home"}, {"/dev/nvme0n1p3", "/srv"}}, "CD"},
    };
    V many;
    // Thirty volumes are more than the 24 letters from C to Z, so the last six get none.
    for (int i = 0; i < 30; ++i) many.push_back({"/dev/vd" + std::to_string(i), "/m" + std::to_string(i)});
    cases.push_back({"no further than Z", many, "CDEFGHIJKLMNOPQRSTUVWXYZ"});
    for (const Case& c : cases) EXPECT_EQ(fixedDriveLettersOf(c.volumes), c.letters) << c.what;

    // This system's letters follow the same rule and fit the buffer.
    const std::string all = fixedDriveLettersOf(mountedDiskVolumes());
    char buffer[3];
    std::memset(buffer, 'x', sizeof buffer);
    // Three bytes hold two letters and the terminator. The result counts the letters written, so
    // it never exceeds 2 even on a system with more disks.
    EXPECT_EQ(fixedDriveLetters(buffer, sizeof buffer), static_cast<int>(std::min<size_t>(all.size(), 2)));
    EXPECT_EQ(std::string(buffer), all.substr(0, 2));
}
