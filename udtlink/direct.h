#pragma once
// Direct connections between two machines behind NAT: the UDP socket whose
// public address the service learns from probes, and UDT's rendezvous
// connect from that same socket. Inside the transport only.

#include <cstdint>
#include <functional>
#include <string>

namespace udtlink {

// A UDP socket of this machine and what the service's two probe ports saw
// of it.
struct ProbedSocket {
    int fd = -1;            // bound to a free local port; -1 when none
    std::string probeId;    // names the socket's public endpoint at the service
    std::string mapping;    // kMappingCone or kMappingSymmetric; empty when unknown
    std::string publicEndpoint;  // "a.b.c.d:port" as the first probe port saw it
    std::string why;        // when mapping is empty: what went wrong
};

// Binds a UDP socket and probes the service's ports from it, resending until
// both answer or timeoutMs pass. With no answer at all, fd is closed again.
ProbedSocket probeSocket(uint32_t serviceAddress, int port1, int port2, int timeoutMs);

// "a.b.c.d:port" -> address and port (network byte order); false when malformed.
bool parseEndpoint(const std::string& text, uint32_t& address, uint16_t& port);
std::string endpointText(uint32_t address, uint16_t port);

// The value the service gives both machines of one direct connection: the
// caller's ready message is its first half, the called machine's the second.
// Whoever answers from the peer's endpoint without it is not the peer.
const int kPairingLen = 32;
const int kReadyLen = kPairingLen / 2;

// Hands fd to UDT and connects to the peer's public endpoint in rendezvous
// mode, giving up after timeoutMs; then each side sends its ready message
// (ownReady) and waits for the other's, which must equal peerReady: bulk
// data starts only once the path carries both ways, and only with the
// machine the service paired. The connected socket blocks and waits forever,
// like a relayed one; -1 with why filled on failure. fd is consumed either
// way.
int rendezvous(int fd, const std::string& peerEndpoint, const std::string& ownReady, const std::string& peerReady,
               int timeoutMs, const std::function<bool()>& cancelled, std::string& why);

// The segment size both ends of a direct connection use: a receiver with a
// smaller one than its sender makes UDT resend thousands of packets. It fits
// a 1500-byte path without fragments.
const int kDirectMss = 1500;

}  // namespace udtlink
