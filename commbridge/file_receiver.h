#pragma once
// The engine of the side that receives: reads packets until the end marker,
// creates the announced folders, writes each announced file through a
// buffer of 1024 chunks and keeps the resume record current after every
// write. Every announced name and destination must stay inside the folder
// this side receives in: that folder is opened once, and everything below
// it is opened from its descriptor without following links. A file's data
// must come in order and stay within its announced size and the free space.

#include <string>

#include "commbridge/transfer_engine.h"
#include "platform/safepath.h"

class HN_File_Recv : public HN_File_Tran_Object {
public:
    static constexpr int kSlots = 1024;

    HN_File_Recv(std::shared_ptr<HN_Cont_Objet> connection, const std::string& transferId,
                 const HN_File_Transfer_Data& data);
    ~HN_File_Recv() override;

    bool run() override { return receive(false); }
    bool resumeRun() override { return receive(true); }
    bool finish() override;

private:
    enum class Outcome { Done, Cut, Refused };

    bool receive(bool resuming);
    bool openBase();
    // The folder of a header's destination, opened below the base; -1 when
    // it is not inside it (or not there). The descriptor stays the engine's.
    int destinationFolder(const std::string& destination);
    Outcome receiveFile(int folder, const std::string& name, int64_t size);
    bool flushBuffer(int fd);
    // The stored name of an announced file, by the transfer's kind; empty
    // when it would not be one plain name.
    std::string storedName(const std::string& name) const;
    // After a refused stream: what this engine only began goes again.
    void dropUnstartedRecord();

    unsigned char* buffer_ = nullptr;  // kSlots chunks
    safepath::Fd base_;
    safepath::CheckedPath basePath_;
    std::string folderText_;  // the destination text that folder_ was opened for
    safepath::Fd folder_;
    bool resuming_ = false;
    bool flushedAny_ = false;  // by this engine, in any file
    int slotCount_ = 0;
    size_t bufferBytes_ = 0;
    int64_t chunksWritten_ = 0;
};

namespace commbridge {
// Bytes a received file must leave free on its file system.
constexpr int64_t kFreeSpaceMargin = 64LL * 1024 * 1024;
}  // namespace commbridge
