#include "commbridge/connection.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <udt.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge_text.h"
#include "commbridge/connection_list.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_settings.h"
#include "commbridge/udt_tuning.h"
#include "platform/log.h"

namespace commbridge {
namespace {

int64_t steadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t (*)()> clockSource{&steadySeconds};

// One hole punch at a time.
std::mutex& holePunchMutex() {
    static std::mutex mutex;
    return mutex;
}

const char* kHolePunchGreeting = "1000";

}  // namespace

int64_t nowSeconds() { return clockSource.load()(); }

void setClockForTests(int64_t (*clock)()) { clockSource.store(clock ? clock : &steadySeconds); }

int createPeerSocket() {
    UDTSOCKET s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (s == UDT::INVALID_SOCK) return UDT::INVALID_SOCK;
    int mss = kSegmentSize;
    UDT::setsockopt(s, 0, UDT_MSS, &mss, sizeof mss);
    tunePeerSocket(s);
    // Accepted sockets take this over from their listener.
    closeWithoutLinger(s);
    return s;
}

void closeWithoutLinger(int socket) {
    linger none{0, 0};
    UDT::setsockopt(socket, 0, UDT_LINGER, &none, sizeof none);
}

bool awaitSent(int socket, const std::atomic<bool>& giveUp) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kLingerSeconds);
    const auto quiet = std::chrono::milliseconds(peerDeadlineMs());
    Clock::time_point lastProgress = Clock::now();
    int least = -1;
    auto pause = std::chrono::milliseconds(1);
    while (!giveUp.load()) {
        int pending = 0;
        int size = sizeof pending;
        if (UDT::getsockstate(socket) != CONNECTED ||
            UDT::getsockopt(socket, 0, UDT_SNDDATA, &pending, &size) == UDT::ERROR || pending <= 0)
            return true;
        // A peer that takes nothing more for the peer deadline is gone or
        // not reading: its close would otherwise wait the whole linger.
        if (least < 0 || pending < least) {
            least = pending;
            lastProgress = Clock::now();
        }
        if (Clock::now() >= deadline || Clock::now() - lastProgress >= quiet) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(5));
    }
    return false;
}

bool awaitDelivered(int socket, const std::atomic<bool>& giveUp, int quietMs) {
    using Clock = std::chrono::steady_clock;
    const auto quiet = std::chrono::milliseconds(quietMs);
    Clock::time_point lastProgress = Clock::now();
    int least = -1;
    bool allAcknowledged = false;
    auto pause = std::chrono::milliseconds(1);
    while (!giveUp.load()) {
        int pending = 0;
        int size = sizeof pending;
        // A socket that UDT has already put away after the peer's close no
        // longer answers; what was seen before it stands.
        const bool known = UDT::getsockopt(socket, 0, UDT_SNDDATA, &pending, &size) != UDT::ERROR;
        if (known && pending <= 0) allAcknowledged = true;
        // The peer closes after its end step; a peer that closes or is lost
        // with bytes still unacknowledged never had them all.
        if (UDT::getsockstate(socket) != CONNECTED) return allAcknowledged;
        if (!known) return false;
        if (least < 0 || pending < least) {
            least = pending;
            lastProgress = Clock::now();
        }
        if (Clock::now() - lastProgress >= quiet) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(5));
    }
    return false;
}

bool udtSendAll(int socket, const char* data, int length) {
    int sent = 0;
    while (sent < length) {
        const int n = UDT::send(socket, data + sent, length - sent, 0);
        if (n == UDT::ERROR || n <= 0) return false;
        sent += n;
    }
    return true;
}

int udtRecvAll(int socket, char* buffer, int length) { return udtRecvAtLeast(socket, buffer, length, length); }

int udtRecvAtLeast(int socket, char* buffer, int minimum, int maximum) {
    int got = 0;
    while (got < minimum) {
        const int n = UDT::recv(socket, buffer + got, maximum - got, 0);
        if (n == UDT::ERROR || n <= 0) return -1;
        got += n;
    }
    return got;
}

