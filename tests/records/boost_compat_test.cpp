// Proves against Boost 1.74's own text archives that the codec speaks the
// form that peers and stored files use: Boost reads every golden fixture into
// classes serialized the Boost way, and the codec reads what Boost writes
// (header 18) and writes the same body.

#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"
#include "app/core/records/user_information_model.h"
#include "peerwire/archive_message.h"
#include "peerwire/transfer_params.h"
#include "textarchive/textarchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The environment variable wins over the directory compiled in; an empty value counts as unset.
const char* testSourceDir() {
    const char* env = std::getenv("ORLANE_TEST_SRC");
    return env && *env ? env : ORLANE_TEST_SOURCE_DIR;
}

// Binary mode keeps every byte as stored, which matters because strings in an archive are counted
// in bytes. A file that can't be opened marks the test as failed but still returns, with empty
// text.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(testSourceDir()) + "/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- The records as Boost-serialized classes, field for field.

struct BUser {
    // These defaults also serve as test data: a field that the text does not carry keeps its value
    // from here.
    int recordVersion = 305100, online = 0, loginState = 3;
    bool autoLogin = false;
    std::string email, password, nick, mobile, department, headImage, lanIp, mac, localIdentifier, wlanIp;
    template <class A>
    void serialize(A& ar, unsigned) {
        // The order of the fields is the format itself, for reading and writing alike.
        // recordVersion must come first because the condition below depends on the value just
        // read.
        ar & recordVersion & online & loginState & autoLogin;
        ar & email & password & nick & mobile & department & headImage & lanIp & mac & localIdentifier;
        // The gate opens at 333600: a record with 333599 ends after localIdentifier, and one with
        // 333600 carries one more string. Reading it from an older record would run past the end.
        if (recordVersion > 333599)
            ar & wlanIp;
    }
};

struct BFiles {
    std::string name, path, typeText, sizeText, timeText;
    int kind = -100, permission = 0;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & name & path & typeText & sizeText & timeText & kind & permission;
    }
};

struct BPermission {
    std::string who;
    int level = 1;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & who & level;
    }
};

// Writes the list as a plain int count followed by the items. Boost's own vector support is not
// used because it adds an item version after the count, which this format lacks.
template <class A>
void permissionList(A& ar, std::vector<BPermission>& list, int& count) {
    // When saving, the count comes from the list, so a stale value in the caller's field does no
    // harm: BSharePrint with count 0 and one permission writes 1. The field itself is changed too,
    // even though boostSave takes a const reference.
    if (A::is_saving::value)
        count = static_cast<int>(list.size());
    ar & count;
    // When loading, the list must have its final size before the loop, since the loop fills the
    // items in place.
    if (A::is_loading::value)
        list.resize(count);
    for (BPermission& p : list)
        ar & p;
}

struct BShareFile {
    BFiles file;
    int version = 305100;
    std::string owner, shareId, spareText;
    std::vector<BPermission> permissions;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & file & version & owner;
        int count = 0;
        permissionList(ar, permissions, count);
        // Two gates, both tested on the version read above. Version 900 has neither string, 1001
        // and the default 305100 have shareId only, and 335101 has both.
        if (version > 1000)
            ar & shareId;
        if (version > 335100)
            ar & spareText;
    }
};

struct BSharePrint {
    // Not part of the text. The caller sets it before loading, because nothing in the archive says
    // whether the tail follows.
    bool hasTail = true;
    std::string firstText, secondText, fourthText;
    int count = 0, version = 305100, tailNumber = 1;
    std::vector<BPermission> permissions;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & firstText & secondText;
        permissionList(ar, permissions, count);
        if (hasTail) {
            // Text that ends before the tail makes Boost throw in the middle of these reads. Some
            // of the three fields may be filled by then, so the handler resets all of them, and
            // the record loads as if the tail held the defaults.
            try {
                ar & version & tailNumber & fourthText;
            } catch (const boost::archive::archive_exception&) {
                version = 305100;
                tailNumber = 1;
                fourthText.clear();
            }
        }
    }
};

struct BSharePrintOld {
    std::string firstText, secondText;
    // The old form lists bare strings where BSharePrint has name and level pairs, and its two tail
    // numbers are required: there is no handler for text that ends early.
    std::vector<std::string> mails;
    int version = 305100, tailNumber = 1;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & firstText & secondText;
        int count = static_cast<int>(mails.size());
        ar & count;
        if (A::is_loading::value)
            mails.resize(count);
        for (std::string& m : mails)
            ar & m;
        ar & version & tailNumber;
    }
};

