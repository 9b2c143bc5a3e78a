#include "app/service/peers/share_scope.h"

#include "app/core/textconv.h"
#include "app/service/peers/folder_listing.h"
#include "app/service/text_functions.h"

#include <QFileInfo>

namespace peers {

bool normalisePeerPath(const std::string& path, std::string& out) {
    std::string text = path;
    for (char& c : text)
        if (c == '\\') c = '/';
    const bool absolute = !text.empty() && text[0] == '/';
    std::vector<std::string> segments;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t slash = text.find('/', from);
        if (slash == std::string::npos) slash = text.size();
        const std::string segment = text.substr(from, slash - from);
        from = slash + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (segments.empty()) return false;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '/';
        out += segments[i];
    }
    return !out.empty();
}

QString realLocation(const std::string& normalisedPath, bool followLast) {
    const QString path = fromLocal(normalisedPath);
    if (followLast) {
        const QString real = QFileInfo(path).canonicalFilePath();
        if (!real.isEmpty()) return real;
    }
    // Resolve the deepest folder above that exists; what follows it does
    // not exist yet (or is the entry itself) and is kept as written.
    QString head = path;
    QString tail;
    while (true) {
        const int slash = head.lastIndexOf('/');
        if (slash < 0) return QString();
        tail = head.mid(slash) + tail;
        head = head.left(slash);
        const QString real = QFileInfo(head.isEmpty() ? QStringLiteral("/") : head).canonicalFilePath();
        if (!real.isEmpty()) return (real == QLatin1String("/") ? QString() : real) + tail;
        if (head.isEmpty()) return QString();
    }
}

ShareHit findShare(const std::vector<ShareFile>& shares, const std::string& email, const std::string& path,
                   bool followLast, const std::string* requester) {
    ShareHit hit;
    const QString real = realLocation(path, followLast);
    if (real.isEmpty()) return hit;
    for (const ShareFile& share : shares) {
        if (share.owner() != email) continue;
        if (requester) {
            bool permitted = false;
            for (const FilePermission& p : share.permissions())
                if (p.who() == *requester && p.level() < FilePermission::kNoPermission) permitted = true;
            if (!permitted) continue;
        }
        std::string sharePath;
        if (!normalisePeerPath(share.file().path(), sharePath)) continue;
        if (!isSubPath(sharePath, path)) continue;
        const QString root = QFileInfo(fromLocal(sharePath)).canonicalFilePath();
        if (root.isEmpty() || !isWithinFolder(root, real)) continue;
        hit.share = &share;
        hit.root = root;
        hit.real = real;
        return hit;
    }
    return hit;
}

}  // namespace peers