int udtRecvWithin(int socket, char* buffer, int minimum, int maximum, int totalMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    int got = 0;
    while (got < minimum) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return -1;
        int wait = static_cast<int>(left);
        UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &wait, sizeof wait);
        const int n = UDT::recv(socket, buffer + got, maximum - got, 0);
        if (n == UDT::ERROR || n <= 0) return -1;
        got += n;
    }
    return got;
}

}  // namespace commbridge

using namespace commbridge;

HN_Cont_Objet::HN_Cont_Objet(const std::string& addresses, const std::string& code,
                             const std::string& first)
    : peerAddresses(addresses), peerMachineCode(code), firstMessage(first) {}

HN_Cont_Objet::HN_Cont_Objet(int socket, int mode) : mode_(mode), socket_(socket) {}

// The last holder lets go: a connection nobody closed must not keep its
// socket open for the rest of the process.
HN_Cont_Objet::~HN_Cont_Objet() {
    if (!closed_.load() && socket_.load() > 0) closeConnection();
}

bool HN_Cont_Objet::connectTo(const std::string& addresses, const std::string& code,
                              const std::string& first) {
    peerAddresses = addresses;
    peerMachineCode = code;
    firstMessage = first;
    if (peerMachineCode.empty()) return false;
    return connectPeer();
}

bool HN_Cont_Objet::connectPeer() {
    if (peerMachineCode.empty()) return false;
    char addresses[kFrameSize], code[kFrameSize], first[kFrameSize];
    boundedCopy(addresses, peerAddresses.c_str(), kFrameSize);
    boundedCopy(code, peerMachineCode.c_str(), kFrameSize);
    boundedCopy(first, firstMessage.c_str(), kFrameSize);
    peerAddresses = addresses;
    peerMachineCode = code;
    firstMessage = first;

    if (addresses[0] != '\0' && connectLan() == 0) {
        mode_ = kModeLan;
        OLOG(info, bridge, "局域网连接成功");
    } else {
        OLOG(info, bridge, "局域网连接失败");
        if (closed_.load() || connectInternet() != 0) {
            OLOG(info, bridge, "互联网连接失败");
            socket_ = 0;
            return false;
        }
        mode_ = kModeRelay;
        OLOG(info, bridge, "互联网连接成功");
    }
    if (socket_.load() > 0) {
        // A peer that took the connection and then says nothing must not
        // hold the caller until the idle reaper: each later block waits no
        // longer than it would on a connection that reached us.
        applySessionTimeouts(socket_.load());
        markActive();
        return true;
    }
    return false;
}

int HN_Cont_Objet::connectLan() {
    // UDT cannot connect a socket again after a failed connect, so every
    // address gets a fresh socket, closed whenever it is not kept.
    for (const std::string& address : splitString(peerAddresses, '|')) {
        if (address.empty()) continue;
        if (closed_.load()) break;
        OLOG(info, bridge, "ip;" + address);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(kLanPort);
        int s = UDT::INVALID_SOCK;
        if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1) {
            s = connectSocket(peer);
            if (s == kNoSocket) return 1;
        }
        if (s == UDT::INVALID_SOCK) {
            OLOG(info, bridge, "失败的IP:" + address);
            socket_ = 0;
            continue;
        }
        OLOG(info, bridge, "成功的IP:" + address);
        // A peer that takes the connection and never answers lets it go
        // after a block's time, as it would later in the session.
        applySessionTimeouts(s);
        // Published before the stop is looked at: a stop either sees the
        // socket or is seen here.
        socket_ = s;
        if (closed_.load()) {
            dropSocket();
            return 1;
        }

        peerwire::Block frame = peerwire::textBlock(peerMachineCode);
        if (!udtSendAll(s, frame.data(), kFrameSize)) {
            dropSocket();
            return 2;
        }
        frame.fill('\0');
        if (udtRecvAll(s, frame.data(), kFrameSize) != kFrameSize) {
            dropSocket();
            return 3;
        }
        frame = peerwire::textBlock(firstMessage);
        if (!udtSendAll(s, frame.data(), kFrameSize)) {
            dropSocket();
            return 4;
        }
        return 0;
    }
    socket_ = 0;
    return 1;
}

