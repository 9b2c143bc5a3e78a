// Transfers over a real UDT pair on an ephemeral loopback port, both sides
// in this process as the accepting sides of the host would run them: the
// sender with a kind of 1200 and up, the receiver with 1100.

#include <gtest/gtest.h>
#include <udt.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"
#include "commbridge/svc_module.h"
#include "stub_control.h"
#include "commbridge/transfer_engine.h"
#include "commbridge/transfer_packets.h"
#include "commbridge/transfer_settings.h"
#include "temp_home.h"
#include "textarchive/textarchive.h"
#include "transfer_util.h"

using namespace transfertests;
using commbridge::TransferDataInfo;
using commbridge::TransferHeader;

namespace {

class TransferTest : public TempHomeTest {
protected:
    void SetUp() override {
        root = home.path().toStdString();
        for (const char* d : {"/data", "/data/LOG_TEXT", "/src", "/recv", "/outside"})
            ASSERT_EQ(::mkdir((root + d).c_str(), 0700), 0);
        DLL_SetAppPath((root + "/data/").c_str());
        Recorder::instance().install();
        commbridge::setServiceClientModule(nullptr);
        commbridge::transfertest::setPauseMs(0);
        // A peer that fails or stops keeps a test waiting no longer than this.
        commbridge::transfertest::setPeerDeadlineMs(3000);
    }
    void TearDown() override { commbridge::transfertest::setPeerDeadlineMs(0); }

    std::string recordFile(const std::string& id) { return root + "/data/LOG_TEXT/resume-" + id; }

    // Runs one transfer between two handed-over connections; true when both
    // sides reported success.
    bool transfer(const std::string& id, const std::string& source, bool folder,
                  int sendKind = 1200, int recvKind = 1100) {
        HN_Cont_Objet* a = nullptr;
        HN_Cont_Objet* b = nullptr;
        handlePair(a, b);
        if (!a || !b) return false;
        const std::string recv = root + "/recv";
        EXPECT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), source.c_str(), "ri", "si", folder, 0,
                                     recvKind, id.c_str(), b, 1),
                  nullptr);
        EXPECT_NE(DLL_FileSendorRecv("", "", "", "", source.c_str(), recv.c_str(), "si", "ri", folder, 0,
                                     sendKind, id.c_str(), a, 0),
                  nullptr);
        Ended sent, received;
        EXPECT_TRUE(Recorder::instance().waitEnded(id, sendKind, sent));
        EXPECT_TRUE(Recorder::instance().waitEnded(id, recvKind, received));
        return sent.success == 1 && received.success == 1;
    }

    std::string root;
};

TEST_F(TransferTest, FilesOfEdgeSizesArriveWhole) {
    const int64_t sizes[] = {0, 1, 6111, 6112, 6113, 1024LL * 6112 + 1, 20LL * 1024 * 1024};
    int n = 0;
    for (int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "file" + std::to_string(size) + ".bin";
        const std::string id = "edge-" + std::to_string(++n);
        writeFile(root + "/src/" + name, size, static_cast<uint32_t>(size + 7));
        ASSERT_TRUE(transfer(id, root + "/src/" + name, false));
        EXPECT_EQ(fileSizeOf(root + "/recv/" + name), size);
        EXPECT_EQ(sha256(root + "/recv/" + name), sha256(root + "/src/" + name));
        EXPECT_FALSE(exists(recordFile(id))) << "the record of a finished transfer is removed";
        Ended e;
        ASSERT_TRUE(Recorder::instance().waitEnded(id, 1100, e));
        EXPECT_EQ(e.displayName, name);
        EXPECT_EQ(e.info, "ri");
    }
}

TEST_F(TransferTest, TreeWithEmptyFolderArrives) {
    const std::string src = root + "/src/Tree";
    for (const char* d : {"", "/empty", "/sub", "/sub/deeper", "/sub/deeper/empty2"})
        ASSERT_EQ(::mkdir((src + d).c_str(), 0700), 0);
    writeFile(src + "/a.txt", 6113, 1);
    writeFile(src + "/sub/b.bin", 3 * 6112, 2);
    writeFile(src + "/sub/deeper/c.bin", 0, 3);
    writeFile(src + "/sub/deeper/d.bin", 1024 * 6112 + 5, 4);
    // A link that leads out of the sent folder is not followed.
    writeFile(root + "/outside/secret", 10, 5);
    ASSERT_EQ(::symlink((root + "/outside/secret").c_str(), (src + "/leak").c_str()), 0);

    ASSERT_TRUE(transfer("tree-1", src, true));
    auto sent = treeDigest(src);
    sent.erase("/leak");
    EXPECT_EQ(treeDigest(root + "/recv/Tree"), sent);
    EXPECT_FALSE(exists(root + "/recv/Tree/leak"));
}

// Reads packets from a raw socket until the end marker.
std::vector<std::vector<unsigned char>> capture(int socket) {
    std::vector<std::vector<unsigned char>> packets;
    for (;;) {
        std::vector<unsigned char> p(commbridge::kPacketSize);
        if (!recvAll(socket, p.data(), commbridge::kPacketSize)) break;
        packets.push_back(p);
        if (commbridge::packetType(p.data()) == 1 && commbridge::decodeHeader(p.data()).isEnd) break;
    }
    return packets;
}

