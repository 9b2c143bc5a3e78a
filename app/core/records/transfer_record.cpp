#include "app/core/records/transfer_record.h"

#include "textarchive/textarchive.h"

#include <ctime>

namespace {
// "连接中" (connecting) in GBK.
const char kConnecting[] = "\xc1\xac\xbd\xd3\xd6\xd0";
const char kUnknownName[] = "Filename_test";

bool sendsFromLocalPath(int kind) {
    return kind == 100 || kind == 101 || kind == 1200 || kind == 1201 || kind == 1202;
}
bool receivesFromRemotePath(int kind) {
    return kind == 200 || kind == 201 || kind == 202 || kind == 1100 || kind == 1101;
}

std::string afterLast(const std::string& text, const std::string& separator) {
    const std::size_t p = text.rfind(separator);
    return p == std::string::npos ? text : text.substr(p + separator.size());
}
}  // namespace

TransferRecord::TransferRecord(bool hasTail) : statusText_(kConnecting), hasTail_(hasTail) {}

std::string TransferRecord::displayName() const {
    const int kind = transferData_.transferKind;
    std::string path;
    if (sendsFromLocalPath(kind))
        path = transferData_.localPath;
    else if (receivesFromRemotePath(kind))
        path = transferData_.remotePath;
    else
        path = kUnknownName;
    std::string name = afterLast(path, "/");
    if (kind == 101 || kind == 1101)
        name = afterLast(name, "-_-");
    return name;
}

std::string TransferRecord::localItemPath() const {
    const int kind = transferData_.transferKind;
    if (sendsFromLocalPath(kind) || receivesFromRemotePath(kind))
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
