#pragma once
// UDT options of peer connections (transfers run on them), set on every
// peer socket before it connects or listens; accepted sockets take them
// from their listener.

namespace commbridge {

// The UDP buffers as large as the system allows, a 16 MiB UDT receive
// buffer (a reader held up for a moment does not close the sender's
// window), a 16 MiB UDT send buffer (a large file goes faster than with
// UDT's 67 MB), and UDT's congestion control with what this library build needs
// (see udt_tuning.cpp): no more in flight than a receiving UDP buffer holds,
// so a receiving thread that falls behind for a moment makes the sender
// wait instead of making the kernel drop datagrams; no pacing where the
// library's coarse timer would turn it into bursts and pauses;
// acknowledgements every millisecond and every 16 packets; and a loss
// that ends slow start leaves the rate the congestion window carried.
void tunePeerSocket(int socket);

// The bytes of the UDP receive buffer a socket gets (what the kernel grants
// of the request, as it counts them).
int grantedUdpReceiveBuffer();

// For benches that compare with UDT's own congestion control: sockets tuned
// afterwards get it unchanged.
void useStockCongestionControl(bool stock);
// The same for UDT's own send buffer size.
void useStockSendBuffer(bool stock);

}  // namespace commbridge
