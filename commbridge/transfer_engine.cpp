#include "commbridge/transfer_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "commbridge/bridge_text.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_packets.h"
#include "platform/safepath.h"
#include "textarchive/textarchive.h"
#include "textkit/textkit.h"

namespace commbridge {
namespace {

std::mutex& appPathLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::string& appPathValue() {
    static std::string* s = new std::string;
    return *s;
}

std::atomic<TransferEndedCallback> endedSlot{nullptr};
std::atomic<FileReceivedCallback> fileReceivedSlot{nullptr};
std::atomic<TransferProgressCallback> progressSlot{nullptr};
std::atomic<TransferStatusCallback> statusSlot{nullptr};

std::mutex& filePathLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::atomic<transfertest::Hook> testHook{nullptr};
std::atomic<int> liveEngines{0};
std::atomic<int> pauseMs{700};

}  // namespace

std::string appPath() {
    std::lock_guard<std::mutex> lock(appPathLock());
    return appPathValue();
}

void setAppPath(const std::string& directory) {
    std::lock_guard<std::mutex> lock(appPathLock());
    appPathValue() = directory;
}

HostCallbacks hostCallbacks() {
    HostCallbacks c;
    c.ended = endedSlot.load();
    c.fileReceived = fileReceivedSlot.load();
    c.progress = progressSlot.load();
    c.status = statusSlot.load();
    return c;
}

void setHostCallbacks(const HostCallbacks& c) {
    endedSlot.store(c.ended);
    fileReceivedSlot.store(c.fileReceived);
    progressSlot.store(c.progress);
    statusSlot.store(c.status);
}

FilePathGuard::FilePathGuard() : lock_(filePathLock()) { trace("修改编码并且上锁"); }

FilePathGuard::~FilePathGuard() { trace("修改编码并且解锁"); }

bool toFileSystemPath(const std::string& gbk, std::string& utf8) {
    if (gbk.find('\0') != std::string::npos) return false;
    return textkit::gbToUtf8(gbk, utf8);
}

bool fromFileSystemName(const std::string& utf8, std::string& gbk) {
    return textkit::utf8ToGb(utf8, gbk);
}

int liveEngineCount() { return liveEngines.load(); }

void pauseBeforeEnd() {
    const int ms = pauseMs.load();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace transfertest {
void setHook(Hook hook) { testHook.store(hook); }
void setPauseMs(int milliseconds) { pauseMs.store(milliseconds < 0 ? 0 : milliseconds); }
void notify(int event, const std::string& transferId, int fileNumber, long long fileBytes) {
    if (Hook hook = testHook.load()) hook(event, transferId.c_str(), fileNumber, fileBytes);
}
}  // namespace transfertest

std::string speedText(int64_t speed) {
    char text[64];
    if (speed < 1024)
        std::snprintf(text, sizeof text, "%lldB/s", static_cast<long long>(speed));
    else if (speed < 1048576)
        std::snprintf(text, sizeof text, "%lldK/s", static_cast<long long>(speed / 1024));
    else
        std::snprintf(text, sizeof text, "%.2fM/s", static_cast<double>(speed) / 1048576.0);
    return text;
}

}  // namespace commbridge

using namespace commbridge;

HN_File_Tran_Object::HN_File_Tran_Object(std::shared_ptr<HN_Cont_Objet> connection,
                                         const std::string& id, const HN_File_Transfer_Data& d)
    : transferId(id), data(d), isFolder_(d.isFolder), connection_(std::move(connection)) {
    if (connection_) connections_.push_back(connection_);
    record.name = transferId;
    displayName = transferkind::itemName(data.transferKind, data.localPath, data.remotePath);
    ++liveEngines;
}

HN_File_Tran_Object::~HN_File_Tran_Object() {
    closeResumeRecord();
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

bool HN_File_Tran_Object::connectionUsable() const {
    return connection_ && !connection_->isClosed();
}

bool HN_File_Tran_Object::sendPacket(const unsigned char* packet) {
    if (!connectionUsable()) return false;
    return connection_->sendData(reinterpret_cast<const char*>(packet), kPacketSize);
}

bool HN_File_Tran_Object::sendPackets(const unsigned char* packets, int count) {
    if (!connectionUsable()) return false;
    if (connection_->mode() != kModeRelay)
        return connection_->sendData(reinterpret_cast<const char*>(packets), kPacketSize * count);
    // On the relay every packet travels as its own frames of 1025 bytes, the
    // last one padded with zeros. The frames of a batch are laid out as the
    // connection would send them one by one and go in one call.
    constexpr int kFramesPerPacket = (kPacketSize + kFrameSize - 1) / kFrameSize;
    constexpr int kFramedPacket = kFramesPerPacket * kFrameSize;
    auto send = serviceFunction<svc::Send>("ClientSend");
    if (!send) return false;
    relayBuffer_.resize(static_cast<size_t>(count) * kFramedPacket);
    for (int i = 0; i < count; ++i) {
        unsigned char* framed = relayBuffer_.data() + static_cast<size_t>(i) * kFramedPacket;
        std::memcpy(framed, packets + static_cast<size_t>(i) * kPacketSize, kPacketSize);
        std::memset(framed + kPacketSize, 0, kFramedPacket - kPacketSize);
    }
    if (send(connection_->socket(), reinterpret_cast<const char*>(relayBuffer_.data()),
             static_cast<int>(relayBuffer_.size())) != 0)
        return false;
    connection_->markActive();
    return true;
}

bool HN_File_Tran_Object::recvPacket(unsigned char* packet) {
    if (!connectionUsable()) return false;
    int received = 0;
    if (!connection_->recvData(reinterpret_cast<char*>(packet), kPacketSize, &received))
        return false;
    return received == kPacketSize;
}

void HN_File_Tran_Object::countChunk(int payloadLength, int64_t chunksBefore, int64_t size) {
    if (size <= 0) {
        percent = 100;
    } else {
        int64_t p = (chunksBefore * kChunkSize + payloadLength) * 100 / size;
        percent = static_cast<int32_t>(p < 0 ? 0 : (p > 100 ? 100 : p));
    }
    bytesSinceSample += payloadLength;
    if (isFolder_) total += payloadLength;
}

void HN_File_Tran_Object::startSpeedMeter() {
    sampleCount_ = 0;
    for (int64_t& s : samples_) s = 0;
    total = 0;
    bytesSinceSample = 0;
    running = true;
    // The meter holds the engine, so the engine outlives every report.
    std::shared_ptr<HN_File_Tran_Object> self = shared_from_this();
    try {
        std::thread([self] {
            std::unique_lock<std::mutex> lock(self->meterLock_);
            while (self->running.load()) {
                self->meterWake_.wait_for(lock, std::chrono::milliseconds(500),
                                          [&] { return !self->running.load(); });
                if (!self->running.load()) break;
                lock.unlock();
                self->reportProgress();
                lock.lock();
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a meter the transfer runs unreported.
    }
}

void HN_File_Tran_Object::stopSpeedMeter() {
    {
        std::lock_guard<std::mutex> lock(meterLock_);
        running = false;
    }
    meterWake_.notify_all();
}

void HN_File_Tran_Object::reportProgress() {
    samples_[sampleCount_ % 10] = bytesSinceSample.exchange(0);
    int64_t sum = 0;
    int64_t average;
    if (sampleCount_ < 10) {
        for (int i = 0; i <= sampleCount_; ++i) sum += samples_[i];
        average = sum / (sampleCount_ + 1);
    } else {
        for (int64_t s : samples_) sum += s;
        average = sum / 10;
    }
    ++sampleCount_;
    const std::string speed = speedText(average * 2);
    if (TransferProgressCallback cb = hostCallbacks().progress)
        cb(transferId.c_str(), static_cast<long long>(total.load()), speed.c_str(), percent.load());
}

std::string HN_File_Tran_Object::resumeRecordFile() const {
    const std::string path = resumeRecordPath(appPath(), record.name);
    std::string fsPath;
    if (path.empty() || !toFileSystemPath(path, fsPath)) return std::string();
    return fsPath;
}

bool HN_File_Tran_Object::saveResumeRecord() {
    // The record is rewritten after every buffer write and at the end of
    // every file, so its file stays open for the engine's life. The new text
    // goes over the old one in one write and ends with a line end, so a
    // process killed before the file is cut to length still leaves a record
    // that reads back whole. Cutting is only needed when the text got
    // shorter; a cut to the same length still costs the file system a
    // truncation, once per received file.
    if (recordFd_ < 0) {
        FilePathGuard guard;
        const std::string path = resumeRecordFile();
        if (path.empty()) return false;
        // The record is this user's alone.
        recordFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (recordFd_ < 0) return false;
        recordOnDisk_ = true;
        struct stat st {};
        // Unknown length: cut at the first save.
        recordLength_ = ::fstat(recordFd_, &st) == 0 ? static_cast<size_t>(st.st_size) : SIZE_MAX;
    }
    const std::string text = textarchive::saveArchive(record);
    if (::pwrite(recordFd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        (text.size() < recordLength_ && ::ftruncate(recordFd_, static_cast<off_t>(text.size())) != 0)) {
        recordLength_ = SIZE_MAX;
        return false;
    }
    recordLength_ = text.size();
    return true;
}

void HN_File_Tran_Object::closeResumeRecord() {
    if (recordFd_ >= 0) ::close(recordFd_);
    recordFd_ = -1;
}

bool HN_File_Tran_Object::loadResumeRecord() {
    std::string path;
    bool exists;
    {
        FilePathGuard guard;
        path = resumeRecordFile();
        exists = !path.empty() && ::access(path.c_str(), R_OK) == 0;
    }
    // Without a record there is nothing to go on from, and nothing is left
    // behind that would claim otherwise.
    if (!exists) return false;
    Tran_Record loaded;
    if (!readResumeRecordFile(path, loaded)) return false;
    recordOnDisk_ = true;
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

void HN_File_Tran_Object::removeResumeRecord() {
    closeResumeRecord();
    if (!recordOnDisk_) return;
    recordOnDisk_ = false;
    FilePathGuard guard;
    const std::string path = resumeRecordFile();
    if (!path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT)) {
        trace("File successfully deleted");
    } else {
        const std::string why = path.empty() ? "no record path" : std::strerror(errno);
        trace("Error deleting file " + why);
    }
}

void HN_File_Tran_Object::endTransfer(bool success) {
    stopSpeedMeter();
    closeResumeRecord();
    // Only a side that wrote or read a record has one to remove: a sender
    // never does.
    if (success) removeResumeRecord();
    if (TransferEndedCallback cb = hostCallbacks().ended)
        cb(success ? 1 : 0, data.transferKind, data.localInfo.c_str(), data.remoteInfo.c_str(),
           displayName.c_str(), transferId.c_str(), data.newInList);
}
