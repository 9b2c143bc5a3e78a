/*
 * Posts the version and MAC text as a form with a digest, and returns the reply text as it came,
 * without judging or retrying.
 */
#include "version_report.h"

#include "app/data/webaddress.h"
#include "app/data/webrequest.h"

#include <QCryptographicHash>

#include <algorithm>

namespace versionreport {

namespace {
constexpr int kTimeoutMs = 10000;
}

std::string send(const std::string& verText, const std::string& macText) {
    const QString key = webaddr::reportKey();
    // The digest is lower-case hex over version, MAC text and key joined in that order without
    // separators.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(verText + macText) + key.toUtf8(), QCryptographicHash::Md5)
            .toHex();
    webreq::FormBody body;
    body.addBytes("ver", QByteArray::fromStdString(verText))
        .addBytes("clientIdentifie", QByteArray::fromStdString(macText))
        .addBytes("md5str", digest);
    const QString url = webaddr::baseAddress() + QLatin1String(webaddr::kVersionReport);
    // The configured time-out can only shorten the wait: 30000 becomes 10000, while 4000 stays.
    const int timeout = std::min(kTimeoutMs, webreq::timeoutMs());
    const webreq::Reply r = webreq::send(webreq::Method::Post, url, body.bytes(), nullptr, timeout);
    return r.text.toStdString();
}

}  // namespace versionreport
