#include "direct.h"

#include "udtlink/wire.h"

#include <udt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace udtlink {

namespace {

using Clock = std::chrono::steady_clock;

// Between two rounds of probes: lost datagrams are sent again this soon.
const int kProbeResendMs = 200;
// Datagrams that open this machine's own NAT towards the peer without
// reaching the peer's NAT: there such a datagram could leave a trace that
// moves the peer's mapping to another port.
const int kOpenerTtl = 2;
const int kOpenerCount = 3;
// How long the "ready" message of each side may take.
const int kReadyMs = 2000;
// How long a side that is connected holds back its "ready". A rendezvous
// ends on one side first; the other follows when its next handshake (sent
// every 250 ms) is answered, or when a data packet arrives, which it then
// drops. Lost first data ends UDT's slow start at a crawl: the connection
// then carries a few MB/s for its whole life.
const int kReadyHoldMs = 500;

sockaddr_in socketAddress(uint32_t address, uint16_t portNet) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = portNet;
    return sa;
}

// Sends a few short-lived datagrams to the peer's endpoint from fd.
void openOwnNat(int fd, uint32_t address, uint16_t portNet) {
    int ttl = 64;
    socklen_t len = sizeof ttl;
    if (getsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, &len) != 0) return;
    int shortTtl = kOpenerTtl;
    if (setsockopt(fd, IPPROTO_IP, IP_TTL, &shortTtl, sizeof shortTtl) != 0) return;
    const sockaddr_in to = socketAddress(address, portNet);
    const char byte = 0;  // shorter than any UDT packet: a UDT peer drops it
    for (int i = 0; i < kOpenerCount; ++i)
        ::sendto(fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

}  // namespace

std::string endpointText(uint32_t address, uint16_t portNet) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(portNet));
}

bool parseEndpoint(const std::string& text, uint32_t& address, uint16_t& portNet) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1) return false;
    char* end = nullptr;
    const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != '\0' || p <= 0 || p > 65535) return false;
    address = a.s_addr;
    portNet = htons(static_cast<uint16_t>(p));
    return address != 0;
}

ProbedSocket probeSocket(uint32_t serviceAddress, int port1, int port2, int timeoutMs) {
    ProbedSocket out;
    if (serviceAddress == 0 || port1 <= 0 || port1 > 65535 || port2 <= 0 || port2 > 65535) {
        out.why = "the service offers no probe ports";
        return out;
    }
    char id[kProbeIdLen];
    if (getrandom(id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        out.why = "no random probe id";
        return out;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = socketAddress(htonl(INADDR_ANY), 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        if (fd >= 0) ::close(fd);
        out.why = "no UDP socket";
        return out;
    }
    char probe[kProbeLen];
    std::memcpy(probe, kProbeTag, 4);
    std::memcpy(probe + 4, id, kProbeIdLen);

    const uint16_t ports[2] = {htons(static_cast<uint16_t>(port1)), htons(static_cast<uint16_t>(port2))};
    std::string seen[2];  // the endpoint each probe port saw
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nextSend = Clock::now();
    while (Clock::now() < until && (seen[0].empty() || seen[1].empty())) {
        if (Clock::now() >= nextSend) {
            for (int i = 0; i < 2; ++i) {
                if (!seen[i].empty()) continue;
                const sockaddr_in to = socketAddress(serviceAddress, ports[i]);
                ::sendto(fd, probe, sizeof probe, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            nextSend = Clock::now() + std::chrono::milliseconds(kProbeResendMs);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextSend, until) - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait.count(), 1))) <= 0) continue;
        char answer[kProbeAnswerLen + 1];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n != kProbeAnswerLen || from.sin_addr.s_addr != serviceAddress ||
            std::memcmp(answer, probe, kProbeLen) != 0)
            continue;
        uint32_t address;
        uint16_t port;
        std::memcpy(&address, answer + kProbeLen, 4);
        std::memcpy(&port, answer + kProbeLen + 4, 2);
        for (int i = 0; i < 2; ++i)
            if (from.sin_port == ports[i]) seen[i] = endpointText(address, port);
    }
    out.probeId.assign(id, sizeof id);
    if (seen[0].empty() && seen[1].empty()) {
        ::close(fd);
        out.why = "the probe ports did not answer";
        return out;
    }
    out.fd = fd;
    out.publicEndpoint = seen[0];
    if (seen[0].empty() || seen[1].empty()) {
        out.why = "only one probe port answered";
    } else {
        out.mapping = seen[0] == seen[1] ? kMappingCone : kMappingSymmetric;
    }
    return out;
}

