#include "commbridge/file_sender.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge_text.h"
#include "commbridge/transfer_packets.h"
#include "platform/log.h"
#include "platform/safepath.h"

using namespace commbridge;

namespace {

// Reads up to count chunks of 6112 bytes of a file straight into the
// payloads of the packets at out (kPacketSize apart), in one call where the
// file allows: the bytes read, -1 on a read error. Fewer than count whole
// chunks means the file ended (at).
int64_t readChunks(int fd, unsigned char* out, int count, bool& ended) {
    iovec parts[PacketChannel::kMaxBatch];
    for (int i = 0; i < count; ++i) {
        parts[i].iov_base = payloadOf(out + static_cast<size_t>(i) * kPacketSize);
        parts[i].iov_len = kChunkSize;
    }
    ended = false;
    int64_t got = 0;
    int first = 0;
    while (first < count) {
        const ssize_t n = ::readv(fd, parts + first, count - first);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        got += n;
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            const size_t take = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + take;
            parts[first].iov_len -= take;
            left -= take;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return got;
}

std::string cut(const std::string& text, size_t maxBytes) {
    return text.size() > maxBytes ? text.substr(0, maxBytes) : text;
}

void closeIfOpen(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

bool HN_File_Send::run() { return start(false); }

bool HN_File_Send::resumeRun() { return start(true); }

bool HN_File_Send::start(bool resuming) {
    int fd = -1;
    {
        FilePathGuard guard;
        std::string fsPath;
        if (data.localPath.size() <= 3071 && safepath::gbkToFileSystem(data.localPath, fsPath))
            fd = openTransferBase(fsPath, O_RDONLY);
    }
    struct stat st {};
    // The item must be what the host said it is.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !(data.isFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))) {
        ::close(fd);
        fd = -1;
    }
    bool ok = sendItem(fd, data.isFolder, lastComponent(data.localPath), data.remotePath, resuming,
                       fd >= 0 ? static_cast<int64_t>(st.st_size) : -1);
    if (!channel_.flush()) ok = false;
    return ok;
}

bool HN_File_Send::announce(const TransferHeader& header) {
    if (!connectionUsable()) return false;
    encodeHeader(header, channel_.slot());
    return channel_.commit();
}

bool HN_File_Send::sendItem(int fd, bool isFolder, const std::string& name, const std::string& destination,
                            bool resuming, int64_t size) {
    ++fileCounter;
    TransferHeader header;
    header.isFolder = isFolder;
    header.isEnd = false;
    header.fileNumber = fileCounter;
    header.name = cut(name, kNameField - 1);
    header.destinationFolder = cut(destination, kFolderField - 1);

    // Items the receiver finished before the break are not sent again.
    const bool skipped = resuming && fileCounter < resumeFileNumber;
    header.fileSize = 0;
    if (!isFolder && !skipped) {
        struct stat st {};
        if (fd >= 0 && size >= 0) header.fileSize = size;
        else if (fd >= 0 && ::fstat(fd, &st) == 0) header.fileSize = static_cast<int64_t>(st.st_size);
    }
    const bool unannounced = resuming && resumeFileNumber > fileCounter;
    if (!connection() || (!unannounced && !announce(header))) {
        closeIfOpen(fd);
        return false;
    }
    if (isFolder) return sendFolder(fd, name, destination, resuming);
    if (skipped) {
        closeIfOpen(fd);
        return true;
    }
    return sendFile(fd, header.fileSize);
}

// Opened from the folder's descriptor, never through a link: what was
// listed as a folder or file there is sent from there, whatever was put in
// its place since. -1 when it cannot be opened or is no longer what it was.
int HN_File_Send::openEntry(int folder, const FolderEntry& entry, int64_t& size) {
    int child;
    {
        FilePathGuard guard;
        child = ::openat(folder, entry.fsName.c_str(),
                         (entry.isFolder ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    struct stat st {};
    if (child >= 0 &&
        (::fstat(child, &st) != 0 || !(entry.isFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))) {
        ::close(child);
        child = -1;
    }
    size = child >= 0 ? static_cast<int64_t>(st.st_size) : -1;
    return child;
}

bool HN_File_Send::sendFolder(int fd, const std::string& name, const std::string& destination, bool resuming) {
    // A folder that cannot be opened or searched has no entries.
    std::vector<FolderEntry> entries;
    const bool listed = fd < 0 || listFolder(fd, entries);
    if (!listed) {
        ::close(fd);
        return false;
    }
    if (entries.empty()) {
        trace("文件目录为空");
        closeIfOpen(fd);
        return true;
    }
    const std::string childDestination = destination + "/" + name;
    for (const FolderEntry& entry : entries) {
        int64_t size = -1;
        const int child = openEntry(fd, entry, size);
        if (!sendItem(child, entry.isFolder, entry.entryName, childDestination, resuming, size)) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Where the file at which a resume broke goes on: -1 when the position lies
// beyond the file, which is no position this side gave out.
int64_t HN_File_Send::resumeStart(int64_t size) {
    trace("断线重连文件发送：文件编号" + std::to_string(fileCounter) + "文件片编号" +
          std::to_string(resumeChunkIndex) + "文件大小" + std::to_string(resumeTotal));
    meter_.total = resumeTotal;
    const int64_t done = resumeChunkIndex < 0 ? 0 : resumeChunkIndex;
    if (done * kChunkSize > size) {
        trace("断线重连位置超出文件" + std::to_string(resumeChunkIndex));
        return -1;
    }
    return done;
}

bool HN_File_Send::sendFile(int fd, int64_t size) {
    meter_.percent = 0;
    if (!isFolder_) meter_.total = size;
    const int64_t done = resumeFileNumber == fileCounter ? resumeStart(size) : 0;
    // Chunk numbers travel as 32-bit numbers.
    if (done < 0 || size / kChunkSize + 1 > INT32_MAX) {
        closeIfOpen(fd);
        return false;
    }
    if (fd < 0) {
        trace("文件打开失败" + data.localPath);
        return false;
    }
    const bool sent = (done == 0 || ::lseek(fd, static_cast<off_t>(done * kChunkSize), SEEK_SET) != static_cast<off_t>(-1)) &&
                      sendChunks(fd, size, done);
    ::close(fd);
    return sent;
}

// The chunks of an open file from chunk done on (numbered from 1 in a new
// file, from done in a resumed one); true once the last one went out.
bool HN_File_Send::sendChunks(int fd, int64_t size, int64_t done) {
    int64_t chunksDone = done;
    int64_t chunkIndex = done > 0 || resumeFileNumber == fileCounter ? done : 1;
    const int64_t start = done * kChunkSize;
    int64_t bytesBefore = 0;
    for (;;) {
        if (!connectionUsable()) return false;
        // The file is read into the batch's free packets; the short (or
        // empty) chunk at its end is the last.
        const int room = channel_.room();
        unsigned char* packets = channel_.slot();
        bool ended = false;
        const int64_t got = readChunks(fd, packets, room, ended);
        if (got < 0) {
            // A read error must not pass for the end of the file.
            trace("文件打开失败" + data.localPath);
            return false;
        }
        const int whole = static_cast<int>(got / kChunkSize);
        const int count = ended ? whole + 1 : whole;
        for (int i = 0; i < count; ++i) {
            unsigned char* packet = packets + static_cast<size_t>(i) * kPacketSize;
            const int length = i < whole ? kChunkSize : static_cast<int>(got % kChunkSize);
            if (length < kChunkSize) std::memset(payloadOf(packet) + length, 0, kChunkSize - length);
            TransferDataInfo info;
            info.isLast = length < kChunkSize;
            info.fileNumber = fileCounter;
            info.chunkIndex = static_cast<int32_t>(chunkIndex++);
            info.payloadLength = length;
            info.bytesBefore = bytesBefore;
            encodeDataInfo(info, packet);
            bytesBefore += length;
            if (transfertest::hookSet())
                transfertest::notify(transfertest::kChunkSent, transferId, fileCounter,
                                     static_cast<long long>(start + bytesBefore));
        }
        meter_.countChunk(static_cast<int>(got), chunksDone, size);
        chunksDone += count;
        if (!channel_.commit(count)) return false;
        if (ended) return true;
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
        sent = channel_.send(packet);
    }
    // Nothing on the wire answers the end marker: the transfer arrived when
    // the peer acknowledged every byte and then closed, which its receiving
    // side does only after its end step. Anything else leaves the peer's
    // record for a resume, and the close does not wait any longer.
    const bool delivered = sent && connection()->awaitDelivered(peerDeadlineMs());
    if (!delivered) {
        OLOG(warn, transfer, "peer did not confirm the whole transfer");
        if (connection()) connection()->abortConnection();
    }
    endTransfer(delivered);
    return delivered;
}

bool HN_File_Send::listFolder(int folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return true;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return true;  // a folder that cannot be searched has no entries
    }
    // The copy shares its position with the folder's own descriptor.
    ::rewinddir(dir);
    bool ok = true;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(folder, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Links are not followed, so not sent; devices, pipes and sockets
        // are no files to send.
        if (type != DT_DIR && type != DT_REG) continue;
        FolderEntry entry;
        entry.fsName = name;
        entry.isFolder = type == DT_DIR;
        if (!fromFileSystemName(name, entry.entryName)) {
            trace("文件打开失败" + name);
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
