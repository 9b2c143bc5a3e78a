// Whole transfer sessions between two processes over UDT on loopback: this
// process connects (as a host calling the transfer exports without a
// connection does), a helper process accepts on the peer port as the main
// program does and hands the connection to its own bridge.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <arpa/inet.h>
#include <udt.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <string>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"
#include "commbridge/connection_list.h"
#include "commbridge/transfer_settings.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_engine.h"
#include "peerwire/transfer_params.h"
#include "temp_home.h"
#include "transfer_util.h"

using namespace transfertests;

namespace {

const char* kPeerCode = "@C++7|PEER0000userexamplecom0";

class Peer {
public:
    Peer(const std::string& appDir, const QStringList& cut = {}) {
        process_.setProgram(QCoreApplication::applicationDirPath() + "/transfer_peer");
        process_.setArguments(QStringList{QString::fromStdString(appDir), kPeerCode, "50"} + cut);
        process_.start();
        ready_ = waitFor("@@ READY", 10000);
    }
    ~Peer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(5000)) kill();
        }
    }
    bool ready() const { return ready_; }
    void kill() {
        process_.kill();  // SIGKILL
        process_.waitForFinished(5000);
    }
    bool waitFor(const QByteArray& text, int ms = 60000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            output_ += process_.readAllStandardOutput();
            if (output_.contains(text)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(static_cast<int>(std::min<long long>(left, 200)));
        }
    }
    std::string reports() const {
        std::string out;
        for (const QByteArray& line : output_.split('\n'))
            if (line.startsWith("@@ ")) out += line.toStdString() + "\n";
        return out;
    }

private:
    QProcess process_;
    QByteArray output_;
    bool ready_ = false;
};

class TransferSessionTest : public TempHomeTest {
protected:
    void SetUp() override {
        root = home.path().toStdString();
        for (const char* d : {"/data", "/data/LOG_TEXT", "/peer", "/peer/LOG_TEXT", "/src", "/peerrecv", "/recv"})
            ASSERT_EQ(::mkdir((root + d).c_str(), 0700), 0);
        DLL_SetAppPath((root + "/data/").c_str());
        Recorder::instance().install();
        commbridge::setServiceClientModule(nullptr);
        commbridge::transfertest::setPauseMs(50);
    }

    HN_File_Transfer* send(const std::string& id, const std::string& path, bool folder, bool resume = false) {
        const std::string dest = root + "/peerrecv";
        if (resume)
            return DLL_Reconnect("127.0.0.1", "@C++1|ME0", "127.0.0.1", kPeerCode, path.c_str(), dest.c_str(), "mine",
                                 "theirs", folder, 0, 100, id.c_str(), nullptr);
        return DLL_FileSendorRecv("127.0.0.1", "@C++1|ME0", "127.0.0.1", kPeerCode, path.c_str(), dest.c_str(),
                                  "mine", "theirs", folder, 0, 100, id.c_str(), nullptr, 1);
    }

    std::string peerApp() const { return root + "/peer/"; }
    std::string root;
};

TEST_F(TransferSessionTest, SendAndPullOverTheConnectingPath) {
    Peer peer(peerApp());
    ASSERT_TRUE(peer.ready());

    // Send a tree (kind 100): the peer mirrors it to 1100 and receives.
    const std::string tree = root + "/src/T";
    for (const char* d : {"", "/empty", "/sub"}) ASSERT_EQ(::mkdir((tree + d).c_str(), 0700), 0);
    writeFile(tree + "/a.bin", 6113, 1);
    writeFile(tree + "/sub/b.bin", 2 * 1024 * 1024 + 3, 2);
    ASSERT_NE(send("send-tree", tree, true), nullptr);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("send-tree", 100, e));
    EXPECT_EQ(e.success, 1);
    EXPECT_EQ(e.displayName, "T");
    ASSERT_TRUE(peer.waitFor("@@ ENDED send-tree 1 1100")) << peer.reports();
    EXPECT_NE(peer.reports().find("HANDED send-tree 1100"), std::string::npos);
    EXPECT_EQ(treeDigest(root + "/peerrecv/T"), treeDigest(tree));

    // Pull a file (kind 200): the peer gets 1200 and sends.
    writeFile(root + "/src/pulled.bin", 1024 * 6112 + 1, 3);
    const std::string recv = root + "/recv";
    const std::string remote = root + "/src/pulled.bin";
    ASSERT_NE(DLL_FileSendorRecv("127.0.0.1", "@C++1|ME0", "127.0.0.1", kPeerCode, recv.c_str(), remote.c_str(), "",
                                 "", 0, 0, 200, "pull-1", nullptr, 1),
              nullptr);
    ASSERT_TRUE(Recorder::instance().waitEnded("pull-1", 200, e));
    EXPECT_EQ(e.success, 1);
    EXPECT_EQ(sha256(recv + "/pulled.bin"), sha256(remote));

    // Kind 201 stores the file under the transfer id and reports it.
    ASSERT_NE(DLL_FileSendorRecv("127.0.0.1", "@C++1|ME0", "127.0.0.1", kPeerCode, recv.c_str(), remote.c_str(), "",
                                 "", 0, 0, 201, "T201", nullptr, 1),
              nullptr);
    ASSERT_TRUE(Recorder::instance().waitEnded("T201", 201, e));
    EXPECT_EQ(e.success, 1);
    EXPECT_EQ(sha256(recv + "/T201-_-pulled.bin"), sha256(remote));
    EXPECT_EQ(Recorder::instance().fileReceivedCount("T201"), 1);
}

