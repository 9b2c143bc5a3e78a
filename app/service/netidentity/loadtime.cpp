/*
 * Keeps one small record of hours, minutes, date and a restart number in a file that several
 * processes may update. encode and decode handle the text, readFile and writeFile the disk.
 * Neither file function locks, so a caller that reads, changes and writes must hold a Lock across
 * all three steps.
 */
#include "app/service/netidentity/loadtime.h"

#include "textarchive/textarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadtime {

QString filePath(const QString& dataFolder) { return dataFolder + QStringLiteral("loadtime.dv"); }
// The lock sits on a file of its own because writeFile replaces the data file by renaming; a lock
// on the data file would stay with the replaced one.
QString lockFilePath(const QString& dataFolder) { return dataFolder + QStringLiteral("loadtime.dv.lock"); }

std::string encode(const LoadTimeRecord& record) {
    textarchive::Writer w;
    int hours = record.hours, minutes = record.minutes, restart = record.restart;
    std::string date = record.date;
    w & hours & minutes & date & restart;
    return w.finish();
}

// The restart number is optional: text that ends after the date still decodes, with restart 0 and
// *hasRestart false. The caller's record changes only on success.
bool decode(const std::string& text, LoadTimeRecord& record, bool* hasRestart) {
    textarchive::Reader r(text);
    LoadTimeRecord rec;
    r & rec.hours & rec.minutes & rec.date;
    if (!r.ok()) return false;
    int restart = 0;
    const bool flag = r.readInt(restart);
    rec.restart = flag ? restart : 0;
    if (hasRestart) *hasRestart = flag;
    record = rec;
    return true;
}

bool readFile(const QString& path, LoadTimeRecord& record, bool* hasRestart) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    return decode(bytes.toStdString(), record, hasRestart);
}

bool writeFile(const QString& path, const LoadTimeRecord& record) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // For the user alone, like everything in the data folder (the watchdog
    // links this too, so it sets the mode itself).
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = encode(record);
    if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

// Waits until no other process holds the lock. The folder is made first, since open creates the
// file but not its folder.
Lock::Lock(const QString& dataFolder) {
    if (!QFileInfo(dataFolder).isDir() && QDir().mkpath(dataFolder))
        ::chmod(QFile::encodeName(dataFolder).constData(), 0700);
    const QByteArray p = QFile::encodeName(lockFilePath(dataFolder));
    // Close-on-exec keeps a program started meanwhile from inheriting the descriptor, which would
    // hold the lock on after this object is gone.
    fd_ = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    ::fchmod(fd_, 0600);  // one an older build left readable
    while (::flock(fd_, LOCK_EX) != 0) {
        // A signal may interrupt the wait, which then simply starts again; other errors give the
        // lock up, and fd_ at -1 leaves the destructor nothing to release.
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

Lock::~Lock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace loadtime
