/*
 * Moves bytes and framed messages over UDT stream sockets and opens the connections they travel
 * on. A message is a 12-byte head of three little-endian 32-bit integers (kind, count, length)
 * followed by length bytes of body; packFields and unpackFields turn a list of strings into such a
 * body and back. IPv4 addresses stay in network byte order from resolveIPv4 to the socket, while
 * ports are in host order until connectTo converts them. Nothing is remembered between calls, and
 * a failed exchange can leave a stream in the middle of a frame.
 */
#include "udtlink/wire.h"

#include "platform/endpoints.h"

#include <udt.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace udtlink {

// UDT::send may take only part of what it is offered, so the loop goes on from where it stopped.
// Chunks of at most 1 MiB keep a 64-bit length within send's int: 2,500,000 bytes are offered as
// 1,048,576, again 1,048,576, then 402,848 if each is taken whole. After false, some bytes may
// already be on their way.
bool sendAll(int sock, const void* data, int64_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        int chunk = static_cast<int>(std::min<int64_t>(len, 1 << 20));
        int n = UDT::send(sock, p, chunk, 0);
        if (n == UDT::ERROR || n <= 0) return false;
        p += n;
        len -= n;
    }
    return true;
}

// Returns true only once exactly len bytes are in buf; on false buf may be partly filled. A
// receive timeout bounds each UDT::recv, not the whole loop.
bool recvAll(int sock, void* buf, int64_t len) {
    char* p = static_cast<char*>(buf);
    while (len > 0) {
        int chunk = static_cast<int>(std::min<int64_t>(len, 1 << 20));
        int n = UDT::recv(sock, p, chunk, 0);
        if (n == UDT::ERROR || n <= 0) return false;
        p += n;
        len -= n;
    }
    return true;
}

// A negative ms waits without limit, which lifts the timeout connectTo sets.
void setRecvTimeout(int sock, int ms) {
    int v = ms < 0 ? -1 : ms;
    UDT::setsockopt(sock, 0, UDT_RCVTIMEO, &v, sizeof v);
}

void noLinger(int sock) {
    linger off{0, 0};
    UDT::setsockopt(sock, 0, UDT_LINGER, &off, sizeof off);
}

// Linger has to be off before the close, which otherwise may wait for unsent data.
void closeNow(int sock) {
    noLinger(sock);
    UDT::close(sock);
}

void setSendTimeout(int sock, int ms) {
    int v = ms < 0 ? -1 : ms;
    UDT::setsockopt(sock, 0, UDT_SNDTIMEO, &v, sizeof v);
}

// The caller owns the returned socket, which has the service timeout set in both directions.
int connectTo(uint32_t address, int port) {
    if (address == 0 || port <= 0 || port > 65535) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = address;
    // UDT's blocking connect can return success while its handshake is
    // still under way (seen under packet loss, about once in some hundreds
    // of connects), and the first send then fails: such a socket is given
    // up and the connect tried once more.
    int s = UDT::INVALID_SOCK;
    for (int attempt = 0; attempt < 2 && s == UDT::INVALID_SOCK; ++attempt) {
        s = UDT::socket(AF_INET, SOCK_STREAM, 0);
        if (s == UDT::INVALID_SOCK) return -1;
        // A connect that fails outright is not repeated; only a false success gets the second
        // attempt.
        if (UDT::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == UDT::ERROR) {
            UDT::close(s);
            return -1;
        }
        if (UDT::getsockstate(s) != CONNECTED) {
            closeNow(s);
            s = UDT::INVALID_SOCK;
        }
    }
    if (s == UDT::INVALID_SOCK) return -1;
    int timeout = orlane::endpoints::serviceTimeoutMs();
    setRecvTimeout(s, timeout);
    setSendTimeout(s, timeout);
    return s;
}

