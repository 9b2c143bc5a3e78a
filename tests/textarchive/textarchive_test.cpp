/*
 * Pins down the exact text that Writer produces and what Reader accepts or refuses. Two small
 * nested types go through the same serialize template in both directions, which shows where class
 * information appears and that a written text reads back. The later tests hand literal texts to
 * Reader to probe header versions, number ranges, claimed lengths and the way a failure persists.
 */
#include "textarchive/textarchive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

using textarchive::Reader;
using textarchive::Writer;

namespace {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    template <class A>
    void serialize(A& ar) {
        // One line serves both writing and reading, so the order of the members is the order in
        // the text.
        ar & x & y;
    }
};

struct Shape {
    std::string name;
    Point a, b;
    template <class A>
    void serialize(A& ar) {
        ar & name & a & b;
    }
};

}  // namespace

TEST(TextArchiveWriter, WritesTheFormOfLibraryVersion10) {
    Writer w;
    // The header is there before any value is written; 22 is the length of
    // "serialization::archive", stored like any other string.
    EXPECT_EQ(w.text(), "22 serialization::archive 10");
    std::int32_t i = -7;
    std::int64_t big = 5000000000LL;
    bool t = true;
    char c = 'A';
    std::string s = "a b";
    std::string empty;
    w & i & big & t & c & s & empty;
    w.writeCollectionHeader(3);
    // A bool is written as 1 and 'A' as its number 65, while "a b" gets its length 3 in front. The
    // empty string is a 0, a separator and no bytes, hence the two blanks before the collection
    // header "3 0".
    EXPECT_EQ(w.text(), "22 serialization::archive 10 -7 5000000000 1 65 3 a b 0  3 0");
    EXPECT_EQ(w.finish(), w.text() + "\n");
}

TEST(TextArchiveWriter, ClassInformationOnlyBeforeTheFirstObjectOfEachClass) {
    Shape shape;
    shape.name = "sq";
    shape.a = {1, 2};
    shape.b = {3, 4};
    Writer w;
    w & shape;
    Shape second;
    w & second;
    // Shape "0 0", its first Point "0 0", nothing before the second Point
    // nor before the second Shape and its Points.
    EXPECT_EQ(w.text(), "22 serialization::archive 10 0 0 2 sq 0 0 1 2 3 4 0  0 0 0 0");
}

TEST(TextArchiveReader, ReadsBackWhatTheWriterWrote) {
    Shape shape;
    // The explicit length keeps the zero byte and the 'z' after it. Newline, blank and zero inside
    // the name show that strings are read by length and not up to a delimiter.
    shape.name = std::string("x\ny \0z", 6);
    shape.a = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    shape.b = {-1, 0};
    Shape second;
    second.name = "";
    second.b = {9, 9};
    Writer w;
    w & shape & second;
    Shape r1, r2;
    Reader r(w.finish());
    r & r1 & r2;
    ASSERT_TRUE(r.ok()) << r.error();
    // Holds even though finish put a newline after the last number.
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r1.name, shape.name);
    EXPECT_EQ(r1.a.x, shape.a.x);
    EXPECT_EQ(r1.a.y, shape.a.y);
    EXPECT_EQ(r1.b.x, -1);
    EXPECT_EQ(r2.name, "");
    EXPECT_EQ(r2.b.y, 9);
}

TEST(TextArchiveReader, AcceptsLibraryVersionsFourToEighteen) {
    // 4 and 18 are the outermost versions accepted, 3 and 19 the first ones refused. The other
    // refusals have a wrong name, a wrong name length or a header that is cut short.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"22 serialization::archive 3 5", false},
        {"22 serialization::archive 4 5", true},
        {"22 serialization::archive 10 5", true},
        {"22 serialization::archive 18 5", true},
        {"22 serialization::archive 19 5", false},
        {"22 serialization::archivX 10 5", false},
        {"21 serialization::archive 10 5", false},
        {"", false},
        {"hello", false},
        {"22 serialization::archive", false},
        {"4000000000 serialization::archive 10 5", false},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        std::int32_t v = 0;
        // The result is not checked here because a refused header shows in ok() as well; v counts
        // only for accepted texts.
        r.readInt(v);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, 5) << c.text;
        }
    }
}

TEST(TextArchiveReader, SkipsWhiteSpaceBeforeNumbersLikeAStream) {
    // Newlines, tabs and runs of blanks may precede a number. After a string's length just one
    // separator is skipped, then 3 bytes are taken as they are.
    Reader r("22 serialization::archive 10\n 12\t-3 \r\n 3 abc");
    std::int32_t a = 0, b = 0;
    std::string s;
    r & a & b & s;
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(r.libraryVersion(), 10u);
}

