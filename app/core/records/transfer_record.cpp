/*
 * Keeps one transfer's state, start time and data, gives the names shown for it, and archives it.
 * Whether the record has a tail is chosen at construction and not archived, so the writing and the
 * reading record must be built with the same choice.
 */
#include "app/core/records/transfer_record.h"

#include "peerwire/peer_path.h"
#include "peerwire/transfer_kind.h"
#include "textarchive/textarchive.h"

#include <ctime>

namespace {
// "连接中" (connecting) in GBK.
const char kConnecting[] = "\xc1\xac\xbd\xd3\xd6\xd0";
const char kUnknownName[] = "Filename_test";
}  // namespace

TransferRecord::TransferRecord(bool hasTail) : statusText_(kConnecting), hasTail_(hasTail) {}

std::string TransferRecord::displayName() const {
    const int kind = transferData_.transferKind;
    // A null path means there is no item to name, and both name methods then return kUnknownName.
    const std::string* path = transferkind::itemPath(kind, transferData_.localPath, transferData_.remotePath);
    if (!path)
        return kUnknownName;
    return transferkind::shownName(kind, peerwire::lastComponent(*path));
}

std::string TransferRecord::localItemPath() const {
    // itemPath only decides whether there is an item; the result is localPath even when the chosen
    // path is the remote one.
    if (transferkind::itemPath(transferData_.transferKind, transferData_.localPath, transferData_.remotePath))
        return transferData_.localPath;
    return kUnknownName;
}

void TransferRecord::stampTime() {
    char buffer[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // "%X" of the C locale; spelled out, since Qt switches the process to the
    // user's locale, where "%X" may carry AM/PM.
    if (std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local) == 0)
        buffer[0] = '\0';
    startTime_ = buffer;
    state_ = Stamped;
}

template <class Archive>
void TransferRecord::serializeFields(Archive& ar) {
    ar & state_ & spareNumber_ & spareTime_;
    ar & startTime_ & statusText_ & transferId_;
    ar & transferData_;
    if (hasTail_)
        ar & extraNumber1_ & extraNumber2_;
}

void TransferRecord::serialize(textarchive::Writer& ar) { serializeFields(ar); }
void TransferRecord::serialize(textarchive::Reader& ar) { serializeFields(ar); }
