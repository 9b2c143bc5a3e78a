/*
 * Serves prepared HTTP replies on a local socket and keeps a record of each parsed request. start
 * binds the socket and runs acceptLoop on its own thread, which gives every accepted connection a
 * worker running serve. A worker reads one request, asks the handler and then the scripts for a
 * reply, stores the record and only then answers. mutex_ guards the scripts, the handler, the
 * records, the open descriptors and the worker list; cond_ wakes both waitFor and sleeping
 * workers. stop sets the flag that the loops watch, wakes whatever is blocked and joins the
 * threads.
 */
#include "standin_web.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace standin {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Header values are kept with their trailing blanks: "Token  " with an
// empty token must be visible as sent.
std::string trimLeading(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

// The -1 for other characters lets percentDecode check a digit before using it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An unlisted code still gets a word, so the status line keeps its usual three parts.
const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the client into an error return; without it SIGPIPE would end the process. The counter grows
// with each part, so bytes sent before a failure are counted too.
bool sendAll(int fd, const std::string& data, std::atomic<uint64_t>& counter) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
        counter += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

// "a%2Fb+c" gives "a/b c" when plusIsBlank is set and "a/b+c" otherwise. A "%" without two hex
// digits after it is kept as it stands, so "5%" and "%zz" come through unchanged.
std::string percentDecode(const std::string& text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsBlank) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Steps over the two digits; the loop itself steps over the "%".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits first and decodes afterwards, so an encoded "&" or "=" stays inside its value:
// "a=1&b&c=x%3Dy" gives (a, 1), (b, empty) and (c, x=y). A trailing "&" adds a pair of two empty
// texts.
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    if (body.empty()) return out;
    size_t start = 0;
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        std::string piece = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = piece.find('=');
        if (eq == std::string::npos)
            out.emplace_back(percentDecode(piece, true), std::string());
        else
            out.emplace_back(percentDecode(piece.substr(0, eq), true), percentDecode(piece.substr(eq + 1), true));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// The first header of that name wins, in any letter case. An absent header and an empty one both
// give an empty text; hasHeader tells them apart.
std::string WebRecord::header(const std::string& name) const {
    const std::string n = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == n) return h.second;
    return std::string();
}

bool WebRecord::hasHeader(const std::string& name) const {
    const std::string n = lower(name);
    for (const auto& h : headers)
        if (lower(h.first) == n) return true;
    return false;
}

std::vector<std::pair<std::string, std::string>> WebRecord::form() const { return decodeForm(body); }

// Decodes the body anew on each call, whatever its Content-Type, and returns the first value of a
// repeated key. A missing key reads like an empty value, which is how AccountState::share notices
// fields not filled in.
std::string WebRecord::formValue(const std::string& key) const {
    for (const auto& kv : form())
        if (kv.first == key) return kv.second;
    return std::string();
}

namespace {

// Returns the text between the quotes after key=, or an empty text when the key or the closing
// quote is missing.
std::string quotedParam(const std::string& headers, const std::string& key) {
    const std::string marker = key + "=\"";
    size_t at = 0;
    while ((at = headers.find(marker, at)) != std::string::npos) {
        // "name=" must not match the tail of "filename=".
        if (at == 0 || headers[at - 1] == ' ' || headers[at - 1] == ';') break;
        at += marker.size();
    }
    if (at == std::string::npos) return std::string();
    const size_t start = at + marker.size();
    const size_t end = headers.find('"', start);
    return end == std::string::npos ? std::string() : headers.substr(start, end - start);
}

}  // namespace