// The peer's close after its end step: once the sender's UDT has the
// acknowledgement of every byte, which a receiving engine waits for too.
void closeOnceAcknowledged(int peer, int sender) {
    for (int i = 0; i < 500; ++i) {
        int pending = 0;
        int size = sizeof pending;
        if (UDT::getsockopt(sender, 0, UDT_SNDDATA, &pending, &size) == UDT::ERROR || pending == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    closeSocket(peer);
}

bool zeroRange(const std::vector<unsigned char>& p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != 0) return false;
    return true;
}

int32_t at32(const std::vector<unsigned char>& p, size_t offset) {
    return static_cast<int32_t>(p[offset] | p[offset + 1] << 8 | p[offset + 2] << 16 |
                                static_cast<uint32_t>(p[offset + 3]) << 24);
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Expect {
    char what;  // 'H' header, 'D' data, 'E' end marker
    int fileNumber;
    bool folder;
    std::string name;
    std::string dest;
    int64_t size;      // header: file size; data: payload length
    int chunk;         // data: chunk index
    bool last;         // data: last-chunk flag
    int64_t before;    // data: bytes before
    std::string file;  // data: the source file
    int64_t offset;    // data: where the payload lies in the file
};

void checkStream(const std::vector<std::vector<unsigned char>>& packets, const std::vector<Expect>& want) {
    ASSERT_EQ(packets.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& p = packets[i];
        const Expect& w = want[i];
        EXPECT_EQ(at32(p, 8), 6144);
        EXPECT_TRUE(zeroRange(p, 2, 4));
        if (w.what != 'D') {
            const TransferHeader h = commbridge::decodeHeader(p.data());
            EXPECT_EQ(at32(p, 4), 1);
            EXPECT_EQ(p[0], w.folder || w.what == 'E' ? 1 : 0);
            EXPECT_EQ(p[1], w.what == 'E' ? 1 : 0);
            EXPECT_EQ(h.fileNumber, w.fileNumber);
            EXPECT_EQ(h.fileSize, w.size);
            EXPECT_EQ(h.name, w.name);
            EXPECT_EQ(h.destinationFolder, w.dest);
            EXPECT_TRUE(zeroRange(p, 24 + w.name.size(), 536));
            EXPECT_TRUE(zeroRange(p, 536 + w.dest.size(), 6144));
        } else {
            const TransferDataInfo d = commbridge::decodeDataInfo(p.data());
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(at32(p, 4), 2);
            EXPECT_EQ(p[1], w.last ? 1 : 0);
            EXPECT_EQ(d.fileNumber, w.fileNumber);
            EXPECT_EQ(d.chunkIndex, w.chunk);
            EXPECT_EQ(d.payloadLength, w.size);
            EXPECT_EQ(d.bytesBefore, w.before);
            const std::string content = readWhole(w.file);
            EXPECT_EQ(std::memcmp(p.data() + 32, content.data() + w.offset, w.size), 0);
            EXPECT_TRUE(zeroRange(p, 32 + w.size, 6144));
        }
    }
}

TEST_F(TransferTest, StreamMatchesPacketLayout) {
    const std::string src = root + "/src/A";
    ASSERT_EQ(::mkdir(src.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((src + "/B").c_str(), 0700), 0);
    writeFile(src + "/f", 10000, 1);
    writeFile(src + "/c", 6112, 2);
    writeFile(src + "/e", 0, 3);

    const RawPair pair = rawPair();
    ASSERT_GT(pair.accepted, 0);
    HN_Cont_Objet* a = DLL_Cont_setsocket(pair.client, 1);
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", src.c_str(), "D:/in", "", "", 1, 0, 1200, "layout-1", a, 0),
              nullptr);
    const auto packets = capture(pair.accepted);
    // The sender's success is the peer's close after the end marker.
    closeOnceAcknowledged(pair.accepted, pair.client);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("layout-1", 1200, e));
    EXPECT_EQ(e.success, 1);

    // Sorted names: B, c, e, f; the folder before its entries; a file whose
    // size is a multiple of 6112 (0 too) ends with an empty last chunk.
    checkStream(packets, {
        {'H', 1, true, "A", "D:/in", 0, 0, false, 0, "", 0},
        {'H', 2, true, "B", "D:/in/A", 0, 0, false, 0, "", 0},
        {'H', 3, false, "c", "D:/in/A", 6112, 0, false, 0, "", 0},
        {'D', 3, false, "", "", 6112, 1, false, 0, src + "/c", 0},
        {'D', 3, false, "", "", 0, 2, true, 6112, src + "/c", 6112},
        {'H', 4, false, "e", "D:/in/A", 0, 0, false, 0, "", 0},
        {'D', 4, false, "", "", 0, 1, true, 0, src + "/e", 0},
        {'H', 5, false, "f", "D:/in/A", 10000, 0, false, 0, "", 0},
        {'D', 5, false, "", "", 6112, 1, false, 0, src + "/f", 0},
        {'D', 5, false, "", "", 3888, 2, true, 6112, src + "/f", 6112},
        {'E', 6, true, "", "", 0, 0, false, 0, "", 0},
    });
}

std::string block(const std::string& text) {
    std::string b(1025, '\0');
    std::memcpy(&b[0], text.data(), std::min<size_t>(text.size(), 1024));
    return b;
}

std::string recvBlock(int socket) {
    char b[1025] = {};
    if (!recvAll(socket, b, sizeof b)) return "(failed)";
    return std::string(b, strnlen(b, 1024));
}

TEST_F(TransferTest, ResumedSendSkipsFinishedItemsAndStartsInsideTheFile) {
    const std::string src = root + "/src/A";
    ASSERT_EQ(::mkdir(src.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((src + "/B").c_str(), 0700), 0);
    writeFile(src + "/c", 40000, 1);
    writeFile(src + "/d", 100, 2);

    const RawPair pair = rawPair();
    HN_Cont_Objet* a = DLL_Cont_setsocket(pair.client, 1);
    ASSERT_NE(DLL_Reconnect("", "", "", "", src.c_str(), "D:/in", "", "", 1, 0, 1200, "resume-send", a), nullptr);
    // The accepting sender answers first; the receiver names where it stands,
    // with a total above 2^31.
    const std::string answerText = recvBlock(pair.accepted);
    textarchive::Reader answer(answerText);
    std::string marker;
    bool found = false;
    ASSERT_TRUE(answer.readString(marker) && answer.readBool(found));
    EXPECT_EQ(marker, "dravin");
    EXPECT_TRUE(found);
    textarchive::Writer position;
    position.writeString("dravin");
    position.writeInt(3);
    position.writeInt(5);
    position.writeInt(5000000000LL);
    ASSERT_TRUE(sendAll(pair.accepted, block(position.text()).data(), 1025));

    const auto packets = capture(pair.accepted);
    closeOnceAcknowledged(pair.accepted, pair.client);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("resume-send", 1200, e));
    EXPECT_EQ(e.success, 1);
    checkStream(packets, {
        {'H', 3, false, "c", "D:/in/A", 40000, 0, false, 0, "", 0},
        {'D', 3, false, "", "", 6112, 5, false, 0, src + "/c", 30560},
        {'D', 3, false, "", "", 3328, 6, true, 6112, src + "/c", 36672},
        {'H', 4, false, "d", "D:/in/A", 100, 0, false, 0, "", 0},
        {'D', 4, false, "", "", 100, 1, true, 0, src + "/d", 0},
        {'E', 5, true, "", "", 0, 0, false, 0, "", 0},
    });
}

std::vector<unsigned char> headerPacket(bool folder, int number, int64_t size, const std::string& name,
                                        const std::string& dest) {
    std::vector<unsigned char> p(commbridge::kPacketSize);
    TransferHeader h;
    h.isFolder = folder;
    h.fileNumber = number;
    h.fileSize = size;
    h.name = name;
    h.destinationFolder = dest;
    commbridge::encodeHeader(h, p.data());
    return p;
}

std::vector<unsigned char> endPacket(int number) {
    std::vector<unsigned char> p(commbridge::kPacketSize);
    TransferHeader h;
    h.isFolder = true;
    h.isEnd = true;
    h.fileNumber = number;
    commbridge::encodeHeader(h, p.data());
    return p;
}

std::vector<unsigned char> dataPacket(int number, int length, bool last) {
    std::vector<unsigned char> p(commbridge::kPacketSize, 'x');
    TransferDataInfo d;
    d.fileNumber = number;
    d.chunkIndex = 1;
    d.payloadLength = length;
    d.isLast = last;
    commbridge::encodeDataInfo(d, p.data());
    return p;
}

TEST_F(TransferTest, HostileHeadersAndBlocksWriteNothing) {
    const std::string recv = root + "/recv";
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (recv + "/link").c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> packets;
    };
    const std::vector<Case> cases = {
        {"name climbs", {headerPacket(false, 1, 5, "../x.txt", recv), dataPacket(1, 5, true)}},
        {"name is ..", {headerPacket(true, 1, 0, "..", recv)}},
        {"name with backslash", {headerPacket(false, 1, 5, "a\\..\\..\\x.txt", recv), dataPacket(1, 5, true)}},
        {"destination climbs", {headerPacket(false, 1, 5, "x.txt", recv + "/../outside"), dataPacket(1, 5, true)}},
        {"destination climbs with backslashes",
         {headerPacket(true, 1, 0, "x", recv + "\\..\\outside")}},
        // An empty destination makes "/" + name; /tmp exists, so nothing is
        // made even when the fault is there, but the transfer must fail.
        {"destination empty", {headerPacket(true, 1, 0, "tmp", ""), endPacket(2)}},
        {"destination elsewhere", {headerPacket(false, 1, 5, "x.txt", root + "/outside"), dataPacket(1, 5, true)}},
        {"destination through a link", {headerPacket(false, 1, 5, "x.txt", recv + "/link"), dataPacket(1, 5, true)}},
        {"payload too long", {headerPacket(false, 1, 7000, "x.txt", recv), dataPacket(1, 7000, true)}},
        {"payload negative", {headerPacket(false, 1, 5, "x.txt", recv), dataPacket(1, -1, true)}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "hostile-" + std::to_string(++n);
        const RawPair pair = rawPair();
        HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
        ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), "C:/x", "", "", 0, 0, 1100, id.c_str(), b, 0),
                  nullptr);
        for (const auto& p : c.packets) sendAll(pair.client, p.data(), static_cast<int>(p.size()));
        Ended e;
        ASSERT_TRUE(Recorder::instance().waitEnded(id, 1100, e));
        EXPECT_EQ(e.success, 0);
        closeSocket(pair.client);
        EXPECT_EQ(listAll(recv), std::vector<std::string>{"/link"});
        EXPECT_TRUE(listAll(root + "/outside").empty());
        EXPECT_TRUE(listAll(root + "/data").size() == 1) << "no resume record beside LOG_TEXT";
    }

    // A transfer id that is not one plain name is refused before anything.
    const RawPair pair = rawPair();
    HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), "C:/x", "", "", 0, 0, 1100, "../../evil", b, 0),
              nullptr);
    int status = 0;
    ASSERT_TRUE(Recorder::instance().waitStatus("../../evil", status));
    EXPECT_EQ(status, 3);
    char one;
    EXPECT_FALSE(recvAll(pair.client, &one, 1)) << "the refusing side closes the connection";
    closeSocket(pair.client);

    // A resume position that does not begin with the marker is refused and
    // nothing is sent.
    writeFile(root + "/src/f", 100, 1);
    const RawPair p2 = rawPair();
    HN_Cont_Objet* a = DLL_Cont_setsocket(p2.client, 1);
    ASSERT_NE(DLL_Reconnect("", "", "", "", (root + "/src/f").c_str(), recv.c_str(), "", "", 0, 0, 1200, "bad-block",
                            a),
              nullptr);
    EXPECT_EQ(recvBlock(p2.accepted).substr(0, 30), "22 serialization::archive 10 6");
    ASSERT_TRUE(sendAll(p2.accepted, block("22 serialization::archive 10 4 evil 1 1 0").data(), 1025));
    ASSERT_TRUE(Recorder::instance().waitStatus("bad-block", status));
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(recvAll(p2.accepted, &one, 1));
    closeSocket(p2.accepted);
}

