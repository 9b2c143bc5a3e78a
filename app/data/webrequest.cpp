#include "app/data/webrequest.h"

#include "app/data/jobstack.h"
#include "app/data/webaddress.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

namespace webreq {

namespace {

std::atomic<int> g_timeoutMs{kDefaultTimeoutMs};

// Bytes that may not stand in a request line are written as %XX; "%" and
// everything else pass as they are (lenient, like a browser's address bar).
QByteArray requestTarget(const QString& url, int authorityEnd) {
    QByteArray raw = url.mid(authorityEnd).toUtf8();
    const int hash = raw.indexOf('#');
    if (hash >= 0) raw.truncate(hash);
    if (raw.isEmpty() || raw[0] != '/') raw.prepend('/');
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (char ch : raw) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Incremental reader of one HTTP/1.1 response. Everything the server sends
// counts against `limit` (heads, interim answers, chunk lines, body), so a
// server cannot make the reply grow without bound. Consumed bytes are passed
// over by an offset and dropped once per feed, so each byte is looked at a
// bounded number of times however many heads or chunks arrive.
class ResponseParser {
public:
    explicit ResponseParser(qint64 limit) : limit_(limit) {}

    // Returns true once the response is whole or has failed (see failed()).
    bool feed(const QByteArray& data, bool closed) {
        if (failed_) return true;
        received_ += data.size();
        if (received_ > limit_) return fail();
        buf_ += data;
        const bool done = step(closed);
        buf_.remove(0, pos_);
        scan_ -= pos_;
        pos_ = 0;
        return done;
    }
    bool failed() const { return failed_; }
    int status() const { return status_; }
    QByteArray body() const { return body_; }

private:
    bool fail() {
        failed_ = true;
        buf_.clear();
        body_.clear();
        pos_ = scan_ = 0;
        return true;
    }

    bool step(bool closed) {
        // Interim answers ("100 Continue") come before the real one, any
        // number of them; each is read and passed over in turn.
        while (!headDone_) {
            const int end = buf_.indexOf("\r\n\r\n", scan_);
            if (end < 0) {
                scan_ = qMax(pos_, buf_.size() - 3);
                return closed ? fail() : false;
            }
            parseHead(buf_.mid(pos_, end - pos_));
            pos_ = scan_ = end + 4;
            if (status_ >= 100 && status_ < 200) {
                status_ = 0;
                contentLength_ = -1;
                chunked_ = false;
                continue;
            }
            headDone_ = true;
            if (contentLength_ > limit_) return fail();
        }
        if (chunked_) return readChunks(closed);
        const int available = buf_.size() - pos_;
        if (contentLength_ >= 0) {
            if (available >= contentLength_) {
                body_ = buf_.mid(pos_, static_cast<int>(contentLength_));
                pos_ += static_cast<int>(contentLength_);
                return true;
            }
            return closed ? fail() : false;
        }
        if (closed) {
            body_ = buf_.mid(pos_);
            pos_ = buf_.size();
            return true;
        }
        return false;
    }

    void parseHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        if (lines.isEmpty()) return;
        const QList<QByteArray> first = lines[0].trimmed().split(' ');
        if (first.size() >= 2 && first[0].startsWith("HTTP/")) status_ = first[1].toInt();
        if (status_ >= 100 && status_ < 200) return;  // an interim answer: its fields do not matter
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qlonglong n = value.toLongLong(&ok);
                if (ok && n >= 0) contentLength_ = n;
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked_ = true;
            }
        }
    }
    bool readChunks(bool closed) {
        for (;;) {
            const int lineEnd = buf_.indexOf("\r\n", pos_);
            if (lineEnd < 0) return closed ? fail() : false;
            bool ok = false;
            const qlonglong size = buf_.mid(pos_, lineEnd - pos_).split(';').first().trimmed().toLongLong(&ok, 16);
            // A size no reply of ours can have is as malformed as an
            // unreadable one; it must not reach the sums below.
            if (!ok || size < 0 || size > kMaxChunk) return true;  // malformed: keep what arrived
            if (size == 0) return true;
            if (buf_.size() - lineEnd < 2 + size + 2) return closed ? fail() : false;
            body_ += buf_.mid(lineEnd + 2, static_cast<int>(size));
            pos_ = static_cast<int>(lineEnd + 2 + size + 2);
        }
    }

    static constexpr qlonglong kMaxChunk = 0x3fffffff;

    const qint64 limit_;
    qint64 received_ = 0;
    QByteArray buf_;
    int pos_ = 0;   // first byte of buf_ not consumed yet
    int scan_ = 0;  // where the search for the end of a head resumes
    QByteArray body_;
    bool headDone_ = false;
    bool failed_ = false;
    bool chunked_ = false;
    qlonglong contentLength_ = -1;
    int status_ = 0;
};

