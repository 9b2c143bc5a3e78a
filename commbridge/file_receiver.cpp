#include "commbridge/file_receiver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commbridge/bridge_text.h"
#include "commbridge/transfer_packets.h"

using namespace commbridge;

namespace commbridge {

bool normalizeFolder(const std::string& folder, std::string& normalized) {
    std::string text = folder;
    for (char& c : text)
        if (c == '\\') c = '/';
    const bool absolute = !text.empty() && text[0] == '/';
    std::vector<std::string> parts;
    for (const std::string& part : splitString(text, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            else if (!absolute) return false;
            continue;
        }
        parts.push_back(part);
    }
    normalized = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) normalized += '/';
        normalized += parts[i];
    }
    return true;
}

bool folderInside(const std::string& folder, const std::string& base) {
    std::string f, b;
    if (base.empty() || !normalizeFolder(folder, f) || !normalizeFolder(base, b)) return false;
    if ((f.size() > 0 && f[0] == '/') != (b.size() > 0 && b[0] == '/')) return false;
    if (f == b) return true;
    const std::string prefix = (b == "/") ? b : b + "/";
    return f.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace commbridge

namespace {

constexpr size_t kMaxPath = 3071;

bool resolve(const std::string& fsPath, std::string& resolved) {
    char* r = ::realpath(fsPath.c_str(), nullptr);
    if (!r) return false;
    resolved = r;
    std::free(r);
    return true;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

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

// The same test once links are resolved: a folder inside this side's folder
// may still be a link that leads out of it. Folders that do not exist yet
// are left to fail when they are used.
bool HN_File_Recv::destinationResolvesInside(const std::string& destination) {
    if (!checkedDestination_.empty() && destination == checkedDestination_) return true;
    std::string fsDestination, resolvedDestination;
    if (resolvedBase_.empty()) {
        std::string fsBase;
        if (!toFileSystemPath(data.localPath, fsBase) || !resolve(fsBase, resolvedBase_)) resolvedBase_.clear();
    }
    if (!resolvedBase_.empty() && toFileSystemPath(destination, fsDestination) &&
        resolve(fsDestination, resolvedDestination)) {
        if (!folderInside(resolvedDestination, resolvedBase_)) return false;
        checkedDestination_ = destination;
    }
    return true;
}

std::string HN_File_Recv::storedName(const std::string& name) const {
    std::string stored = name;
    switch (data.transferKind) {
        case 201:
        case 202:
            stored = transferId + "-_-" + name;
            break;
        case 1101: {
            const size_t at = name.rfind("-_-");
            if (at != std::string::npos) stored = name.substr(at + 3);
            break;
        }
        default:
            break;
    }
    return isPlainName(stored) ? stored : std::string();
}

bool HN_File_Recv::receive(bool resuming) {
    unsigned char packet[kPacketSize];
    while (connectionUsable()) {
        if (!recvPacket(packet)) return false;
        const TransferHeader header = decodeHeader(packet);
        record.fileNumber = header.fileNumber;
        record.chunkIndex = (resuming && header.fileNumber == resumeFileNumber) ? resumeChunkIndex : 0;
        if (resuming) trace("进入接收" + std::to_string(header.type));
        if (header.type != kHeaderType) continue;
        if (header.isEnd) {
            pauseBeforeEnd();
            return true;
        }

        // Nothing the peer names may land outside the folder this side
        // receives in.
        // The items of a folder come one after another with the same
        // destination; its test is not repeated for each of them.
        // Nothing is remembered before the first item: an empty destination
        // must not pass for the remembered one.
        const bool inside = (!insideDestination_.empty() && header.destinationFolder == insideDestination_) ||
                            folderInside(header.destinationFolder, data.localPath);
        if (!isPlainName(header.name) || !inside) {
            trace("非法的传输路径" + header.destinationFolder + "/" + header.name);
            return false;
        }
        if (!destinationResolvesInside(header.destinationFolder)) {
            trace("非法的传输路径" + header.destinationFolder + "/" + header.name);
            return false;
        }
        insideDestination_ = header.destinationFolder;

        if (header.isFolder) {
            const std::string path = header.destinationFolder + "/" + header.name;
            std::string fsPath;
            if (path.size() > kMaxPath || !toFileSystemPath(path, fsPath)) return false;
            bool made;
            {
                FilePathGuard guard;
                made = ::mkdir(fsPath.c_str(), 0777) == 0;
            }
            trace((made ? "_mkdir_OK" : "_mkdir_error") + path);
            continue;
        }

        const std::string name = storedName(header.name);
        if (name.empty()) return false;
        const std::string path = header.destinationFolder + "/" + name;
        if (path.size() > kMaxPath) return false;
        if (!receiveFile(path, header.fileSize)) return false;
    }
    return false;
}

bool HN_File_Recv::receiveFile(const std::string& path, int64_t size) {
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
    if (!buffer_) return false;

    std::string fsPath;
    int fd = -1;
    {
        FilePathGuard guard;
        if (toFileSystemPath(path, fsPath)) {
            constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
            if (!resumingThis) {
                // A file that is not there yet needs no deleting; one that
                // is (a link included) is deleted and made anew.
                fd = ::open(fsPath.c_str(), kFlags | O_EXCL, 0666);
                if (fd < 0 && errno == EEXIST) ::unlink(fsPath.c_str());
            }
            if (fd < 0) fd = ::open(fsPath.c_str(), kFlags, 0666);
        }
    }
    if (fd < 0) {
        trace("文件打开失败" + path);
        return false;
    }
    if (resumingThis) {
        // Bytes written after the record was last saved (a crash between the
        // two) would otherwise come twice.
        const off_t kept = static_cast<off_t>(chunksWritten_) * kChunkSize;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || (st.st_size > kept && ::ftruncate(fd, kept) != 0)) {
            ::close(fd);
            return false;
        }
    }
    const bool created = !resumingThis;
    bool flushedAny = false;
    int64_t fileBytes = static_cast<int64_t>(chunksWritten_) * kChunkSize;

    unsigned char packet[kPacketSize];
    while (connectionUsable()) {
        if (!recvPacket(packet)) break;
        const TransferDataInfo info = decodeDataInfo(packet);
        if (info.payloadLength < 0 || info.payloadLength > kChunkSize) {
            // A block no sender makes: nothing of it, nor of what is
            // buffered with it, goes to disk.
            trace("非法的数据长度" + std::to_string(info.payloadLength));
            ::close(fd);
            if (created && !flushedAny) {
                FilePathGuard guard;
                ::unlink(fsPath.c_str());
            }
            return false;
        }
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
                return false;
            }
            flushedAny = true;
        }
        if (info.isLast) {
            ::close(fd);
            const int kind = data.transferKind;
            if (kind == 201 || kind == 202) {
                if (FileReceivedCallback cb = hostCallbacks().fileReceived) cb(transferId.c_str());
            }
            return true;
        }
    }
    // The connection ended: keep what arrived, and a record that counts it.
    flushBuffer(fd);
    ::close(fd);
    return false;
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
    trace("写入文件编号:" + std::to_string(record.fileNumber) + "   文件片编号:" +
          std::to_string(chunksWritten_) + "文件大小" + std::to_string(record.total));
    transfertest::notify(transfertest::kBufferWritten, transferId, record.fileNumber,
                         static_cast<long long>(chunksWritten_) * kChunkSize);
    saveResumeRecord();
    return true;
}
