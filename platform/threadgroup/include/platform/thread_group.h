#pragma once
// Threads with one owner. Each runs one body; the threads whose body has
// returned are joined whenever another starts or count() asks.
//
// Two ways to end them. joinAll() only joins: the owner has already stopped
// what the bodies wait for. stop() does the whole of it, as a shutdown
// needs: it refuses new threads, calls the wake each body was started with
// (which closes its socket or ends its child process, so that no body stays
// blocked), gives the bodies a grace period to notice, and joins them all
// whether or not they made it in time: no thread is ever left running.
// close() is a stop for good, for an owner on its way out.

#include <chrono>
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

    // Runs body on a new thread. wake, when given, is how a stop ends the
    // body's wait: stop() calls it once, on the stopping thread, outside the
    // group's lock. It may come just after the body returned, so it must be
    // harmless then; what it captures lives until the thread is joined.
    // False when no thread could be started, or a stop is under way, or the
    // group is closed.
    bool start(std::function<void()> body, std::function<void()> wake = {});
    // Joins every thread, refusing new ones until it returns. Never from
    // one of the group's own threads.
    void joinAll();
    // Wakes every running body, waits up to grace for them all to return,
    // then joins them all. Returns how many had not returned within grace
    // (the caller may log it; they are joined all the same). New threads
    // are refused until it returns. Never from one of the group's threads.
    std::size_t stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // stop(), and no thread starts afterwards.
    std::size_t close(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // True once close() has begun.
    bool closed() const;
    // Threads whose body has not returned yet.
    std::size_t count();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
