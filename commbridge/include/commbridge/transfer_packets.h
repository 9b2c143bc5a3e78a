#pragma once
// The fixed 6144-byte packets of a transfer's content: a header announces a
// file or folder (with both flags set, the end of the transfer); data packets
// carry one file's bytes in chunks of at most 6112. Integers are signed and
// little-endian; every byte no field covers is zero.

#include <cstdint>
#include <string>

namespace commbridge {

constexpr int kPacketSize = 6144;
constexpr int kChunkSize = 6112;
constexpr int kHeaderType = 1;
constexpr int kDataType = 2;
constexpr int kNameField = 512;
constexpr int kFolderField = 2560;

struct TransferHeader {
    bool isFolder = false;
    bool isEnd = false;
    int32_t type = kHeaderType;
    int32_t size = kPacketSize;
    int32_t fileNumber = 0;
    int64_t fileSize = 0;
    std::string name;               // at most 511 bytes on the wire
    std::string destinationFolder;  // at most 2559 bytes on the wire
};

struct TransferDataInfo {
    bool isLast = false;
    int32_t type = kDataType;
    int32_t size = kPacketSize;
    int32_t fileNumber = 0;
    int32_t chunkIndex = 0;
    int32_t payloadLength = 0;
    int64_t bytesBefore = 0;
};

// Both write a whole zeroed packet of kPacketSize bytes.
void encodeHeader(const TransferHeader& header, unsigned char* packet);
void encodeDataInfo(const TransferDataInfo& info, unsigned char* packet);

// The packet's type field, whatever the packet is.
int32_t packetType(const unsigned char* packet);
// Texts are read up to their first zero byte within their fields.
TransferHeader decodeHeader(const unsigned char* packet);
TransferDataInfo decodeDataInfo(const unsigned char* packet);
inline const unsigned char* payloadOf(const unsigned char* packet) { return packet + 32; }
inline unsigned char* payloadOf(unsigned char* packet) { return packet + 32; }

}  // namespace commbridge