// Strict on purpose of checking what was sent: the body must start with the opening delimiter and
// end with the closing one, with CRLF line ends, or the list is empty. The boundary is taken as
// everything after "boundary=" in the header.
std::vector<MultipartPart> WebRecord::multipart() const {
    std::vector<MultipartPart> parts;
    const std::string type = header("Content-Type");
    const std::string key = "boundary=";
    const size_t b = type.find(key);
    if (type.rfind("multipart/form-data", 0) != 0 || b == std::string::npos) return parts;
    const std::string boundary = type.substr(b + key.size());
    const std::string first = "--" + boundary + "\r\n";
    const std::string between = "\r\n--" + boundary + "\r\n";
    const std::string last = "\r\n--" + boundary + "--\r\n";
    // The size check keeps the two delimiters from overlapping and the subtractions that follow
    // from wrapping below zero.
    if (body.compare(0, first.size(), first) != 0 || body.size() < first.size() + last.size() ||
        body.compare(body.size() - last.size(), last.size(), last) != 0)
        return parts;
    const std::string inner = body.substr(first.size(), body.size() - first.size() - last.size());
    size_t start = 0;
    for (;;) {
        const size_t next = inner.find(between, start);
        const std::string piece = inner.substr(start, next == std::string::npos ? std::string::npos : next - start);
        const size_t split = piece.find("\r\n\r\n");
        // One part without a blank line after its headers voids the whole result, including parts
        // already read.
        if (split == std::string::npos) return {};
        MultipartPart part;
        part.headers = piece.substr(0, split);
        // The 4 skips the CRLF CRLF; the content itself is not decoded, so it may hold binary
        // data.
        part.content = piece.substr(split + 4);
        part.name = quotedParam(part.headers, "name");
        part.filename = quotedParam(part.headers, "filename");
        parts.push_back(std::move(part));
        if (next == std::string::npos) break;
        start = next + between.size();
    }
    return parts;
}

// Until scriptDefault is called, a path without a script gets 404 with an empty body.
WebService::WebService() {
    default_.status = 404;
    default_.body.clear();
}

// Threads must be joined before their std::thread objects go, or the program would terminate. A
// stop made earlier does no harm, as the second one returns at once.
WebService::~WebService() { stop(); }

// Takes a numeric IPv4 or IPv6 address; names are not looked up, so "localhost" returns false. The
// port stays zero from the cleared storage, which asks the system for a free one.
bool WebService::start(const std::string& address) {
    sockaddr_storage storage{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        len = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        len = sizeof *v6;
    } else {
        return false;
    }
    // SOCK_CLOEXEC keeps programs started by the test from inheriting the listening socket and
    // holding the port.
    listenFd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&storage), &len);
    // getsockname has by now replaced the zero port with the one the system chose.
    port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    address_ = address;
    // Has to be cleared before the thread starts: after an earlier stop it is still true and
    // acceptLoop would end at once.
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void WebService::stop() {
    if (listenFd_ < 0 && !acceptThread_.joinable()) return;
    // Set before the lock below is taken. A worker tests the flag under that lock, so it either
    // sees true or is already waiting when notify_all comes, and no wake-up is lost.
    stopping_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ends a send or recv that is blocked on a connection; closing the descriptor is left to
        // its worker.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    cond_.notify_all();
    // The accept thread goes first, so no worker can be added once the list is taken below.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The threads are moved out so that they are joined without the lock; each worker needs it
        // to remove its descriptor, and holding it here would deadlock.
        workers.swap(workers_);
    }
    for (auto& t : workers)
        if (t.joinable()) t.join();
    // Closed only now because acceptLoop polls this descriptor until it ends.
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

std::string WebService::baseUrl() const {
    const std::string host = address_.find(':') == std::string::npos ? address_ : "[" + address_ + "]";
    return "http://" + host + ":" + std::to_string(port_) + "/";
}

// A second script for the same path replaces the first, also while the service runs.
void WebService::script(const std::string& path, const WebReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[path] = reply;
}

void WebService::scriptDefault(const WebReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = reply;
}

void WebService::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

// Hands out a copy, so the caller can walk it while workers add more.
std::vector<WebRecord> WebService::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t WebService::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

void WebService::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

// n is the total since the start or the last clear, not the number still to come: with 3 recorded,
// wait for 4 to see one more. False when the time runs out first.
bool WebService::waitFor(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return records_.size() >= n; });
}

WebReply WebService::replyFor(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scripts_.find(path);
    if (it != scripts_.end()) return it->second;
    // A script whose path ends in "*" answers every path it begins; the
    // longest such beginning wins.
    const WebReply* best = nullptr;
    size_t bestLength = 0;
    for (const auto& entry : scripts_) {
        const std::string& key = entry.first;
        if (key.empty() || key.back() != '*') continue;
        const size_t length = key.size() - 1;
        // With >= a bare "*", whose length is 0, can still be chosen; any longer match replaces
        // it.
        if (length >= bestLength && path.compare(0, length, key, 0, length) == 0) {
            best = &entry.second;
            bestLength = length;
        }
    }
    return best ? *best : default_;
}

// True only when the full time has passed, false when stop cut it short. A negative time waits for
// stop. New records also signal cond_, but the condition sends the sleeper back to wait.
bool WebService::sleepUnlessStopped(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms < 0) {
        cond_.wait(lock, [&] { return stopping_.load(); });
        return false;
    }
    return !cond_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
}

