/*
 * Turns the byte counts of a running transfer into regular progress reports. countChunk adds to
 * atomic counters, while a thread of the meter's own wakes every half second, drains the bytes
 * counted since the last sample and hands total, speed text and percent to the report callback.
 * start ends an earlier run before it resets the counters; stop just signals, and join also waits
 * for the thread.
 */
#include "commbridge/progress_meter.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "commbridge/transfer_packets.h"

namespace commbridge {

// Whole units are cut, not rounded: 1536 gives "1K/s", while 1572864 gives "1.50M/s".
std::string speedText(int64_t speed) {
    char text[64];
    if (speed < 1024)
        std::snprintf(text, sizeof text, "%lldB/s", static_cast<long long>(speed));
    else if (speed < 1048576)
        std::snprintf(text, sizeof text, "%lldK/s", static_cast<long long>(speed / 1024));
    else
        std::snprintf(text, sizeof text, "%.2fM/s", static_cast<double>(speed) / 1048576.0);
    return text;
}

void ProgressMeter::start(Report report) {
    join();
    std::lock_guard<std::mutex> lock(lock_);
    report_ = std::move(report);
    sampleCount_ = 0;
    for (int64_t& s : samples_) s = 0;
    total = 0;
    bytesSinceSample = 0;
    running = true;
    try {
        thread_ = std::thread(&ProgressMeter::loop, this);
    } catch (const std::system_error&) {
        // Without a meter the transfer runs unreported.
        running = false;
    }
}

// Never waits: a host thread that stops a meter may hold what the meter's
// report waits for.
void ProgressMeter::stop() {
    {
        // Cleared under the lock so that the change cannot fall between the loop's test and its
        // wait, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(lock_);
        running = false;
    }
    wake_.notify_all();
}

void ProgressMeter::join() {
    stop();
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Moved out so that the wait below happens without the lock, which the loop needs to
        // finish. A report that calls join runs on the meter's thread, which must not join itself.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) ending = std::move(thread_);
    }
    if (ending.joinable()) ending.join();
}

void ProgressMeter::loop() {
    std::unique_lock<std::mutex> lock(lock_);
    while (running.load()) {
        wake_.wait_for(lock, std::chrono::milliseconds(500), [&] { return !running.load(); });
        if (!running.load()) break;
        // Reporting without the lock lets stop return while a callback is still busy.
        lock.unlock();
        reportNow();
        lock.lock();
    }
}

void ProgressMeter::reportNow() {
    // The exchange takes and clears the count in one step, so bytes added meanwhile go into the
    // next sample.
    samples_[sampleCount_ % 10] = bytesSinceSample.exchange(0);
    int64_t sum = 0;
    int64_t average;
    if (sampleCount_ < 10) {
        for (int i = 0; i <= sampleCount_; ++i) sum += samples_[i];
        average = sum / (sampleCount_ + 1);
    } else {
        for (int64_t s : samples_) sum += s;
        average = sum / 10;
    }
    ++sampleCount_;
    // Samples span half a second, hence the doubling: samples of 1000 and 3000 average 2000 and
    // report 4000 bytes a second, "3K/s".
    if (report_) report_(total.load(), speedText(average * 2), percent.load());
}

void ProgressMeter::countChunk(int payloadLength, int64_t chunksBefore, int64_t size) {
    // An empty file counts as complete, which also avoids dividing by zero.
    if (size <= 0) {
        percent = 100;
    } else {
        const int64_t p = (chunksBefore * kChunkSize + payloadLength) * 100 / size;
        percent = static_cast<int32_t>(p < 0 ? 0 : (p > 100 ? 100 : p));
    }
    bytesSinceSample += payloadLength;
    if (folderTotals_) total += payloadLength;
}

}  // namespace commbridge
