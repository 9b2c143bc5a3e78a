#include "app/service/peers/folder_listing.h"

#include "app/core/records/small_records.h"
#include "app/core/textconv.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

namespace {

constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kMB = 1048576;
constexpr std::int64_t kGB = 1073741824;

std::string cut(const std::string& text, std::size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}

bool isFolderKind(int kindCode) { return kindCode == 2 || kindCode == 7 || kindCode == 8; }

}  // namespace

std::string fileSizeText(std::int64_t n) {
    if (n < kKB) return std::to_string(n) + toLocal(QStringLiteral("字节"));
    if (n < kMB) return std::to_string(n / kKB) + "KB";
    if (n < kGB) return std::to_string(n / kMB) + "MB";
    return std::to_string(n / kGB) + "GB";
}

bool isWithinFolder(const QString& root, const QString& path) {
    if (root.isEmpty() || path.isEmpty()) return false;
    if (path == root) return true;
    const QString prefix = root.endsWith('/') ? root : root + '/';
    return path.startsWith(prefix);
}

std::string ShellFileInfo::typeName(const std::string& path, int kindCode) const {
    if (isFolderKind(kindCode)) return toLocal(QStringLiteral("文件夹"));
    static const QMimeDatabase db;
    const QString name = QFileInfo(fromLocal(path)).fileName();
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

void FolderListing::fill(Rows& target, bool icons) const {
    if (path_.isEmpty()) return;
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
        if (folder)
            target.push_front(row);
        else
            target.push_back(row);
    }
}
