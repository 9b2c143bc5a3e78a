#pragma once
// UDT options of peer connections (transfers run on them), set on every
// peer socket before it connects or listens; accepted sockets take them
// from their listener.

namespace commbridge {

// The UDP buffers as large as the system allows, and UDT's receive buffer
// and first flow window sized to what the UDP receive buffer holds: UDT
// never has more in flight than the receiver's free buffer, so a receiver
// that falls behind for a moment makes the sender wait instead of making
// the kernel drop datagrams (each drop costs a retransmission and a cut of
// UDT's sending rate).
// UDT's congestion control, except that a loss or time-out that ends slow
// start leaves the rate the congestion window carried instead of UDT's
// starting guess of the receiver's rate.
void tunePeerSocket(int socket);

// The bytes of the UDP receive buffer a socket gets (what the kernel grants
// of the request, as it counts them).
int grantedUdpReceiveBuffer();

// For benches that compare with UDT's own congestion control: sockets tuned
// afterwards get it unchanged.
void useStockCongestionControl(bool stock);

}  // namespace commbridge
