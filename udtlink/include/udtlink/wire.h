#pragma once
// Helpers shared by the transport, the stand-in service and the tests: whole
// block sends and reads over UDT, the 12-byte frame, and the field lists that
// the NAT-traversal side speaks. The formats are in docs/udtlink-protocol.md.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace udtlink {

// Every block goes out or comes in whole: UDT may take or give fewer bytes
// per call than asked, so these loop until done or the socket fails.
bool sendAll(int sock, const void* data, int64_t len);
bool recvAll(int sock, void* buf, int64_t len);

void setRecvTimeout(int sock, int ms);  // ms < 0: wait forever
// Closes without waiting for unsent data to be taken: for sockets whose peer
// may be gone, where UDT's lingering close would block for a long time.
// Setting the option waits for any call in progress on the socket, so a
// socket that another thread may be reading gets noLinger while it is still
// its opener's alone, and is later closed with a plain UDT::close, which
// wakes that reader.
void closeNow(int sock);
void noLinger(int sock);
void setSendTimeout(int sock, int ms);

// A connected UDT socket to address:port (network byte order address),
// with the service receive time-out set; -1 on failure or address 0.
int connectTo(uint32_t address, int port);
// The same, given up after timeoutMs or as soon as cancelled() says so.
int connectTo(uint32_t address, int port, int timeoutMs, const std::function<bool()>& cancelled);

// IPv4 address of host (network byte order), 0 when it cannot be resolved.
uint32_t resolveIPv4(const std::string& host);
// The service host of platform/endpoints.h, resolved.
uint32_t serviceAddress();

// Maps a well-known port ("9013", 9014, ...) to the port the endpoints
// settings give for it; any other number stands for itself.
int mapPort(int wellKnown);
int mapPort(const char* text);

// The 12-byte head: three little-endian 32-bit integers.
struct Head {
    int32_t kind = 0;
    int32_t count = 1;
    int32_t length = 0;
};
void putHead(char out[12], const Head& h);
Head getHead(const char in[12]);
int32_t getLE32(const char* p);
void putLE32(char* p, int32_t v);

// One frame: head {kind, 1, body length} followed by the body.
bool sendFrame(int sock, int32_t kind, const std::string& body);
// Reads one frame; a body longer than maxLen fails without reading it.
bool recvFrame(int sock, int32_t& kind, std::string& body, int32_t maxLen);

// Field lists: each field is a 32-bit little-endian length and its bytes.
std::string packFields(const std::vector<std::string>& fields);
bool unpackFields(const std::string& body, std::vector<std::string>& fields);

// Messages of the NAT-traversal side.
enum NatKind : int32_t {
    kNatLogin = 1,      // {e-mail, machine code}        -> {status, ticket}
    kNatChannel = 2,    // {ticket}                      -> {status, heartbeat ms}; then pushes
    kNatUserList = 3,   // {ticket}                      -> {status, code...}
    kNatPunch = 4,      // {ticket, peer code}           -> {status}; then relayed bytes
    kNatAccept = 5,     // {ticket, relay id}            -> {status}; then relayed bytes
    kNatMessage = 6,    // {ticket, peer code, text}     -> {status}
    kNatGroup = 7,      // {ticket, group id, e-mail, kind} -> {status, machines reached}
    kNatLogout = 8,     // {ticket, e-mail, number}      -> {status}
    kNatPing = 9,       // {}                            -> {status}
    kNatDirect = 10,    // {ticket, peer code, mapping, probe id} -> {status, peer endpoint}
    kNatDirectAnswer = 11,  // {ticket, direct id, mapping, probe id} -> {status, peer endpoint}
    // pushes on the channel
    kPushHeartbeat = 100,  // {}
    kPushIncoming = 101,   // {relay id, peer code}
    kPushMessage = 102,    // {peer code, text}
    kPushGroup = 103,      // {group id, e-mail, kind, peer code}
    kPushClosed = 104,     // {reason}: "logout" or "replaced"
    kPushDirect = 105,     // {direct id, peer code}
};

// A status that is not a refusal: no direct connection this time, the relay
// carries it; the next field says why.
inline const char* kStatusRelay = "relay";
// What a machine's probes tell of its NAT: "cone" (one public port for every
// destination) or "symmetric" (a port per destination: a peer could never
// learn the port that reaches it).
inline const char* kMappingCone = "cone";
inline const char* kMappingSymmetric = "symmetric";

// UDP probes to the service's two probe ports: the 4-byte tag and a 16-byte
// probe id; the answer repeats those 20 bytes and adds the IPv4 address and
// port the datagram came from (network byte order, 6 bytes).
inline const char kProbeTag[4] = {'P', 'R', 'B', '1'};
const int kProbeIdLen = 16;
const int kProbeLen = 4 + kProbeIdLen;
const int kProbeAnswerLen = kProbeLen + 6;

inline const char* kStatusOk = "ok";
const int32_t kMaxNatBody = 1 << 20;

std::string toHex(const void* data, size_t len);
std::string toHex(const std::string& s);

}  // namespace udtlink
