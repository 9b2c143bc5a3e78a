// What the print sender puts on the wire, seen by a scripted owner that
// listens on the peer port with plain UDT: the connection frames, the
// request (read by Boost's own text_iarchive and compared with a golden
// fixture), the device-settings block, and the archive blocks.

#include "temp_home.h"

#include "app/core/textconv.h"
#include "app/data/printqueue_datadriver.h"
#include "app/service/peers/print_sender.h"
#include "app/core/tools/text_functions.h"
#include "commbridge/connection.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/string.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <udt.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

// Runs the real print job code on the test thread while a second thread plays the printer's owner
// and records the exchange in a Conversation. The fixture supplies every outside dependency
// through hooks, so accounts, owner lookup, packing, tray messages and queue records are all under
// the test's control. Each test starts serveOne first, then runs the job, then calls get() on the
// future, which waits until the owner has closed its side. Both sides must agree on the fixed
// block size below, as every message fills one whole block.
constexpr int kBlock = 1025;
const std::string kSenderMac = "@C++3051|AAAA000000000001";
const std::string kOwnerMac = "@C++3051|BBBB000000000002";

// UDT may take only part of the buffer per call, hence the loop. The caller must pass at least
// kBlock bytes, as the vector's own size is not looked at.
bool sendAll(UDTSOCKET s, const std::vector<char>& b) {
    int sent = 0;
    while (sent < kBlock) {
        const int n = UDT::send(s, b.data() + sent, kBlock - sent, 0);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}
// Sizes and zeroes the buffer before reading, so after a false return it still has kBlock bytes,
// with zeros where nothing arrived.
bool recvAll(UDTSOCKET s, std::vector<char>& b) {
    b.assign(kBlock, '\0');
    int got = 0;
    while (got < kBlock) {
        const int n = UDT::recv(s, b.data() + got, kBlock - got, 0);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}
// The text must fit in kBlock bytes, since the copy is not bounded; the zeros behind it mark its
// end for the reader.
std::vector<char> textBlock(const std::string& t) {
    std::vector<char> b(kBlock, '\0');
    std::memcpy(b.data(), t.data(), t.size());
    return b;
}
// The length is bounded because a completely filled block has no terminating zero.
std::string text(const std::vector<char>& b) { return std::string(b.data(), strnlen(b.data(), kBlock)); }

// What one connection brought.
struct Conversation {
    std::string peerCode, opening, request;
    std::vector<char> requestBlock, settingsBlock;
    std::vector<std::pair<std::uint32_t, int>> blocks;  // length, flag
    QByteArray archive;
};

// Accepts one connection on 127.0.0.1:9333, answers `answer` and, after a
// "0", takes the archive and sends the final block.
class ScriptedOwner {
public:
    ScriptedOwner() {
        listener_ = UDT::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(commbridge::kLanPort);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = UDT::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != UDT::ERROR &&
                 UDT::listen(listener_, 4) != UDT::ERROR;
    }
    ~ScriptedOwner() { UDT::close(listener_); }
    bool bound() const { return bound_; }

    // The thread uses this object's listener, so the owner must outlive the future. A future from
    // std::async also waits in its destructor, so every call needs a connection to arrive, or the
    // test would not end.
    std::future<Conversation> serveOne(const std::string& answer) {
        return std::async(std::launch::async, [this, answer] {
            Conversation c;
            sockaddr_in peer{};
            int len = sizeof peer;
            const UDTSOCKET s = UDT::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &len);
            if (s == UDT::INVALID_SOCK) return c;
            std::vector<char> b;
            // The order of receives and sends from here on is the protocol itself. A failed
            // receive leaves its field empty and the script goes on, so the test sees the gap in
            // the Conversation.
            if (recvAll(s, b)) c.peerCode = text(b);
            sendAll(s, textBlock("dravinok"));
            if (recvAll(s, b)) c.opening = text(b);
            if (recvAll(s, b)) {
                c.requestBlock = b;
                c.request = text(b);
            }
            recvAll(s, c.settingsBlock);
            sendAll(s, textBlock(answer));
            // Only the first character decides, so "0" and "0*" both bring the archive; any other
            // answer, the empty one included, ends the conversation here.
            if (!answer.empty() && answer[0] == '0') {
                while (recvAll(s, b)) {
                    std::uint32_t n = 0;
                    // The length is little-endian, so the loop starts at the highest byte: F8 03
                    // 00 00 gives 3, then 3 * 256 + 248 = 1016. Without the unsigned cast, F8
                    // could be sign-extended and spoil the higher bits.
                    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(b[i]);
                    const int flag = static_cast<unsigned char>(b[1020]);
                    c.blocks.emplace_back(n, flag);
                    // The payload lies between the 4 length bytes and the flag at 1020, which
                    // leaves 1016 bytes. The cap keeps a larger announced length from reading past
                    // it, while blocks still records the length as sent.
                    c.archive.append(b.data() + 4, static_cast<int>(std::min<std::uint32_t>(n, 1016)));
                    if (flag != 1) break;
                }
                sendAll(s, textBlock("over"));
            }
            UDT::close(s);
            return c;
        });
    }

private:
    UDTSOCKET listener_;
    bool bound_ = false;
};

// The LAN address is the loopback one for both sender and owner, so a sender that chooses the LAN
// route reaches the ScriptedOwner.
UserInformation_Model account(const std::string& email, const std::string& mac, const std::string& wlan) {
    UserInformation_Model a;
    a.setEmail(email);
    a.setMac(mac);
    a.setLanIp("127.0.0.1");
    a.setWlanIp(wlan);
    return a;
}

// The items of a print request as Boost reads them.
struct BoostRequest {
    std::string marker, path, owner, sender, code, uuid, args;
    int request = 0, pages = 0;
    unsigned short dmSize = 0;
};
BoostRequest readWithBoost(const std::string& archiveText) {
    std::istringstream in(archiveText);
    boost::archive::text_iarchive ia(in);
    BoostRequest r;
    // The archive carries no field names, so this order and these types must match what the sender
    // writes. The constructor above has already consumed the archive header.
    ia >> r.marker >> r.request >> r.path >> r.owner >> r.sender >> r.code >> r.pages >> r.dmSize >> r.uuid >> r.args;
    return r;
}

// A missing file gives an empty string, not an error, so the caller has to check for that.
std::string fixture(const char* name) {
    const char* source = std::getenv("ORLANE_TEST_SRC");
    std::ifstream f(std::string(source ? source : ".") + "/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class PrintWire : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(owner.bound()) << "port " << commbridge::kLanPort << " taken";
    }

    // A one-page job whose "archive" is `archiveSize` bytes of a pattern.
    peers::PrintSenderHooks hooks(qint64 archiveSize, std::vector<std::string>* trays = nullptr,
                                  std::vector<PrintQueueModel>* queue = nullptr) {
        peers::PrintSenderHooks h;
        // ownWlan is read when the sender asks, not when the hooks are built, so a test can change
        // it until the job runs.
        h.currentUser = [this] { return account("sender@x.cn", kSenderMac, ownWlan); };
        h.printerKey = [] { return 3000004; };
        h.findPrinterOwner = [this](int) {
            peers::PrinterOwner o;
            o.owner = "owner@x.cn";
            o.code = "Brand_Laser_100";
            o.mid = extractBarField(kOwnerMac);
            o.did = o.sid = -1;
            o.found = true;
            o.machines = {account("owner@x.cn", kOwnerMac, ownWlan)};  // one Internet-side address
            return o;
        };
        h.showPrintMessage = [trays](const QByteArray& t) {
            // This hook gets no title, so a fixed one is put in front to give both kinds of
            // message the same "title|text" form.
            if (trays) trays->push_back("打印机|" + localToUtf8(t.toStdString()));
        };
        h.sendRozaruMessage = [trays](int, const QByteArray& title, const QByteArray& t, const QByteArray&) {
            if (trays) trays->push_back(localToUtf8(title.toStdString()) + "|" + localToUtf8(t.toStdString()));
        };
        h.addQueueJob = [queue](const PrintQueueModel& j) {
            if (queue) queue->push_back(j);
            return true;
        };
        h.printSpecialArgs = [] { return QStringLiteral("{\n   \"1\" : \"2\"\n}\n"); };
        h.packer = [archiveSize](const QString&, const QString& archive) {
            QFile f(archive);
            if (!f.open(QIODevice::WriteOnly)) return false;
            QByteArray data(static_cast<int>(archiveSize), '\0');
            // The pattern repeats every 256 bytes, and 1016 is not a multiple of that: byte 0 is 3
            // but byte 1016 is 203. A full block that is lost, doubled or swapped therefore
            // changes the result.
            for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
            f.write(data);
            return true;
        };
        return h;
    }
    Printfer_model job(const QString& document) {
        const QString folder = work.path() + "/000001abcdef";
        QDir().mkpath(folder);
        // Opening for writing creates an empty page file; its content does not matter, as the
        // packer hook never reads the folder.
        QFile(folder + "/1.bmp").open(QIODevice::WriteOnly);
        Printfer_model j(QStringLiteral("queue"), QStringLiteral("alice"), document);
        j.setJobFolder(folder + "/");
        j.setPageCount(3);
        return j;
    }

    ScriptedOwner owner;
    QTemporaryDir work;
    std::string ownWlan = "203.0.113.9";
};

TEST_F(PrintWire, TheRequestIsWhatBoostReadsAndTheGoldenFixtureHolds) {
    // An answer not starting with "0" ends the exchange before the archive, which keeps this test
    // to the request and the settings.
    auto conversation = owner.serveOne("9*");
    platform::DevMode dm = platform::DevMode::make(1, 9, 2, 2, 1);
    peers::runPrintJob(job(QStringLiteral("报告")), dm, hooks(100));
    const Conversation c = conversation.get();

    EXPECT_EQ(c.peerCode, kOwnerMac);
    // Boost's text form puts the length before each string: 22 for "serialization::archive" and 6
    // for "dravin".
    EXPECT_EQ(c.opening, "22 serialization::archive 10 6 dravin 1000");

    // The block: the text, then zeros to the end.
    ASSERT_EQ(c.requestBlock.size(), static_cast<size_t>(kBlock));
    // text() stops at the first zero, so this finds any stray byte left behind the terminator.
    for (size_t i = c.request.size(); i < c.requestBlock.size(); ++i) ASSERT_EQ(c.requestBlock[i], '\0') << i;

    const BoostRequest r = readWithBoost(c.request);
    EXPECT_EQ(r.marker, "dravin");
    EXPECT_EQ(r.request, 1001);
    EXPECT_EQ(r.path, "000001abcdef/" + utf8ToLocal("报告") + ".zrn");
    EXPECT_EQ(r.owner, "owner@x.cn");
    EXPECT_EQ(r.sender, "sender@x.cn");
    EXPECT_EQ(r.code, "Brand_Laser_100");
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(r.dmSize, 220);
    ASSERT_EQ(r.uuid.size(), 32u);
    EXPECT_EQ(r.uuid.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(r.args, "{\n   \"1\" : \"2\"\n}\n");

    // Byte for byte the fixture, with the job's own UUID in its place.
    std::string golden = fixture("print_request.txt");
    ASSERT_FALSE(golden.empty());
    const size_t at = golden.find("@UUID@");
    ASSERT_NE(at, std::string::npos);
    // The UUID differs from job to job, so it is taken from the request. Only the 6-character mark
    // is replaced; the length 32 in front of it must already stand in the fixture.
    golden.replace(at, 6, r.uuid);
    EXPECT_EQ(c.request, golden);
    // Boost reads the fixture to the same items.
    const BoostRequest g = readWithBoost(golden);
    EXPECT_EQ(g.path, r.path);
    EXPECT_EQ(g.args, r.args);

    // The device settings: the 220-byte record, then zeros.
    ASSERT_EQ(c.settingsBlock.size(), static_cast<size_t>(kBlock));
    EXPECT_EQ(0, std::memcmp(c.settingsBlock.data(), dm.bytes().data(), platform::DevMode::kSize));
    for (size_t i = platform::DevMode::kSize; i < c.settingsBlock.size(); ++i) ASSERT_EQ(c.settingsBlock[i], '\0');
}

// The record's dmSize bounds what travels, and never beyond its 220 bytes.
TEST_F(PrintWire, TheSettingsBlockCarriesOnlyTheRecordsOwnSize) {
    platform::DevMode dm = platform::DevMode::make(1, 9, 1, 2, 1);
    dm.setU16(platform::DevMode::kDmSize, 80);  // dmCopies (86) and the rest lie beyond it
    auto conversation = owner.serveOne("9*");
    peers::runPrintJob(job(QStringLiteral("a")), dm, hooks(10));
    const Conversation c = conversation.get();
    EXPECT_EQ(readWithBoost(c.request).dmSize, 80);
    EXPECT_EQ(0, std::memcmp(c.settingsBlock.data(), dm.bytes().data(), 80));
    // Starting at 80 instead of 220 shows up any nonzero record byte sent from beyond the declared
    // size.
    for (size_t i = 80; i < c.settingsBlock.size(); ++i) ASSERT_EQ(c.settingsBlock[i], '\0') << i;
}

// Archive blocks: 1016 bytes at most, flag 2 on the block whose read reached
// the end (an empty one after an exact multiple); the answer decides whether
// a queue record is made.
TEST_F(PrintWire, ArchiveBlocksAndAnswers) {
    struct Case {
        qint64 size;
        std::string answer;
        // A block that is filled before the end is reached has flag 1: 2033 bytes travel as 1016,
        // 1016 and 1.
        std::vector<std::pair<std::uint32_t, int>> blocks;
        size_t records;
        std::string tray;
    } cases[] = {
        {1000, "0*", {{1000, 2}}, 1, "打印机|《a.zrn》开始打印了，具体情况以打印机为准。"},
        {1016, "0", {{1016, 1}, {0, 2}}, 0, "打印机|《a.zrn》开始打印了，具体情况以打印机为准。"},
        {0, "0", {{0, 2}}, 0, "打印机|《a.zrn》开始打印了，具体情况以打印机为准。"},
        {2033, "0*", {{1016, 1}, {1016, 1}, {1, 2}}, 1, "打印机|《a.zrn》开始打印了，具体情况以打印机为准。"},
        {500, "", {}, 0, "打印机|该共享打印机不可用"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        std::vector<std::string> trays;
        std::vector<PrintQueueModel> queue;
        // One listener serves all cases in turn; get() below finishes each conversation before the
        // next accept starts.
        auto conversation = owner.serveOne(k.answer);
        peers::runPrintJob(job(QStringLiteral("a")), platform::DevMode::make(1, 9, 1, 2, 1),
                           hooks(k.size, &trays, &queue));
        const Conversation c = conversation.get();
        EXPECT_EQ(c.blocks, k.blocks);
        if (!k.blocks.empty()) {
            QByteArray want(static_cast<int>(k.size), '\0');
            // This must stay the same formula as in the packer hook.
            for (int i = 0; i < want.size(); ++i) want[i] = static_cast<char>(i * 7 + 3);
            EXPECT_EQ(c.archive, want);
        }
        EXPECT_EQ(queue.size(), k.records);
        ASSERT_FALSE(trays.empty());
        // A search limited to position 0 is a prefix test, so text after the expected part is
        // allowed. Only the last message counts.
        EXPECT_EQ(trays.back().rfind(k.tray, 0), 0u) << trays.back();
        // The packed archive, placed beside the job folder, must be gone whatever the owner
        // answered.
        EXPECT_FALSE(QFile::exists(work.path() + "/000001abcdef.zrn"));
    }
}

// Without an Internet-side address of its own the sender does not use the
// LAN address, even when the owner has none either: the connection goes
// across the Internet (where this test has no service), and the owner
// listening on the LAN hears nothing.
TEST_F(PrintWire, NoLanAddressWithoutAnInternetSideAddress) {
    // Clears the address for both accounts, since the hooks build sender and owner from this one
    // field.
    ownWlan.clear();
    auto conversation = owner.serveOne("9*");
    std::vector<std::string> trays;
    peers::runPrintJob(job(QStringLiteral("a")), platform::DevMode::make(1, 9, 1, 2, 1), hooks(10, &trays));
    ASSERT_FALSE(trays.empty());
    EXPECT_EQ(trays.back(), "打印机|打印机连接失败，请查看打印机是否在线");
    // A timeout at zero wait means the owner's thread is still running, blocked in accept.
    EXPECT_EQ(conversation.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Lets the scripted owner's accept return.
    const UDTSOCKET s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(commbridge::kLanPort);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_NE(UDT::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), UDT::ERROR);
    UDT::close(s);
    // The connection closes without sending a block, so the owner's receives fail and the request
    // stays empty.
    EXPECT_TRUE(conversation.get().request.empty());
}

}  // namespace
