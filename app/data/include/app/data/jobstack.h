#pragma once
// A piece of work that runs on a stack of its own, on the thread that
// resumes it. While it waits for something (a web reply) it hands the
// thread back to whoever resumed it, with its own frames kept as they are,
// and is resumed once the thing it waits for has happened. So several jobs
// can wait at once on one thread, each written as plain straight-line code,
// and none of them waits inside another's event loop.
//
// Not thread-safe: a job is made, resumed, woken and destroyed on one thread.

#include <functional>
#include <memory>

class JobStack {
public:
    explicit JobStack(std::function<void()> body);
    // Only a job that has not started or has ended may be destroyed: the
    // frames of a waiting one would be lost without being unwound.
    ~JobStack();
    JobStack(const JobStack&) = delete;
    JobStack& operator=(const JobStack&) = delete;

    // Runs the body until it waits or ends; true once it has ended. Does
    // nothing (false) while the job is already running further up.
    bool resume();
    bool finished() const;
    bool running() const;

    // The job whose body runs on this thread right now, null on a thread's
    // own stack.
    static JobStack* current();
    // From inside the body: hands the thread back to the one who resumed it;
    // returns when the job is resumed again.
    void suspend();

    // Told by what the job waits for that it may go on; the owner decides
    // when to resume (never from inside the waker's own signal).
    void setWaker(std::function<void()> waker);
    void wake();

    // Every wait of a cancelled job ends at once, unanswered.
    void cancel();
    bool cancelled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
