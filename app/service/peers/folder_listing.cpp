/*
 * Turns one folder into DV_Files rows for a peer. The work goes through an open descriptor in
 * fillFromFolder when there is one, and otherwise by path through QDir; both ways sort by name,
 * check links against root_ when it is set, and build the same row texts. ShellFileInfo supplies
 * type names and icons from the name. Rows are added without clearing the target, folders at the
 * front and files at the back, so rows already there stay between them.
 */
#include "app/service/peers/folder_listing.h"

#include "app/core/iconcache.h"
#include "app/core/textconv.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/safepath.h"

namespace {

constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kMB = 1048576;
constexpr std::int64_t kGB = 1073741824;

std::string cut(const std::string& text, std::size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}

bool isFolderKind(int kindCode) { return kindCode == 2 || kindCode == 7 || kindCode == 8; }

}  // namespace

// Each limit belongs to the larger unit: 1023 stays in bytes, 1024 gives 1KB and 1048575 gives
// 1023KB. Only the byte unit is converted, as the others are plain ASCII.
std::string fileSizeText(std::int64_t n) {
    if (n < kKB) return std::to_string(n) + toLocal(QStringLiteral("字节"));
    if (n < kMB) return std::to_string(n / kKB) + "KB";
    if (n < kGB) return std::to_string(n / kMB) + "MB";
    return std::to_string(n / kGB) + "GB";
}

bool isWithinFolder(const QString& root, const QString& path) {
    if (root.isEmpty() || path.isEmpty()) return false;
    if (path == root) return true;
    // The slash keeps a sibling out: with root /a/share, the path /a/share2 does not start with
    // /a/share/. A root of / is not given a second slash, since // would match no canonical path.
    const QString prefix = root.endsWith('/') ? root : root + '/';
    return path.startsWith(prefix);
}

std::string ShellFileInfo::typeName(const std::string& path, int kindCode) const {
    if (isFolderKind(kindCode)) return toLocal(QStringLiteral("文件夹"));
    static const QMimeDatabase db;
    const QString name = QFileInfo(fromLocal(path)).fileName();
    // Matches on the extension alone, so the file is not opened and need not exist. An unknown
    // extension yields the default type, which falls through to the suffix below.
    const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) return toLocal(type.comment());
    // No registered type: the extension names it, as a desktop shows it.
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty()) return toLocal(QStringLiteral("文件"));
    return toLocal(suffix.toUpper() + QStringLiteral(" 文件"));
}

QIcon* ShellFileInfo::newIcon(const std::string& name, int kindCode) const {
    auto* icon = new QIcon;
    iconInto(*icon, name, kindCode);
    return icon;
}

// When the lookup fails the icon is cleared, so a reused one never keeps the picture of an earlier
// file.
void ShellFileInfo::iconInto(QIcon& icon, const std::string& name, int kindCode) const {
    QPixmap picture;
    if (IconCache::instance()->shellIcon(fromLocal(name), kindCode, picture))
        icon = QIcon(picture);
    else
        icon = QIcon();
}

FolderListing::FolderListing(const QString& path) : path_(path) {}
FolderListing::FolderListing(const std::string& path) : path_(fromLocal(path)) {}

FolderListing& FolderListing::list() {
    fill(rows_, false);
    return *this;
}

void FolderListing::listInto(Rows& target) const { fill(target, false); }
void FolderListing::listIntoWithIcons(Rows& target) const { fill(target, true); }

