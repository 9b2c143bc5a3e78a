#pragma once
// The resume record file of one transfer: the application folder, then
// "LOG_TEXT/", then the transfer id. The receiving side rewrites it after
// every write of received data, so the file stays open for the engine's
// life; the end step of a successful transfer removes it.

#include <cstddef>
#include <string>

#include "peerwire/transfer_params.h"

namespace commbridge {

class ResumeRecordFile {
public:
    explicit ResumeRecordFile(std::string transferId) : name_(std::move(transferId)) {}
    ~ResumeRecordFile() { close(); }
    ResumeRecordFile(const ResumeRecordFile&) = delete;
    ResumeRecordFile& operator=(const ResumeRecordFile&) = delete;

    // The file's path as the file system spells it; empty when there is none.
    std::string path() const;
    // Writes the record over the file's content; true when written.
    bool save(const Tran_Record& record);
    // Reads the file; false when it does not exist or cannot be read.
    bool load(Tran_Record& record);
    void close();
    // Removes the file this object wrote or read.
    void remove();
    // True once this object wrote or read its file.
    bool onDisk() const { return onDisk_; }

private:
    const std::string name_;
    int fd_ = -1;
    bool onDisk_ = false;
    size_t length_ = 0;  // bytes in the file after the last save
};

}  // namespace commbridge
