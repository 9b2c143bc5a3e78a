#pragma once
// Synchronous HTTP requests to the web service. Each call waits for at most
// the request time-out; a request that times out counts as an empty reply
// with HTTP status 0. Called inside a job of its own stack (JobStack), the
// call waits by handing the thread back until the reply is in, so the thread
// goes on with its events and other jobs; a cancelled job's request ends at
// once with an empty reply. Elsewhere it waits in a local pass over the
// calling thread's events. Each call owns its socket on the calling thread,
// so calls on different threads share no network state.

#include <QByteArray>
#include <QString>

namespace webreq {

enum class Method { Get, Post, Delete };

struct Reply {
    QString text;      // body decoded from UTF-8; empty on failure or time-out
    int httpStatus = 0;  // 0 when the reply carries none (transport error, time-out)
    bool timedOut = false;
};

// Sends one request to `url` (parsed leniently) with the content type
// "application/x-www-form-urlencoded"; `authorization`, when not null, is
// sent as the raw "Authorization" header value. Nothing is sent, and the
// reply is empty with status 0, when the header value holds a control
// character or the address is plain http to anything but a literal loopback
// address. A reply larger than webaddr::maxReplyBytes() fails the same way.
Reply send(Method method, const QString& url, const QByteArray& body, const QByteArray* authorization,
           int timeoutOverrideMs = -1);  // > 0: this request's own time-out

// As send(), with a content type of the caller's (a multipart upload names
// its boundary there).
Reply sendWithContentType(Method method, const QString& url, const QByteArray& body,
                          const QByteArray& contentType, const QByteArray* authorization,
                          int timeoutOverrideMs = -1);

// Time-out of every request in milliseconds (30 s by default).
constexpr int kDefaultTimeoutMs = 30000;
int timeoutMs();
void setTimeoutMs(int ms);  // tests shorten it; <= 0 restores the default

// Percent-encoding of a form value: everything but letters, digits, "-._~"
// and ":/@," is written as %XX of its bytes, so a standard form decoder gives
// back exactly the value (a "+" becomes "%2B", a blank "%20").
QByteArray encodeFormBytes(const QByteArray& valueBytes);
QString encodeFormValue(const QString& value);  // value as UTF-8
// Percent-encoding of one URL path segment (everything but "-._~" and
// alphanumerics).
QString encodePathSegment(const QString& segment);

// Form body builder: "k1=v1&k2=v2", values encoded as above.
class FormBody {
public:
    FormBody& add(const char* key, const QString& value);
    FormBody& add(const char* key, int value);
    FormBody& addBytes(const char* key, const QByteArray& valueBytes);  // already in the wanted code page
    QString text() const { return QString::fromLatin1(bytes_); }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

}  // namespace webreq
