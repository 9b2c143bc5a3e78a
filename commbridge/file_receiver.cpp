#include "file_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bridge_text.h"
#include "platform/log.h"

using namespace commbridge;

namespace {

constexpr size_t kMaxPath = 3071;

bool enoughSpace(int folder, int64_t needed) {
    struct statvfs vfs {};
    if (::fstatvfs(folder, &vfs) != 0) return false;
    const int64_t available = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    return needed <= available - kFreeSpaceMargin;
}

}  // namespace

HN_File_Recv::HN_File_Recv(std::shared_ptr<HN_Cont_Objet> connection, const std::string& id,
                           const HN_File_Transfer_Data& d)
    : HN_File_Tran_Object(std::move(connection), id, d) {}

HN_File_Recv::~HN_File_Recv() = default;

bool HN_File_Recv::finish() {
    trace("结束接收");
    endTransfer(true);
    return true;
}

bool HN_File_Recv::openBase() {
    if (base_) return true;
    if (!peerwire::parsePeerPath(data.localPath, basePath_)) return false;
    std::string fsBase;
    if (!safepath::gbkToFileSystem(data.localPath, fsBase)) return false;
    base_.reset(openTransferBase(fsBase, O_RDONLY | O_DIRECTORY));
    return base_.valid();
}

HN_File_Recv::FolderRef HN_File_Recv::destinationFolder(const std::string& destination) {
    // The items of a folder come one after another with the same
    // destination: its folder stays open for them. What is kept is the
    // folder itself, so a link put in its place later changes nothing.
    if (folder_ && destination == folderText_) return folder_;
    folder_.reset();
    folderText_.clear();
    safepath::CheckedPath path;
    std::vector<std::string> rest;
    if (!peerwire::parsePeerPath(destination, path) ||
        !path.below(basePath_, &rest))
        return nullptr;
    auto folder = std::make_shared<safepath::Fd>(safepath::openFolderBeneath(base_.get(), rest));
    if (!*folder) return nullptr;
    folder_ = std::move(folder);
    folderText_ = destination;
    return folder_;
}

std::string HN_File_Recv::storedName(const std::string& name) const {
    const std::string stored = transferkind::storedName(data.transferKind, transferId, name);
    return safepath::isPlainName(stored) ? stored : std::string();
}

void HN_File_Recv::dropUnstartedRecord() {
    if (resuming_) return;
    writer_->drain();
    if (!writer_->wroteAny()) removeResumeRecord();
}

void HN_File_Recv::written(const FileWriter::Position& p, bool save, bool wroteData) {
    record.fileNumber = p.fileNumber;
    record.chunkIndex = static_cast<int32_t>(p.chunks);
    record.total = p.total;
    if (wroteData) {
        OLOG(debug, transfer,
             "写入文件编号:" + std::to_string(p.fileNumber) + "   文件片编号:" + std::to_string(p.chunks) +
                 "文件大小" + std::to_string(p.total));
        transfertest::notify(transfertest::kBufferWritten, transferId, p.fileNumber,
                             static_cast<long long>(p.chunks) * kChunkSize);
    }
    if (save) saveResumeRecord();
}

HN_File_Recv::Outcome HN_File_Recv::writerOutcome() {
    switch (writer_->failure()) {
        case FileWriter::Failure::Open: return Outcome::Refused;
        case FileWriter::Failure::Write: return Outcome::Cut;
        default: return Outcome::Done;
    }
}

// The writer lives while the packets are read; whatever ends the stream, it
// finishes what it was handed before it goes.
bool HN_File_Recv::receive(bool resuming) {
    resuming_ = resuming;
    if (!openBase()) {
        trace("非法的传输路径" + data.localPath);
        return false;
    }
    writer_ = std::make_unique<FileWriter>(kSlots,
                                           [this](const FileWriter::Position& p, bool save, bool wrote) {
                                               written(p, save, wrote);
                                           });
    bool ok = writer_->ready() && receiveItems(resuming);
    writer_->drain();
    if (writerOutcome() != Outcome::Done) ok = false;
    writer_.reset();
    return ok;
}

