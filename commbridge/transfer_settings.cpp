/*
 * Holds the process-wide settings that transfer threads share: the application folder, the host's
 * callbacks, the end pause, the peer deadline and the test overrides. Text is guarded by a mutex
 * and handed out as a copy, while numbers and function pointers sit in atomics, so a setter may
 * run during a transfer. A session reads them at the moment of use, so a change can reach one
 * already running.
 */
#include "commbridge/transfer_settings.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "bridge_text.h"
#include "peerwire/transfer_params.h"
#include "platform/log.h"
#include "textkit/textkit.h"

namespace commbridge {
namespace {

// Allocated once and never freed, so a thread still running while the process exits does not meet
// a destroyed mutex.
std::mutex& appPathLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::string& appPathValue() {
    static std::string* s = new std::string;
    return *s;
}

std::atomic<TransferEndedCallback> endedSlot{nullptr};
std::atomic<FileReceivedCallback> fileReceivedSlot{nullptr};
std::atomic<TransferProgressCallback> progressSlot{nullptr};
std::atomic<TransferStatusCallback> statusSlot{nullptr};

std::mutex& filePathLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::atomic<transfertest::Hook> testHook{nullptr};
std::atomic<int> pauseMs{700};
std::atomic<int> fixedBatchPackets{0};
std::atomic<int> peerDeadline{0};

}  // namespace

std::string appPath() {
    std::lock_guard<std::mutex> lock(appPathLock());
    return appPathValue();
}

void setAppPath(const std::string& directory) {
    std::lock_guard<std::mutex> lock(appPathLock());
    appPathValue() = directory;
}

// Each slot is loaded on its own, so a call that overlaps setHostCallbacks can return a mix of old
// and new pointers.
HostCallbacks hostCallbacks() {
    HostCallbacks c;
    c.ended = endedSlot.load();
    c.fileReceived = fileReceivedSlot.load();
    c.progress = progressSlot.load();
    c.status = statusSlot.load();
    return c;
}

void setHostCallbacks(const HostCallbacks& c) {
    endedSlot.store(c.ended);
    fileReceivedSlot.store(c.fileReceived);
    progressSlot.store(c.progress);
    statusSlot.store(c.status);
}

// Two lines for every file a transfer opens: at the debug level, since
// several threads writing them for each small file of a tree spent more
// time on the log's lock than on the files (ORLANE_LOG=transfer=debug shows
// them).
FilePathGuard::FilePathGuard() : lock_(filePathLock()) { OLOG(debug, transfer, "修改编码并且上锁"); }

// The body runs before lock_ is destroyed, so this line is logged with the lock still held.
FilePathGuard::~FilePathGuard() { OLOG(debug, transfer, "修改编码并且解锁"); }

bool fromFileSystemName(const std::string& utf8, std::string& gbk) {
    return textkit::utf8ToGb(utf8, gbk);
}

void pauseBeforeEnd() {
    const int ms = pauseMs.load();
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Zero means no override: after setPeerDeadlineMs(-5) the stored value is 0 and kPeerDeadlineMs
// applies again.
int peerDeadlineMs() {
    const int ms = peerDeadline.load();
    return ms > 0 ? ms : kPeerDeadlineMs;
}

namespace transfertest {
void setHook(Hook hook) { testHook.store(hook); }
bool hookSet() { return testHook.load() != nullptr; }
void setFixedBatch(int packets) { fixedBatchPackets.store(packets < 0 ? 0 : packets); }
int fixedBatch() { return fixedBatchPackets.load(); }
void setPauseMs(int milliseconds) { pauseMs.store(milliseconds < 0 ? 0 : milliseconds); }
void setPeerDeadlineMs(int milliseconds) { peerDeadline.store(milliseconds < 0 ? 0 : milliseconds); }
void notify(int event, const std::string& transferId, int fileNumber, long long fileBytes) {
    // One load serves both the test and the call, so clearing the hook in between cannot cause a
    // null call.
    if (Hook hook = testHook.load()) hook(event, transferId.c_str(), fileNumber, fileBytes);
}
}  // namespace transfertest

}  // namespace commbridge
