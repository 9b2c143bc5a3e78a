#include "watchdog/watch_loadtime.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace watchdog {

std::string encodeWithCrLf(const ::LoadTimeRecord& record) {
    std::string text = loadtime::encode(record);
    if (!text.empty() && text.back() == '\n' && (text.size() < 2 || text[text.size() - 2] != '\r'))
        text.insert(text.size() - 1, 1, '\r');
    return text;
}

LoadTimeRecord::LoadTimeRecord(QString dataFolder) : folder_(std::move(dataFolder)) {}

QString LoadTimeRecord::path() const { return loadtime::filePath(folder_); }

bool LoadTimeRecord::write(const ::LoadTimeRecord& record) const {
    const std::string text = encodeWithCrLf(record);
    QSaveFile f(path());
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool LoadTimeRecord::load() {
    if (!QFileInfo::exists(path())) {
        record_.hours = 0;
        record_.minutes = 0;
        record_.date.clear();
        return write(record_);
    }
    ::LoadTimeRecord read;
    if (loadtime::readFile(path(), read)) {
        record_ = read;
        return true;
    }
    // A file cut short by a crash or a full disk would otherwise stop every
    // later start of the watchdog; the counts it held are lost either way.
    OLOG(warn, store, "loadtime.dv unreadable, written anew");
    record_ = ::LoadTimeRecord();
    return write(record_);
}

bool LoadTimeRecord::save() {
    if (!QFileInfo::exists(path())) return true;
    ::LoadTimeRecord out = record_;
    out.restart = 0;
    return write(out);
}

bool LoadTimeRecord::settle(int onlineMinutes, const std::string& day) {
    loadtime::Lock lock(folder_);
    load();  // the main program may have rewritten it; on failure the values in memory serve
    if (record_.restart == 1) return true;
    const int total = record_.minutes + onlineMinutes;
    record_.hours += total / 60;
    record_.minutes = total % 60;
    record_.date = day;
    save();
    return false;
}

}  // namespace watchdog
