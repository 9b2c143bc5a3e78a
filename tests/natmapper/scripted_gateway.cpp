/*
 * Plays an internet gateway inside a network namespace, with one thread answering SSDP searches
 * over UDP and one serving HTTP over TCP. Both record what arrives and then let the test's scripts
 * decide the answer. start() returns once both sockets are ready or have failed, and baseUrl() has
 * its port only after that. The recorded messages are shared with the test's thread under mutex_,
 * and stopping_ ends the loops, which look at it between short polls.
 */
#include "scripted_gateway.h"

#include "netns.h"

#include "natmapper/upnp_text.h"

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A timeout and a poll error both give false. A closed connection counts as readable, so the recv
// that follows reports the end.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// The line break before the name keeps it from matching inside another header; the match is
// case-sensitive. The 3 skips that line break and the colon. A last line without a line break is
// read to the end of the message.
std::string headerValue(const std::string& message, const std::string& name) {
    const std::size_t at = message.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    std::size_t from = at + 3 + name.size();
    while (from < message.size() && message[from] == ' ') ++from;
    return message.substr(from, message.find("\r\n", from) - from);
}

}  // namespace

ScriptedGateway::ScriptedGateway(std::string netns, std::string address, SsdpScript ssdp, HttpScript http)
    : netns_(std::move(netns)), address_(std::move(address)), ssdp_(std::move(ssdp)), http_(std::move(http)) {}

ScriptedGateway::~ScriptedGateway() { stop(); }

// Each thread enters the namespace by itself and makes its socket there, since a socket belongs to
// the namespace it was created in. The promises hand back the socket, or -1, so a client started
// after a true result cannot come too early.
bool ScriptedGateway::start() {
    std::promise<int> udpReady, tcpReady;
    auto udpResult = udpReady.get_future();
    auto tcpResult = tcpReady.get_future();
    ssdpThread_ = std::thread([this, &udpReady] {
        int fd = -1;
        if (NetNamespaces::enter(netns_)) {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(1900);
            ip_mreq group{};
            inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
            // The gateway's own address selects the interface on which the multicast group is
            // joined.
            inet_pton(AF_INET, address_.c_str(), &group.imr_interface);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
                ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        udpReady.set_value(fd);
        if (fd >= 0) runSsdp(fd);
    });
    httpThread_ = std::thread([this, &tcpReady] {
        int fd = -1;
        if (NetNamespaces::enter(netns_)) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port stays 0, so the kernel picks a free one, and getsockname reads it back into
            // `at`.
            sockaddr_in at{};
            at.sin_family = AF_INET;
            inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
            socklen_t len = sizeof at;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 8) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
                ::close(fd);
                fd = -1;
            } else {
                // Stored before the promise is fulfilled, which makes it visible to the thread
                // that waits in start().
                httpPort_ = ntohs(at.sin_port);
            }
        }
        tcpReady.set_value(fd);
        if (fd >= 0) runHttp(fd);
    });
    // Both results are fetched before they are combined; a short-circuit between the two could end
    // start() while a thread still refers to its promise.
    const bool udpOk = udpResult.get() >= 0;
    const bool tcpOk = tcpResult.get() >= 0;
    return udpOk && tcpOk;
}

// May be called again, as the destructor does: a joined thread is no longer joinable. Joining
// matters because destroying a running std::thread ends the program.
void ScriptedGateway::stop() {
    stopping_ = true;
    if (ssdpThread_.joinable()) ssdpThread_.join();
    if (httpThread_.joinable()) httpThread_.join();
}

std::string ScriptedGateway::baseUrl() const { return "http://" + address_ + ":" + std::to_string(httpPort_); }

std::vector<std::string> ScriptedGateway::searches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return searches_;
}

std::vector<std::string> ScriptedGateway::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// The length is computed from the body, and "Connection: close" fits a server that handles one
// request per connection.
std::string ScriptedGateway::reply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void ScriptedGateway::runSsdp(int fd) {
    // Larger than any UDP datagram over IPv4, so a search is not cut off.
    std::vector<char> buf(65536);
    while (!stopping_) {
        if (!readable(fd, 50)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        const std::string search(buf.data(), static_cast<std::size_t>(n));
        const std::string target = headerValue(search, "ST");
        {
            // The lock is released before the script runs, so the script may itself call
            // searches() without a deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            searches_.push_back(search);
        }
        // The script may return several datagrams, or none to stay silent.
        for (const std::string& d : ssdp_(target))
            ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    ::close(fd);
}

// Connections are served one after another: while one is held open or paused, the next waits in
// the listen queue.
void ScriptedGateway::runHttp(int fd) {
    while (!stopping_) {
        if (!readable(fd, 50)) continue;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve(client);
        ::close(client);
    }
    ::close(fd);
}

// One request per connection, read to the end of its Content-Length.
void ScriptedGateway::serve(int client) {
    std::string request;
    char buf[8192];
    // Only polls without data add to `waited`, so a client may be silent for 5 seconds in total,
    // or 100 polls of 50 ms.
    for (int waited = 0; waited < 5000 && !stopping_;) {
        const auto frame = natmapper::httpReplyFrame(request.data(), request.size(), 1 << 20);
        if (frame.state == natmapper::ReplyState::Complete) break;
        if (frame.state == natmapper::ReplyState::Incomplete && !frame.hasLength &&
            request.find("\r\n\r\n") != std::string::npos)
            break;  // a GET: the head is all
        if (!readable(client, 50)) {
            waited += 50;
            continue;
        }
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded even if the client closed early or timed out, so a partial or empty request
        // shows up in requests() too.
        requests_.push_back(request);
    }
    const HttpReply r = http_(request);
    // The pause comes between pieces and not before the first: three pieces with 100 ms take about
    // 200 ms. This lets a test split a reply at any byte.
    for (std::size_t i = 0; i < r.pieces.size() && !stopping_; ++i) {
        if (i > 0 && r.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
        ::send(client, r.pieces[i].data(), r.pieces[i].size(), MSG_NOSIGNAL);
    }
    // Keeps the connection open after the reply until the client closes it or the gateway stops.
    // Further bytes are read and dropped, so that the close behind them can be noticed.
    if (r.holdOpen)
        while (!stopping_) {
            if (readable(client, 50) && ::recv(client, buf, sizeof buf, 0) <= 0) break;
        }
}
