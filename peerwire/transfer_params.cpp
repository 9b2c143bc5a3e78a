/*
 * Carries the data of one file transfer between its forms: a record, an archive text, a set of
 * bounded call arguments and a resume file on disk. One field list serves both writing and
 * reading, so the two directions cannot drift apart. Resume files are found through a path built
 * from the transfer id, and an id that fails the check yields an empty path, which both file
 * functions answer with false.
 */
#include "peerwire/transfer_params.h"

#include "peerwire/peer_path.h"
#include "textarchive/textarchive.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

// Turns the record into the other side's view of the same transfer. isFolder, spareFlag and
// newInList describe no side and stay as they are.
void HN_File_Transfer_Data::swapSides() {
    std::swap(localSpare, remoteSpare);
    std::swap(localPath, remotePath);
    std::swap(localInfo, remoteInfo);
    transferKind = transferkind::mirrored(transferKind);
    std::swap(localAddresses, peerAddresses);
    std::swap(localMachineCode, peerMachineCode);
}

template <class Archive>
void HN_File_Transfer_Data::serializeFields(Archive& ar) {
    // The order of the fields is the archive format. The two spare texts must come before the
    // condition below, because a reader learns from them whether the addresses follow.
    ar & localSpare & remoteSpare & localPath & remotePath & localInfo & remoteInfo;
    ar & isFolder;
    // The flag never travels as true.
    spareFlag = false;
    // On writing, the assignment above also clears the flag in the caller's record; on reading,
    // the archive's value replaces it.
    ar & spareFlag;
    ar & transferKind;
    // Records built by the system leave both spare texts empty and carry the
    // addresses; the condition looks at the texts just written or read.
    if (localSpare.empty() && remoteSpare.empty())
        ar & localAddresses & localMachineCode & peerAddresses & peerMachineCode;
}

void HN_File_Transfer_Data::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void HN_File_Transfer_Data::serialize(textarchive::Reader& ar) { serializeFields(ar); }

// Also compares newInList, which the archive does not carry: a record read back equals its source
// only when that flag agrees too.
bool operator==(const HN_File_Transfer_Data& a, const HN_File_Transfer_Data& b) {
    return a.localSpare == b.localSpare && a.remoteSpare == b.remoteSpare && a.localPath == b.localPath &&
           a.remotePath == b.remotePath && a.localInfo == b.localInfo && a.remoteInfo == b.remoteInfo &&
           a.isFolder == b.isFolder && a.spareFlag == b.spareFlag && a.transferKind == b.transferKind &&
           a.newInList == b.newInList && a.localAddresses == b.localAddresses &&
           a.localMachineCode == b.localMachineCode && a.peerAddresses == b.peerAddresses &&
           a.peerMachineCode == b.peerMachineCode;
}

namespace {

// A text argument as the exports take it.
std::string argumentText(const std::string& text) { return std::string(text.c_str(), strnlen(text.c_str(), 1024)); }

std::string recordText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

namespace peerwire {

// Each text ends at its first NUL or after 1024 bytes, so a 1500-byte path is cut to 1024. The id
// is passed separately because the record has no field for it.
TransferArguments::TransferArguments(const HN_File_Transfer_Data& d, const std::string& id)
    : localAddresses(argumentText(d.localAddresses)),
      localMachineCode(argumentText(d.localMachineCode)),
      peerAddresses(argumentText(d.peerAddresses)),
      peerMachineCode(argumentText(d.peerMachineCode)),
      localPath(argumentText(d.localPath)),
      remotePath(argumentText(d.remotePath)),
      localInfo(argumentText(d.localInfo)),
      remoteInfo(argumentText(d.remoteInfo)),
      isFolder(d.isFolder ? 1 : 0),
      spareFlag(d.spareFlag ? 1 : 0),
      transferKind(d.transferKind),
      transferId(argumentText(id)) {}

// The way back from call arguments: null becomes an empty text, a nonzero flag becomes true, and
// newInList keeps its default. Lengths are not limited here.
HN_File_Transfer_Data transferDataFrom(const char* localAddresses, const char* localMachineCode,
                                       const char* peerAddresses, const char* peerMachineCode,
                                       const char* localPath, const char* remotePath, const char* localInfo,
                                       const char* remoteInfo, char isFolder, char spareFlag, int transferKind) {
    HN_File_Transfer_Data d;
    d.localAddresses = recordText(localAddresses);
    d.localMachineCode = recordText(localMachineCode);
    d.peerAddresses = recordText(peerAddresses);
    d.peerMachineCode = recordText(peerMachineCode);
    d.localPath = recordText(localPath);
    d.remotePath = recordText(remotePath);
    d.localInfo = recordText(localInfo);
    d.remoteInfo = recordText(remoteInfo);
    d.isFolder = isFolder != 0;
    d.spareFlag = spareFlag != 0;
    d.transferKind = transferKind;
    return d;
}

}  // namespace peerwire

std::string resumeRecordPath(const std::string& appDir, const std::string& transferId) {
    if (!peerwire::isPlainTransferId(transferId)) return std::string();
    std::string path = appDir + "LOG_TEXT/" + kResumeRecordPrefix + transferId;
    if (path.size() > 1024)
        path.resize(1024);
    return path;
}

bool writeResumeRecordFile(const std::string& path, Tran_Record& record) {
    if (path.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    const std::string text = textarchive::saveArchive(record);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    return static_cast<bool>(out);
}

bool readResumeRecordFile(const std::string& path, Tran_Record& record) {
    if (path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // A resume record is a few dozen bytes; a larger file is not one of ours.
    constexpr std::size_t kMaxRecordFile = 64 * 1024;
    // One byte more than the limit is asked for, so an oversized file shows itself: 65536 bytes
    // are accepted, 65537 are not.
    std::string text(kMaxRecordFile + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the stream's fail state, so the byte count decides here
    // and not the stream.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > kMaxRecordFile)
        return false;
    text.resize(got);
    return textarchive::loadArchive(text, record);
}
