#include "commbridge/transfer_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include "bridge_text.h"
#include "platform/safepath.h"

namespace commbridge {
namespace {
std::atomic<int> liveEngines{0};
}  // namespace

int liveEngineCount() { return liveEngines.load(); }

}  // namespace commbridge

using namespace commbridge;

HN_File_Tran_Object::HN_File_Tran_Object(std::shared_ptr<HN_Cont_Objet> connection,
                                         const std::string& id, const HN_File_Transfer_Data& d)
    : transferId(id), data(d), isFolder_(d.isFolder), channel_(connection), meter_(d.isFolder),
      recordFile_(id) {
    if (connection) connections_.push_back(std::move(connection));
    record.name = transferId;
    displayName = transferkind::itemName(data.transferKind, data.localPath, data.remotePath);
    ++liveEngines;
}

// The meter's thread reports through this engine: it ends before the rest.
HN_File_Tran_Object::~HN_File_Tran_Object() {
    meter_.join();
    --liveEngines;
}

void HN_File_Tran_Object::addConnection(std::shared_ptr<HN_Cont_Objet> connection) {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    connections_.push_back(std::move(connection));
}

int HN_File_Tran_Object::openTransferBase(const std::string& fsPath, int flags) const {
    if (data.transferKind > 1000) return safepath::openResolved(fsPath, flags | O_NONBLOCK);
    return ::open(fsPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
}

void HN_File_Tran_Object::startSpeedMeter() {
    meter_.start([this](int64_t total, const std::string& speed, int32_t percent) {
        if (TransferProgressCallback cb = hostCallbacks().progress)
            cb(transferId.c_str(), static_cast<long long>(total), speed.c_str(), percent);
    });
}

bool HN_File_Tran_Object::loadResumeRecord() {
    // Without a record there is nothing to go on from, and nothing is left
    // behind that would claim otherwise.
    Tran_Record loaded;
    if (!recordFile_.load(loaded)) return false;
    if (loaded.fileNumber < 0) {
        // A record that names no item (left by an earlier version) is none.
        removeResumeRecord();
        return false;
    }
    // The file is named by this transfer; whatever name it holds, it stays
    // this transfer's record.
    record.fileNumber = loaded.fileNumber;
    record.chunkIndex = loaded.chunkIndex;
    record.total = loaded.total;
    resumeFileNumber = record.fileNumber;
    resumeChunkIndex = record.chunkIndex;
    resumeTotal = record.total;
    trace("读取断点续传文件——读取文件编号" + std::to_string(resumeFileNumber) + " " +
          std::to_string(resumeChunkIndex) + " " + std::to_string(resumeTotal));
    return true;
}

void HN_File_Tran_Object::endTransfer(bool success) {
    meter_.stop();
    closeResumeRecord();
    // Only a side that wrote or read a record has one to remove: a sender
    // never does.
    if (success) removeResumeRecord();
    if (TransferEndedCallback cb = hostCallbacks().ended)
        cb(success ? 1 : 0, data.transferKind, data.localInfo.c_str(), data.remoteInfo.c_str(),
           displayName.c_str(), transferId.c_str(), data.newInList);
}