void FolderListing::fillFromFolder(Rows& target, bool icons) const {
    struct Entry {
        QString name;
        QString key;
        struct stat st;
    };
    std::vector<Entry> entries;
    {
        // closedir also closes the descriptor under the stream, so a copy is used and folderFd_
        // stays open. Close-on-exec keeps the copy out of programs started meanwhile.
        const int copy = ::fcntl(folderFd_, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return;
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            ::close(copy);
            return;
        }
        // The copy shares its position with the caller's descriptor.
        ::rewinddir(dir);
        const std::string folderLocation = safepath::locationOf(folderFd_);
        const std::string rootLocation = QFile::encodeName(root_).toStdString();
        while (dirent* d = ::readdir(dir)) {
            // Not hidden: the folder's usual view ("." and ".." included).
            if (d->d_name[0] == '.') continue;
            Entry e;
            // Describes a link itself rather than its target; without the flag the link test below
            // would never match.
            if (::fstatat(folderFd_, d->d_name, &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(e.st.st_mode)) {
                // Without a root to check against, or a known location for the folder, links are
                // left out altogether.
                if (root_.isEmpty() || folderLocation.empty()) continue;
                char* real = ::realpath((folderLocation + "/" + d->d_name).c_str(), nullptr);
                if (!real) continue;  // broken
                const std::string target = real;
                ::free(real);
                // A link that stays inside the root is listed under its own name but with the
                // type, size and time of its target, as stat overwrites e.st.
                if (!safepath::within(rootLocation, target) || ::stat(target.c_str(), &e.st) != 0) continue;
            }
            if (!S_ISDIR(e.st.st_mode) && !S_ISREG(e.st.st_mode)) continue;
            e.name = QFile::decodeName(QByteArray(d->d_name));
            e.key = e.name.toLower();
            entries.push_back(std::move(e));
        }
        ::closedir(dir);
    }
    // By name without regard to case.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Names equal but for case fall back to exact order, so the result does not depend on the
        // order readdir gave: A.txt comes before a.txt.
        const int r = a.key.compare(b.key);
        return r != 0 ? r < 0 : a.name < b.name;
    });
    QString base = path_;
    base.replace('\\', '/');
    while (base.size() > 1 && base.endsWith('/')) base.chop(1);
    const ShellFileInfo shell;
    for (const Entry& entry : entries) {
        const QString full = base == QLatin1String("/") ? base + entry.name : base + '/' + entry.name;
        const bool folder = S_ISDIR(entry.st.st_mode);
        DV_Files row;
        if (folder) {
            row.setTypeText(toLocal(QStringLiteral("文件夹")));
        } else {
            row.setSizeText(fileSizeText(static_cast<std::int64_t>(entry.st.st_size)));
            row.setTypeText(shell.typeName(cut(toLocal(full), 1024), 1));
        }
        row.setName(toLocal(entry.name));
        row.setKind(3);
        row.setPath(toLocal(full));
        row.setTimeText(toLocal(QDateTime::fromSecsSinceEpoch(entry.st.st_mtime)
                                    .toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
        if (icons) row.setIcon(shell.newIcon(cut(toLocal(entry.name), 1023), folder ? 2 : 1));
        // Pushing folders to the front one by one reverses them: folders a and b with a file c.txt
        // give b, a, c.txt, while files keep ascending order.
        if (folder)
            target.push_front(row);
        else
            target.push_back(row);
    }
}

void FolderListing::fill(Rows& target, bool icons) const {
    if (folderFd_ >= 0) {
        fillFromFolder(target, icons);
        return;
    }
    if (path_.isEmpty()) return;
    // A missing folder, or a path that names a file, adds no rows.
    const QDir dir(path_);
    if (!dir.exists()) return;
    // Not hidden, by name without regard to case: the folder's usual view.
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
    QString base = path_;
    base.replace('\\', '/');
    while (base.size() > 1 && base.endsWith('/')) base.chop(1);
    const ShellFileInfo shell;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        if (!root_.isEmpty()) {
            // Resolves links anywhere in the path and is empty when the target does not exist. It
            // is checked for each entry, so a folder that itself lies outside the root shows none
            // of its own files.
            const QString real = entry.canonicalFilePath();
            if (real.isEmpty() || !isWithinFolder(root_, real)) continue;  // a link out, or broken
        }
        const QString full = base == QLatin1String("/") ? base + name : base + '/' + name;
        const bool folder = entry.isDir();
        DV_Files row;
        if (folder) {
            row.setTypeText(toLocal(QStringLiteral("文件夹")));
        } else {
            row.setSizeText(fileSizeText(entry.size()));
            row.setTypeText(shell.typeName(cut(toLocal(full), 1024), 1));
        }
        row.setName(toLocal(name));
        row.setKind(3);
        row.setPath(toLocal(full));
        row.setTimeText(toLocal(entry.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
        if (icons) row.setIcon(shell.newIcon(cut(toLocal(name), 1023), folder ? 2 : 1));
        // As in fillFromFolder, folders end up in descending order and files in ascending order.
        if (folder)
            target.push_front(row);
        else
            target.push_back(row);
    }
}
