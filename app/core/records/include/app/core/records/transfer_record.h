#pragma once

// One entry of the transfer list: a file or folder transfer that a peer
// started with this machine, in this machine's view. Texts are GBK bytes.

#include "peerwire/transfer_params.h"

#include <cstdint>
#include <string>

namespace textarchive {
class Reader;
class Writer;
}  // namespace textarchive

class TransferRecord {
public:
    enum State { Active = 0, Interrupted = 1, Stamped = 2, Removed = 3 };

    // hasTail false reads and writes the old list layout.
    explicit TransferRecord(bool hasTail = true);

    std::int32_t state() const { return state_; }
    void setState(std::int32_t v) { state_ = v; }
    std::int32_t spareNumber() const { return spareNumber_; }
    std::int64_t spareTime() const { return spareTime_; }
    std::string startTime() const { return startTime_; }
    void setStartTime(std::string v) { startTime_ = std::move(v); }
    std::string statusText() const { return statusText_; }
    void setStatusText(std::string v) { statusText_ = std::move(v); }
    std::string transferId() const { return transferId_; }
    void setTransferId(std::string v) { transferId_ = std::move(v); }
    const HN_File_Transfer_Data& transferData() const { return transferData_; }
    void setTransferData(const HN_File_Transfer_Data& v) { transferData_ = v; }
    std::int32_t extraNumber1() const { return extraNumber1_; }
    void setExtraNumber1(std::int32_t v) { extraNumber1_ = v; }
    std::int32_t extraNumber2() const { return extraNumber2_; }
    void setExtraNumber2(std::int32_t v) { extraNumber2_ = v; }
    bool hasTail() const { return hasTail_; }
    void setHasTail(bool v) { hasTail_ = v; }

    // The name of the transferred item, taken from the path on the side that
    // sends; for kinds 101 and 1101 without the transfer id before "-_-".
    std::string displayName() const;
    // The path on this machine, for the kinds the system knows.
    std::string localItemPath() const;
    void markRemoved() { state_ = Removed; }
    // Through the service facade (defined with the transfer servers): stop
    // the transfer (state 1, "传输中断"), or start resuming it (state 1).
    void interrupt();
    void resume();
    // Start time := now as "yyyy/MM/dd hh:mm:ss", state 2.
    void stampTime();

    void serialize(textarchive::Writer& ar);
    void serialize(textarchive::Reader& ar);

private:
    template <class Archive>
    void serializeFields(Archive& ar);

    std::int32_t state_ = Active;
    std::int32_t spareNumber_ = 0;
    std::int64_t spareTime_ = 0;
    std::string startTime_;
    std::string statusText_;
    std::string transferId_;
    HN_File_Transfer_Data transferData_;
    std::int32_t extraNumber1_ = 0;
    std::int32_t extraNumber2_ = 0;
    bool hasTail_;
};
