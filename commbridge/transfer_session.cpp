#include "transfer_session.h"

#include <pthread.h>
#include <sys/stat.h>

#include <udt.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "bridge_text.h"
#include "commbridge/connection_list.h"
#include "file_receiver.h"
#include "commbridge/file_sender.h"
#include "peerwire/archive_message.h"
#include "peerwire/session.h"
#include "platform/safepath.h"
#include "textarchive/textarchive.h"

std::shared_ptr<HN_File_Tran_Object> HN_File_Transfer::engine() const {
    std::lock_guard<std::mutex> lock(lock_);
    return engine_;
}

void HN_File_Transfer::setEngine(std::shared_ptr<HN_File_Tran_Object> engine, bool sends) {
    std::lock_guard<std::mutex> lock(lock_);
    engine_ = std::move(engine);
    engineSends_ = sends;
}

bool HN_File_Transfer::engineSends() const {
    std::lock_guard<std::mutex> lock(lock_);
    return engineSends_;
}

bool HN_File_Transfer::setConnection(std::shared_ptr<HN_Cont_Objet> connection) {
    std::unique_lock<std::mutex> lock(lock_);
    if (stopped_ && connection) {
        lock.unlock();
        connection->abortConnection();
        return false;
    }
    connection_ = std::move(connection);
    return true;
}

bool HN_File_Transfer::stopped() const {
    std::lock_guard<std::mutex> lock(lock_);
    return stopped_;
}

bool HN_File_Transfer::stop() {
    std::shared_ptr<HN_Cont_Objet> connection;
    std::shared_ptr<HN_File_Tran_Object> engine;
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopped_ = true;
        connection = connection_;
        engine = engine_;
    }
    bool closed = !connection || connection->abortConnection();
    if (engine && engine->connection()) closed = engine->connection()->abortConnection() && closed;
    return closed;
}

namespace commbridge {
namespace {

using peerwire::kMarker;
using peerwire::kNewTransfer;
using peerwire::kResumedTransfer;
using peerwire::kConnectFailed;
using peerwire::kBlockFailed;
using peerwire::kRefused;
using peerwire::kNoResume;

struct TransferMap {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<HN_File_Transfer>> byId;
};

TransferMap& transferMap() {
    static TransferMap* m = new TransferMap;
    return *m;
}

void reportStatus(const std::string& id, int status) {
    if (TransferStatusCallback cb = hostCallbacks().status) cb(id.c_str(), status);
}

bool pathExists(const std::string& path) {
    std::string fsPath;
    struct stat st {};
    return safepath::gbkToFileSystem(path, fsPath) && ::stat(fsPath.c_str(), &st) == 0;
}

// Everything a session holds, and its one way out: whatever ended it, the
// meter stops, the transfer leaves the map, and the connection is closed
// and let go.
class Session {
public:
    explicit Session(std::shared_ptr<HN_File_Transfer> transfer) : t_(std::move(transfer)) {}

    ~Session() {
        if (engine_) engine_->stopSpeedMeter();
        unlistTransfer(t_.get());
        if (connection_) connection_->closeConnection();
        t_->setConnection(nullptr);
        if (t_->handedConnection) {
            // The host handed the connection over for good: take it off the
            // library's books so that nothing keeps it after this session.
            DLL_add_socket_list(t_->handedConnection);
            DLL_Cont_close(t_->handedConnection);
        }
        t_->setEngine(nullptr, false);
    }

    const HN_File_Transfer_Data& data() const { return t_->data; }
    bool accepting() const { return t_->handedConnection != nullptr; }
    const std::string& id() const { return t_->transferId; }