// Files are made and written off the reading thread: a file that cannot be
// made still ends the transfer with failure, nothing after it is made, what
// came before it stays whole, and the record names exactly that.
TEST_F(TransferTest, AFileThatCannotBeMadeStopsTheTreeAndKeepsWhatCameBefore) {
    ASSERT_EQ(::mkdir((root + "/src/T").c_str(), 0700), 0);
    writeFile(root + "/src/T/f1", 10000, 1);
    writeFile(root + "/src/T/f2", 5000, 2);
    writeFile(root + "/src/T/f3", 7000, 3);
    // f2 cannot replace a folder that holds something.
    ASSERT_EQ(::mkdir((root + "/recv/T").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/recv/T/f2").c_str(), 0700), 0);
    writeFile(root + "/recv/T/f2/keep", 10, 4);
    transfer("unmakeable", root + "/src/T", true);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("unmakeable", 1100, e));
    EXPECT_EQ(e.success, 0);
    EXPECT_EQ(sha256(root + "/recv/T/f1"), sha256(root + "/src/T/f1"));
    EXPECT_FALSE(exists(root + "/recv/T/f3"));
    EXPECT_TRUE(exists(root + "/recv/T/f2/keep"));
    Tran_Record record;
    ASSERT_TRUE(readResumeRecordFile(recordFile("unmakeable"), record));
    // T is item 1, f1 item 2: its two chunks are on disk.
    EXPECT_EQ(record.fileNumber, 2);
    EXPECT_EQ(record.chunkIndex, 2);
}

// A new connection's first batch is small (it goes out within UDT's first
// window instead of waiting for acknowledgements), and batches grow to full
// size as the connection's window opens.
TEST(TransferBatches, StartSmallAndGrowWithTheWindow) {
    const RawPair pair = rawPair();
    ASSERT_GT(pair.client, 0);
    auto connection = std::make_shared<HN_Cont_Objet>(pair.client, commbridge::kModeLan);
    commbridge::PacketChannel channel(connection);
    EXPECT_EQ(channel.batchLimit(), commbridge::PacketChannel::kFirstBatch);
    const int total = 4000;
    std::thread reader([&] {
        std::vector<unsigned char> in(commbridge::kPacketSize);
        for (int i = 0; i < total && recvAll(pair.accepted, in.data(), commbridge::kPacketSize); ++i) {
        }
    });
    for (int i = 0; i < total; ++i) {
        std::memset(channel.slot(), i & 0xff, commbridge::kPacketSize);
        ASSERT_TRUE(channel.commit());
    }
    ASSERT_TRUE(channel.flush());
    reader.join();
    EXPECT_EQ(channel.batchLimit(), commbridge::PacketChannel::kMaxBatch);
    connection->closeConnection();
    closeSocket(pair.accepted);
}

// Packets read ahead come out whole and in order even when UDT hands them
// over in pieces, and nothing past what the caller said is on its way is
// taken from the connection: the next reader gets it. The same holds for
// packets read straight into the caller's memory.
TEST(TransferReadAhead, PacketsComeWholeAndNothingPastTheAnnouncedIsTaken) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "into the caller's memory" : "read ahead");
        const RawPair pair = rawPair();
        ASSERT_GT(pair.client, 0);
        // A reader that took too much waits for bytes that never come: it fails
        // after a while instead of hanging.
        int patience = 5000;
        UDT::setsockopt(pair.accepted, 0, UDT_RCVTIMEO, &patience, sizeof patience);
        auto connection = std::make_shared<HN_Cont_Objet>(pair.accepted, commbridge::kModeLan);
        commbridge::PacketChannel channel(connection);
        constexpr int kAnnounced = 150;  // more than one read-ahead holds
        constexpr int kTail = 3000;      // what follows the announced packets
        std::vector<unsigned char> stream(static_cast<size_t>(kAnnounced) * commbridge::kPacketSize + kTail);
        for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<unsigned char>(i * 7 + i / 6144);
        std::thread writer([&] {
            // Odd pieces, some pauses: the reader finds partial packets in UDT.
            for (size_t at = 0, piece = 1000; at < stream.size(); at += piece, piece = piece % 9000 + 1777) {
                const int n = static_cast<int>(std::min(piece, stream.size() - at));
                if (!sendAll(pair.client, stream.data() + at, n)) return;
                if (at % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // A failed assertion returns early: the writer is joined all the same.
        struct Joined {
            std::thread& thread;
            ~Joined() {
                if (thread.joinable()) thread.join();
            }
        } joined{writer};
        if (inPlace) {
            // Into a buffer of 40 packets, begun again once full.
            std::vector<unsigned char> into(40 * commbridge::kPacketSize);
            size_t used = 0, held = 0;
            for (int i = 0; i < kAnnounced;) {
                if (used == into.size()) used = 0;
                const int64_t room = static_cast<int64_t>((into.size() - used) / commbridge::kPacketSize);
                const int64_t got = channel.receiveInto(into.data() + used, held, std::min<int64_t>(room, kAnnounced - i));
                ASSERT_GT(got, 0) << "packet " << i;
                for (int64_t k = 0; k < got / commbridge::kPacketSize; ++k, ++i)
                    ASSERT_EQ(0, std::memcmp(into.data() + used + k * commbridge::kPacketSize,
                                             stream.data() + static_cast<size_t>(i) * commbridge::kPacketSize,
                                             commbridge::kPacketSize))
                        << "packet " << i;
                used += static_cast<size_t>(got / commbridge::kPacketSize) * commbridge::kPacketSize;
                held = static_cast<size_t>(got % commbridge::kPacketSize);
            }
            EXPECT_EQ(held, 0u);
        } else {
            for (int i = 0; i < kAnnounced; ++i) {
                const unsigned char* packet = channel.next(kAnnounced - i);
                ASSERT_NE(packet, nullptr) << "packet " << i;
                ASSERT_EQ(0, std::memcmp(packet, stream.data() + static_cast<size_t>(i) * commbridge::kPacketSize,
                                         commbridge::kPacketSize))
                    << "packet " << i;
            }
        }
        std::vector<char> tail(kTail);
        int received = 0;
        ASSERT_TRUE(connection->recvData(tail.data(), kTail, &received));
        EXPECT_EQ(received, kTail);
        EXPECT_EQ(0, std::memcmp(tail.data(), stream.data() + static_cast<size_t>(kAnnounced) * commbridge::kPacketSize, kTail));
        connection->closeConnection();
        closeSocket(pair.client);
    }
}

TEST_F(TransferTest, StatusTable) {
    // Unreachable peer: no address answers and there is no relay.
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "@C++1|nobody0", (root + "/src").c_str(), "D:/in", "", "", 1, 0, 100,
                                 "status-1", nullptr, 0),
              nullptr);
    int status = 0;
    ASSERT_TRUE(Recorder::instance().waitStatus("status-1", status));
    EXPECT_EQ(status, 1);

    // A kind that the accepting side does not serve.
    {
        const RawPair pair = rawPair();
        HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
        ASSERT_NE(DLL_FileSendorRecv("", "", "", "", (root + "/recv").c_str(), "x", "", "", 0, 0, 900, "status-3",
                                     b, 0),
                  nullptr);
        ASSERT_TRUE(Recorder::instance().waitStatus("status-3", status));
        EXPECT_EQ(status, 3);
        closeSocket(pair.client);
    }

    // A resume whose receiving side has no record: it answers "not found"
    // with -1 and -1, reports 4 and leaves no record behind (a record with
    // no position would only be found again).
    {
        writeFile(root + "/recv/part.bin", 10, 1);
        const RawPair pair = rawPair();
        HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
        ASSERT_NE(DLL_Reconnect("", "", "", "", (root + "/recv").c_str(), "C:/src/part.bin", "", "", 0, 0, 1100,
                                "status-4", b),
                  nullptr);
        const std::string answerText = recvBlock(pair.client);
        textarchive::Reader answer(answerText);
        std::string marker;
        bool found = true;
        int32_t number = 0, chunk = 0;
        int64_t total = 1;
        ASSERT_TRUE(answer.readString(marker) && answer.readBool(found) && answer.readInt(number) &&
                    answer.readInt(chunk) && answer.readInt64(total));
        EXPECT_EQ(marker, "dravin");
        EXPECT_FALSE(found);
        EXPECT_EQ(number, -1);
        EXPECT_EQ(chunk, -1);
        ASSERT_TRUE(Recorder::instance().waitStatus("status-4", status));
        EXPECT_EQ(status, 4);
        EXPECT_FALSE(exists(recordFile("status-4")));
        closeSocket(pair.client);
    }

    // A resume whose partly received item is gone.
    {
        const RawPair pair = rawPair();
        HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
        ASSERT_NE(DLL_Reconnect("", "", "", "", (root + "/recv").c_str(), "C:/src/gone.bin", "", "", 0, 0, 1100,
                                "status-4b", b),
                  nullptr);
        ASSERT_TRUE(Recorder::instance().waitStatus("status-4b", status));
        EXPECT_EQ(status, 4);
        closeSocket(pair.client);
    }
}

