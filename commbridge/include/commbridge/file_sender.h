#pragma once
// The engine of the side that sends: walks one file or a folder tree,
// announces every item with a header, sends each file's bytes in data
// packets and ends with the end marker. A resumed transfer skips what the
// receiver already has and goes on inside the file at which it broke.
// The tree is walked through descriptors: every entry is opened from its
// folder's descriptor without following links, and links are not sent.

#include <string>
#include <vector>

#include "commbridge/transfer_engine.h"
#include "commbridge/transfer_packets.h"

class HN_File_Send : public HN_File_Tran_Object {
public:
    struct FolderEntry {
        std::string fsName;     // as the file system spells it
        std::string entryName;  // as it is told to the peer (GBK)
        bool isFolder = false;
    };

    using HN_File_Tran_Object::HN_File_Tran_Object;

    bool run() override;
    bool resumeRun() override;
    bool finish() override;

    // Entries of an open folder in name order, so that a run and its resume
    // number the items alike; folders and regular files only. False when an
    // entry's name cannot be told to the peer.
    bool listFolder(int folder, std::vector<FolderEntry>& entries);

    int32_t fileCounter = 0;

private:
    bool start(bool resuming);
    // One item, opened as fd (-1 when it could not be; the item fails if it
    // is a file, and counts as empty if it is a folder); closes fd. size is
    // the open file's size when the caller knows it already.
    bool sendItem(int fd, bool isFolder, const std::string& name, const std::string& destination,
                  bool resuming, int64_t size = -1);
    bool announce(const commbridge::TransferHeader& header);
    bool sendFolder(int fd, const std::string& name, const std::string& destination, bool resuming);
    static int openEntry(int folder, const FolderEntry& entry, int64_t& size);
    // The bytes of an open file of the announced size; closes fd.
    bool sendFile(int fd, int64_t size);
    int64_t resumeStart(int64_t size);
    bool sendChunks(int fd, int64_t size, int64_t done);
};
