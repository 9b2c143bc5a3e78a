#pragma once
// The base of the two transfer engines (sender and receiver): their shared
// state, built from the settings (transfer_settings.h), the progress meter
// (progress_meter.h), the packet channel over the session's connection
// (packet_channel.h) and the resume record file (resume_record_file.h),
// and the end step that tells the host the outcome.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"
#include "commbridge/packet_channel.h"
#include "commbridge/progress_meter.h"
#include "commbridge/resume_record_file.h"
#include "peerwire/transfer_params.h"
#include "commbridge/transfer_settings.h"

namespace commbridge {
// Engines alive in this process (tests look for leaks with it).
int liveEngineCount();
}  // namespace commbridge

class HN_File_Tran_Object : public std::enable_shared_from_this<HN_File_Tran_Object> {
public:
    HN_File_Tran_Object(std::shared_ptr<HN_Cont_Objet> connection, const std::string& transferId,
                        const HN_File_Transfer_Data& data);
    virtual ~HN_File_Tran_Object();
    HN_File_Tran_Object(const HN_File_Tran_Object&) = delete;
    HN_File_Tran_Object& operator=(const HN_File_Tran_Object&) = delete;

    virtual bool run() { return false; }
    virtual bool resumeRun() { return false; }
    virtual bool finish() { return false; }

    void startSpeedMeter();
    // Clears running and wakes the meter, which then ends.
    void stopSpeedMeter() { meter_.stop(); }
    void endTransfer(bool success);
    void reportProgress() { meter_.reportNow(); }

    bool saveResumeRecord() { return recordFile_.save(record); }
    // False when there is no record (nothing is written then) or it holds
    // no position.
    bool loadResumeRecord();
    void closeResumeRecord() { recordFile_.close(); }
    std::string resumeRecordFile() const { return recordFile_.path(); }
    // True once this engine wrote or read its record file.
    bool hasResumeRecord() const { return recordFile_.onDisk(); }
    // Removes the record file this engine wrote or read.
    void removeResumeRecord() { recordFile_.remove(); }

    // The session's connection, fixed at construction.
    const std::shared_ptr<HN_Cont_Objet>& connection() const { return channel_.connection(); }
    // A further connection handed over by the host; nothing reads it.
    void addConnection(std::shared_ptr<HN_Cont_Objet> connection);

    const std::string transferId;
    std::string displayName;
    int32_t resumeFileNumber = -1;
    int32_t resumeChunkIndex = -1;
    int64_t resumeTotal = 0;
    Tran_Record record;
    HN_File_Transfer_Data data;

protected:
    bool connectionUsable() const { return channel_.usable(); }
    // Opens the item or folder that the transfer's local path names. On the
    // accepting side (kinds above 1000) the host handed over a path it
    // checked and resolved, and no link in it is followed; on the connecting
    // side the user chose the path as it is.
    int openTransferBase(const std::string& fsPath, int flags) const;

    const bool isFolder_;
    commbridge::PacketChannel channel_;
    commbridge::ProgressMeter meter_;

private:
    commbridge::ResumeRecordFile recordFile_;
    std::mutex connectionsLock_;
    std::vector<std::shared_ptr<HN_Cont_Objet>> connections_;
};