struct BTransferData {
    std::string localSpare, remoteSpare, localPath, remotePath, localInfo, remoteInfo;
    bool isFolder = false, spareFlag = false;
    int kind = 0;
    std::string localAddresses, localMachineCode, peerAddresses, peerMachineCode;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & localSpare & remoteSpare & localPath & remotePath & localInfo & remoteInfo & isFolder & spareFlag & kind;
        // The four address fields are in the text only when both spare strings are empty. With
        // localSpare "x" the record ends after kind and the addresses stay empty. The test works
        // for loading because both strings are read first.
        if (localSpare.empty() && remoteSpare.empty())
            ar & localAddresses & localMachineCode & peerAddresses & peerMachineCode;
    }
};

struct BTransferRecord {
    // Set by the caller before loading, as in BSharePrint, but here a missing tail is not caught:
    // asking for one that is absent lets Boost's exception out.
    bool hasTail = true;
    int state = 0, spareNumber = 0;
    long long spareTime = 0;
    std::string startTime, statusText, transferId;
    BTransferData data;
    int extra1 = 0, extra2 = 0;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & state & spareNumber & spareTime & startTime & statusText & transferId & data;
        if (hasTail)
            ar & extra1 & extra2;
    }
};

struct BTranRecord {
    std::string name;
    int fileNumber = -1, chunkIndex = -1;
    long long total = 0;
    template <class A>
    void serialize(A& ar, unsigned) {
        ar & name & fileNumber & chunkIndex & total;
    }
};

// Returns true only if nothing but white space is left after the object, so a class that reads too
// few fields fails here. Reading too many, or a bad header, shows up as an exception from Boost
// instead of false.
template <class T>
bool boostLoad(const std::string& text, T& object) {
    std::istringstream in(text);
    boost::archive::text_iarchive ia(in);
    ia >> object;
    in >> std::ws;
    return in.peek() == std::char_traits<char>::eof();  // everything consumed
}

template <class T>
std::string boostSave(const T& object) {
    std::ostringstream out;
    {
        // The archive completes its output in its destructor, so this inner scope must close
        // before the stream's text is taken.
        boost::archive::text_oarchive oa(out);
        oa << object;
    }
    return out.str();
}

// Boost writes library version 18 in the header, while saveArchive writes 10. Only the 29
// characters of the header are exchanged, for a string of the same length, so a comparison still
// covers the whole body byte for byte. The leading 22 is the length of the signature.
std::string asVersion10(std::string boostText) {
    const std::string h18 = "22 serialization::archive 18 ";
    EXPECT_EQ(boostText.compare(0, h18.size(), h18), 0) << boostText.substr(0, 40);
    return boostText.replace(0, h18.size(), "22 serialization::archive 10 ");
}

// recordVersion is not compared here; the round trip test covers it by comparing whole texts. For
// versions up to 333599 b.wlanIp stays empty, so the last check then demands an empty value from
// the model too.
void expectSameUser(const BUser& b, const UserInformation_Model& u) {
    EXPECT_EQ(b.online, u.isOnline());
    EXPECT_EQ(b.loginState, u.loginState());
    EXPECT_EQ(b.autoLogin, u.isAutoLogin());
    EXPECT_EQ(b.email, u.email());
    EXPECT_EQ(b.password, u.password());
    EXPECT_EQ(b.nick, u.nick());
    EXPECT_EQ(b.mobile, u.mobile());
    EXPECT_EQ(b.department, u.department());
    EXPECT_EQ(b.headImage, u.headImage());
    EXPECT_EQ(b.lanIp, u.lanIp());
    EXPECT_EQ(b.mac, u.mac());
    EXPECT_EQ(b.localIdentifier, u.localIdentifier());
    EXPECT_EQ(b.wlanIp, u.wlanIp());
}

void expectSameFiles(const BFiles& b, const DV_Files& f) {
    EXPECT_EQ(b.name, f.name());
    EXPECT_EQ(b.path, f.path());
    EXPECT_EQ(b.typeText, f.typeText());
    EXPECT_EQ(b.sizeText, f.sizeText());
    EXPECT_EQ(b.timeText, f.timeText());
    EXPECT_EQ(b.kind, f.kind());
    EXPECT_EQ(b.permission, f.permission());
}

