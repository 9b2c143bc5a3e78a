#pragma once
// The progress meter of one engine: counters the engine's loop updates after
// every data packet, and a thread that reports them to the host twice a
// second while the transfer runs. The meter owns its thread: stop() asks it
// to end, join() (and the destructor) also waits for it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace commbridge {

// The speed text of a progress report for a number of bytes per second.
std::string speedText(int64_t bytesPerSecond);

class ProgressMeter {
public:
    explicit ProgressMeter(bool folderTotals) : folderTotals_(folderTotals) {}
    ~ProgressMeter() {
        join();
        if (thread_.joinable()) thread_.detach();  // only when its own report ended it
    }
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Zeroes the counters and starts reporting through report (called on the
    // meter's thread with the byte total, the speed text and the percent).
    using Report = std::function<void(int64_t total, const std::string& speed, int32_t percent)>;
    void start(Report report);
    // Clears running and wakes the meter, which then ends.
    void stop();
    // Stops the thread and waits for it (from any thread but its own).
    void join();
    // One report, as the meter's thread makes it.
    void reportNow();

    // Counters after one data packet: chunksBefore chunks of this file were
    // handled before it; size is the file's size.
    void countChunk(int payloadLength, int64_t chunksBefore, int64_t size);

    std::atomic<bool> running{false};
    std::atomic<int32_t> percent{0};
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> bytesSinceSample{0};

private:
    void loop();

    const bool folderTotals_;
    Report report_;
    int32_t sampleCount_ = 0;
    int64_t samples_[10] = {};
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace commbridge
