#pragma once
// The engine of the side that receives: reads packets until the end marker,
// creates the announced folders, writes each announced file through a
// buffer of 1024 chunks and keeps the resume record current after every
// write. Every announced name and destination must stay inside the folder
// this side receives in.

#include <string>

#include "commbridge/transfer_engine.h"

class HN_File_Recv : public HN_File_Tran_Object {
public:
    static constexpr int kSlots = 1024;

    HN_File_Recv(std::shared_ptr<HN_Cont_Objet> connection, const std::string& transferId,
                 const HN_File_Transfer_Data& data);
    ~HN_File_Recv() override;

    bool run() override { return receive(false); }
    bool resumeRun() override { return receive(true); }
    bool finish() override;

    bool receiveFile(const std::string& path, int64_t size);

private:
    bool receive(bool resuming);
    bool flushBuffer(int fd);
    // The stored name of an announced file, by the transfer's kind; empty
    // when it would not be one plain name.
    std::string storedName(const std::string& name) const;

    bool destinationResolvesInside(const std::string& destination);

    unsigned char* buffer_ = nullptr;  // kSlots chunks
    std::string resolvedBase_;
    std::string checkedDestination_;
    std::string insideDestination_;  // the last destination found inside this side's folder
    int slotCount_ = 0;
    size_t bufferBytes_ = 0;
    int64_t chunksWritten_ = 0;
};

namespace commbridge {
// The folder with every backslash read as "/", "." segments dropped and
// each ".." removing the segment before it; false when a ".." climbs above
// the start of a relative path.
bool normalizeFolder(const std::string& folder, std::string& normalized);
// True when folder lies at or below base, both taken as above.
bool folderInside(const std::string& folder, const std::string& base);
}  // namespace commbridge
