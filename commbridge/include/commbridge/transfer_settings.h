#pragma once
// The library-wide settings of transfers: the application folder of the
// resume records, the host callbacks, FilePathLock and the path conversions
// every engine uses, the pause before an engine's end step, and the test
// seams that see an engine's steps.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "commbridge/commbridge_api.h"
#include "peerwire/peer_path.h"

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
// file system here speaks UTF-8. A transfer's path goes to the file system
// with safepath::gbkToFileSystem; a name found there comes back with this.
// False when the text cannot be converted.
bool fromFileSystemName(const std::string& utf8, std::string& gbk);

// Path and id rules shared with the main program's sessions.
using peerwire::isSafeTransferId;
using peerwire::lastComponent;

// The pause between an engine's last packet and its end step (700 ms).
void pauseBeforeEnd();

// How long a transfer's peer may show no progress (nothing arrives, nothing
// sent is acknowledged, no close after the last packet) before the transfer
// fails: 10 s. UDT's own broken-link time is several times longer.
constexpr int kPeerDeadlineMs = 10000;
int peerDeadlineMs();

// Seams for tests: a shorter pause, and a hook that sees the engines' steps
// (a test stops or kills a process at a chosen point of a transfer).
namespace transfertest {
enum Event { kChunkReceived = 1, kBufferWritten = 2, kChunkSent = 3 };
using Hook = void (*)(int event, const char* transferId, int fileNumber, long long fileBytes);
void setHook(Hook hook);
bool hookSet();
void setPauseMs(int milliseconds);
// A shorter peer deadline (0: the built-in one).
void setPeerDeadlineMs(int milliseconds);
// Batches of a fixed number of packets instead of growing ones (0: growing),
// for benches that compare the two.
void setFixedBatch(int packets);
int fixedBatch();
void notify(int event, const std::string& transferId, int fileNumber, long long fileBytes);
// Transfer threads not yet joined (those of ended transfers are joined here).
size_t threadCount();
}  // namespace transfertest

}  // namespace commbridge
