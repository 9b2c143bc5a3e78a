/*
 * Receives short local messages over two roads, a Unix stream socket and a loopback UDP socket,
 * and passes the bytes of each message to a handler. Each server runs one thread that sleeps in
 * poll on its socket and on an eventfd; stop() writes to the eventfd, joins the thread and only
 * then closes the descriptors, so the loop never polls a closed one. The handler runs on that
 * thread, so a slow handler holds up every other sender. On the stream road one connection carries
 * one message, which ends when the client closes, the size limit is reached or its time runs out.
 */
#include "app/driver/local_messages.h"
#include "platform/log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace localmsg {

namespace {

// Longest message in bytes on both roads; the rest of a longer one is dropped and the first part
// still delivered.
constexpr int kMaxMessage = 1024;

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second call harmless, so the failure paths can close descriptors that
// were never opened.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The run loops never read this counter back, so the eventfd stays readable and a wake sent before
// poll starts is not lost.
void wake(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that fills sun_path completely is refused, because the zeroed array must keep a
    // terminating null byte.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A socket file that nobody answers on is left over from a program that
// ended without removing it.
bool removeStaleSocket(const std::string& path) {
    struct stat st {};
    // True means the path is free to bind. lstat looks at a symbolic link itself, which the next
    // check then refuses.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISSOCK(st.st_mode)) return false;  // never remove anything else
    sockaddr_un address;
    if (!fillAddress(path, address)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // A running server sees this probe as a client that closes without sending, and its handler is
    // not called for empty input.
    const bool alive = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (alive) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// One accepted connection and what it has sent so far.
struct Client {
    int fd;
    QByteArray bytes;
    Clock::time_point deadline;
};

}  // namespace

// --- channel server ------------------------------------------------------------

ChannelServer::ChannelServer(Options options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {}

ChannelServer::~ChannelServer() { stop(); }

bool ChannelServer::start() {
    if (thread_.joinable()) return true;
    sockaddr_un address;
    if (!fillAddress(options_.path, address) || !removeStaleSocket(options_.path)) {
        OLOG(info, ui, "管道创建失败");
        return false;
    }
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Until listen() succeeds, connections are refused, so the mode is already 0600 when the first
    // client can get in.
    const bool ok = listenFd_ >= 0 && wakeFd_ >= 0 &&
                    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::chmod(options_.path.c_str(), 0600) == 0 && ::listen(listenFd_, 64) == 0;
    if (!ok) {
        OLOG(info, ui, "管道创建失败");
        closeFd(listenFd_);
        closeFd(wakeFd_);
        return false;
    }
    OLOG(info, ui, "管道打开成功");
    try {
        thread_ = std::thread(&ChannelServer::run, this);
    } catch (const std::system_error&) {
        ::unlink(options_.path.c_str());
        closeFd(listenFd_);
        closeFd(wakeFd_);
        return false;
    }
    return true;
}

// Must not be called from the handler, since a thread cannot join itself. Afterwards start() may
// be called again.
void ChannelServer::stop() {
    if (!thread_.joinable()) return;
    wake(wakeFd_);
    thread_.join();
    ::unlink(options_.path.c_str());
    closeFd(listenFd_);
    closeFd(wakeFd_);
}

void ChannelServer::run() {
    std::vector<Client> clients;
    // Erasing shifts the later clients down and invalidates references into the vector, so callers
    // must not touch the client afterwards. The descriptor is closed before the handler runs.
    auto finish = [&](std::size_t i, bool deliver) {
        Client c = std::move(clients[i]);
        clients.erase(clients.begin() + static_cast<long>(i));
        ::close(c.fd);
        if (deliver && !c.bytes.isEmpty() && handler_) handler_(c.bytes);
    };
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
        // -1 waits without limit and stays when there are no clients; otherwise the nearest
        // deadline wins.
        int timeout = -1;
        const auto now = Clock::now();
        for (const Client& c : clients) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
            // The count is rounded down, so 1 is added: with 0.4 ms left, poll waits 1 ms instead
            // of spinning on a timeout of 0.
            const int ms = left < 0 ? 0 : static_cast<int>(left) + 1;
            if (timeout < 0 || ms < timeout) timeout = ms;
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        // After EINTR all revents are still zero, so the pass only checks the deadlines and polls
        // again.
        if (ready < 0 && errno != EINTR) {
            OLOG(info, ui, "链接失败");
            break;
        }
        if (fds[0].revents) break;  // stop

        // Clients first, in the order they came; a closed one is removed, so
        // walk the poll results by descriptor.
        for (std::size_t k = 2; k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            std::size_t i = 0;
            while (i < clients.size() && clients[i].fd != fds[k].fd) ++i;
            if (i == clients.size()) continue;
            Client& c = clients[i];
            char buffer[kMaxMessage];
            // Always between 1 and 1024, because a full client is finished at once: with 1000
            // bytes held, 24 more are asked for. A request for 0 bytes would return 0 and look
            // like a closed connection.
            const int want = kMaxMessage - c.bytes.size();
            const ssize_t n = ::recv(c.fd, buffer, static_cast<size_t>(want), 0);
            if (n > 0) {
                c.bytes.append(buffer, static_cast<int>(n));
                // Whatever follows the first 1024 bytes is never read.
                if (c.bytes.size() >= kMaxMessage) finish(i, true);
            } else if (n == 0) {
                finish(i, true);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                finish(i, false);  // a failing client is dropped; the next one is served
            }
        }
        const auto later = Clock::now();
        // The index stays put after a removal, since the next client has moved into that place.
        for (std::size_t i = 0; i < clients.size();) {
            if (clients[i].deadline <= later)
                finish(i, true);  // what a slow client managed to send
            else
                ++i;
        }

        if (fds[1].revents & POLLIN) {
            // Accepts until the non-blocking socket has nobody waiting.
            for (;;) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                ucred cred{};
                socklen_t length = sizeof cred;
                if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
                    cred.uid != options_.allowedUid) {
                    OLOG(info, ui, "管道客户不是本用户，拒绝");
                    ::close(fd);
                    continue;
                }
                // Over the limit, the newcomer is closed unread and those already waiting keep
                // their places.
                if (static_cast<int>(clients.size()) >= options_.maxPending) {
                    ::close(fd);
                    continue;
                }
                OLOG(info, ui, "链接成功");
                // The deadline counts from the accept and later bytes do not extend it, so
                // trickling data cannot hold a place.
                clients.push_back({fd, QByteArray(),
                                   Clock::now() + std::chrono::milliseconds(options_.readTimeoutMs)});
            }
        }
    }
    // Messages still incomplete at the stop are dropped, not delivered.
    for (Client& c : clients) ::close(c.fd);
}

// --- datagram listener -------------------------------------------------------------

DatagramListener::DatagramListener(int port, Handler handler) : port_(port), handler_(std::move(handler)) {}

DatagramListener::~DatagramListener() { stop(); }

bool DatagramListener::start() {
    if (thread_.joinable()) return true;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    // Only this machine may speak to the program here.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = fd_ >= 0 && wakeFd_ >= 0 &&
                    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!ok) {
        OLOG(info, ui, "端口" + std::to_string(port_) + "已经被暂用");
        closeFd(fd_);
        closeFd(wakeFd_);
        return false;
    }
    // With port 0 the system picks a free port; the real number is kept here.
    port_ = ntohs(address.sin_port);
    try {
        thread_ = std::thread(&DatagramListener::run, this);
    } catch (const std::system_error&) {
        closeFd(fd_);
        closeFd(wakeFd_);
        return false;
    }
    return true;
}

void DatagramListener::stop() {
    if (!thread_.joinable()) return;
    wake(wakeFd_);
    thread_.join();
    closeFd(fd_);
    closeFd(wakeFd_);
}

void DatagramListener::run() {
    // The extra byte lets an oversized datagram arrive as 1025 bytes, which is then cut to 1024.
    char buffer[kMaxMessage + 1];
    for (;;) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        for (;;) {
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
            if (n < 0) break;
            if ((ntohl(sender.sin_addr.s_addr) >> 24) != 127) continue;  // not from this machine
            if (n == 0) continue;
            const int size = static_cast<int>(n > kMaxMessage ? kMaxMessage : n);
            if (handler_) handler_(QByteArray(buffer, size));
        }
    }
}

}  // namespace localmsg
