#include "platform/thread_group.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

struct ThreadGroup::State {
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
        std::function<void()> wake;
    };
    std::mutex lock;
    std::condition_variable ending;  // told whenever a body returns
    std::list<Running> running;
    bool joining = false;
    bool closed = false;

    // Under the lock. A thread that has marked its end has only its return
    // left to run, so the join is short.
    void joinEnded() {
        for (auto it = running.begin(); it != running.end();) {
            if (it->ended->load()) {
                it->thread.join();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Refuses new threads and takes every one out of the list.
    std::list<Running> takeAll() {
        std::lock_guard<std::mutex> hold(lock);
        joining = true;
        std::list<Running> all;
        all.swap(running);
        return all;
    }

    void joinTaken(std::list<Running>& all) {
        for (Running& r : all) r.thread.join();
        std::lock_guard<std::mutex> hold(lock);
        joining = false;
    }
};

ThreadGroup::ThreadGroup() : state_(new State) {}

ThreadGroup::~ThreadGroup() { joinAll(); }

bool ThreadGroup::start(std::function<void()> body, std::function<void()> wake) {
    State& s = *state_;
    std::lock_guard<std::mutex> hold(s.lock);
    s.joinEnded();
    if (s.joining || s.closed) return false;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        // The state outlives the thread: the group joins it before it goes.
        std::thread thread([&s, body = std::move(body), ended]() mutable {
            body();
            body = nullptr;  // what the body held goes before the thread counts as ended
            {
                std::lock_guard<std::mutex> hold(s.lock);
                ended->store(true);
            }
            s.ending.notify_all();
        });
        s.running.push_back({std::move(thread), ended, std::move(wake)});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ThreadGroup::joinAll() {
    State& s = *state_;
    std::list<State::Running> all = s.takeAll();
    s.joinTaken(all);
}

std::size_t ThreadGroup::stop(std::chrono::milliseconds grace) {
    State& s = *state_;
    std::list<State::Running> all = s.takeAll();
    for (State::Running& r : all)
        if (r.wake && !r.ended->load()) r.wake();
    auto unended = [&all] {
        std::size_t n = 0;
        for (const State::Running& r : all)
            if (!r.ended->load()) ++n;
        return n;
    };
    std::size_t late = 0;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        s.ending.wait_for(hold, grace, [&] { return unended() == 0; });
        late = unended();
    }
    s.joinTaken(all);
    return late;
}

std::size_t ThreadGroup::close(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->closed = true;
    }
    return stop(grace);
}

bool ThreadGroup::closed() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->closed;
}

std::size_t ThreadGroup::count() {
    State& s = *state_;
    std::lock_guard<std::mutex> hold(s.lock);
    s.joinEnded();
    return s.running.size();
}

}  // namespace platform
