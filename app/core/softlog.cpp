#include "app/core/softlog.h"

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>

namespace {

// Paths come from a fresh settings record, so they follow the data folder.
QString logFolder() { return DV_Stting().logFolder; }

// One record is written with a single append so that a record never splits,
// even when another process writes the same file.
void appendRecordTo(const QString& folder, const QString& path, const std::string& gbkText) {
    makePrivateFolder(folder);
    // The C locale's digits: the user's locale may write others (Arabic-Indic
    // digits, for one), which would not survive as GBK.
    QByteArray record =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM-dd hh:mm:ss:zzz")).toLatin1();
    record += "\r\n";
    record.append(gbkText.data(), static_cast<int>(gbkText.size()));
    record += "\r\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        makePrivateFile(file);
        file.write(record);
    }
}

void appendRecord(const QString& fileName, const std::string& gbkText) {
    const QString folder = logFolder();
    appendRecordTo(folder, folder + QLatin1Char('/') + fileName, gbkText);
}

// A record file named by its path (the print and login logs).
class RecordFileSink : public olog::Sink {
public:
    explicit RecordFileSink(const QString& path) : path_(path) {}
    bool write(const olog::Record& record) override {
        appendRecordTo(QFileInfo(path_).path(), path_, std::string(record.text));
        return true;
    }

private:
    QString path_;
};

// The error logs are written from any thread too; they have a lock of their
// own so they never wait behind the application log.
std::mutex& errorLogMutex() {
    static std::mutex m;
    return m;
}

// "soft_log.log": the record also shows on standard output behind "#####@".
class SoftLogSink : public olog::Sink {
public:
    bool write(const olog::Record& record) override {
        const std::string text(record.text);
        std::string line = "#####@" + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        appendRecord(QStringLiteral("soft_log.log"), text);
        return true;
    }
};

// "error.dv" or "fatal_error.dv".
class ErrorFileSink : public olog::Sink {
public:
    explicit ErrorFileSink(const QString& fileName) : fileName_(fileName) {}
    bool write(const olog::Record& record) override {
        std::lock_guard<std::mutex> lock(errorLogMutex());
        appendRecord(fileName_, std::string(record.text));
        return true;
    }

private:
    QString fileName_;
};

QString errorPrefix(int kind) {
    switch (kind) {
    case 0: return QStringLiteral("致命——错误: ");
    case 1: return QStringLiteral("错误: ");
    case 2: return QStringLiteral("警告: ");
    default: return QStringLiteral("其他: ");
    }
}

}  // namespace

// Debug records never reach the file; they are diagnostics of the shared log.
void SoftLog::write(const std::string& text, int level) {
    if (level == 1)
        record(olog::Level::info, "[Info]" + text);
    else if (level == 2)
        record(olog::Level::warn, "[Warn]" + text);
    else if (level == 0)
        OLOG(debug, general, text);
}

void SoftLog::append(const std::string& text) { record(olog::Level::info, text); }

void SoftLog::record(olog::Level level, const std::string& text) {
    static SoftLogSink sink;
    std::lock_guard<std::mutex> lock(mutex_);
    olog::writeTo(sink, level, olog::Category::general, text);
}

bool writeRecordFile(const QString& path, const std::string& text) {
    RecordFileSink sink(path);
    olog::writeTo(sink, olog::Level::info, olog::Category::general, text);
    return true;
}

bool writeErrorLine(const QString& text) {
    static ErrorFileSink* const sink = new ErrorFileSink(QStringLiteral("error.dv"));  // outlives exit-time writers
    return olog::writeTo(*sink, olog::Level::error, olog::Category::general, toLocal(text));
}

bool writeFatalErrorLine(const QString& text) {
    static ErrorFileSink* const sink = new ErrorFileSink(QStringLiteral("fatal_error.dv"));  // outlives exit-time writers
    return olog::writeTo(*sink, olog::Level::error, olog::Category::general, toLocal(text));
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
    if (enabled_) OLOG(debug, general, text);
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

void ConsoleTrace::endl() const {}
