#include "commbridge/file_receiver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commbridge/bridge_text.h"
#include "commbridge/transfer_packets.h"

using namespace commbridge;

namespace {

constexpr size_t kMaxPath = 3071;
constexpr int kFileFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A new file under name in folder; an entry already there (a file, or a
// link that must not be written through) is replaced by a new file made
// beside it and renamed over it in one step. The new file takes the name at
// once, because a resume goes on with the file under its own name.
int createReplacing(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), kFileFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary =
            ".orlane-part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::openat(folder, temporary.c_str(), kFileFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            ::unlinkat(folder, temporary.c_str(), 0);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

bool enoughSpace(int folder, int64_t needed) {
    struct statvfs vfs {};
    if (::fstatvfs(folder, &vfs) != 0) return false;
    const int64_t available = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    return needed <= available - kFreeSpaceMargin;
}

}  // namespace

HN_File_Recv::HN_File_Recv(std::shared_ptr<HN_Cont_Objet> connection, const std::string& id,
                           const HN_File_Transfer_Data& d)
    : HN_File_Tran_Object(std::move(connection), id, d) {
    // Mapped rather than allocated, so the 6 MB go back to the system as
    // soon as the engine ends.
    void* p = ::mmap(nullptr, static_cast<size_t>(kSlots) * kChunkSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) buffer_ = static_cast<unsigned char*>(p);
}

HN_File_Recv::~HN_File_Recv() {
    if (buffer_) ::munmap(buffer_, static_cast<size_t>(kSlots) * kChunkSize);
}

bool HN_File_Recv::finish() {
    trace("结束接收");
    endTransfer(true);
    return true;
}

bool HN_File_Recv::openBase() {
    if (base_) return true;
    if (!peerwire::parsePeerPath(data.localPath, basePath_)) return false;
    std::string fsBase;
    if (!toFileSystemPath(data.localPath, fsBase)) return false;
    base_.reset(openTransferBase(fsBase, O_RDONLY | O_DIRECTORY));
    return base_.valid();
}

int HN_File_Recv::destinationFolder(const std::string& destination) {
    // The items of a folder come one after another with the same
    // destination: its folder stays open for them. What is kept is the
    // folder itself, so a link put in its place later changes nothing.
    if (folder_ && destination == folderText_) return folder_.get();
    folder_.reset();
    folderText_.clear();
    safepath::CheckedPath path;
    std::vector<std::string> rest;
    if (!peerwire::parsePeerPath(destination, path) ||
        !path.below(basePath_, &rest))
        return -1;
    folder_.reset(safepath::openFolderBeneath(base_.get(), rest));
    if (!folder_) return -1;
    folderText_ = destination;
    return folder_.get();
}

std::string HN_File_Recv::storedName(const std::string& name) const {
    const std::string stored = transferkind::storedName(data.transferKind, transferId, name);
    return safepath::isPlainName(stored) ? stored : std::string();
}

void HN_File_Recv::dropUnstartedRecord() {
    if (resuming_ || flushedAny_) return;
    removeResumeRecord();
}

bool HN_File_Recv::receive(bool resuming) {
    resuming_ = resuming;
    if (!openBase()) {
        trace("非法的传输路径" + data.localPath);
        return false;
    }
    unsigned char packet[kPacketSize];
    while (connectionUsable()) {
        if (!recvPacket(packet)) return false;
        const TransferHeader header = decodeHeader(packet);
        if (resuming) trace("进入接收" + std::to_string(header.type));
        if (header.type != kHeaderType) continue;
        record.fileNumber = header.fileNumber;
        record.chunkIndex = (resuming && header.fileNumber == resumeFileNumber) ? resumeChunkIndex : 0;
        if (header.isEnd) {
            pauseBeforeEnd();
            return true;
        }

        // Nothing the peer names may land outside the folder this side
        // receives in.
        const bool folderItem = header.isFolder;
        const std::string name = folderItem ? header.name : storedName(header.name);
        const int folder = safepath::isPlainName(header.name) && !name.empty() &&
                                   header.destinationFolder.size() + 1 + name.size() <= kMaxPath
                               ? destinationFolder(header.destinationFolder)
                               : -1;
        std::string fsName;
        if (folder < 0 || !toFileSystemPath(name, fsName) || !safepath::isPlainName(fsName) ||
            (!folderItem && header.fileSize < 0)) {
            trace("非法的传输路径" + header.destinationFolder + "/" + header.name);
            dropUnstartedRecord();
            return false;
        }
        // A new transfer has a record from its first item on: a cut before
        // the first buffer is written leaves a record that a resume can go
        // on from, never a partial file that no record names.
        if (!resuming && !hasResumeRecord()) {
            record.total = folderItem ? 0 : header.fileSize;
            saveResumeRecord();
        }

        if (folderItem) {
            bool made;
            {
                FilePathGuard guard;
                made = ::mkdirat(folder, fsName.c_str(), 0777) == 0;
            }
            trace((made ? "_mkdir_OK" : "_mkdir_error") + header.destinationFolder + "/" + name);
            continue;
        }

        switch (receiveFile(folder, fsName, header.fileSize)) {
            case Outcome::Done:
                break;
            case Outcome::Cut:
                return false;
            case Outcome::Refused:
                dropUnstartedRecord();
                return false;
        }
    }
    return false;
}

HN_File_Recv::Outcome HN_File_Recv::receiveFile(int folder, const std::string& name, int64_t size) {
    percent = 0;
    if (!isFolder_) total = size;

    const bool resumingThis = resumeFileNumber == record.fileNumber;
    int64_t chunksDone = 0;
    chunksWritten_ = 0;
    if (resumingThis) {
        trace("重连文件编号yyy" + std::to_string(resumeFileNumber) + "---当前文件编号" +
              std::to_string(resumeChunkIndex) + "文件大小：" + std::to_string(resumeTotal));
        total = resumeTotal;
        chunksWritten_ = chunksDone = record.chunkIndex < 0 ? 0 : record.chunkIndex;
        trace("初始化文件记录位置" + std::to_string(chunksWritten_));
    }
    slotCount_ = 0;
    bufferBytes_ = 0;
    if (!buffer_) return Outcome::Cut;

    const int64_t kept = chunksWritten_ * kChunkSize;
    if (kept > size || !enoughSpace(folder, size - kept)) {
        trace("磁盘空间不足" + std::to_string(size));
        return Outcome::Refused;
    }

    int fd = -1;
    {
        FilePathGuard guard;
        fd = resumingThis ? ::openat(folder, name.c_str(), kFileFlags | O_CREAT, 0666) : createReplacing(folder, name);
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        trace("文件打开失败" + name);
        return Outcome::Refused;
    }
    if (resumingThis) {
        // Bytes written after the record was last saved (a crash between the
        // two) would otherwise come twice.
        if (st.st_size > kept && ::ftruncate(fd, static_cast<off_t>(kept)) != 0) {
            ::close(fd);
            return Outcome::Cut;
        }
    }
    const bool created = !resumingThis;
    bool flushedHere = false;
    int64_t fileBytes = kept;
    // The sender numbers a new file's chunks from 1 and a resumed one's from
    // the count the receiver reported.
    int64_t expectedChunk = resumingThis ? chunksWritten_ : 1;

    // A block no sender makes: nothing of it, nor of what is buffered with
    // it, goes to disk, and a file this engine made and never wrote goes.
    auto refuse = [&](const std::string& why) {
        trace(why);
        ::close(fd);
        if (created && !flushedHere) {
            FilePathGuard guard;
            ::unlinkat(folder, name.c_str(), 0);
        }
        return Outcome::Refused;
    };

    unsigned char packet[kPacketSize];
    while (connectionUsable()) {
        if (!recvPacket(packet)) break;
        if (packetType(packet) != kDataType) return refuse("文件数据中的非数据包");
        const TransferDataInfo info = decodeDataInfo(packet);
        if (info.payloadLength < 0 || info.payloadLength > kChunkSize ||
            (!info.isLast && info.payloadLength != kChunkSize))
            return refuse("非法的数据长度" + std::to_string(info.payloadLength));
        if (info.fileNumber != record.fileNumber || info.chunkIndex != expectedChunk)
            return refuse("文件片编号不连续" + std::to_string(info.chunkIndex));
        if (fileBytes + info.payloadLength > size) return refuse("超出文件大小" + std::to_string(size));
        ++expectedChunk;
        countChunk(info.payloadLength, chunksDone, size);
        std::memcpy(buffer_ + bufferBytes_, payloadOf(packet), info.payloadLength);
        bufferBytes_ += static_cast<size_t>(info.payloadLength);
        fileBytes += info.payloadLength;
        ++chunksDone;
        ++slotCount_;
        transfertest::notify(transfertest::kChunkReceived, transferId, record.fileNumber, fileBytes);
        if (slotCount_ >= kSlots || info.isLast) {
            if (!flushBuffer(fd)) {
                ::close(fd);
                return Outcome::Cut;
            }
            flushedHere = true;
        }
        if (info.isLast) {
            ::close(fd);
            const int kind = data.transferKind;
            if (transferkind::reportsEachFile(kind)) {
                if (FileReceivedCallback cb = hostCallbacks().fileReceived) cb(transferId.c_str());
            }
            return Outcome::Done;
        }
    }
    // The connection ended: keep what arrived, and a record that counts it.
    flushBuffer(fd);
    ::close(fd);
    return Outcome::Cut;
}

bool HN_File_Recv::flushBuffer(int fd) {
    if (!writeAll(fd, buffer_, bufferBytes_)) {
        // The record keeps counting only what is surely on disk.
        slotCount_ = 0;
        bufferBytes_ = 0;
        return false;
    }
    chunksWritten_ += slotCount_;
    record.chunkIndex = static_cast<int32_t>(chunksWritten_);
    record.total = total.load();
    slotCount_ = 0;
    bufferBytes_ = 0;
    flushedAny_ = true;
    trace("写入文件编号:" + std::to_string(record.fileNumber) + "   文件片编号:" +
          std::to_string(chunksWritten_) + "文件大小" + std::to_string(record.total));
    transfertest::notify(transfertest::kBufferWritten, transferId, record.fileNumber,
                         static_cast<long long>(chunksWritten_) * kChunkSize);
    saveResumeRecord();
    return true;
}
