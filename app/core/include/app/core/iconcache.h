#pragma once
// The cache of pictures for file listings. It asks the desktop style for
// file-type icons (Qt Widgets), so it stays out of the core and the records.

#include "app/core/singleton.h"

#include <QHash>
#include <QMutex>
#include <QPixmap>
#include <QString>

// Pixmaps by file path and file-type icons by extension, each map under its
// own lock.
class IconCache : public MMSCMibSingleton<IconCache> {
    friend class MMSCMibSingleton<IconCache>;

public:
    // Keys that no extension can equal ("." never survives a split at ".").
    static const QString kNoExtensionKey;
    static const QString kNotAFileKey;

    // A pixmap loaded from the path, cached by path.
    bool pixmap(const QString& path, QPixmap& out);
    // The icon of a file type: kind 1 a file (cached by extension), any other
    // kind under one key (2 a folder). Without an icon out gets the unknown
    // file picture and the result is false.
    bool shellIcon(const QString& path, int kind, QPixmap& out);

    // How many icons the cache had to ask for.
    int fetchedCount() const;

    // The cache key of a path and kind; empty for a file without a name.
    static QString keyFor(const QString& path, int kind);

private:
    IconCache() = default;

    mutable QMutex pathLock_;
    QHash<QString, QPixmap> byPath_;
    mutable QMutex iconLock_;
    QHash<QString, QPixmap> byKey_;
    int fetched_ = 0;
};
