#include "platform/thread_group.h"

#include <atomic>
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
    };
    std::mutex lock;
    std::list<Running> running;
    bool joining = false;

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
};

ThreadGroup::ThreadGroup() : state_(new State) {}

ThreadGroup::~ThreadGroup() { joinAll(); }

bool ThreadGroup::start(std::function<void()> body) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.lock);
    s.joinEnded();
    if (s.joining) return false;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([body = std::move(body), ended]() mutable {
            body();
            body = nullptr;  // what the body held goes before the thread counts as ended
            ended->store(true);
        });
        s.running.push_back({std::move(thread), ended});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ThreadGroup::joinAll() {
    State& s = *state_;
    std::list<State::Running> all;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.joining = true;
        all.swap(s.running);
    }
    for (State::Running& r : all) r.thread.join();
    std::lock_guard<std::mutex> lock(s.lock);
    s.joining = false;
}

std::size_t ThreadGroup::count() {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.lock);
    s.joinEnded();
    return s.running.size();
}

}  // namespace platform