TEST_F(TransferSessionTest, ResumeWithoutRecordIsRefusedOnBothSides) {
    Peer peer(peerApp());
    ASSERT_TRUE(peer.ready());
    writeFile(root + "/src/r.bin", 100000, 1);
    writeFile(root + "/peerrecv/r.bin", 6112, 1);  // partly received, but no record
    ASSERT_NE(send("no-record", root + "/src/r.bin", false, true), nullptr);
    int status = 0;
    ASSERT_TRUE(Recorder::instance().waitStatus("no-record", status));
    EXPECT_EQ(status, 4);
    Ended e;
    ASSERT_TRUE(Recorder::instance().waitEnded("no-record", 100, e));
    EXPECT_EQ(e.success, 0);
    ASSERT_TRUE(peer.waitFor("@@ STATUS no-record 4")) << peer.reports();
    // Nothing is left that would claim a position.
    EXPECT_FALSE(exists(root + "/peer/LOG_TEXT/resume-no-record"));
}

// A receiver killed at its first chunk, before any buffer was written: the
// record written with the first item names the file at its start, so the
// resume completes it and nothing stays behind.
TEST_F(TransferSessionTest, KillBeforeTheFirstBufferIsResumed) {
    const int64_t size = 3 * 1024 * 1024;  // half a buffer: written only at its end
    const std::string src = root + "/src/early.bin";
    writeFile(src, size, 7);
    const std::string id = "early-kill";
    const std::string received = root + "/peerrecv/early.bin";
    const std::string recordPath = root + "/peer/LOG_TEXT/resume-" + id;
    {
        Peer peer(peerApp(), {"kill", "6112"});
        ASSERT_TRUE(peer.ready());
        ASSERT_NE(send(id, src, false), nullptr);
        ASSERT_TRUE(peer.waitFor("@@ CUT early-kill")) << peer.reports();
        peer.kill();
    }
    Tran_Record record;
    ASSERT_TRUE(readResumeRecordFile(recordPath, record));
    EXPECT_EQ(record.fileNumber, 1);
    EXPECT_EQ(record.chunkIndex, 0);
    EXPECT_EQ(fileSizeOf(received), 0);

    Peer peer(peerApp());
    ASSERT_TRUE(peer.ready());
    ASSERT_NE(send(id, src, false, true), nullptr);
    ASSERT_TRUE(peer.waitFor("@@ ENDED early-kill 1 1100")) << peer.reports();
    EXPECT_EQ(sha256(received), sha256(src));
    EXPECT_FALSE(exists(recordPath));
}

// A 50 MB transfer cut on the receiving side, then resumed with
// DLL_Reconnect: the sender reports the cut as a failure within its peer
// deadline, the file arrives whole with the resume and the resume record is
// gone. A sender used to report success for a file whose end the receiver
// never had: it took bytes in UDT's buffers for bytes delivered.
struct Cut {
    const char* mode;
    int percent;  // of the file, where the cut falls
};

