#pragma once
// The engine of the side that receives: reads packets until the end marker,
// creates the announced folders, hands each announced file and its data to
// its writer (file_writer.h) in stretches of at most kSlots chunks, and keeps
// the resume record current after every write. Every announced name and
// destination must stay inside the folder this side receives in: that
// folder is opened once, and everything below it is opened from its
// descriptor without following links. A file's data must come in order and
// stay within its announced size and the free space.

#include <memory>
#include <string>

#include "file_writer.h"
#include "commbridge/transfer_engine.h"
#include "commbridge/transfer_packets.h"
#include "platform/safepath.h"

class HN_File_Recv : public HN_File_Tran_Object {
public:
    // Packets of one writer's buffer. The buffers are small enough that a
    // payload is still in the processors' caches when the writer writes it:
    // buffers of 1,024 packets each made every copy on the way (UDT's into
    // the buffer, the write into the page cache, even UDT's own receive)
    // two to three times as costly, and a 1 GB file slower.
    static constexpr int kSlots = 128;

    HN_File_Recv(std::shared_ptr<HN_Cont_Objet> connection, const std::string& transferId,
                 const HN_File_Transfer_Data& data);
    ~HN_File_Recv() override;

    bool run() override { return receive(false); }
    bool resumeRun() override { return receive(true); }
    bool finish() override;

private:
    enum class Outcome { Done, Cut, Refused };
    using FolderRef = std::shared_ptr<safepath::Fd>;
    // The file being received, as the reading thread counts it.
    struct Incoming {
        int32_t number = 0;
        int64_t size = 0;
        int64_t chunksDone = 0;    // for the percent
        int64_t chunksHanded = 0;  // handed to the writer, with those kept from before
        int64_t fileBytes = 0;
        int64_t expectedChunk = 1;
        int slots = 0;  // chunks since the last hand-over
    };

    bool receive(bool resuming);
    bool receiveItems(bool resuming);
    Outcome receiveItem(const commbridge::TransferHeader& header, bool resuming);
    bool openBase();
    // The folder of a header's destination, opened below the base; null when
    // it is not inside it (or not there).
    FolderRef destinationFolder(const std::string& destination);
    Outcome receiveFile(const FolderRef& folder, const std::string& name, int64_t size, int32_t number);
    Outcome receiveChunks(Incoming& file);
    // Why a data packet is refused; empty when it is the next chunk.
    std::string refusal(const unsigned char* packet, const Incoming& file) const;
    // The checked packet at the writer's room joins the current stretch.
    void takeChunk(const commbridge::TransferDataInfo& info, Incoming& file);
    void handOver(Incoming& file, bool fullBuffer);
    Outcome endFile();
    Outcome writerOutcome();
    // On the writer's thread, after each write: the record follows it.
    void written(const commbridge::FileWriter::Position& position, bool save, bool wroteData);
    // The stored name of an announced file, by the transfer's kind; empty
    // when it would not be one plain name.
    std::string storedName(const std::string& name) const;
    // After a refused stream: what this engine only began goes again.
    void dropUnstartedRecord();

    std::unique_ptr<commbridge::FileWriter> writer_;
    safepath::Fd base_;
    safepath::CheckedPath basePath_;
    std::string folderText_;  // the destination text that folder_ was opened for
    FolderRef folder_;
    bool resuming_ = false;
    bool firstMarked_ = false;
};

namespace commbridge {
// Bytes a received file must leave free on its file system.
constexpr int64_t kFreeSpaceMargin = 64LL * 1024 * 1024;
}  // namespace commbridge
