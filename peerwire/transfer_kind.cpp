/*
 * Derives from a numeric transfer kind which side's path names the item, and which file name it is
 * stored or shown under. Names may carry a transfer id in front, joined by a fixed separator that
 * some kinds add and others strip.
 */
#include "peerwire/transfer_kind.h"

#include "peerwire/peer_path.h"

namespace transferkind {
namespace {

constexpr char kIdSeparator[] = "-_-";

std::string afterLastSeparator(const std::string& name) {
    const std::size_t at = name.rfind(kIdSeparator);
    // sizeof counts the closing NUL, so the step is 3: "7-_-a-_-b.txt" gives "b.txt".
    return at == std::string::npos ? name : name.substr(at + sizeof kIdSeparator - 1);
}

}  // namespace

bool sendsLocalItem(int kind) {
    return kind == 100 || kind == 101 || kind == 1200 || kind == 1201 || kind == 1202;
}

bool receivesRemoteItem(int kind) {
    return kind == 200 || kind == 201 || kind == 202 || kind == 1100 || kind == 1101;
}

// Points into the caller's own string, so that string must outlive the result; null for a kind in
// neither list.
const std::string* itemPath(int kind, const std::string& localPath, const std::string& remotePath) {
    if (sendsLocalItem(kind)) return &localPath;
    if (receivesRemoteItem(kind)) return &remotePath;
    return nullptr;
}

std::string itemName(int kind, const std::string& localPath, const std::string& remotePath) {
    const std::string* path = itemPath(kind, localPath, remotePath);
    return path ? peerwire::lastComponent(*path) : std::string();
}

std::string storedName(int kind, const std::string& transferId, const std::string& name) {
    switch (kind) {
        case 201:
        case 202: return transferId + kIdSeparator + name;
        case 1101: return afterLastSeparator(name);
        default: return name;
    }
}

std::string shownName(int kind, const std::string& name) {
    return kind == 101 || kind == 1101 ? afterLastSeparator(name) : name;
}

}  // namespace transferkind
