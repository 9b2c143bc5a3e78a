#include "platform/privatetemp.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder another user made (or a link planted under our name) is never
// used: it could hand our print jobs to someone else.
bool makePrivateFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

}  // namespace

QString privateTempDir() {
    const QString shared = QDir::tempPath() + QStringLiteral("/Orlane-") + QString::number(::geteuid());
    if (makePrivateFolder(shared))
        return shared + QLatin1Char('/');
    const QString data = QDir::homePath() + QStringLiteral("/Orlane");
    QDir().mkpath(data);
    const QString own = data + QStringLiteral("/tmp");
    if (makePrivateFolder(own))
        return own + QLatin1Char('/');
    return QString();
}

}  // namespace platform
