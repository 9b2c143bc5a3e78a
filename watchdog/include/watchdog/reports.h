#pragma once
// What the watchdog sends to the web service: the daily usage, the fatal-
// error log, the system information and the crash dump. The builders are
// pure so that the exact bytes can be checked; texts are GBK, as the
// service expects them.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace watchdog {

// 305100 -> "3.0.5.1.0.0": the six lowest decimal digits, highest first.
QString versionTextFor(int versionNumber);

// The identifier from "setting.json"; "unknown" when it holds none.
std::string identifierOrUnknown(const std::string& ipMac);

// MD5 (lower-case hex) of version text + identifier + the six-digit code.
std::string reportDigest(const QString& versionText, const std::string& identifier, const std::string& code);

QByteArray usageBody(const std::string& identifier, int usageMinutes, const std::string& day);
QByteArray fatalLogBody(const std::string& identifier, const QByteArray& logBytes);

struct SystemInfo {
    std::string osName;
    int osBits = 32;
    bool autoStart = false;
    int lanMembers = 1;
    std::string email;
};
QByteArray systemInfoBody(const QString& versionText, const std::string& identifier, const std::string& digest,
                          const SystemInfo& info);

// 27 hyphens, then r3, r2 and r1 in decimal.
QByteArray makeBoundary(uint32_t r1, uint32_t r2, uint32_t r3);

// The multipart body of the dump upload: parts "name", "mac" and "file"
// (with its filename); dumpPath is already in the service's code page.
QByteArray dumpBody(const QByteArray& boundary, const std::string& identifier, const QByteArray& dumpPath,
                    const QByteArray& dumpBytes);

// A boundary drawn from `seed` that occurs nowhere in `content`.
QByteArray boundaryFor(const QByteArray& content, uint32_t seed);

// Temporary files that the program marks for the watchdog: the first
// "-_-" of the name starts at byte 14.
bool isMarkedTempFile(const QByteArray& name);
// Deletes the marked regular files directly inside `folder` (links and
// folders stay); the count deleted.
int deleteMarkedTempFiles(const QString& folder);

inline bool isSuccess(int httpStatus) { return httpStatus >= 200 && httpStatus < 300; }

}  // namespace watchdog