// UDT's blocking connect can return success while its handshake is still
// under way (seen under packet loss, about once in some hundreds of
// connects); the first send then fails with "connection does not exist".
// Such a socket is given up and the address tried once more.
int HN_Cont_Objet::connectSocket(const sockaddr_in& peer) {
    for (int attempt = 0; attempt < 2 && !closed_.load(); ++attempt) {
        const int s = createPeerSocket();
        if (s == UDT::INVALID_SOCK) return kNoSocket;
        if (UDT::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == UDT::ERROR) {
            UDT::close(s);
            break;
        }
        if (UDT::getsockstate(s) == CONNECTED) return s;
        UDT::close(s);
    }
    return UDT::INVALID_SOCK;
}

void HN_Cont_Objet::dropSocket() {
    const int s = socket_.exchange(0);
    if (s > 0) UDT::close(s);
}

int HN_Cont_Objet::connectInternet() {
    auto holes = serviceFunction<svc::NetHoles>("Client_UserNetHoles");
    if (!holes) return -1;
    {
        std::lock_guard<std::mutex> lock(holePunchMutex());
        OLOG(info, bridge, "打洞MAC" + peerMachineCode);
        OLOG(info, bridge, std::string("打洞MSG") + kHolePunchGreeting);
        int s = 0;
        holes(peerMachineCode.c_str(), kHolePunchGreeting, &s);
        if (s > 0) closeWithoutLinger(s);
        socket_ = s;
    }
    if (closed_.load()) {
        closeRelaySocket();
        return 1;
    }

    std::vector<char> answer(kFrameSize + 1, '\0');
    int received = 0;
    if (relayRecv(answer.data(), &received, kFrameSize) != 0) {
        closeRelaySocket();
        return 1;
    }
    OLOG(info, bridge, olog::withheld("收到连接反馈", std::strlen(answer.data())));

    if (relaySend(static_cast<int>(firstMessage.size()) + 1, firstMessage.c_str()) != 0) {
        closeRelaySocket();
        return 2;
    }
    OLOG(info, bridge, "发送消息类型" + firstMessage);
    if (answer[0] == '\0') {
        closeRelaySocket();
        return 3;
    }
    return 0;
}

// A relayed socket that the connect gives up on goes back to the service
// client instead of staying open.
void HN_Cont_Objet::closeRelaySocket() {
    const int s = socket_.exchange(0);
    if (s <= 0) return;
    // The first message may be on its way still: the peer hears it before
    // the close.
    awaitSent(s, aborted_);
    if (auto closeSock = serviceFunction<svc::CloseSock>("ClientCloseSock")) closeSock(s);
}

int HN_Cont_Objet::relaySend(int length, const char* data) {
    auto send = serviceFunction<svc::Send>("ClientSend");
    if (!send) return -1;
    const int s = socket_.load();
    int offset = 0;
    while (length - offset > kFrameSize) {
        if (send(s, data + offset, kFrameSize) != 0) return 1;
        offset += kFrameSize;
    }
    if (length - offset > 0) {
        char frame[kFrameSize];
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, data + offset, length - offset);
        if (send(s, frame, kFrameSize) != 0) return 1;
    }
    return 0;
}

int HN_Cont_Objet::relayRecv(char* buffer, int* received, int length) {
    auto recv = serviceFunction<svc::Recv>("ClientRecv");
    if (!recv) return -1;
    const int s = socket_.load();
    *received = 0;
    int offset = 0;
    char frame[kFrameSize];
    while (offset < length) {
        // Every unit on the relay is one whole frame; gather it even when
        // it arrives in pieces.
        std::memset(frame, 0, sizeof frame);
        int got = 0;
        while (got < kFrameSize) {
            int count = 0;
            if (recv(s, frame + got, kFrameSize - got, &count) != 0 || count <= 0) return 1;
            got += count;
        }
        const int take = (length - offset > kFrameSize) ? kFrameSize : length - offset;
        std::memcpy(buffer + offset, frame, take);
        offset += take;
        *received += take;
    }
    return 0;
}