bool sameBytes(const char* a, const std::string& b) {
    unsigned char diff = 0;
    for (int i = 0; i < kReadyLen; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[static_cast<size_t>(i)]);
    return diff == 0;
}

int rendezvous(int fd, const std::string& peerEndpoint, const std::string& ownReady, const std::string& peerReady,
               int timeoutMs, const std::function<bool()>& cancelled, std::string& why) {
    if (ownReady.size() != static_cast<size_t>(kReadyLen) || peerReady.size() != static_cast<size_t>(kReadyLen)) {
        ::close(fd);
        why = "the service gave no pairing value";
        return -1;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if (!parseEndpoint(peerEndpoint, address, port)) {
        ::close(fd);
        why = "the peer's endpoint is malformed";
        return -1;
    }
    openOwnNat(fd, address, port);

    const int u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (u == UDT::INVALID_SOCK) {
        ::close(fd);
        why = "no UDT socket";
        return -1;
    }
    // Options that shape the connection go before the bind.
    int mss = kDirectMss;
    bool yes = true;
    UDT::setsockopt(u, 0, UDT_MSS, &mss, sizeof mss);
    UDT::setsockopt(u, 0, UDT_REUSEADDR, &yes, sizeof yes);
    UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &yes, sizeof yes);
    // The UDP socket itself, so the port the service saw is the port UDT uses.
    if (UDT::bind2(u, fd) == UDT::ERROR) {
        ::close(fd);
        UDT::close(u);
        why = std::string("UDT refused the socket: ") + UDT::getlasterror().getErrorMessage();
        return -1;
    }
    // A blocking rendezvous connect gives up only after 30 s; polling lets
    // us give up much sooner.
    bool blocking = false;
    UDT::setsockopt(u, 0, UDT_RCVSYN, &blocking, sizeof blocking);
    const sockaddr_in to = socketAddress(address, port);
    bool connected = false;
    const auto started = Clock::now();
    if (UDT::connect(u, reinterpret_cast<const sockaddr*>(&to), sizeof to) != UDT::ERROR) {
        const auto until = started + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const UDTSTATUS state = UDT::getsockstate(u);
            if (state == CONNECTED) {
                connected = true;
                break;
            }
            if (state != CONNECTING || Clock::now() >= until || (cancelled && cancelled())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (!connected) {
        closeNow(u);
        why = "no answer from " + peerEndpoint + " within " + std::to_string(timeoutMs) + " ms";
        return -1;
    }
    blocking = true;
    UDT::setsockopt(u, 0, UDT_RCVSYN, &blocking, sizeof blocking);
    setSendTimeout(u, kReadyMs);
    // The peer's "ready" first, if it comes soon: then both sides are
    // connected and ours can go at once. Else ours goes when the peer has
    // surely followed, and theirs answers it. Ours goes only to a peer whose
    // own proved it, or before any came; either way it proves nothing to
    // anyone but the peer the service paired us with.
    setRecvTimeout(u, kReadyHoldMs);
    char theirs[kReadyLen];
    bool came = false, proved = false;
    const int n = UDT::recv(u, theirs, kReadyLen, 0);
    if (n > 0) {
        setRecvTimeout(u, kReadyMs);
        came = n == kReadyLen || recvAll(u, theirs + n, kReadyLen - n);
        proved = came && sameBytes(theirs, peerReady);
        proved = proved && sendAll(u, ownReady.data(), kReadyLen);
    } else if (n == UDT::ERROR && UDT::getlasterror().getErrorCode() == CUDTException::ETIMEOUT) {
        setRecvTimeout(u, kReadyMs);
        came = sendAll(u, ownReady.data(), kReadyLen) && recvAll(u, theirs, kReadyLen);
        proved = came && sameBytes(theirs, peerReady);
    }
    if (!proved) {
        closeNow(u);
        why = "connected to " + peerEndpoint +
              (came ? " but the peer did not prove to be the machine the service paired"
                    : " but the peer's ready message did not come");
        return -1;
    }
    setRecvTimeout(u, -1);
    setSendTimeout(u, -1);
    why = "connected to " + peerEndpoint + " in " +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()) +
          " ms";
    return u;
}

}  // namespace udtlink
