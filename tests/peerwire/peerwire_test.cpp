// What both ends of a peer session rely on byte for byte: the block, the
// opening message, the transfer arguments, the kind rules and the checks of
// what a peer names.

#include "peerwire/archive_message.h"
#include "peerwire/block_channel.h"
#include "peerwire/peer_path.h"
#include "peerwire/session.h"
#include "peerwire/transfer_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Blocks over a byte string, as a connection would carry them.
class WireBlocks : public peerwire::BlockChannel {
public:
    // Bytes sent and not yet received: sendBytes appends at the end and receiveBytes takes from
    // the front. Tests also fill it directly to play a connection cut within a block.
    std::string wire;
    // Checked before anything is appended, so a failed send leaves the wire as it was.
    bool sendFails = false;

protected:
    bool sendBytes(const char* block) override {
        if (sendFails) return false;
        wire.append(block, peerwire::kBlockSize);
        return true;
    }
    // A cut connection leaves what came of the block in it and fails.
    bool receiveBytes(char* block) override {
        // The lesser of the two sizes keeps a short wire from being overread. With "half a block",
        // 12 bytes are copied and removed, and 12 is not 1025, so the call fails with the rest of
        // the buffer untouched.
        const std::size_t n = std::min<std::size_t>(wire.size(), peerwire::kBlockSize);
        wire.copy(block, n);
        wire.erase(0, n);
        return n == static_cast<std::size_t>(peerwire::kBlockSize);
    }
};

// Built by count because a literal would end at its first zero byte; these zeros count in the
// length and in comparisons.
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

}  // namespace

TEST(PeerBlocks, TextBlocksAreZeroFilledAndCutTo1024Bytes) {
    const struct {
        std::string text, block;
    } cases[] = {
        {"dravinok", "dravinok" + zeros(1017)},
        {"", zeros(1025)},
        {std::string("ab\0cd", 5), "ab" + zeros(1023)},  // a text ends at its first zero byte
        {std::string(1024, 'x'), std::string(1024, 'x') + zeros(1)},
        {std::string(1100, 'y'), std::string(1024, 'y') + zeros(1)},
    };
    // A fresh channel for each case, so the wire holds exactly one block when it is compared.
    for (const auto& c : cases) {
        WireBlocks blocks;
        ASSERT_TRUE(blocks.sendText(c.text));
        EXPECT_EQ(blocks.wire, c.block) << c.text.size();
        std::string back;
        ASSERT_TRUE(blocks.receiveText(back));
        // The expected text is the block up to its first zero byte. All the blocks listed end in
        // one, so find() has a match even for the 1100 letters cut to 1024.
        EXPECT_EQ(back, c.block.substr(0, c.block.find('\0')));
        EXPECT_TRUE(blocks.wire.empty());
    }
    // A block without a zero byte is read to its 1024th byte only.
    const std::string full(1025, 'z');
    EXPECT_EQ(peerwire::blockText(full.data()), std::string(1024, 'z'));
}

TEST(PeerBlocks, AFailedBlockGivesNothingOfWhatArrived) {
    WireBlocks blocks;
    blocks.wire = "half a block";
    // Starts non-empty to show that a failed receive clears the caller's text: neither the old
    // value nor the 12 bytes that came may remain.
    std::string text = "stale";
    EXPECT_FALSE(blocks.receiveText(text));
    EXPECT_EQ(text, "");
    peerwire::Block raw;
    blocks.wire = "more";
    EXPECT_FALSE(blocks.receiveBlock(raw));
    // receiveBytes had already copied "more" when it failed, yet the caller must find 1025 zeros,
    // not four letters and a remainder.
    EXPECT_EQ(std::string(raw.data(), raw.size()), zeros(1025));
    blocks.sendFails = true;
    EXPECT_FALSE(blocks.sendText("x"));
}

TEST(PeerMessages, OpeningMessageAndReaderAgreeWithTheWire) {
    // The marker goes out as a string, 6 and then "dravin", followed by the session type as a
    // plain int.
    EXPECT_EQ(peerwire::openingMessage(peerwire::kNewTransfer), "22 serialization::archive 10 6 dravin 3000");
    EXPECT_EQ(peerwire::openingMessage(peerwire::kRequestSession), "22 serialization::archive 10 6 dravin 1000");

    peerwire::MessageReader r("22 serialization::archive 10 6 dravin 0 x");
    std::int32_t n = -1;
    std::string s;
    EXPECT_TRUE(r.readMarker());
    EXPECT_TRUE(r.readInt(n));
    EXPECT_EQ(n, 0);  // a value read as 0 ...
    EXPECT_FALSE(r.readInt(n));  // ... is told from one that could not be read
    EXPECT_FALSE(r.readString(s));

    // Same length as the marker and different only in the last letter, so the content must be
    // compared, not just the length.
    peerwire::MessageReader other("22 serialization::archive 10 6 dravix 1");
    EXPECT_FALSE(other.readMarker());
    peerwire::MessageReader junk("dravin 1000");
    EXPECT_FALSE(junk.isArchive());
    EXPECT_FALSE(junk.readMarker());
}

