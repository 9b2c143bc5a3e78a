/*
 * Checks the values small record types hold right after construction, and the text form of
 * FiveTextRecord in both directions.
 */
#include "app/core/records/small_records.h"

#include <gtest/gtest.h>

TEST(SmallRecords, Defaults) {
    const Printfer_model job(QStringLiteral("p"), QStringLiteral("o"), QStringLiteral("doc"));
    EXPECT_TRUE(job.jobFolder().isEmpty());
    EXPECT_EQ(job.noticeField6(), "p");
    EXPECT_EQ(job.noticeField5(), "o");
    EXPECT_EQ(job.documentName(), "doc");

    const PrinterInfo printer;
    EXPECT_EQ(printer.int1, 1);
    EXPECT_EQ(printer.int2, 1);
    EXPECT_EQ(printer.int4, -2);
    EXPECT_EQ(printer.int5, -1);
    EXPECT_TRUE(printer.text7.empty());

    const UserCheckRecord check;
    EXPECT_EQ(check.checkState(), -1);
    EXPECT_EQ(check.dormId(), 0);

    const StorehouseEntry store;
    EXPECT_EQ(store.number1, 0);
    EXPECT_EQ(store.number2, 1);
}

TEST(SmallRecords, FiveTextRecordArchive) {
    FiveTextRecord r("A", "B", 7);
    EXPECT_EQ(r.text5, "0");
    r.text1 = "one";
    const std::string text = r.toArchiveText();
    // After the header and the number 7, each text is written as its length, a blank and its
    // characters, so "3 one" is text1.
    EXPECT_EQ(text, "22 serialization::archive 10 7 1 B 1 A 3 one 1 0\n");
    FiveTextRecord back;
    ASSERT_TRUE(back.fromArchiveText(text));
    EXPECT_EQ(back.number, 7);
    EXPECT_EQ(back.text3, "B");
    EXPECT_EQ(back.text1, "one");
    FiveTextRecord kept("x", "y", 3);
    // The length 4000000000 far exceeds the one character left. The 9 and Q before it parse, yet
    // the record must keep 3 and "y".
    EXPECT_FALSE(kept.fromArchiveText("22 serialization::archive 10 9 1 Q 4000000000 z"));
    EXPECT_EQ(kept.number, 3);
    EXPECT_EQ(kept.text3, "y");
}