    // The accepting side's connection, or a new one to the peer.
    bool open(int sessionType) {
        if (t_->handedConnection) {
            connection_ = connectionFor(t_->handedConnection);
            if (!connection_ || !t_->setConnection(connection_)) return false;
            connection_->setPeerDeadline(peerDeadlineMs());
            return true;
        }
        ArchiveMessage opening;
        opening.writeString(kMarker);
        opening.writeInt(sessionType);
        auto made = std::make_shared<HN_Cont_Objet>(std::string(), std::string(), std::string());
        // Known to the transfer while it connects, so that a stop ends the
        // connect too.
        if (!t_->setConnection(made)) return false;
        if (!made->connectTo(data().peerAddresses, data().peerMachineCode, opening.text()))
            return false;
        connection_ = std::move(made);
        connection_->setPeerDeadline(peerDeadlineMs());
        return true;
    }

    void buildEngine(bool sends) {
        // Named for whoever looks at the process's threads (top -H, a
        // debugger, the transfer benchmark's busiest thread).
        ::pthread_setname_np(::pthread_self(), sends ? "xfer-send" : "xfer-recv");
        receives_ = !sends;
        if (sends)
            engine_ = std::make_shared<HN_File_Send>(connection_, id(), data());
        else
            engine_ = std::make_shared<HN_File_Recv>(connection_, id(), data());
        t_->setEngine(engine_, sends);
    }

    // A stop before the engine ran: the side that fails closes the
    // connection, so its peer does not wait for a word that never comes.
    void fail(int status) {
        if (engine_) engine_->stopSpeedMeter();
        if (connection_) connection_->closeConnection();
        unlistTransfer(t_.get());
        reportStatus(id(), status);
    }

    // Unlisted before the host hears of the end, so that a resume the host
    // starts at once is listed under the same id.
    void end(bool ran) {
        const auto engineEnded = std::chrono::steady_clock::now();
        pauseBeforeEnd();
        unlistTransfer(t_.get());
        if (ran) {
            engine_->finish();
            // UDT hands data to the reader before the sender has its
            // acknowledgement, which can wait for UDT's sweep of idle
            // sockets (100 ms): a close before it leaves the sender with
            // bytes it must count as lost. The end step's pause, when
            // there is one, covers it.
            if (receives_) std::this_thread::sleep_until(engineEnded + std::chrono::milliseconds(kAcknowledgeMs));
        } else if (receives_) {
            engine_->endTransfer(false);
            holdForSender();
            connection_->closeConnection();
        } else {
            connection_->closeConnection();
            engine_->endTransfer(false);
        }
    }

    HN_Cont_Objet& connection() { return *connection_; }
    HN_File_Tran_Object& engine() { return *engine_; }

private:
    // A sender takes the peer's close after its last packet for success: a
    // receiver that failed keeps the connection open and silent until the
    // sender has given up waiting for that close (the sender's deadline
    // after the last packet that arrived here), unless the transfer is
    // stopped.
    void holdForSender() {
        using Clock = std::chrono::steady_clock;
        const int socket = connection_->socket();
        if (socket <= 0 || connection_->isClosed()) return;
        const auto quiet = std::chrono::milliseconds(peerDeadlineMs() + kHoldMarginMs);
        const Clock::time_point latest = Clock::now() + std::chrono::seconds(kLingerSeconds);
        Clock::time_point lastArrival = Clock::now();
        int64_t arrived = -1;
        while (!connection_->isAborted() && Clock::now() < latest) {
            UDT::TRACEINFO info {};
            if (UDT::perfmon(socket, &info, false) == UDT::ERROR || UDT::getsockstate(socket) != CONNECTED) return;
            if (info.pktRecvTotal != arrived) {
                arrived = info.pktRecvTotal;
                lastArrival = Clock::now();
            }
            if (Clock::now() - lastArrival >= quiet) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    static constexpr int kHoldMarginMs = 2000;
    static constexpr int kAcknowledgeMs = 200;

    bool receives_ = false;
    std::shared_ptr<HN_File_Transfer> t_;
    std::shared_ptr<HN_Cont_Objet> connection_;
    std::shared_ptr<HN_File_Tran_Object> engine_;
};

}  // namespace

std::string openingBlock(int sessionType) { return peerwire::openingMessage(sessionType); }

std::string parametersBlock(const HN_File_Transfer_Data& data, const std::string& transferId) {
    HN_File_Transfer_Data copy = data;
    textarchive::Writer w;
    w.writeString(kMarker);
    w & copy;
    w.writeString(transferId);
    return w.text();
}

void runTransferSession(std::shared_ptr<HN_File_Transfer> transfer) {
    Session s(std::move(transfer));
    const int kind = s.data().transferKind;
    const bool accepting = s.accepting();
    if (!s.open(kNewTransfer)) {
        s.fail(kConnectFailed);
        return;
    }
    if (!isSafeTransferId(s.id())) {
        s.fail(kRefused);
        return;
    }
    bool sends;
    if (!accepting) {
        const std::string parameters = parametersBlock(s.data(), s.id());
        trace("打印输出" + parameters);
        if (!sendBlock(s.connection(), parameters)) {
            s.fail(kBlockFailed);
            return;
        }
        sends = transferkind::connectingSends(kind);
    } else {
        if (transferkind::acceptingRefuses(kind)) {
            s.fail(kRefused);
            return;
        }
        sends = !transferkind::acceptingReceives(kind);
    }
    s.buildEngine(sends);
    s.engine().startSpeedMeter();
    s.end(s.engine().run());
}

namespace {

// The position a resume goes on from, as the receiving side's record holds
// it: read from and written into the resume blocks here and nowhere else.
struct ResumePosition {
    int32_t fileNumber = -1;
    int32_t chunkIndex = -1;
    int64_t total = 0;

