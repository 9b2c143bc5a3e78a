#pragma once
// Where a path that a peer names lies among this account's shared items.
// Paths are GBK texts as peers send them; each is parsed once into a
// checked path, and the share's root is opened as a descriptor from which
// everything below it is opened without following links.

#include "app/core/records/share_records.h"
#include "peerwire/peer_path.h"
#include "platform/safepath.h"

#include <QString>

#include <string>
#include <vector>

namespace peers {

using peerwire::parsePeerPath;

struct ShareHit {
    const ShareFile* share = nullptr;
    safepath::Fd root;              // the share's root, opened as its owner named it
    QString rootLocation;           // where the root lies, resolved
    std::vector<std::string> rest;  // the path's components below the root
    explicit operator bool() const { return share != nullptr; }
};

// The first item owned by email whose path begins the given path; with a
// requester, only items on which the requester has an entry below 100000.
// Nothing below the root is opened yet.
ShareHit findShare(const std::vector<ShareFile>& shares, const std::string& email,
                   const safepath::CheckedPath& path, const std::string* requester);

// The folder that the first count components below the root name (all of
// them by default), opened without following links; -1 when there is none.
int openInShare(const ShareHit& hit, std::size_t count = std::string::npos);

// True when the entry at location (resolved) or text (as the peer named it,
// checked) is a shared item's root or holds one, whoever shares it.
bool holdsShareRoot(const std::vector<ShareFile>& shares, const std::string& location,
                    const safepath::CheckedPath& text);

}  // namespace peers