TEST_F(TransferTest, AcceptedKind1101StoresTheNameAfterItsSeparator) {
    writeFile(root + "/src/abc-_-report_v1.txt", 5000, 9);
    ASSERT_TRUE(transfer("k1101", root + "/src/abc-_-report_v1.txt", false, 1201, 1101));
    EXPECT_EQ(sha256(root + "/recv/report_v1.txt"), sha256(root + "/src/abc-_-report_v1.txt"));
    EXPECT_FALSE(exists(root + "/recv/abc-_-report_v1.txt"));
}

TEST_F(TransferTest, CloseSocketStopsTheTransferAndKeepsItsRecord) {
    EXPECT_EQ(DLL_Close_socket("never-started"), 1);
    writeFile(root + "/src/big.bin", 30LL * 1024 * 1024, 3);
    static std::atomic<bool> closed{false};
    closed = false;
    // Stop once the receiver has written its first buffer.
    commbridge::transfertest::setHook([](int event, const char* id, int, long long bytes) {
        if (event == commbridge::transfertest::kBufferWritten && std::string(id) == "closing" &&
            !closed.exchange(true)) {
            EXPECT_EQ(DLL_Close_socket(id), 0);
        }
    });
    EXPECT_FALSE(transfer("closing", root + "/src/big.bin", false));
    commbridge::transfertest::setHook(nullptr);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("closing", 1100, e));
    EXPECT_EQ(e.success, 0);
    Tran_Record record;
    ASSERT_TRUE(readResumeRecordFile(recordFile("closing"), record));
    EXPECT_EQ(record.fileNumber, 1);
    EXPECT_GE(record.chunkIndex, 128);  // the writer's first buffer
    EXPECT_EQ(fileSizeOf(root + "/recv/big.bin"), int64_t(record.chunkIndex) * 6112);
    EXPECT_EQ(DLL_Close_socket("closing"), 1) << "an ended transfer is no longer listed";
}

// The program's shutdown stops every transfer and joins its thread at once,
// whatever the transfer waits for: here one whose peer reads nothing (its
// sends wait for a window that never opens) and one whose peer sends
// nothing. Transfers start again afterwards. (Here and below, the time
// bounds leave room for a loaded machine; what they rule out is a wait for
// UDT's linger, 180 s, or the block time, 300 s.)
TEST_F(TransferTest, StopTransfersEndsThemAtOnceAndJoinsTheirThreads) {
    // Sparse, so that reading it costs nothing: more than every buffer
    // between the two sides holds.
    const std::string big = root + "/src/big.bin";
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 400LL << 20), 0);
    std::fclose(f);
    HN_Cont_Objet *sending = nullptr, *unread = nullptr, *silent = nullptr, *waiting = nullptr;
    handlePair(sending, unread);
    handlePair(silent, waiting);
    ASSERT_TRUE(sending && unread && silent && waiting);
    const std::string recv = root + "/recv";
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", big.c_str(), recv.c_str(), "si", "ri", 0, 0, 1200,
                                 "stuck-send", sending, 0),
              nullptr);
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), big.c_str(), "ri", "si", 0, 0, 1100,
                                 "stuck-recv", waiting, 1),
              nullptr);
    EXPECT_EQ(commbridge::transfertest::threadCount(), 2u);
    // Until the sender's buffers are full and it waits.
    int pending = 0, before = -1;
    for (int i = 0; i < 200 && (pending == 0 || pending != before); ++i) {
        before = pending;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int size = sizeof pending;
        UDT::getsockopt(sending->socket(), 0, UDT_SNDDATA, &pending, &size);
    }
    ASSERT_GT(pending, 0);

    const auto start = std::chrono::steady_clock::now();
    DLL_StopTransfers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(commbridge::transfertest::threadCount(), 0u);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("stuck-send", 1200, e, 1000));
    EXPECT_EQ(e.success, 0);
    ASSERT_TRUE(Recorder::instance().waitEnded("stuck-recv", 1100, e, 1000));
    EXPECT_EQ(e.success, 0);
    DLL_Cont_close(unread);
    DLL_Cont_close(silent);

    writeFile(root + "/src/after.bin", 100000, 9);
    EXPECT_TRUE(transfer("after-stop", root + "/src/after.bin", false));
    // Their threads end just after their last report.
    for (int i = 0; i < 500 && commbridge::transfertest::threadCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(commbridge::transfertest::threadCount(), 0u);
}