class TransferCutTest : public TransferSessionTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(TransferCutTest, SenderFailsAndResumeCompletesTheFile) {
    const std::string mode = GetParam().mode;
    const int64_t size = 50LL * 1024 * 1024;
    const std::string src = root + "/src/big.bin";
    writeFile(src, size, 42);
    const std::string id = "cut-" + mode + "-" + std::to_string(GetParam().percent);
    const int64_t cutAt = size * GetParam().percent / 100;
    const QStringList cut{QString::fromStdString(mode), QString::number(cutAt)};
    const std::string received = root + "/peerrecv/big.bin";
    const std::string recordPath = root + "/peer/LOG_TEXT/resume-" + id;
    constexpr int kDeadlineMs = 2000;
    commbridge::transfertest::setPeerDeadlineMs(kDeadlineMs);
    {
        auto peer = std::make_unique<Peer>(peerApp(), cut);
        ASSERT_TRUE(peer->ready());
        ASSERT_NE(send(id, src, false), nullptr);
        if (mode == "diskfull") {
            ASSERT_TRUE(peer->waitFor(QByteArray("@@ ENDED ") + id.c_str() + " 0")) << peer->reports();
        } else {
            ASSERT_TRUE(peer->waitFor(QByteArray("@@ CUT ") + id.c_str())) << peer->reports();
            if (mode == "close")
                ASSERT_TRUE(peer->waitFor(QByteArray("@@ ENDED ") + id.c_str() + " 0")) << peer->reports();
            else
                peer->kill();
        }
        // Far below UDT's own broken-link time (about 48 s).
        Ended sent;
        ASSERT_TRUE(Recorder::instance().waitEnded(id, 100, sent, kDeadlineMs + 6000));
        EXPECT_EQ(sent.success, 0);
    }
    commbridge::transfertest::setPeerDeadlineMs(0);
    Tran_Record record;
    ASSERT_TRUE(readResumeRecordFile(recordPath, record));
    EXPECT_EQ(record.fileNumber, 1);
    EXPECT_GE(record.chunkIndex, 1024);
    const int64_t kept = int64_t(record.chunkIndex) * 6112;
    EXPECT_LT(kept, size);
    if (mode == "flushkill")
        EXPECT_GT(fileSizeOf(received), kept) << "the cut fell between a buffer write and its record";
    else if (mode == "diskfull")
        EXPECT_GE(fileSizeOf(received), kept);
    else
        EXPECT_EQ(fileSizeOf(received), kept);

    Peer peer(peerApp());
    ASSERT_TRUE(peer.ready());
    ASSERT_NE(send(id, src, false, true), nullptr);
    ASSERT_TRUE(peer.waitFor(QByteArray("@@ ENDED ") + id.c_str() + " 1 1100")) << peer.reports();
    EXPECT_EQ(sha256(received), sha256(src));
    EXPECT_FALSE(exists(recordPath));
    Ended resumed;
    ASSERT_TRUE(Recorder::instance().waitEndedNth(id, 100, 2, resumed));
    EXPECT_EQ(resumed.success, 1);
}

// Near the end, all that is left fits the receiver's buffers: only its
// close (or none) tells the sender how it went.
INSTANTIATE_TEST_SUITE_P(Cuts, TransferCutTest,
                         ::testing::Values(Cut{"close", 40}, Cut{"kill", 40}, Cut{"flushkill", 40},
                                           Cut{"diskfull", 40}, Cut{"diskfull", 95}, Cut{"kill", 95}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             return std::string(info.param.mode) + std::to_string(info.param.percent);
                         });

// A peer that takes the connection on its port and then never answers.
class SilentListener {
public:
    SilentListener() {
        listener_ = commbridge::createPeerSocket();
        bool blocking = false;
        UDT::setsockopt(listener_, 0, UDT_RCVSYN, &blocking, sizeof blocking);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(commbridge::kLanPort);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = UDT::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != UDT::ERROR &&
              UDT::listen(listener_, 8) != UDT::ERROR;
        if (ok_)
            thread_ = std::thread([this] {
                while (!stop_) {
                    const int s = UDT::accept(listener_, nullptr, nullptr);
                    if (s != UDT::INVALID_SOCK) accepted_.push_back(s);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
    }
    ~SilentListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int s : accepted_) closeSocket(s);
        UDT::close(listener_);
    }
    bool ok() const { return ok_; }

private:
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::vector<int> accepted_;
    std::thread thread_;
};

// A connect whose peer never answers gives up after a block's time, and a
// transfer stuck in such a connect ends at once when the transfers stop.
TEST_F(TransferSessionTest, APeerThatNeverAnswersHoldsNeitherAConnectNorAStop) {
    SilentListener silent;
    ASSERT_TRUE(silent.ok());
    const commbridge::AcceptLimits saved = commbridge::acceptLimits();
    commbridge::AcceptLimits quick = saved;
    quick.blockMs = 500;
    commbridge::setAcceptLimitsForTests(quick);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DLL_Cont_connect("127.0.0.1", kPeerCode, "m"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    commbridge::setAcceptLimitsForTests(saved);

    writeFile(root + "/src/a.bin", 1000, 1);
    ASSERT_NE(send("silent", root + "/src/a.bin", false), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start = std::chrono::steady_clock::now();
    DLL_StopTransfers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(commbridge::transfertest::threadCount(), 0u);
}

}  // namespace