TEST(TransferArguments, PassInTheExportsOrderCutAndBack) {
    HN_File_Transfer_Data d;
    d.localAddresses = "192.168.1.20|10.0.0.2";
    d.localMachineCode = "@C++1|0123456789ABCDEFalicexcnA";
    d.peerAddresses = "192.168.1.30";
    d.peerMachineCode = "@C++9|FEDCBA9876543210bobxcnB";
    // Longer than a text may be: 1100 letters arrive as 1024, both in the callback and in the
    // record built from it.
    d.localPath = std::string(1100, 'p');
    // These bytes are not UTF-8 and must pass unchanged; no conversion takes place on this way.
    d.remotePath = "/home/bob/\xb9\xb2\xcf\xed";
    d.localInfo = "li";
    d.remoteInfo = std::string("ri\0tail", 7);
    d.isFolder = true;
    d.spareFlag = false;
    d.transferKind = 1101;

    std::vector<std::string> texts;
    // Each flag starts at the opposite of what is expected, so a callback that never ran could not
    // pass the checks below.
    char folder = 0, spare = 1;
    int kind = 0, tail = 0;
    // pass() hands back whatever the callable returns and puts further arguments, here 42, after
    // the transfer id. The TransferArguments object is a temporary that ends with this statement.
    const int result = peerwire::TransferArguments(d, "tid-1").pass(
        [&](const char* la, const char* lm, const char* pa, const char* pm, const char* lp, const char* rp,
            const char* li, const char* ri, char f, char s, int k, const char* id, int extra) {
            // Copied into strings at once, so the checks below don't depend on pointers that came
            // from the temporary.
            texts = {la, lm, pa, pm, lp, rp, li, ri, id};
            folder = f;
            spare = s;
            kind = k;
            tail = extra;
            return 7;
        },
        42);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(texts, (std::vector<std::string>{d.localAddresses, d.localMachineCode, d.peerAddresses,
                                               d.peerMachineCode, std::string(1024, 'p'), d.remotePath, "li",
                                               "ri", "tid-1"}));
    EXPECT_EQ(folder, 1);
    EXPECT_EQ(spare, 0);
    EXPECT_EQ(kind, 1101);
    EXPECT_EQ(tail, 42);

    // And back into a record, as the bridge's exports take them.
    const HN_File_Transfer_Data back = peerwire::TransferArguments(d, "tid-1").pass(
        [](const char* la, const char* lm, const char* pa, const char* pm, const char* lp, const char* rp,
           const char* li, const char* ri, char f, char s, int k, const char*) {
            // Without an extra argument the callable takes twelve parameters, and its result may
            // be a whole record as well as an int.
            return peerwire::transferDataFrom(la, lm, pa, pm, lp, rp, li, ri, f, s, k);
        });
    HN_File_Transfer_Data expected = d;
    // Only two fields differ after the round trip: the path cut to 1024 and the info ended at its
    // zero byte.
    expected.localPath.resize(1024);
    expected.remoteInfo = "ri";
    EXPECT_EQ(back, expected);

    const HN_File_Transfer_Data empty =
        peerwire::transferDataFrom(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 5);
    // Null texts must become empty strings and zero flags false, so that only the kind differs
    // from a default record.
    HN_File_Transfer_Data blank;
    blank.transferKind = 5;
    EXPECT_EQ(empty, blank);
}