// Header values go out as they are: a CR or LF would end the line and start
// another header (or a second request), so any control character refuses
// the request.
bool hasControlCharacter(const QByteArray& value) {
    for (char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// Plain http carries the password and the token in the clear; it is used
// only with a literal loopback address (a stand-in on this machine). A name
// is not enough: it may resolve anywhere.
bool plainHttpAllowed(const QString& host) {
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

int timeoutMs() { return g_timeoutMs.load(); }
void setTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : kDefaultTimeoutMs); }

// Qt's network access manager normalises the path of every request ("//"
// becomes "/"), but two of the service's addresses hold "//" and the service
// tells them apart, so requests are written on a socket of their own; each
// call owns its socket and event loop on the calling thread.
Reply send(Method method, const QString& url, const QByteArray& body, const QByteArray* authorization,
           int timeoutOverrideMs) {
    return sendWithContentType(method, url, body, "application/x-www-form-urlencoded", authorization,
                               timeoutOverrideMs);
}

Reply sendWithContentType(Method method, const QString& url, const QByteArray& body,
                          const QByteArray& contentType, const QByteArray* authorization,
                          int timeoutOverrideMs) {
    Reply out;
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if (!parsed.isValid() || parsed.host().isEmpty() || (!tls && scheme != QLatin1String("http"))) return out;
    if (!tls && !plainHttpAllowed(parsed.host())) return out;
    if (authorization && hasControlCharacter(*authorization)) return out;
    if (JobStack* job = JobStack::current(); job && job->cancelled()) return out;
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    int authorityEnd = url.indexOf('/', schemeEnd + 3);
    if (authorityEnd < 0) {
        authorityEnd = url.indexOf('?', schemeEnd + 3);
        if (authorityEnd < 0) authorityEnd = url.size();
    }
    const quint16 port = static_cast<quint16>(parsed.port(tls ? 443 : 80));

    QByteArray request;
    request += method == Method::Get ? "GET " : method == Method::Post ? "POST " : "DELETE ";
    request += requestTarget(url, authorityEnd);
    request += " HTTP/1.1\r\nHost: ";
    const QByteArray host = parsed.host(QUrl::FullyEncoded).toUtf8();
    // An IPv6 address stands in brackets, or its colons would read as a port.
    request += host.contains(':') ? '[' + host + ']' : host;
    if (parsed.port() > 0) request += ':' + QByteArray::number(parsed.port());
    request += "\r\nContent-Type: " + contentType + "\r\n";
    if (authorization) request += "Authorization: " + *authorization + "\r\n";
    if (method == Method::Post) request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "Connection: close\r\nAccept-Encoding: identity\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
    if (method == Method::Post) request += body;

    QSslSocket socket;
    ResponseParser parser(webaddr::maxReplyBytes());
    bool complete = false;
    bool failed = false;
    bool expired = false;
    // Inside a job of its own stack the request waits by handing the thread
    // back, so other jobs and every other event go on meanwhile; elsewhere
    // it waits in a local pass over the thread's events. Either way the
    // handlers below run on this thread, outside the waiting code.
    JobStack* const job = JobStack::current();
    const auto wake = [job] {
        if (job) job->wake();
    };
    QObject context;
    // A thread that is not a QThread gets its event dispatcher with its
    // first event loop, and the socket needs one before it connects.
    std::unique_ptr<QEventLoop> loop;
    if (!job) loop = std::make_unique<QEventLoop>();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&socket, &QIODevice::readyRead, &context, [&] {
        if (parser.feed(socket.readAll(), false)) {
            complete = !parser.failed();
            failed = parser.failed();
        }
        wake();
    });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &context, [&] {
        if (!complete && !failed) {
            parser.feed(socket.readAll(), true);
            complete = !parser.failed();
            failed = parser.failed();
        }
        wake();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError) return;  // handled by disconnected()
        failed = true;
        wake();
    });
    QObject::connect(&socket, &QAbstractSocket::connected, &context, wake);
    QObject::connect(&socket, &QSslSocket::encrypted, &context, wake);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        expired = true;
        wake();
    });
    timer.start(timeoutOverrideMs > 0 ? timeoutOverrideMs : timeoutMs());
    if (tls)
        socket.connectToHostEncrypted(parsed.host(), port);
    else
        socket.connectToHost(parsed.host(), port);
    // Connect, then send, then read until the response is whole; every pass
    // of events is followed by a look at the state. Not a nested exec():
    // once the application has been told to quit, exec() returns at once
    // without looking at the socket or the timer, and a request made then
    // would never end.
    bool sent = false;
    while (!complete && !failed && !expired) {
        if (job && job->cancelled()) break;
        const bool ready = tls ? socket.isEncrypted() : socket.state() == QAbstractSocket::ConnectedState;
        if (ready && !sent) {
            socket.write(request);
            sent = true;
            continue;
        }
        if (job)
            job->suspend();
        else
            loop->processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (complete) {
        out.text = QString::fromUtf8(parser.body());
        out.httpStatus = parser.status();
    } else if (expired) {
        out.timedOut = true;
    }
    QObject::disconnect(&socket, nullptr, &context, nullptr);
    socket.abort();
    return out;
}

QByteArray encodeFormBytes(const QByteArray& valueBytes) {
    return valueBytes.toPercentEncoding(QByteArray(":/@,"), QByteArray());
}

QString encodeFormValue(const QString& value) { return QString::fromLatin1(encodeFormBytes(value.toUtf8())); }

QString encodePathSegment(const QString& segment) {
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

FormBody& FormBody::add(const char* key, const QString& value) { return addBytes(key, value.toUtf8()); }

FormBody& FormBody::add(const char* key, int value) { return addBytes(key, QByteArray::number(value)); }

FormBody& FormBody::addBytes(const char* key, const QByteArray& valueBytes) {
    if (!bytes_.isEmpty()) bytes_ += '&';
    bytes_ += key;
    bytes_ += '=';
    bytes_ += encodeFormBytes(valueBytes);
    return *this;
}

}  // namespace webreq
