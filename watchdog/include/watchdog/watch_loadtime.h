#pragma once
// The watchdog's view of the load-time file "loadtime.dv" that it shares
// with the main program: it creates the file, adds the minutes it counted
// and clears the restart flag. The codec and the lock are the main
// program's (app/service/netidentity/loadtime.h); the watchdog writes its
// files with a CR LF line end, as it always did, and reads either end.

#include "app/service/netidentity/loadtime.h"

#include <QString>

#include <string>

namespace watchdog {

class LoadTimeRecord {
public:
    // dataFolder ends with "/".
    explicit LoadTimeRecord(QString dataFolder);

    // Reads the file into the record, or creates it (0, 0, no date and the
    // restart flag held in memory) when it is missing. A damaged file is
    // written anew as a new record rather than ending the watchdog for
    // good. False only when the file can be neither read nor written.
    bool load();
    // Rewrites an existing file with the record and restart flag 0; writes
    // nothing when the file is missing. False when the write failed.
    bool save();

    // What the watchdog does once the main program has gone, under the lock
    // the main program also takes: reloads the file; with restart flag 1
    // leaves it as it is and returns true; otherwise adds `onlineMinutes`
    // (hours carry over at 60), dates the record `day`, saves it and
    // returns false.
    bool settle(int onlineMinutes, const std::string& day);

    int hours() const { return record_.hours; }
    void setHours(int h) { record_.hours = h; }
    int minutes() const { return record_.minutes; }
    void setMinutes(int m) { record_.minutes = m; }
    std::string date() const { return record_.date; }
    void setDate(const std::string& d) { record_.date = d; }
    int restartFlag() const { return record_.restart; }

    QString path() const;

private:
    bool write(const ::LoadTimeRecord& record) const;

    QString folder_;
    ::LoadTimeRecord record_;
};

// The archive text with the watchdog's CR LF line end.
std::string encodeWithCrLf(const ::LoadTimeRecord& record);

}  // namespace watchdog
