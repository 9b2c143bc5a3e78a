#pragma once
// One connection to a peer, and at the same time the opaque handle that the
// host and the transfer sessions hold. It connects directly over UDT to the
// peer's LAN address, or through the message service's hole punch (relay),
// and then sends and receives the same way whichever road it took.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <netinet/in.h>

#include "commbridge/commbridge_api.h"
#include "peerwire/block_channel.h"

namespace commbridge {

constexpr int kLanPort = 9333;
constexpr int kSegmentSize = 8242;
constexpr int kIdleLimitSeconds = 900;

enum ConnectionMode { kModeNone = 0, kModeLan = 1, kModeRelay = 2 };

// Whole seconds on a clock that keeps counting across midnight; tests
// replace it to move time on.
int64_t nowSeconds();
void setClockForTests(int64_t (*clock)());

// UDT helpers shared by the connect, the listener and the transfers: a
// socket with the segment size peers expect, and whole-block I/O that loops
// over short sends and reads.
int createPeerSocket();
bool udtSendAll(int socket, const char* data, int length);
int udtRecvAll(int socket, char* buffer, int length);  // bytes read, -1 on error
// At least minimum bytes and at most maximum, as many as UDT holds: bytes
// read, -1 on error.
int udtRecvAtLeast(int socket, char* buffer, int minimum, int maximum);
// The same, all of it within totalMs however the peer spreads its bytes:
// the socket's receive time-out is cut to what is left before each read
// (so only the thread that owns the socket may call it). It leaves that
// time-out changed.
int udtRecvWithin(int socket, char* buffer, int minimum, int maximum, int totalMs);

// Peer sockets close at once: UDT's own wait for unsent data (its linger)
// cannot be cut short, and changing it waits for every send and receive
// under way on the socket. A close that should deliver what is still
// queued calls awaitSent first.
constexpr int kLingerSeconds = 180;  // UDT's own default
void closeWithoutLinger(int socket);
// Waits until the peer has acknowledged all that was sent on the socket,
// the connection ends, kLingerSeconds pass, the peer acknowledges nothing
// more for the peer deadline (transfer_settings.h) or giveUp is set; true
// when nothing is left unsent.
bool awaitSent(int socket, const std::atomic<bool>& giveUp);
// After a sender's last packet: true once the peer has acknowledged all
// that was sent on the socket and then closed the connection. False when
// the connection ends with bytes unacknowledged, when quietMs pass without
// an acknowledgement of more bytes or, once all are acknowledged, without
// the close, and when giveUp is set.
bool awaitDelivered(int socket, const std::atomic<bool>& giveUp, int quietMs);

}  // namespace commbridge

class HN_Cont_Objet {
public:
    HN_Cont_Objet(const std::string& peerAddresses, const std::string& peerMachineCode,
                  const std::string& firstMessage);
    HN_Cont_Objet(int socket, int mode);
    ~HN_Cont_Objet();
    HN_Cont_Objet(const HN_Cont_Objet&) = delete;
    HN_Cont_Objet& operator=(const HN_Cont_Objet&) = delete;

    bool connectTo(const std::string& peerAddresses, const std::string& peerMachineCode,
                   const std::string& firstMessage);
    bool connectPeer();
    bool sendData(const char* data, int length);
    bool recvData(char* buffer, int length, int* received);
    // At least minimum bytes and, directly over UDT, up to maximum of what
    // has arrived; the caller must know that maximum bytes follow in the
    // stream (what it reads ahead is the stream's, not the next reader's).
    bool recvAhead(char* buffer, int minimum, int maximum, int* received);
    // Receives and sends on the connection fail after ms in which nothing
    // arrived or nothing could be queued.
    void setPeerDeadline(int ms);
    // awaitDelivered on the connection's socket; an abort ends the wait.
    bool awaitDelivered(int quietMs);
    // Closes once the peer has what was sent (at most kLingerSeconds).
    bool closeConnection();
    // Closes without delivering what is still queued, also when a close is
    // already waiting for it on another thread: sends, receives and a
    // connect under way on the connection end at once.
    bool abortConnection();  // false when the close failed
    bool isAborted() const { return aborted_.load(); }
    void markActive();
    // The next receive (an accepted connection's opening) must come whole
    // within openingMs; after it, each receive waits up to laterMs again.
    void awaitOpening(int openingMs, int laterMs);

    int mode() const { return mode_.load(); }
    int socket() const { return socket_.load(); }
    bool isClosed() const { return closed_.load(); }
    int64_t lastActive() const { return lastActive_.load(); }

    std::atomic<AcceptedConnectionCallback> acceptCallback{nullptr};
    // An accepted connection's place among those of its source address;
    // given back when the connection closes.
    std::shared_ptr<void> admission;
    std::string peerAddresses;
    std::string peerMachineCode;
    std::string firstMessage;

private:
    int connectLan();
    static constexpr int kNoSocket = -2;
    int connectSocket(const sockaddr_in& peer);  // a connected socket, INVALID_SOCK or kNoSocket
    void dropSocket();
    int connectInternet();
    int relaySend(int length, const char* data);
    int relayRecv(char* buffer, int* received, int length);
    void closeRelaySocket();

    std::atomic<int> mode_{commbridge::kModeNone};
    std::atomic<int> socket_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> aborted_{false};
    std::atomic<int64_t> lastActive_{0};
    std::atomic<int> openingMs_{0};
    std::atomic<int> laterReceiveMs_{0};
};

namespace commbridge {

// The session blocks of a transfer, over its connection.
class ConnectionBlocks : public peerwire::BlockChannel {
public:
    explicit ConnectionBlocks(HN_Cont_Objet& connection) : connection_(connection) {}

protected:
    bool sendBytes(const char* block) override;
    bool receiveBytes(char* block) override;

private:
    HN_Cont_Objet& connection_;
};

// One block holding text; true when it went or came whole.
bool sendBlock(HN_Cont_Objet& connection, const std::string& text);
bool recvBlock(HN_Cont_Objet& connection, std::string& text);

}  // namespace commbridge
