/*
 * Turns values the caller has gathered into the bytes of each request, and clears marked temporary
 * files out of a folder. Plain fields go through webreq::FormBody, while the dump upload is put
 * together by hand as multipart text. For the dump, boundaryFor has to run first, since dumpBody
 * takes the boundary as given and does not check it against the content. Only
 * deleteMarkedTempFiles touches the disk.
 */
#include "watchdog/reports.h"

#include "app/data/webrequest.h"
#include "app/service/facade/md5.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

namespace watchdog {

QString versionTextFor(int versionNumber) {
    // Widening before the negation keeps the lowest int from overflowing; the sign itself is
    // dropped.
    unsigned v = static_cast<unsigned>(versionNumber < 0 ? -static_cast<long long>(versionNumber) : versionNumber);
    QString out;
    int digits[6];
    // Digits are stored lowest first and read back from the top: 42 gives "0.0.0.0.4.2", and
    // 1234567 loses its leading 1 and gives "2.3.4.5.6.7".
    for (int i = 0; i < 6; ++i) {
        digits[i] = static_cast<int>(v % 10);
        v /= 10;
    }
    for (int i = 5; i >= 0; --i) {
        out += QString::number(digits[i]);
        if (i > 0) out += QLatin1Char('.');
    }
    return out;
}

std::string identifierOrUnknown(const std::string& ipMac) { return ipMac.empty() ? std::string("unknown") : ipMac; }

std::string reportDigest(const QString& versionText, const std::string& identifier, const std::string& code) {
    // Joined without separators, so the order of the three is part of the digest.
    const std::string text = versionText.toStdString() + identifier + code;
    MD5 md5;
    md5.digest(text.data(), text.size());
    return md5.toHexString();
}

namespace {

QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), static_cast<int>(s.size())); }

}  // namespace

QByteArray usageBody(const std::string& identifier, int usageMinutes, const std::string& day) {
    webreq::FormBody f;
    f.addBytes("clientIdentifie", bytesOf(identifier)).add("utime", usageMinutes).addBytes("day", bytesOf(day));
    return f.bytes();
}

QByteArray fatalLogBody(const std::string& identifier, const QByteArray& logBytes) {
    webreq::FormBody f;
    f.addBytes("clientIdentifie", bytesOf(identifier)).addBytes("log", logBytes);
    return f.bytes();
}

QByteArray systemInfoBody(const QString& versionText, const std::string& identifier, const std::string& digest,
                          const SystemInfo& info) {
    webreq::FormBody f;
    // An osName of "Linux" with 64 bits is sent as "Linux_64b".
    f.addBytes("ver", versionText.toLatin1())
        .addBytes("clientIdentifie", bytesOf(identifier))
        .addBytes("code", bytesOf(digest))
        .addBytes("os", bytesOf(info.osName) + "_" + QByteArray::number(info.osBits) + "b")
        .addBytes("autoStart", info.autoStart ? "1" : "0")
        .add("lanNum", info.lanMembers)
        .addBytes("email", bytesOf(info.email));
    return f.bytes();
}

QByteArray makeBoundary(uint32_t r1, uint32_t r2, uint32_t r3) {
    return QByteArray(27, '-') + QByteArray::number(r3) + QByteArray::number(r2) + QByteArray::number(r1);
}

QByteArray boundaryFor(const QByteArray& content, uint32_t seed) {
    QRandomGenerator gen(seed);
    for (;;) {
        // Non-negative like the C library's random numbers the service saw.
        const uint32_t r1 = gen.generate() & 0x7fffffffu;
        const uint32_t r2 = gen.generate() & 0x7fffffffu;
        const uint32_t r3 = gen.generate() & 0x7fffffffu;
        const QByteArray b = makeBoundary(r1, r2, r3);
        // A boundary found inside the content would end a part early, so new ones are drawn until
        // one is absent.
        if (!content.contains(b)) return b;
    }
}

QByteArray dumpBody(const QByteArray& boundary, const std::string& identifier, const QByteArray& dumpPath,
                    const QByteArray& dumpBytes) {
    const QByteArray crlf("\r\n");
    auto part = [&](const QByteArray& nameLine, const QByteArray& content) {
        return "Content-Disposition: form-data; name=" + nameLine + crlf + "Content-Transfer-Encoding: 8bit" + crlf +
               crlf + content;
    };
    // The leading CR LF belongs to the delimiter, not to the part before it, so the content keeps
    // its exact bytes; the first delimiter opens the body and needs none.
    const QByteArray sep = crlf + "--" + boundary + crlf;
    QByteArray body = "--" + boundary + crlf;
    body += part("\"name\"", "MiniDump.dmp");
    body += sep;
    body += part("\"mac\"", bytesOf(identifier));
    body += sep;
    body += part("\"file\"; filename=\"" + dumpPath + "\"", dumpBytes);
    body += crlf + "--" + boundary + "--" + crlf;
    return body;
}

bool isMarkedTempFile(const QByteArray& name) { return name.indexOf("-_-") == 14; }

int deleteMarkedTempFiles(const QString& folder) {
    // An empty path would make QDir mean the current folder.
    if (folder.isEmpty()) return 0;
    QDir dir(folder);
    if (!dir.exists()) return 0;
    int deleted = 0;
    // Without QDir::Hidden, names starting with a dot are not listed; links to files are, which is
    // why the type is checked again below.
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        if (!isMarkedTempFile(encoded)) continue;
        const QByteArray full = QFile::encodeName(dir.filePath(name));
        struct stat st;
        // Only the program's own regular files: never through a link.
        if (::lstat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(full.constData()) == 0) ++deleted;
    }
    return deleted;
}

}  // namespace watchdog