bool HN_File_Recv::receiveItems(bool resuming) {
    unsigned char packet[kPacketSize];
    while (connectionUsable()) {
        if (!channel_.receive(packet)) return false;
        const TransferHeader header = decodeHeader(packet);
        if (resuming) trace("进入接收" + std::to_string(header.type));
        if (header.type != kHeaderType) continue;
        if (header.isEnd) {
            writer_->drain();
            if (writerOutcome() != Outcome::Done) return false;
            pauseBeforeEnd();
            return true;
        }
        switch (receiveItem(header, resuming)) {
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

HN_File_Recv::Outcome HN_File_Recv::receiveItem(const TransferHeader& header, bool resuming) {
    const Outcome earlier = writerOutcome();
    if (earlier != Outcome::Done) return earlier;
    // Nothing the peer names may land outside the folder this side
    // receives in.
    const bool folderItem = header.isFolder;
    const std::string name = folderItem ? header.name : storedName(header.name);
    const FolderRef folder = safepath::isPlainName(header.name) && !name.empty() &&
                                     header.destinationFolder.size() + 1 + name.size() <= kMaxPath
                                 ? destinationFolder(header.destinationFolder)
                                 : nullptr;
    std::string fsName;
    if (!folder || !safepath::gbkToFileSystem(name, fsName) || !safepath::isPlainName(fsName) ||
        (!folderItem && header.fileSize < 0)) {
        trace("非法的传输路径" + header.destinationFolder + "/" + header.name);
        return Outcome::Refused;
    }
    // A new transfer has a record from its first item on: a cut before the
    // first buffer is written leaves a record that a resume can go on from,
    // never a partial file that no record names.
    if (!resuming && !firstMarked_) {
        firstMarked_ = true;
        writer_->mark({header.fileNumber, 0, folderItem ? 0 : header.fileSize});
    }
    if (!folderItem) return receiveFile(folder, fsName, header.fileSize, header.fileNumber);
    bool made;
    {
        FilePathGuard guard;
        made = ::mkdirat(folder->get(), fsName.c_str(), 0777) == 0;
    }
    trace((made ? "_mkdir_OK" : "_mkdir_error") + header.destinationFolder + "/" + name);
    return Outcome::Done;
}

HN_File_Recv::Outcome HN_File_Recv::receiveFile(const FolderRef& folder, const std::string& name, int64_t size,
                                                int32_t number) {
    meter_.percent = 0;
    if (!isFolder_) meter_.total = size;
    Incoming file;
    file.number = number;
    file.size = size;
    const bool resumingThis = resumeFileNumber == number;
    if (resumingThis) {
        trace("重连文件编号yyy" + std::to_string(resumeFileNumber) + "---当前文件编号" +
              std::to_string(resumeChunkIndex) + "文件大小：" + std::to_string(resumeTotal));
        meter_.total = resumeTotal;
        file.chunksHanded = file.chunksDone = resumeChunkIndex < 0 ? 0 : resumeChunkIndex;
        trace("初始化文件记录位置" + std::to_string(file.chunksHanded));
    }
    const int64_t kept = file.chunksHanded * kChunkSize;
    if (kept > size || !enoughSpace(folder->get(), size - kept)) {
        trace("磁盘空间不足" + std::to_string(size));
        return Outcome::Refused;
    }
    writer_->open(folder, name, resumingThis, kept);
    file.fileBytes = kept;
    // The sender numbers a new file's chunks from 1 and a resumed one's from
    // the count the receiver reported.
    file.expectedChunk = resumingThis ? file.chunksHanded : 1;
    return receiveChunks(file);
}

// The file's packets are received straight into the writer's buffer and
// checked there; a stretch ends where its buffer does.
HN_File_Recv::Outcome HN_File_Recv::receiveChunks(Incoming& file) {
    size_t held = 0;  // bytes of a packet begun at the writer's room
    while (connectionUsable()) {
        if (writer_->freePackets() == 0 && file.slots > 0) handOver(file, true);
        unsigned char* at = writer_->room();
        // The chunks still to come of this file, its last (short or empty) one included.
        const int64_t following = (file.size - file.fileBytes) / kChunkSize + 1;
        const int64_t got = channel_.receiveInto(at, held, std::min<int64_t>(following, writer_->freePackets()));
        if (got < 0) break;
        const int whole = static_cast<int>(got / kPacketSize);
        held = static_cast<size_t>(got % kPacketSize);
        int64_t chunksBefore = file.chunksDone;
        int64_t bytes = 0;
        for (int i = 0; i < whole; ++i) {
            const unsigned char* packet = at + static_cast<size_t>(i) * kPacketSize;
            const std::string why = refusal(packet, file);
            if (!why.empty()) {
                // A block no sender makes: nothing of it, nor of what waits with
                // it, goes to disk, and a file the writer made and never wrote goes.
                trace(why);
                writer_->discard();
                writer_->abandon();
                return Outcome::Refused;
            }
            const TransferDataInfo info = decodeDataInfo(packet);
            bytes += info.payloadLength;
            takeChunk(info, file);
            if (file.slots >= kSlots || info.isLast) {
                meter_.countChunk(static_cast<int>(bytes), chunksBefore, file.size);
                bytes = 0;
                chunksBefore = file.chunksDone;
                handOver(file, file.slots >= kSlots);
                if (info.isLast) {
                    // A file that ended before its announced size: what was
                    // read past its last packet is the next item's.
                    const size_t past = static_cast<size_t>(i + 1) * kPacketSize;
                    channel_.unread(at + past, static_cast<size_t>(got) - past);
                    return endFile();
                }
                // A file that can no longer be written stops the reading at
                // once, so the sender is not left believing the rest arrived.
                if (writer_->failure() != FileWriter::Failure::None) {
                    writer_->close();
                    return Outcome::Cut;
                }
            }
        }
        if (bytes > 0) meter_.countChunk(static_cast<int>(bytes), chunksBefore, file.size);
    }
    // The connection ended: keep what arrived, and a record that counts it.
    handOver(file, false);
    writer_->close();
    return Outcome::Cut;
}

std::string HN_File_Recv::refusal(const unsigned char* packet, const Incoming& file) const {
    if (packetType(packet) != kDataType) return "文件数据中的非数据包";
    const TransferDataInfo info = decodeDataInfo(packet);
    if (info.payloadLength < 0 || info.payloadLength > kChunkSize ||
        (!info.isLast && info.payloadLength != kChunkSize))
        return "非法的数据长度" + std::to_string(info.payloadLength);
    if (info.fileNumber != file.number || info.chunkIndex != file.expectedChunk)
        return "文件片编号不连续" + std::to_string(info.chunkIndex);
    if (file.fileBytes + info.payloadLength > file.size) return "超出文件大小" + std::to_string(file.size);
    return std::string();
}

void HN_File_Recv::takeChunk(const TransferDataInfo& info, Incoming& file) {
    ++file.expectedChunk;
    writer_->filled();
    file.fileBytes += info.payloadLength;
    ++file.chunksDone;
    ++file.slots;
    // A test that stops here finds on disk, and in the record, all that was
    // handed over before.
    if (transfertest::hookSet()) {
        writer_->drain();
        transfertest::notify(transfertest::kChunkReceived, transferId, file.number, file.fileBytes);
    }
}

void HN_File_Recv::handOver(Incoming& file, bool fullBuffer) {
    file.chunksHanded += file.slots;
    file.slots = 0;
    writer_->write({file.number, file.chunksHanded, meter_.total.load()}, fullBuffer);
}

// Kinds 201 and 202 tell the host of each file once it is whole on disk.
HN_File_Recv::Outcome HN_File_Recv::endFile() {
    writer_->close();
    const int kind = data.transferKind;
    if (!transferkind::reportsEachFile(kind)) return Outcome::Done;
    writer_->drain();
    const Outcome written = writerOutcome();
    if (written != Outcome::Done) return written;
    if (FileReceivedCallback cb = hostCallbacks().fileReceived) cb(transferId.c_str());
    return Outcome::Done;
}