void WebService::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit is what lets the loop notice stopping_ when nobody connects.
        int r = ::poll(&p, 1, 50);
        if (r <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // The descriptor is listed before its worker exists, so the worker always finds it to
        // remove. Ended workers stay in workers_ until stop joins them.
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void WebService::serve(int fd) {
    std::string buf;
    char chunk[8192];
    // Appends whatever has arrived to buf. False means the client closed, an error occurred or the
    // service is stopping.
    auto readMore = [&]() -> bool {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r < 0) return false;
            if (r == 0) continue;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    };

    // One request per connection: the reply says "Connection: close".
    size_t headEnd;
    // The head may arrive in several pieces, so the search is repeated after each read. A
    // connection that ends before the blank line leaves no record.
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) goto done;
    {
        // The block ends before the label because a goto may not jump past these initialisations
        // into their scope.
        WebRecord rec;
        const std::string head = buf.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        size_t sp1 = requestLine.find(' ');
        size_t sp2 = requestLine.rfind(' ');
        // "GET /a?b=1 HTTP/1.1" gives the method GET, target /a?b=1, path /a and query b=1. With
        // fewer than two blanks the connection is closed unanswered and unrecorded.
        if (sp1 == std::string::npos || sp2 == sp1) goto done;
        rec.method = requestLine.substr(0, sp1);
        rec.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t q = rec.target.find('?');
        rec.path = rec.target.substr(0, q);
        if (q != std::string::npos) rec.query = rec.target.substr(q + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            const std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            // A line without a colon is skipped.
            if (colon != std::string::npos)
                rec.headers.emplace_back(line.substr(0, colon), trimLeading(line.substr(colon + 1)));
            pos = e + 2;
        }
        size_t contentLength = 0;
        const std::string cl = rec.header("Content-Length");
        if (!cl.empty()) contentLength = static_cast<size_t>(std::strtoull(cl.c_str(), nullptr, 10));
        // If the client stops early, the part of the body that came is recorded and still
        // answered. Without a Content-Length the body is empty.
        while (buf.size() < headEnd + 4 + contentLength)
            if (!readMore()) break;
        rec.body = buf.substr(headEnd + 4, contentLength);

        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The handler runs on a copy, outside the lock, so it may call this object's methods
            // and a slow one does not hold up other connections. Workers can run it at the same
            // time, so it must guard its own data.
            handler = handler_;
        }
        std::optional<WebReply> handled;
        if (handler) handled = handler(rec);
        const WebReply reply = handled ? *handled : replyFor(rec.path);
        {
            // Stored before anything is sent, so a client that has its answer can count on finding
            // the request in records(). Dropped and never answered requests are recorded too. The
            // path was needed for the reply, hence the move only here.
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(std::move(rec));
        }
        cond_.notify_all();

        if (reply.mode == WebReply::Drop) goto done;
        if (reply.mode == WebReply::Never) {
            sleepUnlessStopped(-1);
            goto done;
        }
        // The delay applies to every mode handled below; a stop during it closes the connection
        // without an answer.
        if (reply.delayMs > 0 && !sleepUnlessStopped(reply.delayMs)) goto done;
        if (reply.mode == WebReply::Raw) {
            sendAll(fd, reply.body, bytesSent_);
            goto done;
        }
        // Sends the body once and then the filler until the client closes or the service stops. An
        // empty filler has to end the loop, because sendAll succeeds at once on empty data and
        // would spin.
        if (reply.mode == WebReply::Endless) {
            if (sendAll(fd, reply.body, bytesSent_))
                while (!stopping_ && !reply.filler.empty() && sendAll(fd, reply.filler, bytesSent_)) {
                }
            goto done;
        }
        // With stallLength 100 and a body of 3 bytes the client is left waiting for 97 more until
        // the service stops.
        if (reply.mode == WebReply::Stall) {
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
            head += "Content-Type: " + reply.contentType + "\r\n";
            head += "Content-Length: " + std::to_string(reply.stallLength) + "\r\n\r\n";
            if (sendAll(fd, head + reply.body, bytesSent_)) sleepUnlessStopped(-1);
            goto done;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += reply.body;
        sendAll(fd, out, bytesSent_);
    }
done:
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Removed before the close: the system may reuse the number at once, and stop would then
        // shut down a foreign connection.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace standin
