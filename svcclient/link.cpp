#include "link.h"

#include <udt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/endpoints.h"
#include "udtlink/wire.h"
#include "platform/log.h"


namespace svcclient {

std::atomic<uint32_t>& serverAddress() {
    static std::atomic<uint32_t> address{0};
    return address;
}

std::atomic<uint32_t>& natServerAddress() {
    static std::atomic<uint32_t> address{0};
    return address;
}

namespace {
// Built when the library is loaded, destroyed when it is unloaded.
UDPHOLES::CClientUdpHoles g_holesClient;
}  // namespace

UDPHOLES::CClientUdpHoles& holesClient() { return g_holesClient; }

std::string lastTransportError() {
    const char* text = UDT::getlasterror().getErrorMessage();
    return text ? text : "";
}

ServiceLink::ServiceLink() : udt_(new UDT_PTP::myudt("9013")) {}

ServiceLink::~ServiceLink() { close(); }

void ServiceLink::close() { udt_.reset(); }

int ServiceLink::socket() const { return udt_ ? udt_->socket() : -1; }

bool ServiceLink::connectKnown() {
    const uint32_t address = serverAddress().load();
    if (!udt_ || address == 0) return false;
    // The transport gives every service connection a receive time-out, so a
    // silent service ends the call instead of holding it.
    return udt_->UdtCliConnect(address) == 0;
}

uint32_t ServiceLink::connectFind() {
    if (!udt_) return 0;
    return udt_->UdtCliConnect();
}

bool ServiceLink::send(const Request& request) {
    if (!udt_) return false;
    const Bytes head = request.head();
    return UDT_PTP::myudt::ConstUdtBlockSend(socket(), reinterpret_cast<const char*>(head.data()),
                                             reinterpret_cast<const char*>(request.body.data())) == 0;
}

bool ServiceLink::sendAnnounce(int32_t count) {
    if (!udt_) return false;
    const Bytes block = announceBlock(count);
    const char* bytes = reinterpret_cast<const char*>(block.data());
    return UDT_PTP::myudt::ConstUdtBlockSend(socket(), bytes, bytes + kHeadSize) == 0;
}

namespace {

// UDT carries the bytes of one send in packets of a fixed payload, every one
// full but the last; a receive gives whole packets. So a total that is not a
// whole number of payloads ends with the last packet of one of the service's
// sends, which is how the service writes a reply.
int payloadSize(int socket) {
    int mss = 0;
    int size = sizeof mss;
    if (UDT::getsockopt(socket, 0, UDT_MSS, &mss, &size) == UDT::ERROR) return 0;
    return mss - 44;  // IPv4 and UDP heads, and UDT's own 16 bytes
}

// How long a reply that ends exactly on a packet boundary may pause before
// it counts as whole: UDT hands a long reply over in bursts about one round
// trip apart, and a busy machine may add to that.
int replySettleMs(int socket) {
    UDT::TRACEINFO perf;
    double rtt = 0;
    if (UDT::perfmon(socket, &perf, false) != UDT::ERROR) rtt = perf.msRTT;
    return std::max(1500, static_cast<int>(4 * rtt));
}

}  // namespace

bool ServiceLink::recvPlain(char* buffer, int capacity, int* length) {
    if (!udt_ || !buffer || capacity <= 0) return false;
    std::vector<char> scratch(static_cast<size_t>(capacity));
    const int s = socket();
    // The first bytes may take the whole service time-out.
    int got = UDT::recv(s, scratch.data(), capacity, 0);
    if (got == UDT::ERROR || got <= 0) return false;
    // One receive gives what has arrived, not the reply. A reply has no
    // length: it is whole when its last packet (a short one) is in, when the
    // buffer is full, or when the service closes; a reply that ends exactly
    // on a packet boundary, when no more comes for a while. All within the
    // service time-out.
    const int payload = payloadSize(s);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(orlane::endpoints::serviceTimeoutMs());
    while (got < capacity && payload > 0 && got % payload == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        udtlink::setRecvTimeout(s, static_cast<int>(std::min<long long>(left, replySettleMs(s))));
        const int n = UDT::recv(s, scratch.data() + got, capacity - got, 0);
        if (n == UDT::ERROR || n <= 0) break;
        got += n;
    }
    UDT::getlasterror().clear();
    udtlink::setRecvTimeout(s, orlane::endpoints::serviceTimeoutMs());
    const int len = storeReply(buffer, capacity, scratch.data(), got);
    if (length) *length = len;
    return true;
}

bool ServiceLink::recvFramed(char* buffer, int capacity, int* length) {
    if (!udt_ || !buffer || capacity <= 0) return false;
    char head[kHeadSize] = {0};
    std::vector<char> scratch(UDT_PTP::myudt::kReplyBufferSize + 1, 0);
    if (UDT_PTP::myudt::UdtBlockRecv(socket(), head, scratch.data()) != 0) return false;
    const int n = static_cast<int>(strnlen(scratch.data(), UDT_PTP::myudt::kReplyBufferSize));
    const int len = storeReply(buffer, capacity, scratch.data(), n);
    if (length) *length = len;
    return true;
}

bool sendWhole(int socket, const void* data, int length) {
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        const int n = UDT::send(socket, bytes + sent, length - sent, 0);
        if (n == UDT::ERROR || n <= 0) return false;
        sent += n;
    }
    return true;
}

bool singleRequest(const Request& request, char* reply, int* replyLen, int capacity) {
    ServiceLink link;
    if (!link.connectKnown()) return false;
    link.send(request);
    return link.recvPlain(reply, capacity, replyLen);
}

AnnouncedResult announcedRequest(const Request& request, bool checkSend, char* reply, int* replyLen) {
    ServiceLink link;
    if (!link.connectKnown()) return kAnnouncedNoConnection;
    if (!link.sendAnnounce(1)) return kAnnounceFailed;
    if (!link.send(request) && checkSend) return kAnnouncedSendFailed;
    if (!link.recvFramed(reply, 65535, replyLen)) return kAnnouncedRecvFailed;
    return kAnnouncedDone;
}

void reportNoConnection(const char* exportName) { OLOG_F(warn, service, "%s:error 连接失败", exportName); }

}  // namespace svcclient