    static ResumePosition of(const Tran_Record& record) {
        return ResumePosition{record.fileNumber, record.chunkIndex, record.total};
    }
    void write(textarchive::Writer& w) const {
        w.writeInt(fileNumber);
        w.writeInt(chunkIndex);
        w.writeInt(total);
    }
    bool read(textarchive::Reader& r) { return r.readInt(fileNumber) && r.readInt(chunkIndex) && r.readInt64(total); }
    void applyTo(HN_File_Tran_Object& engine) const {
        engine.resumeFileNumber = fileNumber;
        engine.resumeChunkIndex = chunkIndex;
        engine.resumeTotal = total;
    }
};

// Every resume block begins with the marker.
bool readMarker(textarchive::Reader& r) {
    std::string marker;
    return r.readString(marker) && marker == kMarker;
}

textarchive::Writer markedBlock() {
    textarchive::Writer w;
    w.writeString(kMarker);
    return w;
}

// The answer of the side whose engine sends: it can go on from wherever
// the receiving side says.
std::string sendingAnswer() {
    textarchive::Writer w = markedBlock();
    w.writeBool(true);
    return w.text();
}

std::string receivingAnswer(bool found, const ResumePosition& position) {
    textarchive::Writer w = markedBlock();
    w.writeBool(found);
    position.write(w);
    return w.text();
}

std::string positionBlock(const ResumePosition& position) {
    textarchive::Writer w = markedBlock();
    position.write(w);
    return w.text();
}

// One function per role. Each returns 0 when the engine may go on, or the
// status the session fails with (kEnded when it already ended).
constexpr int kEnded = -1;

// The connecting side sends the transfer's parameters; the answer says
// whether the peer still has the transfer's record, and the reader stands
// after that flag.
struct RecordAnswer {
    int status = 0;
    bool found = false;
    textarchive::Reader reader{std::string()};
};

RecordAnswer askForRecord(Session& s) {
    RecordAnswer a;
    std::string answer;
    if (!sendBlock(s.connection(), parametersBlock(s.data(), s.id())) || !recvBlock(s.connection(), answer)) {
        a.status = kBlockFailed;
        return a;
    }
    a.reader = textarchive::Reader(std::move(answer));
    if (!readMarker(a.reader) || !a.reader.readBool(a.found)) a.status = kRefused;
    return a;
}

int resumeConnectingSender(Session& s) {
    RecordAnswer a = askForRecord(s);
    if (a.status != 0) return a.status;
    if (!a.found) {
        s.fail(kNoResume);
        s.engine().endTransfer(false);
        return kEnded;
    }
    ResumePosition position;
    if (!position.read(a.reader)) return kRefused;
    position.applyTo(s.engine());
    return 0;
}

int resumeConnectingReceiver(Session& s) {
    const RecordAnswer a = askForRecord(s);
    if (a.status != 0) return a.status;
    if (!a.found || !s.engine().loadResumeRecord()) return kNoResume;
    if (!sendBlock(s.connection(), positionBlock(ResumePosition::of(s.engine().record)))) return kBlockFailed;
    return 0;
}

int resumeAcceptingSender(Session& s) {
    std::string block;
    if (!sendBlock(s.connection(), sendingAnswer()) || !recvBlock(s.connection(), block)) return kBlockFailed;
    textarchive::Reader r(block);
    ResumePosition position;
    if (!readMarker(r) || !position.read(r)) return kRefused;
    position.applyTo(s.engine());
    return 0;
}

int resumeAcceptingReceiver(Session& s) {
    const bool found = s.engine().loadResumeRecord();
    if (!sendBlock(s.connection(), receivingAnswer(found, ResumePosition::of(s.engine().record))))
        return kBlockFailed;
    return found ? 0 : kNoResume;
}

// What is to be continued must still be here: the item a sender sends, or
// the item a receiver has begun.
bool resumedItemExists(const Session& s, bool receives) {
    std::string item = s.data().localPath;
    if (receives) item += "/" + lastComponent(s.data().remotePath);
    if (!s.accepting() && receives) trace("断线重连对象" + item);
    return pathExists(item);
}

}  // namespace

void runResumeSession(std::shared_ptr<HN_File_Transfer> transfer) {
    Session s(std::move(transfer));
    if (!s.open(kResumedTransfer)) {
        s.fail(kConnectFailed);
        return;
    }
    if (!isSafeTransferId(s.id())) {
        s.fail(kRefused);
        return;
    }
    const bool receives = transferkind::resumedReceives(s.data().transferKind);
    s.buildEngine(!receives);
    s.engine().startSpeedMeter();
    if (!resumedItemExists(s, receives)) {
        s.fail(kNoResume);
        return;
    }
    int status;
    if (!s.accepting())
        status = receives ? resumeConnectingReceiver(s) : resumeConnectingSender(s);
    else
        status = receives ? resumeAcceptingReceiver(s) : resumeAcceptingSender(s);
    if (status == kEnded) return;
    if (status != 0) {
        s.fail(status);
        return;
    }
    s.end(s.engine().resumeRun());
}

bool listTransfer(const std::shared_ptr<HN_File_Transfer>& transfer) {
    TransferMap& m = transferMap();
    std::lock_guard<std::mutex> lock(m.lock);
    return m.byId.emplace(transfer->transferId, transfer).second;
}

std::shared_ptr<HN_File_Transfer> findTransfer(const std::string& id, bool takeOut) {
    TransferMap& m = transferMap();
    std::lock_guard<std::mutex> lock(m.lock);
    auto it = m.byId.find(id);
    if (it == m.byId.end()) return nullptr;
    std::shared_ptr<HN_File_Transfer> found = it->second;
    if (takeOut) m.byId.erase(it);
    return found;
}

void unlistTransfer(const HN_File_Transfer* transfer) {
    TransferMap& m = transferMap();
    std::lock_guard<std::mutex> lock(m.lock);
    auto it = m.byId.find(transfer->transferId);
    if (it != m.byId.end() && it->second.get() == transfer) m.byId.erase(it);
}

size_t listedTransferCount() {
    TransferMap& m = transferMap();
    std::lock_guard<std::mutex> lock(m.lock);
    return m.byId.size();
}

}  // namespace commbridge
