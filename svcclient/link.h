#pragma once
// The library's process-wide state and the request shapes that the exports
// share: a single request, an announced request and the batched lists.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "svcclient/layout.h"
#include "svcclient/replies.h"
#include "udtlink/udtlink.h"

namespace svcclient {

// The service's IPv4 address (network byte order); 0 until a login call
// found the service. Every request but the logins connects to it.
std::atomic<uint32_t>& serverAddress();
// The NAT-traversal server's address as the registration learnt it. Kept
// apart from serverAddress so that no request of another thread goes there.
std::atomic<uint32_t>& natServerAddress();
// The machine's one presence at the NAT-traversal side.
UDPHOLES::CClientUdpHoles& holesClient();

// The transport's last error text for this thread.
std::string lastTransportError();

// One connection to the service on the request port.
class ServiceLink {
public:
    ServiceLink();
    ~ServiceLink();
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    // Connects to serverAddress; false when it is 0 or the connect fails.
    bool connectKnown();
    // Lets the transport find the service; the address (0 on failure) is
    // what the caller stores in serverAddress.
    uint32_t connectFind();

    bool send(const Request& request);
    bool sendAnnounce(int32_t count);
    // One unframed reply of at most capacity bytes, read until its last
    // (short) packet is in, the buffer is full or the service closes (within
    // the service time-out). A failure or a silent service leaves the buffer
    // and length as they were.
    bool recvPlain(char* buffer, int capacity, int* length);
    // One framed reply.
    bool recvFramed(char* buffer, int capacity, int* length);

    void close();
    int socket() const;

private:
    std::unique_ptr<UDT_PTP::myudt> udt_;
};

// Single request on a connection of its own: connect to serverAddress, send,
// read one unframed reply into the caller's buffer. False when the
// connection failed or no reply came (the buffer is then untouched).
bool singleRequest(const Request& request, char* reply, int* replyLen, int capacity = 65535);

// Sends all length bytes on a UDT socket, looping over short sends.
bool sendWhole(int socket, const void* data, int length);

// Announced request, one request after the announce {153, 1, 12}.
enum AnnouncedResult { kAnnouncedDone = 0, kAnnouncedNoConnection = 1, kAnnounceFailed = 2,
                       kAnnouncedSendFailed = 3, kAnnouncedRecvFailed = 4 };
// checkSend: whether a failed send of the request ends the call.
AnnouncedResult announcedRequest(const Request& request, bool checkSend, char* reply, int* replyLen);

// Replaces the calling export's connection-failure line on standard output.
void reportNoConnection(const char* exportName);

}  // namespace svcclient
