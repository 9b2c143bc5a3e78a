#pragma once
// Keeps one refresh of a model running at a time. While a refresh waits for
// its replies its thread goes on (in a local event loop, or with the request
// queue's other jobs), and the same thread can be asked for the same refresh
// again: that re-entry is told to return at once. Another thread waits until
// the running refresh has ended, so it never reads a list that is being
// replaced.

#include <condition_variable>
#include <mutex>
#include <thread>

class RefreshGate {
public:
    // False for a re-entry on the thread that runs the refresh; otherwise
    // waits for any refresh of another thread and enters.
    bool enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (busy_ && owner_ == std::this_thread::get_id()) return false;
        cond_.wait(lock, [this] { return !busy_; });
        busy_ = true;
        owner_ = std::this_thread::get_id();
        return true;
    }
    void leave() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
            owner_ = std::thread::id();
        }
        cond_.notify_all();
    }
    bool busy() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return busy_;
    }

    class Scope {
    public:
        explicit Scope(RefreshGate& gate) : gate_(gate), entered_(gate.enter()) {}
        ~Scope() {
            if (entered_) gate_.leave();
        }
        bool entered() const { return entered_; }

    private:
        RefreshGate& gate_;
        bool entered_;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool busy_ = false;
    std::thread::id owner_;
};
