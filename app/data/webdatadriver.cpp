/*
 * Turns the data layer's web calls into requests under the base address and holds the answers
 * shared between callers. The request helpers join path and arguments, escape plus signs, add the
 * token header where one is needed and hand over to webreq::send, which returns only once the
 * request has ended. Answers are kept by key under mutex_, while a separate flag and the update
 * time tell a poller that something changed.
 */
#include "app/data/webdatadriver.h"

#include "app/data/localtext.h"
#include "app/data/login_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "platform/log.h"

#include <QMutexLocker>

#include <cstdio>

WebDataDriver::WebDataDriver() { setLastUpdateTime(QDateTime::currentDateTime()); }

// A form decoder reads a bare "+" as a space, so "a+b" goes out as "a%2Bb". Nothing else is
// touched: "&", "=" and "%" inside a value must be encoded by the caller beforehand.
QString WebDataDriver::escapePlus(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('+'), QLatin1String("%2B"));
    return out;
}

QByteArray WebDataDriver::authorizationValue(const QString& token) {
    // The token becomes part of a header line, so send refuses the request if it holds a control
    // character such as a line break.
    return QByteArray("Token  ") + localtext::fromUnicode(token);
}

QString WebDataDriver::postForm(const QString& path, const QString& body) {
    const QString url = webaddr::baseAddress() + path;
    return webreq::send(webreq::Method::Post, url, escapePlus(body).toUtf8(), nullptr).text;
}

QString WebDataDriver::postWithToken(const QString& path, const QString& body, const QString& token) {
    const QString url = webaddr::baseAddress() + path;
    const QByteArray auth = authorizationValue(token);
    return webreq::send(webreq::Method::Post, url, escapePlus(body).toUtf8(), &auth).text;
}

QString WebDataDriver::getWithStatus(const QString& path, const QString& args, const QString& token,
                                     qint32& status, bool withFormat) {
    QString url = webaddr::baseAddress() + escapePlus(path + args);
    // Added after escaping, as the suffix holds no plus sign.
    if (withFormat) url += QLatin1String("?format=json");
    const QByteArray auth = authorizationValue(token);
    const webreq::Reply r = webreq::send(webreq::Method::Get, url, QByteArray(), &auth);
    status = r.httpStatus;
    return r.text;
}

QString WebDataDriver::getWithToken(const QString& path, const QString& args, const QString& token,
                                    bool withFormat) {
    qint32 ignored = 0;
    return getWithStatus(path, args, token, ignored, withFormat);
}

QString WebDataDriver::deleteWithToken(const QString& path, const QString& args, const QString& token) {
    const QString url = webaddr::baseAddress() + escapePlus(path + args);
    const QByteArray auth = authorizationValue(token);
    return webreq::send(webreq::Method::Delete, url, QByteArray(), &auth).text;
}

DataDriverAnswer WebDataDriver::getAnswer(const QByteArray& key) const {
    QMutexLocker lock(&const_cast<WebDataDriver*>(this)->mutex_);
    auto it = answers.find(key);
    // An unknown key yields a default answer and, unlike operator[], adds no entry to the map.
    return it == answers.end() ? DataDriverAnswer() : it->second;
}

void WebDataDriver::setAnswer(const QByteArray& key, const DataDriverAnswer& answer) {
    QMutexLocker lock(&mutex_);
    answers[key] = answer;
}

// Reads and clears in one step, so a change marked by another thread meanwhile is either reported
// now or left for the next call.
bool WebDataDriver::takeChanged() { return changed.exchange(false); }

void WebDataDriver::markChanged() {
    changed = true;
    setLastUpdateTime(QDateTime::currentDateTime());
}

bool Cache_DataDriver::uploadErrorLog(const QString& logText) {
    // The service reads this form in the local code page, not UTF-8.
    webreq::FormBody body;
    // addBytes takes the converted bytes as they are, where add would encode the text as UTF-8. It
    // also percent-encodes "+", so escapePlus is not needed here.
    body.addBytes("clientIdentifie", localtext::fromUnicode(Login_DataDriver::instance()->email()));
    body.addBytes("log", localtext::fromUnicode(logText));
    const QString url = webaddr::baseAddress() + QLatin1String(webaddr::kBugLog);
    const webreq::Reply r = webreq::send(webreq::Method::Post, url, body.bytes(), nullptr);
    OLOG(info, service, "ErrorMsg上传：" + r.text.toStdString());
    return false;
}