void expectSamePermissions(const std::vector<BPermission>& b, const std::vector<FilePermission>& p) {
    // Keeps the loop from indexing past a shorter list. ASSERT leaves only this helper, so the
    // calling test goes on.
    ASSERT_EQ(b.size(), p.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].who, p[i].who());
        EXPECT_EQ(b[i].level, p[i].level());
    }
}

// spareFlag is not among these checks, nor is spareNumber in expectSameRecord; both enter only
// where whole archive texts are compared.
void expectSameData(const BTransferData& b, const HN_File_Transfer_Data& d) {
    EXPECT_EQ(b.localSpare, d.localSpare);
    EXPECT_EQ(b.remoteSpare, d.remoteSpare);
    EXPECT_EQ(b.localPath, d.localPath);
    EXPECT_EQ(b.remotePath, d.remotePath);
    EXPECT_EQ(b.localInfo, d.localInfo);
    EXPECT_EQ(b.remoteInfo, d.remoteInfo);
    EXPECT_EQ(b.isFolder, d.isFolder);
    EXPECT_EQ(b.kind, d.transferKind);
    EXPECT_EQ(b.localAddresses, d.localAddresses);
    EXPECT_EQ(b.localMachineCode, d.localMachineCode);
    EXPECT_EQ(b.peerAddresses, d.peerAddresses);
    EXPECT_EQ(b.peerMachineCode, d.peerMachineCode);
}

void expectSameRecord(const BTransferRecord& b, const TransferRecord& r) {
    EXPECT_EQ(b.state, r.state());
    EXPECT_EQ(b.spareTime, r.spareTime());
    EXPECT_EQ(b.startTime, r.startTime());
    EXPECT_EQ(b.statusText, r.statusText());
    EXPECT_EQ(b.transferId, r.transferId());
    EXPECT_EQ(b.extra1, r.extraNumber1());
    EXPECT_EQ(b.extra2, r.extraNumber2());
    expectSameData(b.data, r.transferData());
}

}  // namespace

