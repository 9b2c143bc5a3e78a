#pragma once
// Threads with one owner. Each runs one body; the threads whose body has
// returned are joined whenever another starts or count() asks, and
// joinAll() waits for the rest. The owner stops what the bodies wait for
// before it calls joinAll(): the group only joins.

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class ThreadGroup {
public:
    ThreadGroup();
    ~ThreadGroup();  // joins every thread
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // False when no thread could be started, or joinAll() is under way.
    bool start(std::function<void()> body);
    // Joins every thread, refusing new ones until it returns. Never from
    // one of the group's own threads.
    void joinAll();
    // Threads whose body has not returned yet.
    std::size_t count();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