TEST(TextArchiveReader, RefusesBadValues) {
    // The first two lie one step outside the int32 range.
    const struct {
        const char* body;
        const char* what;
    } cases[] = {
        {" 2147483648", "int overflow"},
        {" -2147483649", "int underflow"},
        {" x", "not a number"},
        {" -", "a lone sign"},
        {"", "nothing left"},
    };
    for (const auto& c : cases) {
        Reader r(std::string("22 serialization::archive 10") + c.body);
        std::int32_t v = 42;
        EXPECT_FALSE(r.readInt(v)) << c.what;
        // A refused read leaves the caller's variable as it was.
        EXPECT_EQ(v, 42) << c.what;
        EXPECT_FALSE(r.ok()) << c.what;
    }
    Reader b("22 serialization::archive 10 2");
    bool flag;
    EXPECT_FALSE(b.readBool(flag));
    // The lowest int64 is still accepted; the second number is one above the highest and is
    // refused.
    Reader i64("22 serialization::archive 10 -9223372036854775808 9223372036854775808");
    std::int64_t v = 0;
    EXPECT_TRUE(i64.readInt64(v));
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(i64.readInt64(v));
}

TEST(TextArchiveReader, BoundsLengthsAndCountsByTheBytesThatRemain) {
    // Time is part of the check: a reader that worked its way through a claimed count of billions
    // would miss the one-second limit at the end.
    const auto start = std::chrono::steady_clock::now();
    // The second length is the highest 64-bit value, where adding an offset would wrap around, and
    // the third doesn't fit into 64 bits at all.
    const char* strings[] = {
        "22 serialization::archive 10 4000000000 abc",
        "22 serialization::archive 10 18446744073709551615 abc",
        "22 serialization::archive 10 99999999999999999999999 abc",
        "22 serialization::archive 10 -1 abc",
        "22 serialization::archive 10 4 abc",  // one byte short
        "22 serialization::archive 10 3",      // no separator, no bytes
    };
    for (const char* text : strings) {
        Reader r(text);
        std::string s = "kept";
        EXPECT_FALSE(r.readString(s)) << text;
        EXPECT_EQ(s, "kept") << text;
    }
    // 2000000000 fits an int32, so only the comparison with the remaining bytes can refuse it. The
    // same goes for the 5, which is followed by just two bytes.
    const char* counts[] = {
        "22 serialization::archive 10 2000000000 1 2",
        "22 serialization::archive 10 4000000000 1 2",
        "22 serialization::archive 10 -1 1 2",
        "22 serialization::archive 10 5 1",
    };
    for (const char* text : counts) {
        Reader r(text);
        std::int32_t n = 0;
        EXPECT_FALSE(r.readCount(n)) << text;
    }
    Reader coll("22 serialization::archive 10 4000000000 0 1");
    std::uint64_t n = 0;
    EXPECT_FALSE(coll.readCollectionHeader(n));
    // Two items are claimed and "7 8" is left for them, so the header is accepted.
    Reader good("22 serialization::archive 10 2 0 7 8");
    EXPECT_TRUE(good.readCollectionHeader(n));
    EXPECT_EQ(n, 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(TextArchiveReader, AnEmptyStringMayCloseTheText) {
    // A length of 0 needs no separator after it, unlike the 3 without bytes refused above.
    Reader r("22 serialization::archive 10 0");
    std::string s = "x";
    EXPECT_TRUE(r.readString(s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(r.ok());
}

TEST(TextArchiveReader, AFailureStaysLikeAFailedStream) {
    Reader r("22 serialization::archive 10 x 5 7");
    std::int32_t a = 0, b = 0;
    EXPECT_FALSE(r.readInt(a));
    EXPECT_TRUE(r.failed());
    // Clears the reported error but does not revive the reader: the next read fails again without
    // touching b, and ok() turns false once more.
    r.absorbFailure();
    EXPECT_TRUE(r.ok());
    // Absorbed or not, nothing more comes out of a failed archive.
    EXPECT_FALSE(r.readInt(b));
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(r.ok());
}

TEST(TextArchiveReader, RefusesTrackedObjects) {
    Point p;
    // The first number of the class information is the tracking flag, and 1 is refused. The second
    // is the class version; the 3 below is accepted and the members still read as 1 and 2.
    Reader tracked("22 serialization::archive 10 1 0 0 1 2");
    tracked & p;
    EXPECT_FALSE(tracked.ok());
    Reader versioned("22 serialization::archive 10 0 3 1 2");
    versioned & p;
    EXPECT_TRUE(versioned.ok());
    EXPECT_EQ(p.y, 2);
}
