/*
 * Ties a path named by a peer to one of the account's shares and opens folders beneath it.
 * findShare picks the share and opens its root; openInShare goes down from that descriptor;
 * holdsShareRoot tells whether moving an entry would carry off a share's root.
 */
#include "share_scope.h"

#include <QFile>

#include <stdlib.h>

namespace peers {

// A share that does not parse, open or resolve is passed over, so a later one may still match. The
// hit points into shares, which must outlive it.
ShareHit findShare(const std::vector<ShareFile>& shares, const std::string& email,
                   const safepath::CheckedPath& path, const std::string* requester) {
    ShareHit hit;
    if (path.empty()) return hit;
    for (const ShareFile& share : shares) {
        if (share.owner() != email) continue;
        if (requester) {
            bool permitted = false;
            for (const FilePermission& p : share.permissions())
                if (p.who() == *requester && p.level() < FilePermission::kNoPermission) permitted = true;
            if (!permitted) continue;
        }
        safepath::CheckedPath sharePath;
        std::vector<std::string> rest;
        if (!parsePeerPath(share.file().path(), sharePath) || sharePath.empty() || !path.below(sharePath, &rest))
            continue;
        safepath::Fd root(safepath::openChosenFolder(sharePath.text()));
        if (!root) continue;
        const std::string location = safepath::locationOf(root.get());
        if (location.empty()) continue;
        hit.share = &share;
        hit.root = std::move(root);
        hit.rootLocation = QFile::decodeName(QByteArray::fromStdString(location));
        hit.rest = std::move(rest);
        return hit;
    }
    return hit;
}

int openInShare(const ShareHit& hit, std::size_t count) {
    if (!hit) return -1;
    return safepath::openFolderBeneath(hit.root.get(), hit.rest, count);
}

bool holdsShareRoot(const std::vector<ShareFile>& shares, const std::string& location,
                    const safepath::CheckedPath& text) {
    for (const ShareFile& share : shares) {
        safepath::CheckedPath sharePath;
        if (!parsePeerPath(share.file().path(), sharePath) || sharePath.empty()) continue;
        // The spelling is compared first, which also covers a root that no longer exists; realpath
        // then catches roots reached under another name.
        if (sharePath.below(text)) return true;
        char* real = ::realpath(sharePath.text().c_str(), nullptr);
        if (!real) continue;
        const std::string resolved = real;
        ::free(real);
        if (safepath::within(location, resolved)) return true;
    }
    return false;
}

}  // namespace peers