TEST(BoostCompat, BoostReadsTheUserFixtures) {
    // 333599 and 333600 stand on either side of the wlanIp gate. Each file gets fresh objects, so
    // no value can carry over from the one before.
    for (const char* file : {"user_new.txt", "user_full.txt", "user_333599.txt", "user_333600.txt", "user_340000.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        BUser b;
        ASSERT_TRUE(boostLoad(text, b));
        UserInformation_Model u;
        ASSERT_TRUE(textarchive::loadArchive(text, u));
        expectSameUser(b, u);
    }
}

TEST(BoostCompat, BoostReadsTheShareFixtures) {
    for (const char* file : {"dv_files_new.txt", "dv_files_row.txt"}) {
        SCOPED_TRACE(file);
        BFiles b;
        ASSERT_TRUE(boostLoad(fixture(file), b));
        DV_Files f;
        ASSERT_TRUE(textarchive::loadArchive(fixture(file), f));
        expectSameFiles(b, f);
    }
    for (const char* file : {"share_file.txt", "share_file_900.txt", "share_file_1001.txt", "share_file_335101.txt"}) {
        SCOPED_TRACE(file);
        BShareFile b;
        ASSERT_TRUE(boostLoad(fixture(file), b));
        ShareFile s;
        ASSERT_TRUE(textarchive::loadArchive(fixture(file), s));
        expectSameFiles(b.file, s.file());
        EXPECT_EQ(b.owner, s.owner());
        expectSamePermissions(b.permissions, s.permissions());
        // At version 1000 or below the text has no shareId, so there is nothing to compare.
        // spareText is compared in every case, and must be empty unless the version is above
        // 335100.
        if (b.version > 1000) {
            EXPECT_EQ(b.shareId, s.shareId());
        }
        EXPECT_EQ(b.spareText, s.spareText());
    }
    // The file without a tail runs twice. With tail false neither side looks for one; with tail
    // true both look, find the end of the text and must arrive at the same defaults, 305100 and 1.
    const struct {
        const char* file;
        bool tail;
    } prints[] = {{"share_print.txt", true},
                  {"share_print_notail.txt", false},
                  {"share_print_notail.txt", true},
                  {"share_print_long_fourth.txt", true}};
    for (const auto& c : prints) {
        SCOPED_TRACE(c.file);
        BSharePrint b;
        b.hasTail = c.tail;
        boostLoad(fixture(c.file), b);
        SharePrint p;
        p.setHasTail(c.tail);
        ASSERT_TRUE(textarchive::loadArchive(fixture(c.file), p));
        EXPECT_EQ(b.firstText, p.firstText());
        EXPECT_EQ(b.secondText, p.secondText());
        EXPECT_EQ(b.count, p.permissionCount());
        expectSamePermissions(b.permissions, p.permissions());
        EXPECT_EQ(b.version, p.version());
        EXPECT_EQ(b.tailNumber, p.tailNumber());
        // Boost keeps the long text; the record drops it after reading.
        EXPECT_EQ(b.fourthText.size() > 800 ? std::string() : b.fourthText, p.fourthText());
    }
    BSharePrintOld b;
    ASSERT_TRUE(boostLoad(fixture("share_print_old.txt"), b));
    SharePrint_old o;
    ASSERT_TRUE(textarchive::loadArchive(fixture("share_print_old.txt"), o));
    EXPECT_EQ(b.mails, o.oldPermissions());
    EXPECT_EQ(b.version, o.version());
    EXPECT_EQ(b.tailNumber, o.tailNumber());
}

TEST(BoostCompat, BoostReadsTheTransferFixtures) {
    for (const char* file : {"transfer_data.txt", "transfer_data_spare.txt"}) {
        SCOPED_TRACE(file);
        BTransferData b;
        ASSERT_TRUE(boostLoad(fixture(file), b));
        HN_File_Transfer_Data d;
        ASSERT_TRUE(textarchive::loadArchive(fixture(file), d));
        expectSameData(b, d);
    }
    // Both sides must be told about the tail before loading: Boost's class through hasTail, the
    // record through its constructor.
    for (bool tail : {true, false}) {
        const char* file = tail ? "transfer_record.txt" : "transfer_record_notail.txt";
        SCOPED_TRACE(file);
        BTransferRecord b;
        b.hasTail = tail;
        ASSERT_TRUE(boostLoad(fixture(file), b));
        TransferRecord r(tail);
        ASSERT_TRUE(textarchive::loadArchive(fixture(file), r));
        expectSameRecord(b, r);
    }
    BTranRecord t;
    ASSERT_TRUE(boostLoad(fixture("tran_record.txt"), t));
    // Above the 32-bit range, so a reader that used int for this field would fail here.
    EXPECT_EQ(t.total, 5000000000LL);
    EXPECT_EQ(t.name, "tid-0001");

    // A list: the class information stands only before the first record.
    std::istringstream in(fixture("transfer_list.txt"));
    // One archive object must read the whole list. It remembers that it has seen the record's
    // class information; a new archive for the second record would look for a header and class
    // information that are not there.
    boost::archive::text_iarchive ia(in);
    int count = 0, version = 0;
    // Two plain numbers stand ahead of the records, and the count is checked before the fixed list
    // of two is filled.
    ia >> count >> version;
    ASSERT_EQ(count, 2);
    std::vector<BTransferRecord> list(2);
    ia >> list[0] >> list[1];
    EXPECT_EQ(list[1].transferId, "tid-0002");
    EXPECT_EQ(list[1].data.kind, 1201);
}

TEST(BoostCompat, TheCodecReadsWhatBoostWritesAndWritesTheSameBody) {
    BUser bu;
    bu.email = "x@y.z";
    // These bytes are not valid UTF-8, so they come through only if the codec counts and copies
    // bytes without converting the text.
    bu.nick = "\xd5\xc5\xc8\xfd";
    // A space inside a string shows that strings are read by their length and not up to the next
    // blank; Boost writes this one as "3 a b".
    bu.mobile = "a b";
    bu.recordVersion = 305100;
    const std::string userText = boostSave(bu);
    UserInformation_Model u;
    ASSERT_TRUE(textarchive::loadArchive(userText, u));
    expectSameUser(bu, u);
    // Equal texts prove more than equal fields: the class information, separators and line end
    // must match as well.
    EXPECT_EQ(textarchive::saveArchive(u), asVersion10(userText));

    // The same object, now past the gate, so Boost writes wlanIp as the last string.
    bu.recordVersion = 333600;
    bu.wlanIp = "198.51.100.1";
    UserInformation_Model w;
    ASSERT_TRUE(textarchive::loadArchive(boostSave(bu), w));
    EXPECT_EQ(w.wlanIp(), "198.51.100.1");

    BShareFile bs;
    bs.file.name = "n";
    bs.file.kind = 3;
    bs.owner = "o@x";
    bs.shareId = "0123456789abcdef0123456789abcdef";
    // Three items in one list check that the class information of a permission is written once,
    // before the first item, and not again.
    bs.permissions = {{"p1", 1}, {"p2", 100000}, {"p3", 7}};
    const std::string shareText = boostSave(bs);
    ShareFile s;
    ASSERT_TRUE(textarchive::loadArchive(shareText, s));
    expectSamePermissions(bs.permissions, s.permissions());
    EXPECT_EQ(s.shareId(), bs.shareId);
    EXPECT_EQ(textarchive::saveArchive(s), asVersion10(shareText));

    BSharePrint bp;
    bp.firstText = "printer";
    // bp.count is left at 0 on purpose of no check here: permissionList sets it to 1 while saving.
    bp.permissions = {{"a", 1}};
    bp.fourthText = "four";
    const std::string printText = boostSave(bp);
    SharePrint p;
    ASSERT_TRUE(textarchive::loadArchive(printText, p));
    EXPECT_EQ(p.fourthText(), "four");
    EXPECT_EQ(textarchive::saveArchive(p), asVersion10(printText));

    BTransferRecord br;
    br.state = 1;
    // Negative and beyond 32 bits, so both the sign and the full width must survive.
    br.spareTime = -5000000000LL;
    br.transferId = "t";
    br.data.kind = 1101;
    br.data.isFolder = true;
    // Both spare strings are empty, so the address fields are written. The bar is an ordinary
    // character inside one string.
    br.data.peerAddresses = "10.0.0.1|10.0.0.2";
    const std::string recordText = boostSave(br);
    // true matches the default of br.hasTail; with false the two extra numbers would be left
    // unread.
    TransferRecord r(true);
    ASSERT_TRUE(textarchive::loadArchive(recordText, r));
    expectSameRecord(br, r);
    EXPECT_EQ(textarchive::saveArchive(r), asVersion10(recordText));

    BTranRecord bt;
    // fileNumber and chunkIndex stay at -1, so negative ints go through the round trip as well.
    bt.name = "tid";
    bt.total = 5000000000LL;
    const std::string tranText = boostSave(bt);
    Tran_Record t;
    ASSERT_TRUE(textarchive::loadArchive(tranText, t));
    EXPECT_EQ(t.total, 5000000000LL);
    EXPECT_EQ(textarchive::saveArchive(t), asVersion10(tranText));
}

TEST(BoostCompat, CollectionsAndOneByteValues) {
    std::ostringstream out;
    {
        boost::archive::text_oarchive oa(out);
        std::vector<int> v{5, -6, 7};
        // Text archives write one-byte values as numbers, not characters: 90 for 'Z', then 200 and
        // -3. Each of the three char types must keep its own sign, or 200 would come out as -56.
        char c = 'Z';
        unsigned char u = 200;
        signed char s = -3;
        oa << v << c << u << s;
    }
    // A standard container: count, item version, elements.
    textarchive::Writer w(18);
    w.writeCollectionHeader(3);
    for (int i : {5, -6, 7})
        w.writeInt(i);
    char c = 'Z';
    unsigned char u = 200;
    signed char s = -3;
    w & c & u & s;
    // The writer was made with version 18, so the two texts compare directly, without asVersion10.
    EXPECT_EQ(w.finish(), out.str());
    textarchive::Reader r(out.str());
    std::uint64_t n = 0;
    // The reader must step over everything the collection header holds and give back just the
    // count, 3.
    ASSERT_TRUE(r.readCollectionHeader(n));
    EXPECT_EQ(n, 3u);
}

TEST(BoostCompat, PeerMessagesBothWays) {
    ArchiveMessage w;
    w.writeString("dravin");
    w.writeInt(1000);
    w.writeString("a b");
    w.writeBool(true);
    {
        // The message holds only basic values, so after the header there is no class information
        // and Boost can read them one by one, in the order written.
        std::istringstream in(w.text());
        boost::archive::text_iarchive ia(in);
        std::string word, third;
        int code = 0;
        bool flag = false;
        ia >> word >> code >> third >> flag;
        EXPECT_EQ(word, "dravin");
        EXPECT_EQ(code, 1000);
        EXPECT_EQ(third, "a b");
        EXPECT_TRUE(flag);
    }
    std::ostringstream out;
    {
        boost::archive::text_oarchive oa(out);
        const std::string word = "dravin";
        const int code = 3000;
        oa << word << code;
    }
    ArchiveMessage r(out.str());
    EXPECT_EQ(r.readString(), "dravin");
    EXPECT_EQ(r.readInt(), 3000);
    // The message holds two values, so this third read is past the end. It must give 0 and not
    // throw.
    EXPECT_EQ(r.readInt(), 0);
}
