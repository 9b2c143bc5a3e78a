#pragma once
// The load-time file "loadtime.dv" that the main program shares with the
// watchdog: hours, minutes, date ("yyyy-MM-dd") and the restart flag, as one
// text archive. Both programs replace the file atomically (temporary file and
// rename), so a reader never sees half a file, and both hold the advisory
// lock on "loadtime.dv.lock" beside it around every read-modify-write, so no
// update is lost.

#include <QString>

#include <string>

struct LoadTimeRecord {
    int hours = 0;
    int minutes = 0;
    std::string date;  // "yyyy-MM-dd", empty when never counted
    int restart = 0;
};

namespace loadtime {

QString filePath(const QString& dataFolder);      // dataFolder ends with "/"
QString lockFilePath(const QString& dataFolder);

// The archive text of the record (with the closing newline).
std::string encode(const LoadTimeRecord& record);
// Reads hours, minutes, date and, when present, the restart flag. False when
// the first three cannot be read.
bool decode(const std::string& text, LoadTimeRecord& record, bool* hasRestart = nullptr);

bool readFile(const QString& path, LoadTimeRecord& record, bool* hasRestart = nullptr);
// Writes a temporary file beside `path` and renames it over `path`.
bool writeFile(const QString& path, const LoadTimeRecord& record);

// Exclusive advisory lock (flock) on the lock file, held for the object's
// lifetime; blocks until it is free.
class Lock {
public:
    explicit Lock(const QString& dataFolder);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace loadtime
