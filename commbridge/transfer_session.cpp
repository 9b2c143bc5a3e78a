#include "commbridge/transfer_session.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <vector>

#include "commbridge/bridge_text.h"
#include "commbridge/connection_list.h"
#include "commbridge/file_receiver.h"
#include "commbridge/file_sender.h"
#include "peerwire/archive_message.h"
#include "peerwire/session.h"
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
    return toFileSystemPath(path, fsPath) && ::stat(fsPath.c_str(), &st) == 0;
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
            return connection_ != nullptr;
        }
        ArchiveMessage opening;
        opening.writeString(kMarker);
        opening.writeInt(sessionType);
        auto made = std::make_shared<HN_Cont_Objet>(std::string(), std::string(), std::string());
        if (!made->connectTo(data().peerAddresses, data().peerMachineCode, opening.text()))
            return false;
        connection_ = std::move(made);
        return true;
    }

    void buildEngine(bool sends) {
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
        pauseBeforeEnd();
        unlistTransfer(t_.get());
        if (ran) {
            engine_->finish();
        } else {
            connection_->closeConnection();
            engine_->endTransfer(false);
        }
    }

    HN_Cont_Objet& connection() { return *connection_; }
    HN_File_Tran_Object& engine() { return *engine_; }

private:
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

void runResumeSession(std::shared_ptr<HN_File_Transfer> transfer) {
    Session s(std::move(transfer));
    const bool initiator = !s.accepting();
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
    HN_File_Tran_Object& engine = s.engine();
    const std::string parameters = parametersBlock(s.data(), s.id());
    engine.startSpeedMeter();

    // What is to be continued must still be here.
    std::string item = s.data().localPath;
    if (receives) item += "/" + lastComponent(s.data().remotePath);
    if (initiator && receives) trace("断线重连对象" + item);
    if (!pathExists(item)) {
        s.fail(kNoResume);
        return;
    }

    if (initiator) {
        if (!sendBlock(s.connection(), parameters)) {
            s.fail(kBlockFailed);
            return;
        }
        std::string answer;
        if (!recvBlock(s.connection(), answer)) {
            s.fail(kBlockFailed);
            return;
        }
        textarchive::Reader r(answer);
        std::string marker;
        bool found = false;
        if (!r.readString(marker) || marker != kMarker || !r.readBool(found)) {
            s.fail(kRefused);
            return;
        }
        if (!receives) {
            if (!found) {
                s.fail(kNoResume);
                engine.endTransfer(false);
                return;
            }
            int32_t fileNumber = 0, chunkIndex = 0;
            int64_t total = 0;
            if (!r.readInt(fileNumber) || !r.readInt(chunkIndex) || !r.readInt64(total)) {
                s.fail(kRefused);
                return;
            }
            engine.resumeFileNumber = fileNumber;
            engine.resumeChunkIndex = chunkIndex;
            engine.resumeTotal = total;
        } else {
            if (!found || !engine.loadResumeRecord()) {
                s.fail(kNoResume);
                return;
            }
            textarchive::Writer w;
            w.writeString(kMarker);
            w.writeInt(engine.record.fileNumber);
            w.writeInt(engine.record.chunkIndex);
            w.writeInt(engine.record.total);
            if (!sendBlock(s.connection(), w.text())) {
                s.fail(kBlockFailed);
                return;
            }
        }
    } else if (!receives) {
        textarchive::Writer w;
        w.writeString(kMarker);
        w.writeBool(true);
        if (!sendBlock(s.connection(), w.text())) {
            s.fail(kBlockFailed);
            return;
        }
        std::string position;
        if (!recvBlock(s.connection(), position)) {
            s.fail(kBlockFailed);
            return;
        }
        textarchive::Reader r(position);
        std::string marker;
        int32_t fileNumber = 0, chunkIndex = 0;
        int64_t total = 0;
        if (!r.readString(marker) || marker != kMarker || !r.readInt(fileNumber) ||
            !r.readInt(chunkIndex) || !r.readInt64(total)) {
            s.fail(kRefused);
            return;
        }
        engine.resumeFileNumber = fileNumber;
        engine.resumeChunkIndex = chunkIndex;
        engine.resumeTotal = total;
    } else {
        const bool found = engine.loadResumeRecord();
        textarchive::Writer w;
        w.writeString(kMarker);
        w.writeBool(found);
        w.writeInt(engine.record.fileNumber);
        w.writeInt(engine.record.chunkIndex);
        w.writeInt(engine.record.total);
        if (!sendBlock(s.connection(), w.text())) {
            s.fail(kBlockFailed);
            return;
        }
        if (!found) {
            s.fail(kNoResume);
            return;
        }
    }
    s.end(engine.resumeRun());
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