// Peer sockets close without UDT's own linger: the close waits for the peer
// to take what was sent, and an abort cuts that wait short.
TEST(ConnectionClose, DeliversWhatWasSentUnlessAborted) {
    std::string data(24 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted" : "delivered");
        HN_Cont_Objet *a = nullptr, *b = nullptr;
        handlePair(a, b);
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(a->sendData(data.data(), static_cast<int>(data.size())));
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            a->closeConnection();
            closed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(closed.load()) << "the close did not wait for the unread data";
        if (abort) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(a->abortConnection());
            closer.join();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        } else {
            std::string got(data.size(), '\0');
            int received = 0;
            EXPECT_TRUE(b->recvData(&got[0], static_cast<int>(got.size()), &received));
            EXPECT_TRUE(got == data);
            closer.join();
        }
        DLL_Cont_close(a);
        DLL_Cont_close(b);
    }
}

// The program's shutdown aborts the connections it holds: a send to a peer
// that reads nothing, a receive from one that says nothing and a close that
// waits for unread data all end at once.
TEST(ConnectionAbort, AbortAllEndsEveryWaitOnTheHostsConnections) {
    // The host holds one side of each pair; the peers' sides are plain
    // sockets the abort does not know.
    std::vector<int> peers;
    auto hostSide = [&peers]() -> HN_Cont_Objet* {
        const RawPair pair = rawPair();
        if (pair.client <= 0 || pair.accepted <= 0) return nullptr;
        peers.push_back(pair.accepted);
        return DLL_Cont_setsocket(pair.client, 1);
    };
    HN_Cont_Objet* sending = hostSide();
    HN_Cont_Objet* waiting = hostSide();
    HN_Cont_Objet* closing = hostSide();
    ASSERT_TRUE(sending && waiting && closing);
    // More than every buffer between the two sides holds.
    const std::string data(160 << 20, 'x');
    ASSERT_TRUE(closing->sendData(data.data(), 24 << 20));
    std::atomic<int> ended{0};
    std::vector<std::thread> waits;
    waits.emplace_back([&] {
        EXPECT_FALSE(sending->sendData(data.data(), static_cast<int>(data.size())));
        ++ended;
    });
    waits.emplace_back([&] {
        char block[1025];
        int received = 0;
        EXPECT_FALSE(waiting->recvData(block, sizeof block, &received));
        ++ended;
    });
    waits.emplace_back([&] {
        closing->closeConnection();
        ++ended;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ended.load(), 0);

    const auto start = std::chrono::steady_clock::now();
    DLL_Cont_abortAll();
    for (std::thread& t : waits) t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    for (HN_Cont_Objet* h : {sending, waiting, closing}) {
        EXPECT_TRUE(h->isClosed());
        ASSERT_TRUE(DLL_add_socket_list(h));
        EXPECT_TRUE(DLL_Cont_close(h));
    }
    for (int s : peers) closeSocket(s);
}

// The record file is rewritten in place; whatever the lengths of the texts
// before (an older, longer record left on disk included), it holds exactly
// the last record saved.
TEST_F(TransferTest, RecordRewritesLeaveExactlyTheLastRecord) {
    {
        std::ofstream old(recordFile("rewrite"));
        old << std::string(4000, '9') << "\n";
    }
    HN_File_Transfer_Data d;
    d.transferKind = 1100;
    auto engine = std::make_shared<HN_File_Tran_Object>(nullptr, "rewrite", d);
    const struct {
        int32_t fileNumber;
        int32_t chunkIndex;
        int64_t total;
    } saves[] = {{7, 1, 5}, {7, 1024, 6258688}, {12345, 2048, 9000000000LL}, {12346, 0, 0}, {12346, 3, 18336}};
    for (const auto& c : saves) {
        engine->record.fileNumber = c.fileNumber;
        engine->record.chunkIndex = c.chunkIndex;
        engine->record.total = c.total;
        ASSERT_TRUE(engine->saveResumeRecord());
        std::ifstream in(recordFile("rewrite"));
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), textarchive::saveArchive(engine->record)) << c.fileNumber << " " << c.chunkIndex;
        Tran_Record back;
        ASSERT_TRUE(readResumeRecordFile(recordFile("rewrite"), back));
        EXPECT_EQ(back.fileNumber, c.fileNumber);
        EXPECT_EQ(back.chunkIndex, c.chunkIndex);
        EXPECT_EQ(back.total, c.total);
    }
}

// On a relayed connection every packet travels as its own six frames of
// 1025 bytes, the last one padded with zeros, batched or not.
TEST_F(TransferTest, RelayedPacketsKeepTheirFrames) {
    StubServiceClient stub;
    writeFile(root + "/src/r.bin", 3 * 6112 + 100, 4);
    // The relay's socket is a UDT socket of its own; the stub carries the
    // frames, and the far end's close stands for the peer's.
    const RawPair pair = rawPair();
    HN_Cont_Objet* relayed = DLL_Cont_setsocket(pair.client, 2);
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", (root + "/src/r.bin").c_str(), "D:/in", "", "", 0, 0, 1200,
                                 "relayed", relayed, 0),
              nullptr);
    auto wireBytes = [&] {
        size_t bytes = 0;
        for (int i = 0; i < stub.sentFrameCount(); ++i) bytes += stub.sentFrame(i).size();
        return bytes;
    };
    for (int i = 0; i < 500 && wireBytes() < 6u * 6150; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    closeOnceAcknowledged(pair.accepted, pair.client);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("relayed", 1200, e));
    EXPECT_EQ(e.success, 1);
    closeSocket(pair.client);
    std::string wire;
    for (int i = 0; i < stub.sentFrameCount(); ++i) wire += stub.sentFrame(i);
    // Header, four data chunks, end marker.
    ASSERT_EQ(wire.size(), 6u * 6150);
    const std::string content = readWhole(root + "/src/r.bin");
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::string framed = wire.substr(i * 6150, 6150);
        EXPECT_EQ(framed.substr(6144), std::string(6, '\0'));
        const auto* p = reinterpret_cast<const unsigned char*>(framed.data());
        if (i == 0 || i == 5) {
            EXPECT_EQ(commbridge::packetType(p), 1);
            EXPECT_EQ(commbridge::decodeHeader(p).fileNumber, i == 0 ? 1 : 2);
        } else {
            const TransferDataInfo d = commbridge::decodeDataInfo(p);
            EXPECT_EQ(d.chunkIndex, i);
            EXPECT_EQ(d.payloadLength, i == 4 ? 100 : 6112);
            EXPECT_EQ(std::memcmp(p + 32, content.data() + (i - 1) * 6112, d.payloadLength), 0);
        }
    }
}

std::vector<unsigned char> dataChunk(int number, int index, int length, bool last, char fill = 'x') {
    std::vector<unsigned char> p(commbridge::kPacketSize, static_cast<unsigned char>(fill));
    TransferDataInfo d;
    d.fileNumber = number;
    d.chunkIndex = index;
    d.payloadLength = length;
    d.isLast = last;
    commbridge::encodeDataInfo(d, p.data());
    return p;
}

