#pragma once

#include "app/core/singleton.h"

#include <mutex>
#include <string>

#include "platform/log.h"

class QString;

// The levelled application log "soft_log.log" in LOG_TEXT/ of the data
// folder. Each record is a time-stamp line and a text line, GBK, "\r\n".
class SoftLog : public MMSCMibSingleton<SoftLog> {
public:
    // level 1 writes "[Info]"+text, 2 "[Warn]"+text; any other level nothing.
    // text is a GBK narrow string.
    void write(const std::string& text, int level);
    void append(const std::string& text);

private:
    friend class MMSCMibSingleton<SoftLog>;
    SoftLog() = default;
    // Through the one log (its redaction) into "soft_log.log".
    void record(olog::Level level, const std::string& text);
    std::mutex mutex_;
};

// Error records: kind 0 goes to "fatal_error.dv" and then "error.dv", any
// other kind to "error.dv" only. Texts are GBK when narrow. Return true.
bool writeErrorRecord(int kind, int n1, int n2, int n3, const QString& text);
bool writeErrorRecord(int kind, int n1, int n2, int n3, const std::string& text);
bool writeErrorRecord(int kind, int n1, int n2, int n3, const char* text);
bool writeErrorRecord(int kind, int n1, int n2, int n3, char* text);
bool writeErrorLine(const QString& text);
// One record (time-stamp line, text line, "\r\n" each) appended through the
// one log to the file at path; the folder is made when missing. True.
bool writeRecordFile(const QString& path, const std::string& text);
bool writeFatalErrorLine(const QString& text);

// A diagnostic trace that every instance keeps switched off; an enabled one
// would write debug lines of the one log. New code writes OLOG(debug, ...).
class ConsoleTrace {
public:
    explicit ConsoleTrace(int tag = 0) : enabled_(false), tag_(tag) {}
    ConsoleTrace operator<<(const std::string& text) const;
    ConsoleTrace operator<<(const QString& text) const;
    ConsoleTrace operator<<(const char* text) const;
    ConsoleTrace operator<<(int value) const;
    void endl() const;
    bool enabled() const { return enabled_; }

private:
    bool enabled_;
    int tag_;
};
