#include "commbridge/file_sender.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commbridge/bridge_text.h"
#include "commbridge/transfer_packets.h"

using namespace commbridge;

namespace {

// Reads a file in large blocks and hands it out in chunks of 6112 bytes.
// A chunk shorter than 6112 bytes is the last one: the read that filled it
// reached the end of the file.
class ChunkReader {
public:
    ChunkReader(int fd, std::vector<unsigned char>& buffer) : fd_(fd), buffer_(buffer) {
        if (buffer_.size() < kChunkSize * 128) buffer_.resize(kChunkSize * 128);
    }

    // Fills up to kChunkSize bytes; false on a read error.
    bool next(unsigned char* out, int& length) {
        while (end_ - begin_ < kChunkSize && !eof_) {
            if (begin_ > 0) {
                std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) eof_ = true;
            end_ += static_cast<size_t>(n);
        }
        const size_t take = std::min<size_t>(kChunkSize, end_ - begin_);
        std::memcpy(out, buffer_.data() + begin_, take);
        begin_ += take;
        length = static_cast<int>(take);
        return true;
    }

private:
    int fd_;
    std::vector<unsigned char>& buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

std::string cut(const std::string& text, size_t maxBytes) {
    return text.size() > maxBytes ? text.substr(0, maxBytes) : text;
}

bool resolve(const std::string& fsPath, std::string& resolved) {
    char* r = ::realpath(fsPath.c_str(), nullptr);
    if (!r) return false;
    resolved = r;
    std::free(r);
    return true;
}

int openForReading(const std::string& path) {
    FilePathGuard guard;
    std::string fsPath;
    if (path.size() > 3071 || !toFileSystemPath(path, fsPath)) return -1;
    return ::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

bool HN_File_Send::run() {
    rememberRoot();
    ++walkDepth_;
    bool ok = walk(false);
    if (--walkDepth_ == 0 && !sendBatch()) ok = false;
    return ok;
}

bool HN_File_Send::resumeRun() {
    rememberRoot();
    ++walkDepth_;
    bool ok = walk(true);
    if (--walkDepth_ == 0 && !sendBatch()) ok = false;
    return ok;
}

void HN_File_Send::rememberRoot() {
    if (!root_.empty()) return;
    std::string fsPath;
    if (toFileSystemPath(data.localPath, fsPath)) resolve(fsPath, root_);
}

unsigned char* HN_File_Send::nextPacket() {
    if (batch_.size() < static_cast<size_t>(kBatchPackets) * kPacketSize)
        batch_.resize(static_cast<size_t>(kBatchPackets) * kPacketSize);
    return batch_.data() + static_cast<size_t>(inBatch_) * kPacketSize;
}

bool HN_File_Send::sendFullBatch() {
    return inBatch_ < kBatchPackets || sendBatch();
}

// What waits goes out even when the walk failed later: the items before a
// failure stay on the receiving side. A failed send drops the rest.
bool HN_File_Send::sendBatch() {
    if (inBatch_ == 0) return true;
    const int count = inBatch_;
    inBatch_ = 0;
    return connectionUsable() && sendPackets(batch_.data(), count);
}

bool HN_File_Send::walk(bool resuming) {
    ++fileCounter;
    TransferHeader header;
    header.isFolder = data.isFolder;
    header.isEnd = false;
    header.fileNumber = fileCounter;
    header.name = cut(lastComponent(data.localPath), kNameField - 1);
    header.destinationFolder = cut(data.remotePath, kFolderField - 1);

    // Items the receiver finished before the break are not sent again.
    const bool skipped = resuming && fileCounter < resumeFileNumber;
    // A file is opened once, for its size and its bytes.
    int fd = -1;
    header.fileSize = 0;
    if (!data.isFolder && !skipped) {
        fd = openForReading(data.localPath);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) header.fileSize = static_cast<int64_t>(st.st_size);
    }

    if (!connection()) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!resuming || resumeFileNumber <= fileCounter) {
        if (!connectionUsable()) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        encodeHeader(header, nextPacket());
        ++inBatch_;
        if (!sendFullBatch()) {
            if (fd >= 0) ::close(fd);
            return false;
        }
    }

    if (!data.isFolder) {
        if (skipped) return true;
        return sendFile(fd, data.localPath, header.fileSize);
    }

