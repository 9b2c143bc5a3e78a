#include "udtlink/udtlink.h"
#include "udtlink/wire.h"

#include <udt.h>

#include <cstring>

namespace {

// Drops the connection sock holds, if any, and opens one to address:port in
// its place: 0, or -1 with sock at -1.
int reconnect(int& sock, uint32_t address, int port) {
    if (sock >= 0) {
        udtlink::closeNow(sock);
        sock = -1;
    }
    sock = udtlink::connectTo(address, port);
    return sock >= 0 ? 0 : -1;
}

}  // namespace

namespace UDT_PTP {

myudt::myudt(const char* port) : m_port(udtlink::mapPort(port)), m_sock(-1) {}

// By the time a request's connection is closed its reply has come or the
// exchange has failed: nothing unsent is worth UDT's lingering close, which
// waits for a vanished service for most of a minute.
myudt::~myudt() {
    if (m_sock >= 0) udtlink::closeNow(m_sock);
}

uint32_t myudt::UdtCliConnect() {
    uint32_t address = udtlink::serviceAddress();
    if (address == 0) return 0;
    return UdtCliConnect(address) == 0 ? address : 0;
}

int myudt::UdtCliConnect(uint32_t address) {
    return reconnect(m_sock, address, m_port);
}

int myudt::ConstUdtBlockSend(int sock, const char* head12, const char* body) {
    if (!head12) return -1;
    int32_t len = udtlink::getLE32(head12 + 8);
    if (len < 0 || (len > 0 && !body)) return -1;
    if (!udtlink::sendAll(sock, head12, 12)) return -1;
    if (len > 0 && !udtlink::sendAll(sock, body, len)) return -1;
    return 0;
}

int myudt::UdtBlockRecv(int sock, char* head12, char* buf) {
    if (!head12 || !buf) return -1;
    if (!udtlink::recvAll(sock, head12, 12)) return -1;
    int32_t len = udtlink::getLE32(head12 + 8);
    // The text and its terminating zero must fit the caller's buffer.
    if (len < 0 || len > kReplyBufferSize - 1) return -1;
    if (len > 0 && !udtlink::recvAll(sock, buf, len)) return -1;
    buf[len] = '\0';
    return 0;
}

}  // namespace UDT_PTP

namespace MYNETWORK {

CliPackage::CliPackage(const char* port) : m_sock(-1), m_port(udtlink::mapPort(port)), m_reply(1, '\0') {}

CliPackage::~CliPackage() {
    if (m_sock >= 0) udtlink::closeNow(m_sock);
}

int CliPackage::Connect(uint32_t address) {
    return reconnect(m_sock, address, m_port);
}

int CliPackage::sendmsg_image(const UDT_PTP::PACKAGE_HEAD_FILE* head, const char* data, int length) {
    if (m_sock < 0 || !head || length < 0 || (length > 0 && !data)) return -1;
    if (!udtlink::sendAll(m_sock, head, sizeof *head)) return -1;
    if (length > 0 && !udtlink::sendAll(m_sock, data, length)) return -1;
    return 0;
}

int CliPackage::sendmsg(const std::string& message, char** reply) {
    m_reply.assign(1, '\0');
    if (reply) *reply = m_reply.data();
    if (m_sock < 0) return -1;
    const int32_t kPictureQuery = 12;
    if (!udtlink::sendFrame(m_sock, kPictureQuery, message)) return -1;
    int32_t kind = 0;
    std::string body;
    if (!udtlink::recvFrame(m_sock, kind, body, UDT_PTP::myudt::kReplyBufferSize - 1)) return -1;
    m_reply.assign(body.begin(), body.end());
    m_reply.push_back('\0');
    if (reply) *reply = m_reply.data();
    return 0;
}

}  // namespace MYNETWORK
