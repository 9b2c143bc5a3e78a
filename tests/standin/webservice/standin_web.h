#pragma once
// A stand-in for the operator's web service: HTTP/1.1 on 127.0.0.1 with an
// ephemeral port. It records every request exactly as it arrived (method,
// raw target with any "//", query, every header in order, raw body) and
// answers each path from a script: a status and a body, optionally after a
// delay, or never, or by dropping the connection. A handler, when set, may
// answer a request first (a service that keeps state for a run).
//
// It runs on threads of its own (plain sockets, no Qt), so a client may wait
// for it with a nested event loop on any thread, the GUI thread included.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace standin {

struct MultipartPart {
    std::string headers;   // the part's header lines, as sent
    std::string name;      // from name="..."
    std::string filename;  // from filename="...", empty when absent
    std::string content;
};

struct WebRecord {
    std::string method;
    std::string target;  // as sent: path and query, never normalised
    std::string path;    // target up to "?"
    std::string query;   // after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // First header of that name (case-insensitive); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // The body decoded as an application/x-www-form-urlencoded form.
    std::vector<std::pair<std::string, std::string>> form() const;
    // The value of a form key ("" when absent).
    std::string formValue(const std::string& key) const;
    // The body split at the boundary that Content-Type names (multipart/
    // form-data); empty when the body is not exactly such a document.
    std::vector<MultipartPart> multipart() const;
};

struct WebReply {
    // Raw: `body` is the whole response, sent as is. Endless: `body` is sent
    // as is, then `filler` again and again until the client goes away.
    // Stall: the head (announcing `stallLength` body bytes) and `body` are
    // sent, then nothing more until the service stops.
    enum Mode { Answer, Never, Drop, Raw, Endless, Stall };
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    int delayMs = 0;
    Mode mode = Answer;
    std::string filler;
    size_t stallLength = 0;

    static WebReply json(const std::string& body, int status = 200) {
        WebReply r;
        r.status = status;
        r.body = body;
        return r;
    }
    static WebReply never() {
        WebReply r;
        r.mode = Never;
        return r;
    }
    static WebReply raw(const std::string& bytes) {
        WebReply r;
        r.mode = Raw;
        r.body = bytes;
        return r;
    }
    static WebReply endless(const std::string& prefix, const std::string& filler) {
        WebReply r;
        r.mode = Endless;
        r.body = prefix;
        r.filler = filler;
        return r;
    }
    // A download: the bytes with a binary content type.
    static WebReply package(const std::string& bytes) {
        WebReply r;
        r.body = bytes;
        r.contentType = "application/octet-stream";
        return r;
    }
    // A redirect written byte for byte: the status line, the Location header
    // as given (absolute or relative) and a short body of its own.
    static WebReply redirect(const std::string& location, int status = 302) {
        const std::string body = "moved";
        return raw("HTTP/1.1 " + std::to_string(status) + " Found\r\nLocation: " + location +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    static WebReply stall(const std::string& firstBytes, size_t announcedLength) {
        WebReply r;
        r.mode = Stall;
        r.body = firstBytes;
        r.stallLength = announcedLength;
        r.contentType = "application/octet-stream";
        return r;
    }
    static WebReply drop() {
        WebReply r;
        r.mode = Drop;
        return r;
    }
};

// Standard form decoding: pairs split at "&", key and value at the first "=",
// "+" is a blank and "%XX" a byte.
std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body);
std::string percentDecode(const std::string& text, bool plusIsBlank);

class WebService {
public:
    WebService();
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // Binds `address` (an IPv4 or IPv6 literal) on a free port.
    bool start(const std::string& address = "127.0.0.1");
    void stop();  // closes every connection, joins every thread
    uint16_t port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>/", "http://[::1]:<port>/"
    // Bytes of replies sent so far (all connections).
    uint64_t bytesSent() const { return bytesSent_.load(); }

    // The reply for a request whose path (before "?") equals `path`; a path
    // ending in "*" answers every path that begins with the rest.
    void script(const std::string& path, const WebReply& reply);
    // The reply for paths without a script of their own (404, empty body).
    void scriptDefault(const WebReply& reply);
    // Asked first for every request; no reply leaves it to the scripts. It
    // runs on the connection's thread without the service's lock held, so it
    // guards its own state.
    using Handler = std::function<std::optional<WebReply>(const WebRecord&)>;
    void setHandler(Handler handler);

    std::vector<WebRecord> records() const;
    size_t count() const;
    void clear();
    // Waits until at least n requests were recorded.
    bool waitFor(size_t n, int timeoutMs) const;

private:
    void acceptLoop();
    void serve(int fd);
    WebReply replyFor(const std::string& path) const;
    bool sleepUnlessStopped(int ms);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::string address_;
    std::atomic<uint64_t> bytesSent_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable cond_;
    std::map<std::string, WebReply> scripts_;
    WebReply default_;
    Handler handler_;
    std::vector<WebRecord> records_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
};

}  // namespace standin
