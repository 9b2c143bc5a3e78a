#pragma once

// The parameters of one file or folder transfer, sent to the peer in the
// second block of a transfer session, kept in the main program's transfer
// list and handed to the bridge as the arguments of its transfer exports;
// and the resume record of a receiving side.

#include <cstdint>
#include <string>
#include <utility>

#include "peerwire/transfer_kind.h"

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

namespace peerwire {

// The transfer's texts as the bridge's start and resume exports take them:
// each cut at its first zero byte and to 1024 bytes. pass() calls an export
// (or anything with its parameters) with them in the exports' order,
// followed by the arguments given after it.
struct TransferArguments {
    TransferArguments(const HN_File_Transfer_Data& data, const std::string& transferId);

    template <class Export, class... Tail>
    auto pass(Export&& call, Tail&&... tail) const {
        return call(localAddresses.c_str(), localMachineCode.c_str(), peerAddresses.c_str(),
                    peerMachineCode.c_str(), localPath.c_str(), remotePath.c_str(), localInfo.c_str(),
                    remoteInfo.c_str(), isFolder, spareFlag, transferKind, transferId.c_str(),
                    std::forward<Tail>(tail)...);
    }

    std::string localAddresses, localMachineCode, peerAddresses, peerMachineCode;
    std::string localPath, remotePath, localInfo, remoteInfo;
    char isFolder;
    char spareFlag;
    std::int32_t transferKind;
    std::string transferId;
};

// The record from the exports' arguments; a null text reads as empty.
HN_File_Transfer_Data transferDataFrom(const char* localAddresses, const char* localMachineCode,
                                       const char* peerAddresses, const char* peerMachineCode,
                                       const char* localPath, const char* remotePath, const char* localInfo,
                                       const char* remoteInfo, char isFolder, char spareFlag, int transferKind);

}  // namespace peerwire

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