TEST(TransferKinds, DirectionAndNameRules) {
    const std::string local = "/home/al/send.txt", remote = "/share/tid-_-got.txt";
    const struct {
        int kind;
        const char *item, *stored, *shown;
    } cases[] = {
        {100, "send.txt", "a-_-b", "x-_-y"},     {101, "send.txt", "a-_-b", "y"},
        {1200, "send.txt", "a-_-b", "x-_-y"},    {1202, "send.txt", "a-_-b", "x-_-y"},
        {200, "tid-_-got.txt", "a-_-b", "x-_-y"}, {201, "tid-_-got.txt", "T-_-a-_-b", "x-_-y"},
        {202, "tid-_-got.txt", "T-_-a-_-b", "x-_-y"}, {1100, "tid-_-got.txt", "a-_-b", "x-_-y"},
        {1101, "tid-_-got.txt", "b", "y"},       {102, "", "a-_-b", "x-_-y"},
        {1000, "", "a-_-b", "x-_-y"},            {0, "", "a-_-b", "x-_-y"},
    };
    for (const auto& c : cases) {
        // Only the folders are taken off: kind 200 gives "tid-_-got.txt" with its prefix. Kinds 0,
        // 102 and 1000 have no item and give an empty name.
        EXPECT_EQ(transferkind::itemName(c.kind, local, remote), c.item) << c.kind;
        // Kinds 201 and 202 put "T-_-" in front, 1101 drops everything through the first "-_-"
        // ("a-_-b" becomes "b"), and the others listed keep the name.
        EXPECT_EQ(transferkind::storedName(c.kind, "T", "a-_-b"), c.stored) << c.kind;
        EXPECT_EQ(transferkind::shownName(c.kind, "x-_-y"), c.shown) << c.kind;
        // Mirroring twice must return the same kind, also for those without an item.
        EXPECT_EQ(transferkind::mirrored(transferkind::mirrored(c.kind)), c.kind) << c.kind;
    }
    // With no "-_-" to cut at, 1101 keeps the whole name.
    EXPECT_EQ(transferkind::storedName(1101, "T", "plain"), "plain");
    // The result points at the caller's own string, not at a copy, so it is valid only as long as
    // that string.
    EXPECT_EQ(transferkind::itemPath(1201, local, remote), &local);
    EXPECT_EQ(transferkind::itemPath(1101, local, remote), &remote);

    // Which side sends: new transfers by the connecting and the accepting side,
    // resumed transfers either side.
    for (int kind : {100, 101, 199}) EXPECT_TRUE(transferkind::connectingSends(kind)) << kind;
    for (int kind : {200, 201, 1101}) EXPECT_FALSE(transferkind::connectingSends(kind)) << kind;
    for (int kind : {0, 101, 1000}) EXPECT_TRUE(transferkind::acceptingRefuses(kind)) << kind;
    // 1001 is the lower edge: 1000 is still refused, as the line above checks.
    for (int kind : {1001, 1101, 1199}) EXPECT_TRUE(transferkind::acceptingReceives(kind)) << kind;
    for (int kind : {1200, 1202}) {
        EXPECT_FALSE(transferkind::acceptingRefuses(kind)) << kind;
        EXPECT_FALSE(transferkind::acceptingReceives(kind)) << kind;
    }
    // 1000 lies between two receiving stretches, 200 to 999 and 1001 to 1199, and belongs to
    // neither.
    for (int kind : {200, 999, 1001, 1199}) EXPECT_TRUE(transferkind::resumedReceives(kind)) << kind;
    for (int kind : {100, 199, 1000, 1200}) EXPECT_FALSE(transferkind::resumedReceives(kind)) << kind;
    EXPECT_TRUE(transferkind::reportsEachFile(201));
    EXPECT_FALSE(transferkind::reportsEachFile(1201));
}

TEST(PeerPaths, WhatAPeerNamesIsCheckedOnce) {
    // Two dots matter only as the whole id, so "a..b" passes; 200 characters pass and 201 do not.
    for (const std::string& id : {std::string("tid-0001"), std::string(200, 'a'), std::string("a..b")})
        EXPECT_TRUE(peerwire::isSafeTransferId(id)) << id;
    for (const std::string& id : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\\b"), std::string("a\x01"), std::string("\x7f"),
                                 std::string("a\0b", 3), std::string(201, 'a')})
        EXPECT_FALSE(peerwire::isSafeTransferId(id)) << id;
    // This check has no limit of 200, so it can't stand in for isSafeTransferId.
    EXPECT_TRUE(peerwire::isPlainTransferId(std::string(300, 'a')));

    // An empty folder is accepted, unlike an empty transfer id.
    for (const char* folder : {"", "pages", "a..b"}) EXPECT_TRUE(peerwire::isJobPageFolder(folder)) << folder;
    for (const char* folder : {"..", "a\\b", "\\"}) EXPECT_FALSE(peerwire::isJobPageFolder(folder)) << folder;

    safepath::CheckedPath path;
    // Backslashes become slashes, the GBK bytes become UTF-8 and the "." part goes. Asserted
    // because the next line reads the path.
    ASSERT_TRUE(peerwire::parsePeerPath("/home\\\xb9\xb2\xcf\xed/./a", path));  // "共享" in GBK
    EXPECT_EQ(path.text(), "/home/\xe5\x85\xb1\xe4\xba\xab/a");
    // The first ".." leads back to the root and the second would climb above it: the path is
    // refused, not cut to "/".
    EXPECT_FALSE(peerwire::parsePeerPath("/a/../..", path));
    EXPECT_FALSE(peerwire::parsePeerPath(std::string("/a\0b", 4), path));

    EXPECT_EQ(peerwire::lastComponent("/a/b.txt"), "b.txt");
    EXPECT_EQ(peerwire::lastComponent("b.txt"), "b.txt");
    // A trailing slash gives an empty name, not "a", so callers must expect an empty result.
    EXPECT_EQ(peerwire::lastComponent("/a/"), "");
}
