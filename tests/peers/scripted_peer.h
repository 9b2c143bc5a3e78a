#pragma once
// A test peer that speaks the session frames over UDT: the bridge's
// connection frame, then 1025-byte blocks both ways.

#include "textarchive/textarchive.h"

#include <udt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace testpeer {

constexpr int kBlock = 1025;

// A free UDP port of 127.0.0.1 for the bridge's listener.
inline int freeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

// "dravin" and the values, as a text archive.
struct Msg {
    textarchive::Writer w;
    Msg() { w.writeString("dravin"); }
    Msg& s(const std::string& v) { w.writeString(v); return *this; }
    Msg& i(int v) { w.writeInt(v); return *this; }
    std::string text() const { return w.text(); }
};

enum class Got { Block, Closed, Silent };

class Peer {
public:
    ~Peer() {
        if (s_ != UDT::INVALID_SOCK) UDT::close(s_);
    }
    // Connects and passes the bridge's connection frame.
    bool connect(int port, const std::string& code = "peer-code") { return open(port) && send(code); }
    // Connects without a word. With from, the connection comes from that
    // local address and UDP port (peers that share one share its threads).
    bool open(int port, const char* from = nullptr, int fromPort = 0) {
        s_ = UDT::socket(AF_INET, SOCK_STREAM, 0);
        int mss = 8242;
        UDT::setsockopt(s_, 0, UDT_MSS, &mss, sizeof mss);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(static_cast<uint16_t>(fromPort));
            inet_pton(AF_INET, from, &local.sin_addr);
            if (UDT::bind(s_, reinterpret_cast<sockaddr*>(&local), sizeof local) == UDT::ERROR) return false;
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return UDT::connect(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != UDT::ERROR;
    }
    // Closes without waiting for what the other side never took (a peer
    // that was refused would otherwise linger in its close for most of a
    // minute).
    void dropNow() {
        if (s_ == UDT::INVALID_SOCK) return;
        linger off{0, 0};
        UDT::setsockopt(s_, 0, UDT_LINGER, &off, sizeof off);
        UDT::close(s_);
        s_ = UDT::INVALID_SOCK;
    }
    bool send(const std::string& text) {
        std::vector<char> block(kBlock, '\0');
        std::memcpy(block.data(), text.data(), std::min<size_t>(text.size(), kBlock));
        return sendRaw(block);
    }
    bool sendRaw(const std::vector<char>& block) {
        int sent = 0;
        while (sent < static_cast<int>(block.size())) {
            int n = UDT::send(s_, block.data() + sent, static_cast<int>(block.size()) - sent, 0);
            if (n == UDT::ERROR || n <= 0) return false;
            sent += n;
        }
        return true;
    }
    // One whole block, or why there is none within timeoutMs.
    Got recv(std::vector<char>& block, int timeoutMs = 5000) {
        block.assign(kBlock, '\0');
        UDT::setsockopt(s_, 0, UDT_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
        int got = 0;
        while (got < kBlock) {
            int n = UDT::recv(s_, block.data() + got, kBlock - got, 0);
            if (n == UDT::ERROR || n <= 0) {
                const int code = UDT::getlasterror().getErrorCode();
                UDT::getlasterror().clear();
                return code == CUDTException::ETIMEOUT || code == CUDTException::EASYNCRCV ? Got::Silent : Got::Closed;
            }
            got += n;
        }
        return Got::Block;
    }
    // The text of the next block; "" when none came.
    std::string next(int timeoutMs = 5000) {
        std::vector<char> block;
        if (recv(block, timeoutMs) != Got::Block) return std::string();
        return std::string(block.data(), strnlen(block.data(), 1024));
    }
    // True once the other side has closed (and not merely gone quiet).
    bool closedWithin(int timeoutMs) {
        std::vector<char> block;
        return recv(block, timeoutMs) == Got::Closed;
    }

private:
    UDTSOCKET s_ = UDT::INVALID_SOCK;
};

}  // namespace testpeer
