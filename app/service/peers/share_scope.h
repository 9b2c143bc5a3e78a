#pragma once
// Where a path that a peer names lies among this account's shared items.
// Paths are GBK texts as peers send them.

#include "app/core/records/share_records.h"

#include <QString>

#include <string>
#include <vector>

namespace peers {

// '\' becomes '/', "." segments go, ".." removes the segment before it.
// False when the path climbs above its first segment.
bool normalisePeerPath(const std::string& path, std::string& out);

// The real location of a path: every link resolved, the last segment too
// when followLast (a folder to be read), else only the folders above it (an
// entry to be made or renamed). Missing segments are kept as written.
QString realLocation(const std::string& normalisedPath, bool followLast);

struct ShareHit {
    const ShareFile* share = nullptr;
    QString root;  // the share's real location
    QString real;  // the path's real location
};

// The first item owned by email that holds the (normalised) path, both by
// its text and by its real location; with a requester, only items on which
// the requester has an entry below 100000.
ShareHit findShare(const std::vector<ShareFile>& shares, const std::string& email, const std::string& path,
                   bool followLast, const std::string* requester);

}  // namespace peers
