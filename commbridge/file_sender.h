#pragma once
// The engine of the side that sends: walks one file or a folder tree,
// announces every item with a header, sends each file's bytes in data
// packets and ends with the end marker. A resumed transfer skips what the
// receiver already has and goes on inside the file at which it broke.

#include <string>
#include <vector>

#include "commbridge/transfer_engine.h"

class HN_File_Send : public HN_File_Tran_Object {
public:
    struct FolderEntry {
        std::string folderPath;
        std::string entryName;
        bool isFolder = false;
    };

    using HN_File_Tran_Object::HN_File_Tran_Object;

    bool run() override;
    bool resumeRun() override;
    bool finish() override;

    bool sendFile(const std::string& path, int64_t size);
    // As above, on a file already open for reading; closes it.
    bool sendFile(int fd, const std::string& path, int64_t size);
    int64_t fileSize(const std::string& path);
    // Entries in name order, so that a run and its resume number the items
    // alike. False when an entry's name cannot be told to the peer.
    bool listFolder(const std::string& path, std::vector<FolderEntry>& entries);

    int32_t fileCounter = 0;

private:
    bool walk(bool resuming);
    void rememberRoot();
    unsigned char* nextPacket();
    bool sendFullBatch();
    bool sendBatch();
    static constexpr int kBatchPackets = 64;
    std::string root_;  // the sent item, resolved; links may not lead out of it
    // Packets wait here, in stream order, until the batch is full or the
    // walk ends; a tree of small files then costs a send per 64 packets
    // instead of two per file.
    std::vector<unsigned char> batch_;
    int inBatch_ = 0;
    int walkDepth_ = 0;
    std::vector<unsigned char> readBuffer_;
};
