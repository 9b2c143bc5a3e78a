#pragma once
// Whole 6144-byte packets over a session's connection, directly over UDT on
// the LAN or relayed through the message service, and the sender's batches:
// packets wait in stream order until the batch is full or the sender flushes
// it, so a tree of small files costs one send per batch instead of two per
// file. The batch starts small and grows with the connection's window: a
// new UDT connection carries only a small window at first, and a batch
// larger than that waits for acknowledgements before its last byte moves.

#include <cstdint>
#include <memory>
#include <vector>

#include "commbridge/connection.h"

namespace commbridge {

class PacketChannel {
public:
    static constexpr int kMaxBatch = 64;
    static constexpr int kFirstBatch = 8;

    explicit PacketChannel(std::shared_ptr<HN_Cont_Objet> connection) : connection_(std::move(connection)) {}

    const std::shared_ptr<HN_Cont_Objet>& connection() const { return connection_; }
    // False on a missing or closed connection.
    bool usable() const { return connection_ && !connection_->isClosed(); }

    bool send(const unsigned char* packet);
    bool sendMany(const unsigned char* packets, int count);
    bool receive(unsigned char* packet);
    // The next packet where it was read, valid until the next call; null
    // when none came. following counts the packets the caller knows to be
    // on their way, this one included (the rest of a file's chunks): up to
    // that many are read from UDT at once and handed out from here, so a
    // large file costs one UDT call per batch instead of one per packet.
    const unsigned char* next(int64_t following);
    // The same straight into the caller's memory: at already holds held
    // bytes (less than a packet) of the stream; reads at least the rest of
    // that packet and at most up to the end of the packets-th packet from
    // at, as much as UDT holds. The bytes now at at (held included), -1 when
    // none came. Packets read ahead by next() come first.
    int64_t receiveInto(unsigned char* at, size_t held, int64_t packets);
    // Bytes read past what their reader wanted (a file that ended before
    // its announced size): the next read gets them first.
    void unread(const unsigned char* bytes, size_t length);

    // The sender's batch: the slot for the next packet (or the one index
    // places after it, below room()), then commit() once they are filled
    // (sends when the batch is full), flush() for what waits.
    unsigned char* slot(int index = 0);
    int room();
    bool commit(int packets = 1);
    bool flush();
    int batchLimit() const { return limit_; }

private:
    void growBatch();
    // At least the rest of the packet of which at holds held bytes, at most
    // up to the end of the packets-th packet: the bytes now at at, or -1.
    int64_t readConnection(unsigned char* at, size_t held, int64_t packets);

    const std::shared_ptr<HN_Cont_Objet> connection_;
    std::vector<unsigned char> batch_;
    int inBatch_ = 0;
    int limit_ = kFirstBatch;
    std::vector<unsigned char> relayBuffer_;
    std::vector<unsigned char> ahead_;
    size_t aheadAt_ = 0, aheadEnd_ = 0;
};

}  // namespace commbridge