// Waits until a file has the given size.
bool waitSize(const std::string& path, int64_t size, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (fileSizeOf(path) == size) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A link put in place of a folder the receiver already wrote in must not
// carry the next items out of the receiving folder: not within the same
// push, and not in the next one.
TEST_F(TransferTest, LinkSwappedIntoAReceivingFolderRedirectsNothing) {
    const std::string recv = root + "/recv";
    writeFile(root + "/outside/secret.txt", 7, 9);
    const std::string secret = sha256(root + "/outside/secret.txt");
    struct Case {
        const char* what;
        bool nextPush;
    };
    int n = 0;
    for (const Case& c : {Case{"within one push", false}, Case{"in the next push", true}}) {
        SCOPED_TRACE(c.what);
        const std::string sub = recv + "/sub" + std::to_string(++n);
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        const std::string id = "swap-recv-" + std::to_string(n);
        RawPair pair = rawPair();
        HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
        ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), "C:/x", "", "", 1, 0, 1100, id.c_str(), b, 0),
                  nullptr);
        for (const auto& p : {headerPacket(false, 1, 5, "a.txt", sub), dataChunk(1, 1, 5, true)})
            ASSERT_TRUE(sendAll(pair.client, p.data(), static_cast<int>(p.size())));
        ASSERT_TRUE(waitSize(sub + "/a.txt", 5));
        if (c.nextPush) {
            const auto end = endPacket(2);
            ASSERT_TRUE(sendAll(pair.client, end.data(), static_cast<int>(end.size())));
            Ended e;
            ASSERT_TRUE(Recorder::instance().waitEnded(id, 1100, e));
            EXPECT_EQ(e.success, 1);
            closeSocket(pair.client);
        }
        // The folder goes and a link to the private folder takes its name.
        ASSERT_EQ(::rename(sub.c_str(), (sub + "-moved").c_str()), 0);
        ASSERT_EQ(::symlink((root + "/outside").c_str(), sub.c_str()), 0);
        std::string nextId = id;
        if (c.nextPush) {
            nextId = id + "b";
            pair = rawPair();
            b = DLL_Cont_setsocket(pair.accepted, 1);
            ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), "C:/x", "", "", 1, 0, 1100, nextId.c_str(),
                                         b, 0),
                      nullptr);
        }
        const int first = c.nextPush ? 1 : 2;
        for (const auto& p : {headerPacket(false, first, 5, "secret.txt", sub), dataChunk(first, 1, 5, true),
                              headerPacket(false, first + 1, 5, "new.txt", sub), dataChunk(first + 1, 1, 5, true),
                              endPacket(first + 2)})
            sendAll(pair.client, p.data(), static_cast<int>(p.size()));
        Ended e;
        ASSERT_TRUE(Recorder::instance().waitEnded(nextId, 1100, e));
        closeSocket(pair.client);
        EXPECT_EQ(sha256(root + "/outside/secret.txt"), secret);
        EXPECT_EQ(listAll(root + "/outside"), std::vector<std::string>{"/secret.txt"});
        ::unlink(sub.c_str());
    }
}

// A pull of a folder: while the sender is busy with its first file, a link
// takes the place of a folder or a file not yet walked. What lies behind
// the link is never sent.
std::atomic<int> g_swapCase{0};
std::atomic<bool> g_swapped{false};
std::string g_swapTree, g_swapOutside;

void swapDuringSend(int event, const char* id, int fileNumber, long long) {
    if (event != commbridge::transfertest::kChunkSent || std::string(id).rfind("swap-pull", 0) != 0 ||
        fileNumber != 2 || g_swapped.exchange(true))
        return;
    if (g_swapCase == 0) {
        ::rename((g_swapTree + "/z").c_str(), (g_swapTree + "/z-old").c_str());
        ::symlink(g_swapOutside.c_str(), (g_swapTree + "/z").c_str());
    } else {
        ::rename((g_swapTree + "/y.txt").c_str(), (g_swapTree + "/y-old").c_str());
        ::symlink((g_swapOutside + "/secret.txt").c_str(), (g_swapTree + "/y.txt").c_str());
    }
}

TEST_F(TransferTest, LinkSwappedIntoAPulledTreeSendsNothingBehindIt) {
    const std::string secretText = "TOP-SECRET-4711-private-content";
    {
        std::ofstream out(root + "/outside/secret.txt");
        out << secretText;
    }
    g_swapOutside = root + "/outside";
    commbridge::transfertest::setHook(&swapDuringSend);
    const char* cases[] = {"a folder not yet walked", "a file not yet sent"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i]);
        g_swapTree = root + "/src/T" + std::to_string(i);
        ASSERT_EQ(::mkdir(g_swapTree.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((g_swapTree + "/z").c_str(), 0700), 0);
        writeFile(g_swapTree + "/a.big", 3 * 1024 * 1024, 1);
        writeFile(g_swapTree + "/y.txt", 100, 2);
        writeFile(g_swapTree + "/z/inner.txt", 100, 3);
        g_swapCase = i;
        g_swapped = false;
        const std::string id = "swap-pull-" + std::to_string(i);
        const RawPair pair = rawPair();
        HN_Cont_Objet* a = DLL_Cont_setsocket(pair.client, 1);
        ASSERT_NE(DLL_FileSendorRecv("", "", "", "", g_swapTree.c_str(), "D:/in", "", "", 1, 0, 1200, id.c_str(), a,
                                     0),
                  nullptr);
        const auto packets = capture(pair.accepted);
        closeOnceAcknowledged(pair.accepted, pair.client);
        Ended e;
        ASSERT_TRUE(Recorder::instance().waitEnded(id, 1200, e));
        EXPECT_TRUE(g_swapped.load());
        for (const auto& p : packets) {
            const std::string bytes(p.begin(), p.end());
            EXPECT_EQ(bytes.find(secretText), std::string::npos) << "secret content sent";
            if (commbridge::packetType(p.data()) == 1)
                EXPECT_NE(commbridge::decodeHeader(p.data()).name, "secret.txt");
        }
    }
    commbridge::transfertest::setHook(nullptr);
}

// A sender reported success for files the receiver never had whole (cut,
// killed, out of disk): bytes in UDT's buffers passed for bytes delivered.
// And a peer that died or fell silent was noticed only at UDT's broken-link
// time (about 48 s), whatever the program's own time-outs said. Now success
// is the peer acknowledging every byte and then closing, and every wait on
// the peer ends within the peer deadline.
enum class PeerDoes { ReadAllAndClose, ReadAllAndStayOpen, ReadNothing, ReadSomeAndStop, SendSomeAndStop };

// On the relay every packet travels as six frames of 1025 bytes.
constexpr int kRelayedPacket = 6 * 1025;

// Reads packets until the end marker, or until limit bytes; false on a
// failed read.
bool drainPackets(int socket, int64_t limit, bool relayed = false) {
    const int unit = relayed ? kRelayedPacket : commbridge::kPacketSize;
    std::vector<unsigned char> p(unit);
    for (int64_t read = 0; read < limit; read += unit) {
        if (!recvAll(socket, p.data(), unit)) return false;
        if (commbridge::packetType(p.data()) == 1 && commbridge::decodeHeader(p.data()).isEnd) return true;
    }
    return true;
}

