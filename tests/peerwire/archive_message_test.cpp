/*
 * Checks the text form that ArchiveMessage writes and reads: a header, then values parted by
 * single spaces, each string led by its length. A writer fills an archive, its text() goes into a
 * reader, and values must be read back in the order they were written. Reads never report an error
 * here; they give 0 or an empty string.
 */
#include "peerwire/archive_message.h"

#include <gtest/gtest.h>

#include <string>

TEST(ArchiveMessage, WritesPlainValuesAfterTheHeader) {
    ArchiveMessage w("");
    EXPECT_TRUE(w.isWriting());
    w.writeString("dravin");
    w.writeInt(1000);
    w.writeString("");
    w.writeBool(true);
    // The empty string is written as its length 0, a space and no characters, so two spaces stand
    // before the final 1.
    EXPECT_EQ(w.text(), "22 serialization::archive 10 6 dravin 1000 0  1");

    ArchiveMessage r(w.text());
    EXPECT_TRUE(r.isReading());
    EXPECT_EQ(r.readString(), "dravin");
    EXPECT_EQ(r.readInt(), 1000);
    EXPECT_EQ(r.readString(), "");
    EXPECT_TRUE(r.readBool());
}

TEST(ArchiveMessage, AShortArchiveGivesItsValuesThenDefaults) {
    ArchiveMessage w;
    w.writeString("a b  c");
    ArchiveMessage r(w.text());
    EXPECT_EQ(r.readString(), "a b  c");
    EXPECT_EQ(r.readInt(), 0);
    EXPECT_EQ(r.readString(), "");
    EXPECT_EQ(r.readInt(), 0);
}

TEST(ArchiveMessage, AFailedReadSpoilsTheRest) {
    // Reading a text where an int stands fails, and so does all that follows.
    ArchiveMessage r("22 serialization::archive 10 6 dravin 1000");
    EXPECT_EQ(r.readInt(), 6);
    EXPECT_EQ(r.readString(), "");
    EXPECT_EQ(r.readInt(), 0);
}

TEST(ArchiveMessage, WrongModeAndNonArchivesGiveDefaults) {
    ArchiveMessage w;
    EXPECT_EQ(w.readInt(), 0);
    EXPECT_EQ(w.readString(), "");
    ArchiveMessage r("22 serialization::archive 10 5");
    r.writeInt(7);
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.readInt(), 5);  // text() empties the stored text, not the reader
    // Version 19 gives only defaults, although a readable 1 follows it; version 18 is accepted in
    // the last test.
    for (const char* junk : {"hello world", "22 serialization::archive 19 1", "4000000000 x", "\xff\xfe"}) {
        ArchiveMessage m(junk);
        EXPECT_TRUE(m.isReading());
        EXPECT_EQ(m.readInt(), 0) << junk;
        EXPECT_EQ(m.readString(), "") << junk;
    }
    // A claimed length of 4000000000 with one character behind it gives an empty string, not the
    // part that is there.
    ArchiveMessage huge("22 serialization::archive 10 4000000000 x");
    EXPECT_EQ(huge.readString(), "");
}

TEST(ArchiveMessage, ReadsWhatBoost174Writes) {
    ArchiveMessage r("22 serialization::archive 18 6 dravin 1000\n");
    EXPECT_EQ(r.readString(), "dravin");
    EXPECT_EQ(r.readInt(), 1000);
}
