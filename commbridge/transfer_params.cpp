/*
 * Holds the operations on a transfer's description and the file handling of its resume record. One
 * field list serves both writing and reading a description, and swapSides turns it into the other
 * side's view. A resume record gets its path from the transfer id, and an empty path, meaning a
 * refused id, makes both the write and the read fail.
 */
#include "commbridge/transfer_params.h"

#include "textarchive/textarchive.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

void HN_File_Transfer_Data::swapSides() {
    std::swap(localSpare, remoteSpare);
    std::swap(localPath, remotePath);
    std::swap(localInfo, remoteInfo);
    // The side is encoded as an offset of 1000: 5 becomes 1005 and a second swap brings back 5.
    transferKind = transferKind >= 1000 ? transferKind - 1000 : transferKind + 1000;
    std::swap(localAddresses, peerAddresses);
    std::swap(localMachineCode, peerMachineCode);
}

template <class Archive>
void HN_File_Transfer_Data::serializeFields(Archive& ar) {
    // The order of these fields is the format, so writer and reader must agree on it. newInList is
    // not part of it and does not travel.
    ar & localSpare & remoteSpare & localPath & remotePath & localInfo & remoteInfo;
    ar & isFolder;
    // The flag never travels as true.
    spareFlag = false;
    ar & spareFlag;
    ar & transferKind;
    // Records built by the system leave both spare texts empty and carry the
    // addresses; the condition looks at the texts just written or read.
    if (localSpare.empty() && remoteSpare.empty())
        ar & localAddresses & localMachineCode & peerAddresses & peerMachineCode;
}

void HN_File_Transfer_Data::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void HN_File_Transfer_Data::serialize(textarchive::Reader& ar) { serializeFields(ar); }

bool operator==(const HN_File_Transfer_Data& a, const HN_File_Transfer_Data& b) {
    return a.localSpare == b.localSpare && a.remoteSpare == b.remoteSpare && a.localPath == b.localPath &&
           a.remotePath == b.remotePath && a.localInfo == b.localInfo && a.remoteInfo == b.remoteInfo &&
           a.isFolder == b.isFolder && a.spareFlag == b.spareFlag && a.transferKind == b.transferKind &&
           a.newInList == b.newInList && a.localAddresses == b.localAddresses &&
           a.localMachineCode == b.localMachineCode && a.peerAddresses == b.peerAddresses &&
           a.peerMachineCode == b.peerMachineCode;
}

std::string resumeRecordPath(const std::string& appDir, const std::string& transferId) {
    // The id becomes part of a file name, so separators and dot names are refused. The explicit
    // length 3 is what includes the zero byte in the search set.
    if (transferId.empty() || transferId == "." || transferId == ".." ||
        transferId.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return std::string();
    // Read as unsigned, since bytes from 0x80 up, as in GBK text, would be negative in a signed
    // char and be refused as control characters.
    for (unsigned char c : transferId)
        if (c < 0x20 || c == 0x7f) return std::string();
    // appDir is joined as a plain prefix, so it has to bring its own trailing slash.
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
    // Closing flushes the buffer, so a write that fails this late still shows in the result.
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
    // One byte of room beyond the limit tells a file of exactly 65536 bytes, which is accepted,
    // from a longer one.
    std::string text(kMaxRecordFile + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer leaves the stream in a failed state, so the byte count is
    // used instead of the stream's state.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > kMaxRecordFile)
        return false;
    text.resize(got);
    return textarchive::loadArchive(text, record);
}