TEST_F(TransferTest, SuccessOnlyForWhatThePeerHasAndSilenceEndsWithinTheDeadline) {
    constexpr int kDeadlineMs = 1000;
    commbridge::transfertest::setPeerDeadlineMs(kDeadlineMs);
    // Sparse, so that reading it costs little: more than every buffer
    // between the two sides holds.
    const std::string big = root + "/src/big.bin";
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 80LL << 20), 0);
    std::fclose(f);
    writeFile(root + "/src/small.bin", 100000, 3);
    struct Case {
        const char* what;
        PeerDoes peer;
        bool relayed;
        std::string file;
        int success;
    };
    const std::string small = root + "/src/small.bin";
    const Case cases[] = {
        {"the peer reads everything and closes", PeerDoes::ReadAllAndClose, false, big, 1},
        {"the peer reads everything and never closes", PeerDoes::ReadAllAndStayOpen, false, small, 0},
        {"the peer reads nothing", PeerDoes::ReadNothing, false, big, 0},
        {"the peer stops reading at 10 MB", PeerDoes::ReadSomeAndStop, false, big, 0},
        {"the peer sends part of a file and falls silent", PeerDoes::SendSomeAndStop, false, "", 0},
        {"relayed, the peer reads everything and closes", PeerDoes::ReadAllAndClose, true, small, 1},
        {"relayed, the peer reads everything and never closes", PeerDoes::ReadAllAndStayOpen, true, small, 0},
        {"relayed, the peer reads nothing", PeerDoes::ReadNothing, true, big, 0},
        {"relayed, the peer sends part of a file and falls silent", PeerDoes::SendSomeAndStop, true, "", 0},
    };
    // The relay's own calls on a relayed socket are plain UDT calls of the
    // service client; a UDT pair stands in for the service's two legs.
    void* serviceClient = ::dlopen(SVCCLIENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(serviceClient, nullptr) << ::dlerror();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "peer-deadline-" + std::to_string(++n);
        const RawPair pair = rawPair();
        ASSERT_GT(pair.accepted, 0);
        commbridge::setServiceClientModule(c.relayed ? serviceClient : nullptr);
        const bool receives = c.peer == PeerDoes::SendSomeAndStop;
        HN_Cont_Objet* mine = DLL_Cont_setsocket(pair.client, c.relayed ? 2 : 1);
        const auto start = std::chrono::steady_clock::now();
        if (receives)
            ASSERT_NE(DLL_FileSendorRecv("", "", "", "", (root + "/recv").c_str(), "C:/x", "", "", 0, 0, 1100,
                                         id.c_str(), mine, 0),
                      nullptr);
        else
            ASSERT_NE(DLL_FileSendorRecv("", "", "", "", c.file.c_str(), "D:/in", "", "", 0, 0, 1200, id.c_str(),
                                         mine, 0),
                      nullptr);
        std::thread peer([&] {
            switch (c.peer) {
                case PeerDoes::ReadAllAndClose:
                    drainPackets(pair.accepted, std::numeric_limits<int64_t>::max(), c.relayed);
                    closeOnceAcknowledged(pair.accepted, pair.client);
                    break;
                case PeerDoes::ReadAllAndStayOpen:
                    drainPackets(pair.accepted, std::numeric_limits<int64_t>::max(), c.relayed);
                    break;
                case PeerDoes::ReadSomeAndStop: drainPackets(pair.accepted, 10 << 20, c.relayed); break;
                case PeerDoes::ReadNothing: break;
                case PeerDoes::SendSomeAndStop: {
                    std::vector<std::vector<unsigned char>> packets{
                        headerPacket(false, 1, 10 << 20, "part.bin", root + "/recv")};
                    for (int i = 1; i <= 100; ++i) packets.push_back(dataChunk(1, i, 6112, false));
                    for (auto& p : packets) {
                        if (c.relayed) p.resize(kRelayedPacket, 0);
                        sendAll(pair.accepted, p.data(), static_cast<int>(p.size()));
                    }
                    break;
                }
            }
        });
        Ended e;
        const bool ended = Recorder::instance().waitEnded(id, receives ? 1100 : 1200, e, kDeadlineMs + 9000);
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.peer != PeerDoes::ReadAllAndClose) closeSocket(pair.accepted);
        peer.join();
        ASSERT_TRUE(ended) << "far beyond the deadline";
        EXPECT_EQ(e.success, c.success);
        if (c.success == 0) {
            EXPECT_GE(took, std::chrono::milliseconds(kDeadlineMs - 100));
        }
        if (receives) {
            Tran_Record record;
            EXPECT_TRUE(readResumeRecordFile(recordFile(id), record)) << "a resume goes on from here";
            ::unlink(recordFile(id).c_str());
            ::unlink((root + "/recv/part.bin").c_str());
        }
        closeSocket(pair.client);
    }
    commbridge::setServiceClientModule(nullptr);
}

// Streams that a sender never makes: each is refused at the packet that
// breaks its bounds, and nothing of it stays on disk.
TEST_F(TransferTest, StreamsBeyondTheirBoundsWriteNothing) {
    const std::string recv = root + "/recv";
    // A header whose file size puts 100 in the place of a data packet's
    // payload length: read as data, it would write its own bytes.
    std::vector<unsigned char> headerAsData = headerPacket(false, 2, (100LL << 32) | 5, "y.txt", recv);
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> packets;
    };
    std::vector<Case> cases;
    {
        // Announced 10 bytes, then 2,000 chunks in falling order (12 MB).
        Case c{"ten bytes announced, twelve megabytes sent", {headerPacket(false, 1, 10, "x.txt", recv)}};
        for (int i = 2000; i >= 1; --i) c.packets.push_back(dataChunk(1, i, 6112, i == 1));
        cases.push_back(c);
    }
    cases.push_back({"ten bytes announced, then one last chunk of 6,112 bytes",
                     {headerPacket(false, 1, 10, "x.txt", recv), dataChunk(1, 1, 6112, true)}});
    cases.push_back({"more bytes than announced",
                     {headerPacket(false, 1, 10, "x.txt", recv), dataChunk(1, 1, 6112, false),
                      dataChunk(1, 2, 10, true)}});
    cases.push_back({"chunks out of order",
                     {headerPacket(false, 1, 3 * 6112, "x.txt", recv), dataChunk(1, 2, 6112, false),
                      dataChunk(1, 1, 6112, false), dataChunk(1, 3, 6112, true)}});
    cases.push_back({"a chunk repeated",
                     {headerPacket(false, 1, 3 * 6112, "x.txt", recv), dataChunk(1, 1, 6112, false),
                      dataChunk(1, 1, 6112, false), dataChunk(1, 2, 6112, true)}});
    cases.push_back({"a short chunk before the last",
                     {headerPacket(false, 1, 3 * 6112, "x.txt", recv), dataChunk(1, 1, 100, false),
                      dataChunk(1, 2, 6112, true)}});
    cases.push_back({"a chunk of another file",
                     {headerPacket(false, 1, 6112, "x.txt", recv), dataChunk(7, 1, 6112, true)}});
    cases.push_back({"larger than the free space",
                     {headerPacket(false, 1, 1LL << 56, "x.txt", recv), dataChunk(1, 1, 6112, false)}});
    cases.push_back({"a header inside the data",
                     {headerPacket(false, 1, 2 * 6112, "x.txt", recv), dataChunk(1, 1, 6112, false), headerAsData,
                      dataChunk(1, 2, 6112, true), endPacket(3)}});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "bounds-" + std::to_string(++n);
        const RawPair pair = rawPair();
        HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
        ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), "C:/x", "", "", 0, 0, 1100, id.c_str(), b, 0),
                  nullptr);
        std::thread sender([&] {
            // The end marker after each stream: a receiver that took it
            // whole would end with success.
            std::vector<std::vector<unsigned char>> packets = c.packets;
            packets.push_back(endPacket(100));
            for (const auto& p : packets)
                if (!sendAll(pair.client, p.data(), static_cast<int>(p.size()))) break;
        });
        Ended e;
        EXPECT_TRUE(Recorder::instance().waitEnded(id, 1100, e));
        EXPECT_EQ(e.success, 0);
        closeSocket(pair.client);
        sender.join();
        EXPECT_TRUE(listAll(recv).empty());
        EXPECT_TRUE(listAll(root + "/data/LOG_TEXT").empty()) << "no resume record is left";
    }
}