// Polls the handshake every 5 ms until it connects, fails, runs out of time or is cancelled. An
// empty cancelled is allowed.
int connectTo(uint32_t address, int port, int timeoutMs, const std::function<bool()>& cancelled) {
    if (address == 0 || port <= 0 || port > 65535) return -1;
    int s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (s == UDT::INVALID_SOCK) return -1;
    // Without blocking receives UDT's connect returns at once and the
    // handshake goes on in the background, so the wait is ours to bound.
    bool blocking = false;
    UDT::setsockopt(s, 0, UDT_RCVSYN, &blocking, sizeof blocking);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = address;
    bool connected = false;
    if (UDT::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != UDT::ERROR) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            const UDTSTATUS state = UDT::getsockstate(s);
            if (state == CONNECTED) {
                connected = true;
                break;
            }
            if (state != CONNECTING || std::chrono::steady_clock::now() >= until || (cancelled && cancelled())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!connected) {
        closeNow(s);
        return -1;
    }
    // recvAll takes a receive that returns without data for a failure, so blocking receives must
    // be back before the socket is handed out.
    blocking = true;
    UDT::setsockopt(s, 0, UDT_RCVSYN, &blocking, sizeof blocking);
    int timeout = orlane::endpoints::serviceTimeoutMs();
    setRecvTimeout(s, timeout);
    setSendTimeout(s, timeout);
    return s;
}

// A dotted address is used as it is, without a lookup. For a name the first IPv4 result counts,
// and 0 means none was found.
uint32_t resolveIPv4(const std::string& host) {
    if (host.empty()) return 0;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return 0;
    uint32_t v = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return v;
}

uint32_t serviceAddress() { return resolveIPv4(orlane::endpoints::messageServiceHost()); }

int mapPort(int wellKnown) {
    namespace ep = orlane::endpoints;
    switch (wellKnown) {
    case 9013: return ep::messagePort();
    case 9014: return ep::natTraversalPort();
    case 9015: return ep::pictureUploadPort();
    case 9012: return ep::pictureQueryPort();
    case 9016: return ep::fileServerPort();
    default: return wellKnown;
    }
}

// The whole text must be a port number: "9013" gives messagePort(), while "", "9013x" and "70000"
// give -1.
int mapPort(const char* text) {
    if (!text) return -1;
    char* end = nullptr;
    long p = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || p <= 0 || p > 65535) return -1;
    return mapPort(static_cast<int>(p));
}

// Going through unsigned bytes avoids sign extension, and the result doesn't depend on host byte
// order or alignment: 2c 01 00 00 reads as 300.
int32_t getLE32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 |
                                uint32_t(u[3]) << 24);
}

void putLE32(char* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xff);
}

void putHead(char out[12], const Head& h) {
    putLE32(out, h.kind);
    putLE32(out + 4, h.count);
    putLE32(out + 8, h.length);
}

Head getHead(const char in[12]) {
    Head h;
    h.kind = getLE32(in);
    h.count = getLE32(in + 4);
    h.length = getLE32(in + 8);
    return h;
}

bool sendFrame(int sock, int32_t kind, const std::string& body) {
    std::string block(12, '\0');
    putHead(&block[0], Head{kind, 1, static_cast<int32_t>(body.size())});
    block += body;  // one send: the head never travels alone
    return sendAll(sock, block.data(), static_cast<int64_t>(block.size()));
}

bool recvFrame(int sock, int32_t& kind, std::string& body, int32_t maxLen) {
    char head[12];
    if (!recvAll(sock, head, 12)) return false;
    Head h = getHead(head);
    // Checked before the body is allocated, so the peer's length can't exceed the caller's limit.
    // The refused body stays unread, so no further frame can be read from this connection.
    if (h.length < 0 || h.length > maxLen) return false;
    kind = h.kind;
    body.assign(static_cast<size_t>(h.length), '\0');
    return h.length == 0 || recvAll(sock, &body[0], h.length);
}

// Each field follows its own 4-byte length, so it may be empty or hold any byte: {"ab", ""} packs
// into 4 + 2 + 4 = 10 bytes.
std::string packFields(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        char len[4];
        putLE32(len, static_cast<int32_t>(f.size()));
        out.append(len, 4);
        out += f;
    }
    return out;
}

// An empty body is valid and yields no fields, so callers must check before using the first one.
// On false, fields keeps those read before the bad length.
bool unpackFields(const std::string& body, std::vector<std::string>& fields) {
    fields.clear();
    size_t pos = 0;
    while (pos < body.size()) {
        if (body.size() - pos < 4) return false;
        int32_t n = getLE32(body.data() + pos);
        pos += 4;
        // Compared with the bytes left rather than by adding to pos, so a huge length can't wrap
        // around.
        if (n < 0 || static_cast<size_t>(n) > body.size() - pos) return false;
        fields.emplace_back(body.substr(pos, static_cast<size_t>(n)));
        pos += static_cast<size_t>(n);
    }
    return true;
}

std::string toHex(const void* data, size_t len) {
    static const char* digits = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string toHex(const std::string& s) { return toHex(s.data(), s.size()); }

}  // namespace udtlink
