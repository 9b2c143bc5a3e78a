#include "commbridge/packet_channel.h"

#include <udt.h>

#include <algorithm>
#include <cstring>

#include "bridge_text.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_packets.h"
#include "commbridge/transfer_settings.h"

namespace commbridge {

bool PacketChannel::send(const unsigned char* packet) {
    if (!usable()) return false;
    return connection_->sendData(reinterpret_cast<const char*>(packet), kPacketSize);
}

bool PacketChannel::sendMany(const unsigned char* packets, int count) {
    if (!usable()) return false;
    if (connection_->mode() != kModeRelay)
        return connection_->sendData(reinterpret_cast<const char*>(packets), kPacketSize * count);
    // On the relay every packet travels as its own frames of 1025 bytes, the
    // last one padded with zeros. The frames of a batch are laid out as the
    // connection would send them one by one and go in one call.
    constexpr int kFramesPerPacket = (kPacketSize + kFrameSize - 1) / kFrameSize;
    constexpr int kFramedPacket = kFramesPerPacket * kFrameSize;
    auto sendFrames = serviceFunction<svc::Send>("ClientSend");
    if (!sendFrames) return false;
    relayBuffer_.resize(static_cast<size_t>(count) * kFramedPacket);
    for (int i = 0; i < count; ++i) {
        unsigned char* framed = relayBuffer_.data() + static_cast<size_t>(i) * kFramedPacket;
        std::memcpy(framed, packets + static_cast<size_t>(i) * kPacketSize, kPacketSize);
        std::memset(framed + kPacketSize, 0, kFramedPacket - kPacketSize);
    }
    if (sendFrames(connection_->socket(), reinterpret_cast<const char*>(relayBuffer_.data()),
                   static_cast<int>(relayBuffer_.size())) != 0)
        return false;
    connection_->markActive();
    return true;
}

bool PacketChannel::receive(unsigned char* packet) {
    if (aheadEnd_ == aheadAt_) {
        if (!usable()) return false;
        int received = 0;
        if (!connection_->recvData(reinterpret_cast<char*>(packet), kPacketSize, &received)) return false;
        return received == kPacketSize;
    }
    const unsigned char* p = next(1);
    if (!p) return false;
    std::memcpy(packet, p, kPacketSize);
    return true;
}

const unsigned char* PacketChannel::next(int64_t following) {
    if (aheadEnd_ - aheadAt_ >= static_cast<size_t>(kPacketSize)) {
        aheadAt_ += kPacketSize;
        return ahead_.data() + aheadAt_ - kPacketSize;
    }
    if (!usable()) return nullptr;
    const int64_t wanted = std::max<int64_t>(1, std::min<int64_t>(following, kMaxBatch));
    // A part of a packet read before stays in front of what comes now.
    const size_t partial = aheadEnd_ - aheadAt_;
    if (ahead_.size() < static_cast<size_t>(kMaxBatch) * kPacketSize)
        ahead_.resize(static_cast<size_t>(kMaxBatch) * kPacketSize);
    std::memmove(ahead_.data(), ahead_.data() + aheadAt_, partial);
    aheadAt_ = 0;
    aheadEnd_ = 0;
    const int64_t got = readConnection(ahead_.data(), partial, wanted);
    if (got < 0) return nullptr;
    aheadEnd_ = static_cast<size_t>(got);
    aheadAt_ = kPacketSize;
    return ahead_.data();
}

int64_t PacketChannel::receiveInto(unsigned char* at, size_t held, int64_t packets) {
    const size_t wanted = static_cast<size_t>(std::max<int64_t>(1, packets)) * kPacketSize;
    // What next() or an unread left waits in front of the connection.
    if (aheadEnd_ > aheadAt_) {
        const size_t take = std::min(aheadEnd_ - aheadAt_, wanted - held);
        std::memcpy(at + held, ahead_.data() + aheadAt_, take);
        aheadAt_ += take;
        held += take;
        if (held >= static_cast<size_t>(kPacketSize)) return static_cast<int64_t>(held);
    }
    if (!usable()) return -1;
    return readConnection(at, held, static_cast<int64_t>(wanted / kPacketSize));
}

int64_t PacketChannel::readConnection(unsigned char* at, size_t held, int64_t packets) {
    const int maximum = static_cast<int>(packets * kPacketSize - static_cast<int64_t>(held));
    int received = 0;
    if (!connection_->recvAhead(reinterpret_cast<char*>(at + held), kPacketSize - static_cast<int>(held), maximum,
                                &received))
        return -1;
    return static_cast<int64_t>(held) + received;
}

void PacketChannel::unread(const unsigned char* bytes, size_t length) {
    if (length == 0) return;
    std::vector<unsigned char> rest(ahead_.begin() + static_cast<long>(aheadAt_), ahead_.begin() + static_cast<long>(aheadEnd_));
    if (ahead_.size() < length + rest.size()) ahead_.resize(length + rest.size());
    std::memcpy(ahead_.data(), bytes, length);
    if (!rest.empty()) std::memcpy(ahead_.data() + length, rest.data(), rest.size());
    aheadAt_ = 0;
    aheadEnd_ = length + rest.size();
}

unsigned char* PacketChannel::slot(int index) {
    if (batch_.empty()) {
        batch_.resize(static_cast<size_t>(kMaxBatch) * kPacketSize);
        if (const int fixed = transfertest::fixedBatch()) limit_ = std::min(fixed, kMaxBatch);
    }
    return batch_.data() + static_cast<size_t>(inBatch_ + index) * kPacketSize;
}

int PacketChannel::room() {
    slot();
    return limit_ - inBatch_;
}

bool PacketChannel::commit(int packets) {
    inBatch_ += packets;
    return inBatch_ < limit_ || flush();
}

// What waits goes out even when the sender failed later: the items before a
// failure stay on the receiving side. A failed send drops the rest.
bool PacketChannel::flush() {
    if (inBatch_ == 0) return true;
    const int count = inBatch_;
    inBatch_ = 0;
    if (!sendMany(batch_.data(), count)) return false;
    if (limit_ < kMaxBatch && transfertest::fixedBatch() == 0) growBatch();
    return true;
}

// A batch of half the connection's current window (the smaller of the
// congestion and the flow window) goes out without waiting for an
// acknowledgement and leaves room for the next one. On the relay the
// service's connection sets the pace, and batches are full at once.
void PacketChannel::growBatch() {
    if (connection_->mode() != kModeLan) {
        limit_ = kMaxBatch;
        return;
    }
    UDT::TRACEINFO info {};
    if (UDT::perfmon(connection_->socket(), &info, false) == UDT::ERROR) return;
    const int window = std::min(info.pktCongestionWindow, info.pktFlowWindow);
    const int packets = static_cast<int>(static_cast<long long>(window) * (kSegmentSize - 44) / kPacketSize / 2);
    limit_ = std::max(limit_, std::min(packets, kMaxBatch));
}

}  // namespace commbridge
