#include "udt_tuning.h"

#include <udt.h>

#include <algorithm>
#include <fstream>

namespace commbridge {
namespace {

constexpr int kUdpBuffer = 8 << 20;
constexpr int kSegmentPayload = 8242 - 44;  // UDT's payload in a segment of the peers' size

int systemLimit(const char* file, int fallback) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value) || value <= 0) return fallback;
    return static_cast<int>(std::min<long long>(value, 1LL << 30));
}

}  // namespace

int grantedUdpReceiveBuffer() {
    // The kernel caps the request at rmem_max and then doubles it for its
    // own bookkeeping.
    static const int granted = 2 * std::min(kUdpBuffer, systemLimit("/proc/sys/net/core/rmem_max", 212992));
    return granted;
}

void tunePeerSocket(int socket) {
    int udp = kUdpBuffer;
    UDT::setsockopt(socket, 0, UDP_RCVBUF, &udp, sizeof udp);
    UDT::setsockopt(socket, 0, UDP_SNDBUF, &udp, sizeof udp);
    // A datagram of 8 KiB takes up to twice its size of the kernel's count
    // on its way in. UDT opens its flow window again only with a full
    // acknowledgement (every 10 ms), so the window also caps the rate: at
    // three eighths of the granted buffer no datagram was dropped but a
    // loopback stream got half its speed; at three quarters the drops were a
    // tenth of UDT's defaults at the same speed.
    const int receive = grantedUdpReceiveBuffer() / 4 * 3;
    int window = std::max(32, receive / kSegmentPayload);
    UDT::setsockopt(socket, 0, UDT_FC, &window, sizeof window);
    int udtBuffer = window * kSegmentPayload;
    UDT::setsockopt(socket, 0, UDT_RCVBUF, &udtBuffer, sizeof udtBuffer);
}

}  // namespace commbridge
