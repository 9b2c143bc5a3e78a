/*
 * Checks the record classes against golden archive files: a fixture is loaded into a record, its
 * fields are compared, and the record is saved again and compared byte for byte. An archive is a
 * run of space-separated values in which a text follows its own byte length, so a missing or added
 * value breaks the comparison. Version numbers decide which values travel, and the tests probe
 * both sides of such limits. Records keep state between operations: loading can append to a list,
 * and saving can rewrite a version, an id or a text. Other tests cover mirrored transfers, icon
 * ownership, resume files and damaged input.
 */
#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"
#include "app/core/records/user_information_model.h"
#include "app/core/version.h"
#include "peerwire/transfer_params.h"
#include "textarchive/textarchive.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

using textarchive::loadArchive;
using textarchive::saveArchive;

namespace {

// The test's source folder: from the environment, else the path built in.
const char* testSourceDir() {
    // An empty variable counts as unset; otherwise the fixture paths would start at the file
    // system root, as "/fixtures/...".
    const char* env = std::getenv("ORLANE_TEST_SRC");
    return env && *env ? env : ORLANE_TEST_SOURCE_DIR;
}

// Reads in binary mode so that line ends and GBK bytes arrive unchanged. A file that cannot be
// opened marks the test as failed but does not stop it: the caller goes on with an empty string.
std::string fixture(const std::string& name) {
    const std::string path = std::string(testSourceDir()) + "/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "张三" and "连接中断" in GBK.
const std::string kNickGbk = "\xd5\xc5\xc8\xfd";
const std::string kInterruptedGbk = "\xc1\xac\xbd\xd3\xd6\xd0\xb6\xcf";

// regex_match has to cover the whole string, so 31 or 33 characters fail as well as upper case
// letters.
bool isGuidText(const std::string& s) { return std::regex_match(s, std::regex("[0-9a-f]{32}")); }

// Loads a fixture into a record made by make() and saves it again.
template <class T>
std::string resave(const std::string& text, T& record) {
    // Only an EXPECT, so after a failed load the half-filled record is still saved and the byte
    // comparison in the caller fails too. The record comes in by reference because some callers
    // must configure it first.
    EXPECT_TRUE(loadArchive(text, record));
    return saveArchive(record);
}

}  // namespace

// Every golden archive read and written again gives the expected bytes: the
// same file for records this program writes, the current layout for records
// from other writers.
TEST(RecordFixtures, RoundTripByteForByte) {
    // Holding the resave step as a std::function lets one table mix record classes that have no
    // common type here.
    struct Case {
        const char* file;
        const char* expected;
        std::function<std::string(const std::string&)> resave;
    };
    auto user = [](const std::string& t) { UserInformation_Model r; return resave(t, r); };
    auto files = [](const std::string& t) { DV_Files r; return resave(t, r); };
    auto share = [](const std::string& t) { ShareFile r; return resave(t, r); };
    auto print = [](const std::string& t) { SharePrint r; return resave(t, r); };
    auto printNoTail = [](const std::string& t) {
        SharePrint r;
        // A default SharePrint writes its tail, so the flag is cleared to get the short layout
        // back.
        r.setHasTail(false);
        return resave(t, r);
    };
    auto data = [](const std::string& t) { HN_File_Transfer_Data r; return resave(t, r); };
    auto record = [](const std::string& t) { TransferRecord r(true); return resave(t, r); };
    auto recordNoTail = [](const std::string& t) { TransferRecord r(false); return resave(t, r); };
    auto tran = [](const std::string& t) { Tran_Record r; return resave(t, r); };
    // Rows with two different names are conversions. The three numbered user files differ in
    // version, yet they end as the same user_full.txt, because saving uses the current layout and
    // leaves the WLAN address out. The same holds for share_file_1001.txt and
    // share_file_335101.txt, which both become share_file.txt.
    const Case cases[] = {
        {"user_new.txt", "user_new.txt", user},
        {"user_full.txt", "user_full.txt", user},
        {"user_333599.txt", "user_full.txt", user},
        {"user_333600.txt", "user_full.txt", user},
        {"user_340000.txt", "user_full.txt", user},
        {"dv_files_new.txt", "dv_files_new.txt", files},
        {"dv_files_row.txt", "dv_files_row.txt", files},
        {"share_file.txt", "share_file.txt", share},
        {"share_file_1001.txt", "share_file.txt", share},
        {"share_file_335101.txt", "share_file.txt", share},
        {"share_print.txt", "share_print.txt", print},
        {"share_print_notail.txt", "share_print_notail.txt", printNoTail},
        {"transfer_data.txt", "transfer_data.txt", data},
        {"transfer_data_spare.txt", "transfer_data_spare.txt", data},
        {"transfer_record.txt", "transfer_record.txt", record},
        {"transfer_record_notail.txt", "transfer_record_notail.txt", recordNoTail},
        {"tran_record.txt", "tran_record.txt", tran},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.resave(fixture(c.file)), fixture(c.expected)) << c.file;
}

TEST(RecordFixtures, NewRecordsWriteTheirDefaults) {
    UserInformation_Model user;
    EXPECT_EQ(saveArchive(user), fixture("user_new.txt"));
    DV_Files entry;
    EXPECT_EQ(saveArchive(entry), fixture("dv_files_new.txt"));
}

TEST(UserInformationModel, VersionGateOfTheWlanAddress) {
    // 333599 and 333600 lie directly on either side of the gate, and 340000 shows that it stays
    // open above it. Below the gate the address must stay empty; from 333600 on it is read.
    for (const char* file : {"user_333599.txt", "user_333600.txt", "user_340000.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        UserInformation_Model u;
        // Neither value is the default (2 and an empty text), so a load that reset these two
        // fields would be noticed below.
        u.setFriendState(0);
        u.setExtraInfo("kept");
        // Uses the Reader directly instead of loadArchive, because the test has to ask afterwards
        // whether any text was left over.
        textarchive::Reader r(text);
        r & u;
        ASSERT_TRUE(r.ok()) << r.error();
        // The whole archive is consumed: one text more from 333600 on.
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(u.wlanIp(), std::string(file) == "user_333599.txt" ? "" : "203.0.113.5");
        // Reads 305100 after each of the three files, whatever version gates the WLAN text.
        EXPECT_EQ(u.recordVersion(), 305100);
        EXPECT_EQ(u.email(), "alice@example.com");
        EXPECT_EQ(u.password(), "pw 1");
        EXPECT_EQ(u.nick(), kNickGbk);
        EXPECT_EQ(u.mobile(), "13800000000");
        EXPECT_EQ(u.department(), "R&D");
        EXPECT_EQ(u.localIdentifier(), "@C++7|0123456789ABCDEF");
        EXPECT_EQ(u.isOnline(), 1);
        EXPECT_EQ(u.loginState(), 1);
        EXPECT_TRUE(u.isAutoLogin());
        // Not archived: what the record held stays.
        EXPECT_EQ(u.friendState(), 0);
        EXPECT_EQ(u.extraInfo(), "kept");
    }
    // 333599 does not read a WLAN text, so what follows stays unread.
    UserInformation_Model u;
    // Appends a well-formed text value, the length 11 followed by the 11 characters of the
    // address. Reading still succeeds but stops in front of it, which shows that the gate and not
    // a parse error keeps the address out.
    textarchive::Reader r(fixture("user_333599.txt") + " 11 203.0.113.5");
    r & u;
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(u.wlanIp(), "");
}

TEST(UserInformationModel, SavingChangesNothingButTheVersion) {
    UserInformation_Model u;
    u.setEmail("a@b.c");
    u.setWlanIp("1.2.3.4");
    u.setUid("77");
    const std::string first = saveArchive(u);
    // A second save must give the same bytes, so whatever the first one changed in the record
    // cannot influence the output.
    EXPECT_EQ(saveArchive(u), first);
    EXPECT_EQ(u.recordVersion(), u.classVersion());
    EXPECT_EQ(u.classVersion(), orlane::kProgramVersion);
    // The address is left out of the text but must survive in memory: saving is not allowed to
    // clear fields that it does not write.
    EXPECT_EQ(first.find("1.2.3.4"), std::string::npos);
    EXPECT_EQ(u.wlanIp(), "1.2.3.4");
    EXPECT_EQ(u.uid(), "77");
}

TEST(UserInformationModel, AReceivedRecordKeepsTheDefaultsOfItsUnarchivedFields) {
    UserInformation_Model u;
    ASSERT_TRUE(loadArchive(fixture("user_333600.txt"), u));
    EXPECT_EQ(u.friendState(), 2);
    EXPECT_EQ(u.extraInfo(), "");
    EXPECT_EQ(u.uid(), "");
}

TEST(UserInformationModel, ThePeerCopyCarriesAnEmptyPasswordInTheSameLayout) {
    UserInformation_Model u;
    ASSERT_TRUE(loadArchive(fixture("user_full.txt"), u));
    std::string expected = fixture("user_full.txt");
    // The pattern is the whole password field: separator, length 4, the text "pw 1" with its inner
    // space, separator. It becomes length 0 and an empty text between its two separators, so the
    // number of values stays the same and a reader finds the later fields where it expects them.
    const std::string pw = " 4 pw 1 ";
    expected.replace(expected.find(pw), pw.size(), " 0  ");
    // forPeer() must hand out a separate record; the password of the original is checked again at
    // the end, as blanking it in place would lose it for the local user.
    UserInformation_Model peer = u.forPeer();
    EXPECT_EQ(saveArchive(peer), expected);
    EXPECT_EQ(u.password(), "pw 1");
}

TEST(UserInformationModel, MachineIdIsTheBarFieldOfTheMac) {
    UserInformation_Model u;
    // The machine id is what follows the bar, without its last character: the final "A" after
    // "examplecom" is dropped.
    u.setMac("@C++7|0123456789ABCDEFaliceexamplecomA");
    EXPECT_EQ(u.machineId(), "0123456789ABCDEFaliceexamplecom");
}

TEST(DVFiles, EachEntryOwnsItsIcon) {
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    DV_Files a;
    a.setName("a");
    // The record takes over the icon allocated here, so the test never deletes it.
    a.setIcon(new QIcon(pixmap));
    {
        // The copy is destroyed at the end of this block. If it shared the pointer with the
        // source, a.icon() would dangle afterwards and the isNull() call below would touch freed
        // memory.
        DV_Files copy(a);
        ASSERT_NE(copy.icon(), nullptr);
        EXPECT_NE(copy.icon(), a.icon());
        EXPECT_EQ(copy.name(), "a");
    }
    ASSERT_NE(a.icon(), nullptr);
    EXPECT_FALSE(a.icon()->isNull());
    DV_Files plain;
    plain.setKind(3);
    a = plain;  // the old icon is released (ASan reports a leak or a double free otherwise)
    EXPECT_EQ(a.icon(), nullptr);
    EXPECT_EQ(a.kind(), 3);
    DV_Files b;
    b.setIcon(new QIcon(pixmap));
    // Self-assignment: an operator that released its own icon before copying from the other side
    // would have nothing left to copy.
    b = b;
    EXPECT_NE(b.icon(), nullptr);
}

TEST(ShareFile, ReadsEntryPermissionsAndShareId) {
    ShareFile s;
    ASSERT_TRUE(loadArchive(fixture("share_file.txt"), s));
    EXPECT_EQ(s.owner(), "owner@example.com");
    EXPECT_EQ(s.shareId(), "a3f1c2d4e5b60718293a4b5c6d7e8f90");
    EXPECT_EQ(s.file().path(), "D:/\xb9\xb2\xcf\xed");
    EXPECT_EQ(s.file().typeText(), "\xce\xc4\xbc\xfe\xbc\xd0");
    ASSERT_EQ(s.permissions().size(), 2u);
    EXPECT_EQ(s.permissions()[0].who(), "bob@example.com");
    EXPECT_EQ(s.permissions()[0].level(), 1);
    EXPECT_EQ(s.permissions()[1].level(), FilePermission::kNoPermission);
    EXPECT_TRUE(s.isOwnedBy("owner@example.com"));
    EXPECT_FALSE(s.isOwnedBy("bob@example.com"));
}

// The share id travels only from a certain writer version on: a 900 archive has none, while the
// 1001 fixture already brings one. For an old writer an id is made up on loading, and again on
// saving, so such ids cannot be used to recognise a share across archives.
TEST(ShareFile, OldWritersGetAFreshShareIdAtEveryArchiveOperation) {
    ShareFile s;
    ASSERT_TRUE(loadArchive(fixture("share_file_900.txt"), s));
    const std::string readId = s.shareId();
    EXPECT_TRUE(isGuidText(readId));
    EXPECT_EQ(s.version(), 305100);
    // Saved again it is a 305100 record with its (new) share id.
    const std::string full = fixture("share_file.txt");
    // The cut works because the share id is the last value. Its length stays in the prefix and
    // fits the new id too, since both have 32 characters.
    const std::string prefix = full.substr(0, full.size() - 33);  // without the id and newline
    EXPECT_EQ(saveArchive(s), prefix + s.shareId() + "\n");

    ShareFile old;
    // Version 900 selects the old layout for this one save. The text then carries neither the
    // previous id nor the new one, and the record itself moves on to 305100, so a further save
    // would use the current layout.
    old.setVersion(900);
    const std::string before = old.shareId();
    const std::string text = saveArchive(old);
    EXPECT_NE(old.shareId(), before);
    EXPECT_TRUE(isGuidText(old.shareId()));
    EXPECT_EQ(text.find(before), std::string::npos);
    EXPECT_EQ(text.find(old.shareId()), std::string::npos);
    EXPECT_EQ(old.version(), 305100);
    ShareFile back;
    ASSERT_TRUE(loadArchive(text, back));
    // The archive held no id, so the reader made its own and the two records no longer agree.
    EXPECT_NE(back.shareId(), old.shareId());
}

TEST(ShareFile, ReadsTheSpareTextOfNewerWritersAndDropsItWhenSaving) {
    ShareFile s;
    ASSERT_TRUE(loadArchive(fixture("share_file_335101.txt"), s));
    // The spare text is readable after loading, but the record is at 305100 by then, so the next
    // save leaves the text out.
    EXPECT_EQ(s.spareText(), "spare text");
    EXPECT_EQ(s.version(), 305100);
    EXPECT_EQ(saveArchive(s), fixture("share_file.txt"));
}

TEST(ShareFile, LoadingAppendsToThePermissions) {
    ShareFile s;
    // One entry is already present and the archive brings two, which gives three with the old one
    // in front. Whoever reuses a record has to empty the list first.
    s.permissions().emplace_back("first@example.com", 5);
    ASSERT_TRUE(loadArchive(fixture("share_file.txt"), s));
    ASSERT_EQ(s.permissions().size(), 3u);
    EXPECT_EQ(s.permissions()[0].who(), "first@example.com");
}

TEST(SharePrint, ReadsTextsPermissionsAndTail) {
    SharePrint p;
    ASSERT_TRUE(loadArchive(fixture("share_print.txt"), p));
    EXPECT_EQ(p.secondText(), "HP_LaserJet_1020");
    EXPECT_EQ(p.permissionCount(), 2);
    ASSERT_EQ(p.permissions().size(), 2u);
    EXPECT_EQ(p.permissions()[1].who(), "carol@example.com");
    EXPECT_EQ(p.permissions()[1].level(), 3);
    EXPECT_EQ(p.version(), 305100);
    EXPECT_EQ(p.tailNumber(), 1);
    EXPECT_EQ(p.fourthText(), "HP LaserJet|00-1A-2B-3C-4D-5E");
}

TEST(SharePrint, APrinterCutAfterItsPermissionsLoadsWithTheTailDefaults) {
    SharePrint p;
    // The three tail values are set away from their defaults, so the checks can tell a real
    // fallback from values that were simply left alone.
    p.setVersion(123);
    p.setTailNumber(9);
    p.setFourthText("old");
    ASSERT_TRUE(loadArchive(fixture("share_print_notail.txt"), p));
    EXPECT_EQ(p.permissions().size(), 2u);
    EXPECT_EQ(p.version(), 305100);
    EXPECT_EQ(p.tailNumber(), 1);
    EXPECT_EQ(p.fourthText(), "");
    // A cut inside the tail is absorbed the same way.
    const std::string full = fixture("share_print.txt");
    SharePrint q;
    q.setTailNumber(9);
    // Twenty bytes are the newline and 19 characters of the fourth text, which leaves 10 of its
    // 29. The length then promises more than there is, and the partial text must not show up in
    // the record.
    ASSERT_TRUE(loadArchive(full.substr(0, full.size() - 20), q));
    EXPECT_EQ(q.tailNumber(), 1);
    EXPECT_EQ(q.fourthText(), "");
    // A cut before the tail is a failure.
    SharePrint r;
    // 80 bytes end before the tail begins, where values are mandatory, so loadArchive reports the
    // failure instead of filling in defaults.
    EXPECT_FALSE(loadArchive(full.substr(0, 80), r));
}

TEST(SharePrint, WithoutTailWritesNeitherVersionNorNumberNorFourthText) {
    SharePrint p;
    ASSERT_TRUE(loadArchive(fixture("share_print.txt"), p));
    // The flag is changed only after loading, so the tail values are present in memory and still
    // must not be written.
    p.setHasTail(false);
    EXPECT_EQ(saveArchive(p), fixture("share_print_notail.txt"));
}

TEST(SharePrint, AFourthTextOver800BytesIsWrittenThenDropped) {
    SharePrint p;
    ASSERT_TRUE(loadArchive(fixture("share_print.txt"), p));
    // One byte over the limit. The save still writes all 801 bytes and clears the field in memory
    // afterwards, so a second save of the same record would differ from the first. Loading such a
    // text drops it as well.
    p.setFourthText(std::string(801, 'x'));
    EXPECT_EQ(saveArchive(p), fixture("share_print_long_fourth.txt"));
    EXPECT_EQ(p.fourthText(), "");

    SharePrint q;
    ASSERT_TRUE(loadArchive(fixture("share_print_long_fourth.txt"), q));
    EXPECT_EQ(q.fourthText(), "");

    SharePrint edge;
    // Exactly 800 bytes are still kept, so the limit is inclusive.
    edge.setFourthText(std::string(800, 'y'));
    saveArchive(edge);
    EXPECT_EQ(edge.fourthText().size(), 800u);
}

TEST(SharePrint, PermissionCountFollowsTheList) {
    SharePrint p;
    // The count is compared only after saving, which brings it into line with the list. A wrong
    // count in the text would make the reader take too few or too many entries.
    p.setPermissions({FilePermission("a", 1), FilePermission("b", 2), FilePermission("c", 3)});
    const std::string text = saveArchive(p);
    EXPECT_EQ(p.permissionCount(), 3);
    SharePrint back;
    ASSERT_TRUE(loadArchive(text, back));
    EXPECT_EQ(back.permissions().size(), 3u);
    EXPECT_EQ(back.permissions()[2].who(), "c");
}

TEST(SharePrintOld, ReadsPlainMailsAndItsTail) {
    SharePrint_old p;
    ASSERT_TRUE(loadArchive(fixture("share_print_old.txt"), p));
    ASSERT_EQ(p.oldPermissions().size(), 2u);
    EXPECT_EQ(p.oldPermissions()[0], "bob@example.com");
    EXPECT_EQ(p.version(), 336000);
    EXPECT_EQ(p.tailNumber(), 7);

    const std::string full = fixture("share_print_old.txt");
    SharePrint_old cut;
    // Cutting at the space before 336000 removes the tail completely but leaves the last mail
    // whole, so the permissions load and the version and number take their defaults.
    ASSERT_TRUE(loadArchive(full.substr(0, full.find(" 336000")), cut));
    EXPECT_EQ(cut.version(), 305100);
    EXPECT_EQ(cut.tailNumber(), 1);
    EXPECT_EQ(cut.oldPermissions().size(), 2u);
}

TEST(TransferData, AddressesTravelOnlyWhenBothSpareTextsAreEmpty) {
    HN_File_Transfer_Data d;
    ASSERT_TRUE(loadArchive(fixture("transfer_data.txt"), d));
    EXPECT_EQ(d.transferKind, 200);
    EXPECT_TRUE(d.isFolder);
    EXPECT_EQ(d.localAddresses, "192.168.1.20|10.0.0.2");
    EXPECT_EQ(d.peerMachineCode, "@C++9|FEDCBA9876543210bobexamplecomB");

    HN_File_Transfer_Data s;
    ASSERT_TRUE(loadArchive(fixture("transfer_data_spare.txt"), s));
    EXPECT_EQ(s.localSpare, "spare");
    EXPECT_EQ(s.localAddresses, "");
    EXPECT_EQ(s.peerMachineCode, "");

    // Saved with a spare text, the addresses in memory stay out of the text.
    d.localSpare = "spare";
    EXPECT_EQ(saveArchive(d), fixture("transfer_data_spare.txt"));
}

TEST(TransferData, SpareFlagAndListFlagNeverTravel) {
    HN_File_Transfer_Data d;
    ASSERT_TRUE(loadArchive(fixture("transfer_data.txt"), d));
    // Both flags are set before saving and the bytes must not change. The save resets spareFlag in
    // the record but leaves newInList at 1.
    d.spareFlag = true;
    d.newInList = 1;
    EXPECT_EQ(saveArchive(d), fixture("transfer_data.txt"));
    EXPECT_FALSE(d.spareFlag);
    EXPECT_EQ(d.newInList, 1);
}

TEST(TransferData, SwapSidesMirrorsTheRecord) {
    // Kinds from 1000 up lose 1000 and smaller ones gain it, so 999 becomes 1999 and 1000 becomes
    // 0. Swapping twice restores a kind only from 0 to 1999: 2500 goes to 1500 and then to 500,
    // and -5 goes to 995 and then to 1995.
    const struct {
        int kind, mirrored;
    } kinds[] = {{100, 1100}, {101, 1101}, {200, 1200}, {202, 1202}, {1100, 100}, {1101, 101}, {1200, 200},
                 {1000, 0},   {0, 1000},   {999, 1999}, {1001, 1},   {-5, 995},   {2500, 1500}};
    for (const auto& k : kinds) {
        HN_File_Transfer_Data d;
        d.transferKind = k.kind;
        d.swapSides();
        EXPECT_EQ(d.transferKind, k.mirrored) << k.kind;
    }
    HN_File_Transfer_Data d;
    ASSERT_TRUE(loadArchive(fixture("transfer_data.txt"), d));
    // The two spare texts get different values so that an exchange can be told from a copy. Local
    // and remote or peer fields change places, while isFolder and newInList belong to neither side
    // and stay.
    d.localSpare = "ls";
    d.remoteSpare = "rs";
    d.newInList = 1;
    HN_File_Transfer_Data m = d;
    m.swapSides();
    EXPECT_EQ(m.localSpare, "rs");
    EXPECT_EQ(m.remotePath, d.localPath);
    EXPECT_EQ(m.localInfo, d.remoteInfo);
    EXPECT_EQ(m.localAddresses, d.peerAddresses);
    EXPECT_EQ(m.peerMachineCode, d.localMachineCode);
    EXPECT_EQ(m.isFolder, d.isFolder);
    EXPECT_EQ(m.newInList, 1);
    m.swapSides();
    // Kind 200 became 1200 and is 200 again, so the full comparison holds.
    EXPECT_EQ(m, d);
}

TEST(TransferData, DirectionRulesOfTheKind) {
    // Most values sit at the edge of a range: acceptingReceives changes between 1199 and 1200.
    // resumedReceives is no plain threshold, as it holds for 999 and 1101 but not for 1000 or 199.
    EXPECT_TRUE(transferkind::connectingSends(101));
    EXPECT_FALSE(transferkind::connectingSends(200));
    EXPECT_TRUE(transferkind::acceptingRefuses(1000));
    EXPECT_FALSE(transferkind::acceptingRefuses(1001));
    EXPECT_TRUE(transferkind::acceptingReceives(1199));
    EXPECT_FALSE(transferkind::acceptingReceives(1200));
    EXPECT_FALSE(transferkind::resumedReceives(1000));  // a resumed 1000 sends
    EXPECT_TRUE(transferkind::resumedReceives(999));
    EXPECT_TRUE(transferkind::resumedReceives(1101));
    EXPECT_FALSE(transferkind::resumedReceives(199));
}

TEST(TransferRecord, TheTailHoldsTwoMoreNumbers) {
    TransferRecord with(true), without(false);
    const std::string a = saveArchive(with), b = saveArchive(without);
    // Drops the newline of the short form, adds the two zeros and puts the newline back: the tail
    // comes last and changes nothing before it.
    EXPECT_EQ(a, b.substr(0, b.size() - 1) + " 0 0\n");
    // The default status is the first six bytes of kInterruptedGbk, so the two must be compared in
    // full and not by prefix.
    EXPECT_EQ(with.statusText(), "\xc1\xac\xbd\xd3\xd6\xd0");
    EXPECT_EQ(with.state(), 0);

    TransferRecord r(true);
    ASSERT_TRUE(loadArchive(fixture("transfer_record.txt"), r));
    EXPECT_EQ(r.state(), 1);
    EXPECT_EQ(r.statusText(), kInterruptedGbk);
    EXPECT_EQ(r.transferId(), "tid-0001");
    EXPECT_EQ(r.startTime(), "2024/05/06 07:08:09");
    EXPECT_EQ(r.transferData().transferKind, 1100);
}

TEST(TransferRecord, AListHoldsClassInformationOnlyOnce) {
    const std::string text = fixture("transfer_list.txt");
    // A single Reader has to serve the whole list. It knows which classes it has already met, and
    // the second record comes without class information that a new Reader would expect.
    textarchive::Reader r(text);
    std::int32_t count = 0, version = 0;
    ASSERT_TRUE(r.readCount(count));
    ASSERT_TRUE(r.readInt(version));
    ASSERT_EQ(count, 2);
    std::vector<TransferRecord> list;
    for (int i = 0; i < count; ++i) {
        // The record is built with its tail because the stored entries have one; without it the
        // two extra numbers would be taken for the start of the next record.
        list.emplace_back(true);
        r & list.back();
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(list[1].transferId(), "tid-0002");
    EXPECT_EQ(list[1].transferData().transferKind, 1201);

    // Count and version go first, in the order they were read, and one Writer takes all records.
    // Saving each with saveArchive would repeat the class information.
    textarchive::Writer w;
    std::int32_t n = 2, v = 305100;
    w & n & v;
    for (auto& record : list)
        w & record;
    EXPECT_EQ(w.finish(), text);
}

TEST(TransferRecord, DisplayNameAndLocalPathFollowTheKind) {
    // Kinds 100, 101 and 1200 take the name from the local path, and 200, 201 and 1101 from the
    // remote one. Kinds 101 and 1101 also cut everything up to the last "-_-", so "t1-_-x-_-y.doc"
    // shows as "y.doc", while 201 keeps the marker. Kind 300 gives a fixed text for both results,
    // and a path ending in a slash gives an empty name.
    const struct {
        int kind;
        const char* local;
        const char* remote;
        const char* name;
        const char* localItem;
    } cases[] = {
        {1101, "E:/recv", "D:/in/abc-_-report_v1.txt", "report_v1.txt", "E:/recv"},
        {100, "notes.txt", "X:/r", "notes.txt", "notes.txt"},
        {300, "a/b", "c/d", "Filename_test", "Filename_test"},
        {101, "C:/out/t1-_-x-_-y.doc", "", "y.doc", "C:/out/t1-_-x-_-y.doc"},
        {201, "D:/r", "C:/a/t-_-f.txt", "t-_-f.txt", "D:/r"},
        {1200, "C:/dir/f.txt", "", "f.txt", "C:/dir/f.txt"},
        {200, "", "C:/dir/", "", ""},
    };
    for (const auto& c : cases) {
        HN_File_Transfer_Data d;
        d.transferKind = c.kind;
        d.localPath = c.local;
        d.remotePath = c.remote;
        TransferRecord r;
        r.setTransferData(d);
        EXPECT_EQ(r.displayName(), c.name) << c.kind;
        EXPECT_EQ(r.localItemPath(), c.localItem) << c.kind;
    }
}

TEST(TransferRecord, StampAndRemove) {
    TransferRecord r;
    r.stampTime();
    EXPECT_EQ(r.state(), 2);
    // The clock is not fixed, so only the shape of the time is checked.
    EXPECT_TRUE(std::regex_match(r.startTime(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
        << r.startTime();
    r.markRemoved();
    EXPECT_EQ(r.state(), 3);
}

TEST(TranRecord, ResumeRecordFile) {
    Tran_Record rec;
    ASSERT_TRUE(loadArchive(fixture("tran_record.txt"), rec));
    // Five thousand million does not fit into 32 bits, so a narrower field or parser would show
    // here.
    EXPECT_EQ(rec.total, 5000000000LL);
    EXPECT_EQ(rec.chunkIndex, 1024);

    Tran_Record fresh("tid-9");
    EXPECT_EQ(fresh.fileNumber, -1);
    EXPECT_EQ(fresh.chunkIndex, -1);

    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tranrecXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The folder is put in front of "LOG_TEXT/" as it is, so it needs its closing slash.
    const std::string dir = std::string(tmpl) + "/";
    EXPECT_EQ(resumeRecordPath(dir, "tid-0001"), dir + "LOG_TEXT/resume-tid-0001");
    // The folder is not made by the library: no file can be written yet.
    EXPECT_FALSE(writeResumeRecordFile(resumeRecordPath(dir, "tid-0001"), rec));
    ASSERT_EQ(mkdir((dir + "LOG_TEXT").c_str(), 0700), 0);
    ASSERT_TRUE(writeResumeRecordFile(resumeRecordPath(dir, "tid-0001"), rec));
    std::ifstream in(dir + "LOG_TEXT/resume-tid-0001", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              fixture("tran_record.txt"));
    Tran_Record back;
    ASSERT_TRUE(readResumeRecordFile(resumeRecordPath(dir, "tid-0001"), back));
    EXPECT_EQ(back.total, rec.total);
    EXPECT_FALSE(readResumeRecordFile(resumeRecordPath(dir, "missing"), back));
    std::system(("rm -rf '" + dir + "'").c_str());

    // The id becomes part of a file name, so empty ids, dot names, both slashes and control
    // characters give an empty path.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb", "a\rb", "\x7f"})
        EXPECT_EQ(resumeRecordPath(dir, bad), "") << bad;
    // An overlong path is cut to 1024 bytes, not refused, so here the id no longer appears in it.
    EXPECT_EQ(resumeRecordPath(std::string(1030, 'd'), "x").size(), 1024u);
}

// A cut anywhere in an archive fails cleanly (or, inside a printer's tail,
// falls back to the defaults); garbage numbers fail without allocating.
TEST(RecordFixtures, TruncatedAndHostileArchivesFailCleanly) {
    auto check = [](const char* file, auto make) {
        const std::string text = fixture(file);
        // Every cut before the last value's separator leaves something out.
        const std::size_t last = text.rfind(' ');
        // Stops at the last separator because a shortened last number, such as 10 out of 1024, is
        // itself a valid number and would load.
        for (std::size_t cut = 0; cut <= last; ++cut) {
            // A new record for each cut, as a failed load may leave values or list entries behind.
            auto record = make();
            EXPECT_FALSE(loadArchive(text.substr(0, cut), record)) << file << " cut at " << cut;
        }
    };
    // SharePrint is not in this list because a cut inside its tail loads successfully.
    check("user_full.txt", [] { return UserInformation_Model(); });
    check("share_file.txt", [] { return ShareFile(); });
    check("transfer_record.txt", [] { return TransferRecord(true); });
    check("transfer_data.txt", [] { return HN_File_Transfer_Data(); });
    check("tran_record.txt", [] { return Tran_Record(); });
    std::string hostile = fixture("user_full.txt");
    hostile.replace(hostile.find("17 alice"), 2, "4000000000");
    UserInformation_Model u;
    EXPECT_FALSE(loadArchive(hostile, u));
    std::string count = fixture("share_file.txt");
    // The offset 18 skips the 17 characters of the owner and one space, and so lands on the
    // permission count. Unlike the length above, 2000000000 fits into 32 bits, so the load has to
    // fail when the entries run out; at most the two real ones may have been added.
    count.replace(count.find("owner@example.com 2") + 18, 1, "2000000000");
    ShareFile s;
    EXPECT_FALSE(loadArchive(count, s));
    EXPECT_LE(s.permissions().size(), 2u);
}
