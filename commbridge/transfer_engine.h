#pragma once
// The base of the two transfer engines (sender and receiver): their shared
// state, the progress meter that reports to the host twice a second, packet
// input and output over the session's connection, the resume record and the
// end step. Also the library-wide settings of transfers: the application
// folder of the resume records, the host callbacks and FilePathLock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"
#include "peerwire/peer_path.h"
#include "peerwire/transfer_params.h"

namespace commbridge {

// The folder passed with DLL_SetAppPath, a plain prefix of "LOG_TEXT/".
std::string appPath();
void setAppPath(const std::string& directory);

struct HostCallbacks {
    TransferEndedCallback ended = nullptr;
    FileReceivedCallback fileReceived = nullptr;
    TransferProgressCallback progress = nullptr;
    TransferStatusCallback status = nullptr;
};
HostCallbacks hostCallbacks();
void setHostCallbacks(const HostCallbacks& callbacks);

// One process-wide lock around path conversion and the opening, creation
// and removal of files; never held while file content is read or written.
class FilePathGuard {
public:
    FilePathGuard();
    ~FilePathGuard();
    FilePathGuard(const FilePathGuard&) = delete;
    FilePathGuard& operator=(const FilePathGuard&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

// Texts of a transfer are narrow GBK strings, as the peers send them; the
// file system here speaks UTF-8. False when the text cannot be converted.
bool toFileSystemPath(const std::string& gbk, std::string& utf8);
bool fromFileSystemName(const std::string& utf8, std::string& gbk);

// Path and id rules shared with the main program's sessions.
using peerwire::isSafeTransferId;
using peerwire::lastComponent;

// The speed text of a progress report for a number of bytes per second.
std::string speedText(int64_t bytesPerSecond);

// Engines alive in this process (tests look for leaks with it).
int liveEngineCount();

// The pause between an engine's last packet and its end step (700 ms).
void pauseBeforeEnd();

// Seams for tests: a shorter pause, and a hook that sees the engines' steps
// (a test stops or kills a process at a chosen point of a transfer).
namespace transfertest {
enum Event { kChunkReceived = 1, kBufferWritten = 2, kChunkSent = 3 };
using Hook = void (*)(int event, const char* transferId, int fileNumber, long long fileBytes);
void setHook(Hook hook);
void setPauseMs(int milliseconds);
void notify(int event, const std::string& transferId, int fileNumber, long long fileBytes);
}  // namespace transfertest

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
    void stopSpeedMeter();
    void endTransfer(bool success);
    void reportProgress();

    bool saveResumeRecord();
    // False when there is no record (nothing is written then) or it holds
    // no position.
    bool loadResumeRecord();
    void closeResumeRecord();
    std::string resumeRecordFile() const;
    // True once this engine wrote or read its record file.
    bool hasResumeRecord() const { return recordOnDisk_; }
    // Removes the record file this engine wrote or read.
    void removeResumeRecord();

    // The session's connection, fixed at construction.
    const std::shared_ptr<HN_Cont_Objet>& connection() const { return connection_; }
    // A further connection handed over by the host; nothing reads it.
    void addConnection(std::shared_ptr<HN_Cont_Objet> connection);

    const std::string transferId;
    std::string displayName;
    int32_t resumeFileNumber = -1;
    int32_t resumeChunkIndex = -1;
    int64_t resumeTotal = 0;
    Tran_Record record;
    HN_File_Transfer_Data data;

    std::atomic<bool> running{false};
    std::atomic<int32_t> percent{0};
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> bytesSinceSample{0};

protected:
    // Whole packets over the connection; false on a missing, closed or
    // failed connection.
    bool sendPacket(const unsigned char* packet);
    bool sendPackets(const unsigned char* packets, int count);
    bool recvPacket(unsigned char* packet);
    bool connectionUsable() const;
    // Opens the item or folder that the transfer's local path names. On the
    // accepting side (kinds above 1000) the host handed over a path it
    // checked and resolved, and no link in it is followed; on the connecting
    // side the user chose the path as it is.
    int openTransferBase(const std::string& fsPath, int flags) const;
    // Counters after one data packet: chunksBefore chunks of this file were
    // handled before it; size is the file's size.
    void countChunk(int payloadLength, int64_t chunksBefore, int64_t size);

    const bool isFolder_;

private:
    const std::shared_ptr<HN_Cont_Objet> connection_;
    std::mutex connectionsLock_;
    std::vector<std::shared_ptr<HN_Cont_Objet>> connections_;

    std::vector<unsigned char> relayBuffer_;
    int recordFd_ = -1;
    bool recordOnDisk_ = false;
    size_t recordLength_ = 0;  // bytes in the record file after the last save
    int32_t sampleCount_ = 0;
    int64_t samples_[10] = {};
    std::mutex meterLock_;
    std::condition_variable meterWake_;
};