bool HN_Cont_Objet::sendData(const char* data, int length) {
    if (closed_.load()) return false;
    if (length < 0 || (length > 0 && !data)) return false;
    switch (mode_.load()) {
        case kModeLan:
            if (!udtSendAll(socket_.load(), data, length)) {
                UDT::close(socket_.exchange(0));
                return false;
            }
            break;
        case kModeRelay:
            if (relaySend(length, data) != 0) {
                socket_ = 0;
                return false;
            }
            break;
        default: break;
    }
    markActive();
    return true;
}

bool HN_Cont_Objet::recvData(char* buffer, int length, int* received) {
    return recvAhead(buffer, length, length, received);
}

bool HN_Cont_Objet::recvAhead(char* buffer, int minimum, int maximum, int* received) {
    if (closed_.load()) return false;
    if (minimum < 0 || (minimum > 0 && !buffer)) return false;
    int dummy = 0;
    if (!received) received = &dummy;
    switch (mode_.load()) {
        case kModeLan: {
            const int s = socket_.load();
            const int openingMs = openingMs_.exchange(0);
            const int n = openingMs > 0 ? udtRecvWithin(s, buffer, minimum, std::max(minimum, maximum), openingMs)
                                        : udtRecvAtLeast(s, buffer, minimum, std::max(minimum, maximum));
            if (openingMs > 0 && n >= 0) {
                int later = laterReceiveMs_.load();
                UDT::setsockopt(s, 0, UDT_RCVTIMEO, &later, sizeof later);
            }
            *received = n;
            if (n < 0) {
                // A receive that timed out leaves a live socket behind.
                UDT::close(socket_.exchange(0));
                return false;
            }
            break;
        }
        // The relay's frames are read whole: nothing is read ahead there.
        case kModeRelay:
            if (relayRecv(buffer, received, minimum) != 0) {
                closeRelaySocket();
                return false;
            }
            break;
        default: break;
    }
    markActive();
    return true;
}

void HN_Cont_Objet::setPeerDeadline(int ms) {
    const int s = socket_.load();
    if (s <= 0) return;
    UDT::setsockopt(s, 0, UDT_RCVTIMEO, &ms, sizeof ms);
    UDT::setsockopt(s, 0, UDT_SNDTIMEO, &ms, sizeof ms);
}

bool HN_Cont_Objet::awaitDelivered(int quietMs) {
    const int s = socket_.load();
    return !closed_.load() && s > 0 && commbridge::awaitDelivered(s, aborted_, quietMs);
}

bool HN_Cont_Objet::closeConnection() {
    if (closed_.exchange(true)) return true;
    admission.reset();
    OLOG(info, bridge, "开始关闭socket接口");
    const int s = socket_.exchange(0);
    // What was sent reaches the peer first, unless an abort cuts the wait.
    if (s > 0) awaitSent(s, aborted_);
    if (mode_.load() == kModeRelay) {
        auto closeSock = serviceFunction<svc::CloseSock>("ClientCloseSock");
        if (!closeSock || closeSock(s) != 0) return false;
    } else if (s > 0) {
        UDT::close(s);
    }
    OLOG(info, bridge, "成功关闭socket接口");
    return true;
}

bool HN_Cont_Objet::abortConnection() {
    aborted_.store(true);
    return closeConnection();
}

void HN_Cont_Objet::markActive() { lastActive_ = nowSeconds(); }

void HN_Cont_Objet::awaitOpening(int openingMs, int laterMs) {
    laterReceiveMs_ = laterMs;
    openingMs_ = openingMs > 0 ? openingMs : 0;
}

namespace commbridge {

bool ConnectionBlocks::sendBytes(const char* block) {
    return connection_.sendData(block, peerwire::kBlockSize);
}

bool ConnectionBlocks::receiveBytes(char* block) {
    int received = 0;
    return connection_.recvData(block, peerwire::kBlockSize, &received);
}

bool sendBlock(HN_Cont_Objet& connection, const std::string& text) {
    return ConnectionBlocks(connection).sendText(text);
}

bool recvBlock(HN_Cont_Objet& connection, std::string& text) {
    return ConnectionBlocks(connection).receiveText(text);
}

}  // namespace commbridge
