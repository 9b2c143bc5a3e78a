#include "app/core/softlog.h"

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cstdio>

namespace {

// Paths come from a fresh settings record, so they follow the data folder.
QString logFolder() { return DV_Stting().logFolder; }

// One record is written with a single append so that a record never splits,
// even when another process writes the same file.
void appendRecord(const QString& fileName, const std::string& gbkText) {
    const QString folder = logFolder();
    makePrivateFolder(folder);
    // The C locale's digits: the user's locale may write others (Arabic-Indic
    // digits, for one), which would not survive as GBK.
    QByteArray record =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM-dd hh:mm:ss:zzz")).toLatin1();
    record += "\r\n";
    record.append(gbkText.data(), static_cast<int>(gbkText.size()));
    record += "\r\n";
    QFile file(folder + QLatin1Char('/') + fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        makePrivateFile(file);
        file.write(record);
    }
}

// The error logs are written from any thread too; they have a lock of their
// own so they never wait behind the application log.
std::mutex& errorLogMutex() {
    static std::mutex m;
    return m;
}

QString errorPrefix(int kind) {
    switch (kind) {
    case 0: return QStringLiteral("致命——错误: ");
    case 1: return QStringLiteral("错误: ");
    case 2: return QStringLiteral("警告: ");
    default: return QStringLiteral("其他: ");
    }
}

}  // namespace

void SoftLog::write(const std::string& text, int level) {
    if (level == 1)
        append("[Info]" + text);
    else if (level == 2)
        append("[Warn]" + text);
}

void SoftLog::append(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = "#####@" + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    appendRecord(QStringLiteral("soft_log.log"), text);
}

bool writeErrorLine(const QString& text) {
    std::lock_guard<std::mutex> lock(errorLogMutex());
    appendRecord(QStringLiteral("error.dv"), toLocal(text));
    return true;
}

bool writeFatalErrorLine(const QString& text) {
    std::lock_guard<std::mutex> lock(errorLogMutex());
    appendRecord(QStringLiteral("fatal_error.dv"), toLocal(text));
    return true;
}

bool writeErrorRecord(int kind, int n1, int n2, int n3, const QString& text) {
    const QString record = errorPrefix(kind) + QStringLiteral("_%1_%2_%3_").arg(n1).arg(n2).arg(n3) + text;
    if (kind == 0)
        writeFatalErrorLine(record);
    return writeErrorLine(record);
}

bool writeErrorRecord(int kind, int n1, int n2, int n3, const std::string& text) {
    return writeErrorRecord(kind, n1, n2, n3, fromLocal(text));
}

bool writeErrorRecord(int kind, int n1, int n2, int n3, const char* text) {
    return writeErrorRecord(kind, n1, n2, n3, fromLocal(text));
}

bool writeErrorRecord(int kind, int n1, int n2, int n3, char* text) {
    return writeErrorRecord(kind, n1, n2, n3, fromLocal(static_cast<const char*>(text)));
}

ConsoleTrace ConsoleTrace::operator<<(const std::string& text) const {
    if (enabled_)
        std::fwrite(text.data(), 1, text.size(), stdout);
    return ConsoleTrace(tag_);
}

ConsoleTrace ConsoleTrace::operator<<(const QString& text) const {
    return *this << toLocal(text);
}

ConsoleTrace ConsoleTrace::operator<<(const char* text) const {
    return *this << std::string(text ? text : "");
}

ConsoleTrace ConsoleTrace::operator<<(int value) const {
    return *this << std::to_string(value);
}

void ConsoleTrace::endl() const {
    if (enabled_)
        std::fputc('\n', stdout);
}
