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
    // Lists the open folder folderFd instead of reading the path, which then
    // only spells the rows' paths; the descriptor stays the caller's. Entries
    // are looked at from it without following links; a link is shown (never
    // opened) only when what it names lies inside the confining root.
    void readFrom(int folderFd) { folderFd_ = folderFd; }

    FolderListing& list();
    void listInto(Rows& target) const;
    void listIntoWithIcons(Rows& target) const;

    const Rows& rows() const { return rows_; }
    Rows::const_iterator begin() const { return rows_.begin(); }
    Rows::const_iterator end() const { return rows_.end(); }
    std::size_t count() const { return rows_.size(); }

private:
    void fill(Rows& target, bool icons) const;
    void fillFromFolder(Rows& target, bool icons) const;

    Rows rows_;
    QString path_;
    QString root_;
    int folderFd_ = -1;
};

// True when path is root or lies below it; both canonical, absolute paths.
bool isWithinFolder(const QString& root, const QString& path);
