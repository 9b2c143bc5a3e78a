/*
 * Builds the data and program folder paths and restricts folders and files to their owner. The
 * folder routine uses the data folder path to decide which existing folders it may tighten; the
 * file helpers only change permissions.
 */
#include "app/core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

QString userDataDir() {
    return QDir::homePath() + QStringLiteral("/Orlane/");
}

QString appDir() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

bool makePrivateFolder(const QString& folder) {
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    const QString data = QDir::cleanPath(userDataDir());
    QString path;
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray p = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0) {
            // EEXIST is accepted because another process may create the folder between lstat and
            // mkdir.
            if (errno != ENOENT || (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)) return false;
            ::chmod(p.constData(), 0700);  // the umask may have taken bits away
            continue;
        }
        // cleanPath dropped the trailing slash, so with data /home/u/Orlane this takes
        // /home/u/Orlane/a but not /home/u/Orlane2. Existing folders elsewhere keep their mode.
        const bool inDataFolder = path == data || path.startsWith(data + QLatin1Char('/'));
        if (inDataFolder && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
            ::chmod(p.constData(), 0700);
    }
    struct stat st {};
    // stat follows links, unlike lstat above, so a link to a folder counts as success.
    return ::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateFile(QFileDevice& file) {
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool makePrivateFile(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
