#pragma once
// Test helpers: sign a machine in at the stand-in service the way the
// service client does (login 50, registration request 34, then the
// NAT-traversal side), and listen for local messages as the main program does.

#include "udtlink/udtlink.h"
#include "udtlink/wire.h"

#include <udt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testmachine {

// Signs in (login request 50) and registers on the same connection: the
// service takes a registration only after the account's login.
inline bool registerMachine(const std::string& email, const std::string& code, const std::string& lan = "127.0.0.1") {
    UDT_PTP::myudt u("9013");
    if (u.UdtCliConnect() == 0) return false;
    char head[12], body[150] = {};
    udtlink::putHead(head, {50, 1, 150});
    std::memcpy(body, email.data(), std::min<size_t>(email.size(), 50));
    std::memcpy(body + 50, "pw", 2);
    std::memcpy(body + 100, lan.data(), std::min<size_t>(lan.size(), 50));
    char loginReply[256] = {};
    if (UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body) != 0 ||
        UDT::recv(u.socket(), loginReply, 255, 0) <= 0 || std::strcmp(loginReply, "1#") != 0)
        return false;
    std::memset(body, 0, sizeof body);
    udtlink::putHead(head, {34, 1, 150});
    std::memcpy(body, email.data(), std::min<size_t>(email.size(), 50));
    std::memcpy(body + 50, code.data(), std::min<size_t>(code.size(), 100));
    if (UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body) != 0) return false;
    char reply[256];
    return UDT::recv(u.socket(), reply, 255, 0) > 0;
}

inline bool signIn(UDPHOLES::CClientUdpHoles& holes, const std::string& email, const std::string& code) {
    if (!registerMachine(email, code)) return false;
    uint32_t address = udtlink::serviceAddress();
    holes.Init(0, true);
    holes.SelectServerIpForUDP(address, 9014);
    return holes.Login(email.c_str(), code.c_str(), address, 9014, true) && holes.LoginForServer() &&
           holes.GetUserList();
}

// The main program's local message listener, on a free port of 127.0.0.1.
class LocalListener {
public:
    LocalListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~LocalListener() { ::close(fd_); }
    int port() const { return port_; }
    // Makes this process's transport push here.
    void takeOver() const { setenv("ORLANE_LOCAL_MSG_PORT", std::to_string(port_).c_str(), 1); }
    // One datagram, or "" after timeoutMs.
    std::string next(int timeoutMs) {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[1025] = {};
        ssize_t n = ::recv(fd_, buf, 1024, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace testmachine