// A file that ends before its announced size (it shrank while it was sent)
// ends with its short last chunk; what came with it from the connection is
// the next item's, and the transfer goes on with it.
TEST_F(TransferTest, AFileEndingBeforeItsAnnouncedSizeLeavesTheNextItemWhole) {
    const std::string recv = root + "/recv";
    std::vector<unsigned char> stream;
    for (const auto& p : {headerPacket(false, 1, 3 * 6112, "a.txt", recv), dataChunk(1, 1, 6112, false, 'a'),
                          dataChunk(1, 2, 100, true, 'b'), headerPacket(false, 2, 5, "b.txt", recv),
                          dataChunk(2, 1, 5, true, 'c'), endPacket(3)})
        stream.insert(stream.end(), p.begin(), p.end());
    const RawPair pair = rawPair();
    ASSERT_TRUE(sendAll(pair.client, stream.data(), static_cast<int>(stream.size())));
    // All of it waits at the receiver before its engine reads (what UDT
    // holds stops growing), so the first file's reads may reach as far as
    // its announced size.
    for (int i = 0, last = 0, same = 0; i < 300 && same < 5; ++i) {
        int waiting = 0;
        int size = sizeof waiting;
        UDT::getsockopt(pair.accepted, 0, UDT_RCVDATA, &waiting, &size);
        same = waiting > 0 && waiting == last ? same + 1 : 0;
        last = waiting;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", recv.c_str(), "C:/x", "", "", 0, 0, 1100, "shrunk", b, 0), nullptr);
    Ended e;
    EXPECT_TRUE(Recorder::instance().waitEnded("shrunk", 1100, e));
    EXPECT_EQ(e.success, 1);
    EXPECT_EQ(readWhole(recv + "/a.txt"), std::string(6112, 'a') + std::string(100, 'b'));
    EXPECT_EQ(readWhole(recv + "/b.txt"), "ccccc");
    closeSocket(pair.client);
}

// A transfer id is only ever a resume record's name: ids that name the logs
// beside the records leave them alone, and ids with control characters are
// refused.
TEST_F(TransferTest, TransferIdsStayInTheResumeRecordsOwnNames) {
    writeFile(root + "/src/f.bin", 7000, 3);
    for (const char* id : {"log.dv", "error.dv", "soft_log.log"}) {
        SCOPED_TRACE(id);
        const std::string log = root + "/data/LOG_TEXT/" + id;
        {
            std::ofstream out(log);
            out << "kept " << id;
        }
        const std::string before = sha256(log);
        ASSERT_TRUE(transfer(id, root + "/src/f.bin", false));
        EXPECT_EQ(sha256(log), before);
        EXPECT_FALSE(exists(recordFile(id)));
        ::unlink((root + "/recv/f.bin").c_str());
    }
    const RawPair pair = rawPair();
    HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
    ASSERT_NE(DLL_FileSendorRecv("", "", "", "", (root + "/recv").c_str(), "C:/x", "", "", 0, 0, 1100, "a\nb", b, 0),
              nullptr);
    int status = 0;
    ASSERT_TRUE(Recorder::instance().waitStatus("a\nb", status));
    EXPECT_EQ(status, 3);
    closeSocket(pair.client);
}

// A resume position that the file does not reach is refused, the largest
// one included (its chunk counter would overflow): nothing but the item's
// header is sent.
TEST_F(TransferTest, ResumePositionsBeyondTheFileAreRefused) {
    writeFile(root + "/src/r.bin", 40000, 1);
    const int32_t chunks[] = {2147483647, 40000 / 6112 + 2};
    int n = 0;
    for (int32_t chunk : chunks) {
        SCOPED_TRACE(chunk);
        const std::string id = "far-resume-" + std::to_string(++n);
        const RawPair pair = rawPair();
        HN_Cont_Objet* a = DLL_Cont_setsocket(pair.client, 1);
        ASSERT_NE(DLL_Reconnect("", "", "", "", (root + "/src/r.bin").c_str(), "D:/in", "", "", 0, 0, 1200,
                                id.c_str(), a),
                  nullptr);
        recvBlock(pair.accepted);
        textarchive::Writer position;
        position.writeString("dravin");
        position.writeInt(1);
        position.writeInt(chunk);
        position.writeInt(40000);
        ASSERT_TRUE(sendAll(pair.accepted, block(position.text()).data(), 1025));
        Ended e;
        ASSERT_TRUE(Recorder::instance().waitEnded(id, 1200, e));
        EXPECT_EQ(e.success, 0);
        std::vector<unsigned char> p(commbridge::kPacketSize);
        int data = 0;
        while (recvAll(pair.accepted, p.data(), commbridge::kPacketSize))
            if (commbridge::packetType(p.data()) == 2) ++data;
        EXPECT_EQ(data, 0);
        closeSocket(pair.accepted);
    }
}

// A successful transfer has nothing to complain about: the sender, which
// keeps no resume record, does not try to delete one.
TEST_F(TransferTest, SuccessfulTransferPrintsNoDeletionError) {
    writeFile(root + "/src/quiet.bin", 10000, 4);
    const std::string capturePath = root + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    const bool ok = transfer("quiet", root + "/src/quiet.bin", false);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_TRUE(ok);
    EXPECT_EQ(readWhole(capturePath).find("Error deleting file"), std::string::npos) << readWhole(capturePath);
}

TEST(TransferSpeed, SpeedTexts) {
    // Steady transfers per 500 ms give twice as many bytes per second.
    EXPECT_EQ(commbridge::speedText(2 * 400), "800B/s");
    EXPECT_EQ(commbridge::speedText(2 * 100000), "195K/s");
    EXPECT_EQ(commbridge::speedText(2 * 600000), "1.14M/s");
}

// One hundred transfers one after another in a process of their own: once
// UDT has collected the closed sockets (it takes a few seconds), resident
// memory after the last is near what it was after the thirtieth (when the
// allocators have warmed up), no engine is alive and no thread is left over.
TEST(TransferMemory, ResidentMemoryStaysFlat) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QCoreApplication::applicationDirPath() + "/transfer_rss_probe", {"100"});
    ASSERT_TRUE(probe.waitForFinished(120000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << out.toStdString();
    std::map<int, long> rss, engines, threads;
    for (const QString& line : out.split('\n')) {
        const QStringList f = line.split(' ');
        if (f.size() == 3 && f[0] == "RSS") rss[f[1].toInt()] = f[2].toLong();
        if (f.size() == 5 && f[0] == "ENGINES") {
            engines[f[1].toInt()] = f[2].toLong();
            threads[f[1].toInt()] = f[4].toLong();
        }
    }
    ASSERT_TRUE(rss.count(30) && rss.count(100)) << out.toStdString();
    EXPECT_LT(rss[100] - rss[30], 32 * 1024) << "kB grown between transfer 30 and 100";
    EXPECT_EQ(engines[100], 0);
    // A connection whose peer's close was lost on a busy machine lingers
    // until UDT times it out; one such pair keeps four threads.
    EXPECT_LE(threads[100], threads[30] + 4);
}

}  // namespace