    const std::string destination = data.remotePath + "/" + lastComponent(data.localPath);
    std::vector<FolderEntry> entries;
    if (!listFolder(data.localPath, entries)) return false;
    if (entries.empty()) {
        trace("文件目录为空");
        return true;
    }
    for (const FolderEntry& entry : entries) {
        data.isFolder = entry.isFolder;
        data.localPath = entry.folderPath + "/" + entry.entryName;
        data.remotePath = destination;
        if (!(resuming ? resumeRun() : run())) return false;
    }
    return true;
}

bool HN_File_Send::sendFile(const std::string& path, int64_t size) {
    ++walkDepth_;
    bool ok = sendFile(openForReading(path), path, size);
    if (--walkDepth_ == 0 && !sendBatch()) ok = false;
    return ok;
}

bool HN_File_Send::sendFile(int fd, const std::string& path, int64_t size) {
    percent = 0;
    if (!isFolder_) total = size;

    int64_t chunksDone = 0;
    int32_t chunkIndex = 1;
    off_t start = 0;
    if (resumeFileNumber == fileCounter) {
        trace("断线重连文件发送：文件编号" + std::to_string(fileCounter) + "文件片编号" +
              std::to_string(resumeChunkIndex) + "文件大小" + std::to_string(resumeTotal));
        total = resumeTotal;
        const int32_t done = resumeChunkIndex < 0 ? 0 : resumeChunkIndex;
        chunksDone = done;
        chunkIndex = done;
        start = static_cast<off_t>(done) * kChunkSize;
    }

    if (fd < 0) {
        trace("文件打开失败" + path);
        return false;
    }
    if (::lseek(fd, start, SEEK_SET) == static_cast<off_t>(-1)) {
        ::close(fd);
        return false;
    }

    ChunkReader reader(fd, readBuffer_);
    int64_t bytesBefore = 0;
    for (;;) {
        if (!connectionUsable()) {
            ::close(fd);
            return false;
        }
        unsigned char* packet = nextPacket();
        int length = 0;
        if (!reader.next(payloadOf(packet), length)) {
            // A read error must not pass for the end of the file.
            trace("文件打开失败" + path);
            ::close(fd);
            return false;
        }
        if (length < kChunkSize) std::memset(payloadOf(packet) + length, 0, kChunkSize - length);
        TransferDataInfo info;
        info.isLast = length < kChunkSize;
        info.fileNumber = fileCounter;
        info.chunkIndex = chunkIndex++;
        info.payloadLength = length;
        info.bytesBefore = bytesBefore;
        encodeDataInfo(info, packet);
        ++inBatch_;
        if (!sendFullBatch()) {
            ::close(fd);
            return false;
        }
        bytesBefore += length;
        countChunk(length, chunksDone, size);
        ++chunksDone;
        transfertest::notify(transfertest::kChunkSent, transferId, fileCounter,
                             static_cast<long long>(start + bytesBefore));
        if (info.isLast) {
            ::close(fd);
            return true;
        }
    }
}

bool HN_File_Send::finish() {
    ++fileCounter;
    TransferHeader end;
    end.isFolder = true;
    end.isEnd = true;
    end.fileNumber = fileCounter;
    bool sent = false;
    if (connection()) {
        unsigned char packet[kPacketSize];
        encodeHeader(end, packet);
        sent = sendPacket(packet);
    }
    endTransfer(true);
    return sent;
}

int64_t HN_File_Send::fileSize(const std::string& path) {
    const int fd = openForReading(path);
    if (fd < 0) return 0;
    struct stat st {};
    const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

bool HN_File_Send::listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::string fsFolder;
    if (!toFileSystemPath(path, fsFolder)) return true;
    DIR* dir = ::opendir(fsFolder.c_str());
    if (!dir) return true;  // a folder that cannot be searched has no entries
    bool ok = true;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::string fsEntry = fsFolder + "/" + name;
        struct stat st {};
        if (::lstat(fsEntry.c_str(), &st) != 0) continue;
        bool folder;
        if (S_ISDIR(st.st_mode)) {
            folder = true;
        } else if (S_ISREG(st.st_mode)) {
            folder = false;
        } else if (S_ISLNK(st.st_mode)) {
            // A link is sent as the file it names only while that file lies
            // inside the item being sent; links to folders are not walked.
            std::string target;
            struct stat ts {};
            if (root_.empty() || !resolve(fsEntry, target) || target.compare(0, root_.size() + 1, root_ + "/") != 0 ||
                ::stat(target.c_str(), &ts) != 0 || !S_ISREG(ts.st_mode))
                continue;
            folder = false;
        } else {
            continue;  // devices, pipes and sockets are no files to send
        }
        FolderEntry entry;
        entry.folderPath = path;
        entry.isFolder = folder;
        if (!fromFileSystemName(name, entry.entryName)) {
            trace("文件打开失败" + fsEntry);
            ok = false;
            break;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.entryName < b.entryName; });
    return ok;
}
