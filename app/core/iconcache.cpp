/*
 * Answers requests for listing pictures from two hash maps and fills them on a miss. A picture
 * loaded from disk is kept under its path, a type icon under a key made from the extension, so
 * files of one type share an entry. Disk loading and the theme lookup run with no lock held; a
 * lock is taken again just to store the result.
 */
#include "app/core/iconcache.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>

const QString IconCache::kNoExtensionKey = QStringLiteral("{no-extension.0c3f9a7e-5b21-4d8a-9e61-b7}");
const QString IconCache::kNotAFileKey = QStringLiteral("{not-a-file...2d94c6b1-8f07-4e3a-a5d2-c9}");

// Takes the text after the last dot: "a.tar.gz" gives "gz", while "README" is a single piece and
// gives kNoExtensionKey. Case is kept, so "PDF" and "pdf" are separate entries. A path that ends
// in a dot gives an empty key.
QString IconCache::keyFor(const QString& path, int kind) {
    if (kind != 1)
        return kNotAFileKey;
    if (path.isEmpty())
        return QString();
    const QStringList pieces = path.split(QLatin1Char('.'));
    return pieces.size() == 1 ? kNoExtensionKey : pieces.last();
}

bool IconCache::pixmap(const QString& path, QPixmap& out) {
    {
        QMutexLocker lock(&pathLock_);
        auto it = byPath_.constFind(path);
        if (it != byPath_.constEnd()) {
            out = it.value();
            return true;
        }
    }
    QPixmap loaded;
    if (!loaded.load(path))
        return false;
    // Two threads that miss together both load the file; the later insert replaces the earlier
    // one.
    QMutexLocker lock(&pathLock_);
    byPath_.insert(path, loaded);
    out = loaded;
    return true;
}

bool IconCache::shellIcon(const QString& path, int kind, QPixmap& out) {
    const QString key = keyFor(path, kind);
    if (key.isEmpty())
        return false;
    {
        QMutexLocker lock(&iconLock_);
        auto it = byKey_.constFind(key);
        if (it != byKey_.constEnd()) {
            out = it.value();
            return true;
        }
    }
    // By the name only, as the shell answers from file attributes: the
    // desktop theme's icon of the type, else the style's file or folder icon.
    QIcon icon;
    QFileIconProvider provider;
    if (kind == 2) {
        icon = provider.icon(QFileIconProvider::Folder);
    } else {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = provider.icon(QFileIconProvider::File);
    }
    if (icon.isNull()) {
        out.load(QStringLiteral(":/images/unknow_file_icon.png"));
        return false;
    }
    const QPixmap picture = icon.pixmap(32, 32);
    QMutexLocker lock(&iconLock_);
    ++fetched_;
    std::printf("获取图片次数_OK%d\n", fetched_);
    byKey_.insert(key, picture);
    out = picture;
    return true;
}

int IconCache::fetchedCount() const {
    QMutexLocker lock(&iconLock_);
    return fetched_;
}
