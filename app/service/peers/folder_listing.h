#pragma once
// The rows that a peer sees when it lists or searches one of this user's
// shared folders: one DV_Files record per entry, folders before files.
// Texts in the rows are GBK bytes, as every text sent to peers.

#include "app/core/records/share_records.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <string>

class QIcon;

// "0字节", "12KB", "3MB", "5GB": whole units, cut towards zero.
std::string fileSizeText(std::int64_t bytes);

// The desktop's type name and icon of a file, looked up by name alone.
class ShellFileInfo {
public:
    // Kind codes 2, 7 and 8 name a folder; every other code a file.
    std::string typeName(const std::string& path, int kindCode) const;
    // A new icon owned by the caller; empty when none is known.
    QIcon* newIcon(const std::string& name, int kindCode) const;
    void iconInto(QIcon& icon, const std::string& name, int kindCode) const;
};

class FolderListing {
public:
    using Rows = std::deque<DV_Files>;

    explicit FolderListing(const QString& path);
    // path is GBK, as peers send it.
    explicit FolderListing(const std::string& path);

    // Entries whose real location is outside this folder (a canonical path)
    // are left out, so a link cannot show what lies beyond a share.
    void confineTo(const QString& canonicalRoot) { root_ = canonicalRoot; }

    FolderListing& list();
    void listInto(Rows& target) const;
    void listIntoWithIcons(Rows& target) const;

    const Rows& rows() const { return rows_; }
    Rows::const_iterator begin() const { return rows_.begin(); }
    Rows::const_iterator end() const { return rows_.end(); }
    std::size_t count() const { return rows_.size(); }

private:
    void fill(Rows& target, bool icons) const;

    Rows rows_;
    QString path_;
    QString root_;
};

// True when path is root or lies below it; both canonical, absolute paths.
bool isWithinFolder(const QString& root, const QString& path);
