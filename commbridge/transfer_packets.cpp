/*
 * Converts transfer headers and data heads between structs and the fixed byte layout that travels
 * in packets. Each encoder has a decoder reading the same offsets, so a change to one has to be
 * made in the other. Both layouts keep the type at byte 4, which lets packetType tell a packet's
 * kind before it is decoded.
 */
#include "commbridge/transfer_packets.h"

#include <cstring>

namespace commbridge {
namespace {

// Stores the lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0. Shifting
// the unsigned copy keeps negative values well defined.
void put32(unsigned char* at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char* at, int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

int32_t get32(const unsigned char* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

int64_t get64(const unsigned char* at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<int64_t>(v);
}

// Copies at most field - 1 bytes and writes no terminator, so the field must already be zeroed: in
// a field of 8, a text of 10 bytes keeps its first 7.
void putText(unsigned char* at, int field, const std::string& text) {
    const size_t n = text.size() < static_cast<size_t>(field - 1) ? text.size() : field - 1;
    std::memcpy(at, text.data(), n);
}

// A field without a zero byte is taken whole, so the read never runs past it.
std::string getText(const unsigned char* at, int field) {
    const void* zero = std::memchr(at, 0, field);
    const size_t n = zero ? static_cast<const unsigned char*>(zero) - at : field;
    return std::string(reinterpret_cast<const char*>(at), n);
}

}  // namespace

void encodeHeader(const TransferHeader& h, unsigned char* p) {
    // Clearing the whole packet supplies the terminators putText leaves out and keeps old buffer
    // contents off the wire.
    std::memset(p, 0, kPacketSize);
    p[0] = h.isFolder ? 1 : 0;
    p[1] = h.isEnd ? 1 : 0;
    put32(p + 4, h.type);
    put32(p + 8, h.size);
    put32(p + 12, h.fileNumber);
    put64(p + 16, h.fileSize);
    putText(p + 24, kNameField, h.name);
    putText(p + 536, kFolderField, h.destinationFolder);
}

void encodeDataInfo(const TransferDataInfo& d, unsigned char* p) {
    // The payload is filled in place by the reader; only the head is set here.
    std::memset(p, 0, 32);
    // Byte 0, the folder flag in a header, stays zero here.
    p[1] = d.isLast ? 1 : 0;
    put32(p + 4, d.type);
    put32(p + 8, d.size);
    put32(p + 12, d.fileNumber);
    put32(p + 16, d.chunkIndex);
    put32(p + 20, d.payloadLength);
    put64(p + 24, d.bytesBefore);
}

int32_t packetType(const unsigned char* p) { return get32(p + 4); }

TransferHeader decodeHeader(const unsigned char* p) {
    TransferHeader h;
    h.isFolder = p[0] != 0;
    h.isEnd = p[1] != 0;
    h.type = get32(p + 4);
    h.size = get32(p + 8);
    h.fileNumber = get32(p + 12);
    h.fileSize = get64(p + 16);
    h.name = getText(p + 24, kNameField);
    h.destinationFolder = getText(p + 536, kFolderField);
    return h;
}

// Numbers come back exactly as they arrived, with no check against the packet's size; the payload
// itself stays in the packet from byte 32 on.
TransferDataInfo decodeDataInfo(const unsigned char* p) {
    TransferDataInfo d;
    d.isLast = p[1] != 0;
    d.type = get32(p + 4);
    d.size = get32(p + 8);
    d.fileNumber = get32(p + 12);
    d.chunkIndex = get32(p + 16);
    d.payloadLength = get32(p + 20);
    d.bytesBefore = get64(p + 24);
    return d;
}

}  // namespace commbridge
