#pragma once

// The parameters of one file or folder transfer, sent to the peer in the
// second block of a transfer session and kept in the main program's transfer
// list, and the resume record of a receiving side.

#include <cstdint>
#include <string>

namespace textarchive {
class Reader;
class Writer;
}  // namespace textarchive

class HN_File_Transfer_Data {
public:
    HN_File_Transfer_Data() = default;

    // Turns a record received from the peer into this machine's view:
    // exchanges the local and remote texts and moves the kind by 1000.
    void swapSides();

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

    std::string localSpare;
    std::string remoteSpare;
    std::string localPath;
    std::string remotePath;
    std::string localInfo;
    std::string remoteInfo;
    bool isFolder = false;
    bool spareFlag = false;
    std::int32_t transferKind = 0;
    std::int32_t newInList = 0;  // handed back to the host; never archived
    std::string localAddresses;
    std::string localMachineCode;
    std::string peerAddresses;
    std::string peerMachineCode;

private:
    template <class Archive>
    void serializeFields(Archive& ar);
};

bool operator==(const HN_File_Transfer_Data& a, const HN_File_Transfer_Data& b);
inline bool operator!=(const HN_File_Transfer_Data& a, const HN_File_Transfer_Data& b) { return !(a == b); }

// Direction rules of the transfer kind.
namespace transferkind {
// A new transfer on the side that connects: below 200 sends.
inline bool connectingSends(int kind) { return kind < 200; }
// A new transfer on the accepting side: 1000 and below is refused.
inline bool acceptingRefuses(int kind) { return kind <= 1000; }
inline bool acceptingReceives(int kind) { return kind > 1000 && kind < 1200; }
// A resumed transfer, either side.
inline bool resumedReceives(int kind) { return (kind >= 200 && kind <= 999) || (kind >= 1001 && kind <= 1199); }
}  // namespace transferkind

// The resume record of a receiving transfer side.
class Tran_Record {
public:
    Tran_Record() = default;
    explicit Tran_Record(std::string transferId) : name(std::move(transferId)) {}

    template <class Archive>
    void serialize(Archive& ar) {
        ar & name & fileNumber & chunkIndex & total;
    }

    std::string name;
    std::int32_t fileNumber = -1;
    std::int32_t chunkIndex = -1;
    std::int64_t total = 0;
};

// Resume records have a name space of their own in "LOG_TEXT/": no log or
// list file there begins so, so no transfer id can name one of them.
constexpr char kResumeRecordPrefix[] = "resume-";

// The record file of a transfer: the application folder (ending with "/"),
// "LOG_TEXT/", the prefix and the transfer id, cut to 1024 bytes. Empty when
// the id is not one plain file-name component (control characters
// included), so a peer's id never names another file.
std::string resumeRecordPath(const std::string& appDir, const std::string& transferId);

// Writes the record as a text archive, replacing the file; true when written.
bool writeResumeRecordFile(const std::string& path, Tran_Record& record);
// Reads the record file; false when it cannot be opened or read (the record
// may then be partly filled).
bool readResumeRecordFile(const std::string& path, Tran_Record& record);
