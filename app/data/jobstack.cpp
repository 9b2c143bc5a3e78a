#include "app/data/jobstack.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdlib>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#define ORLANE_JOBSTACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLANE_JOBSTACK_ASAN 1
#endif
#endif
#ifdef ORLANE_JOBSTACK_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

thread_local JobStack* t_current = nullptr;

// What a job's model operations and the signals they emit (windows repaint
// inside them) need, with room; the address sanitizer's frames are larger.
// Pages are taken from the system only when touched.
#ifdef ORLANE_JOBSTACK_ASAN
constexpr size_t kStackBytes = 4u << 20;
#else
constexpr size_t kStackBytes = 1u << 20;
#endif
constexpr size_t kGuardBytes = 64u << 10;  // below the stack: an overflow faults instead of writing on

}  // namespace

struct JobStack::Impl {
    enum class State { Fresh, Running, Waiting, Done };

    std::function<void()> body;
    std::function<void()> waker;
    State state = State::Fresh;
    bool cancelled = false;
    JobStack* resumedFrom = nullptr;  // the job that was current when this one was resumed

    void* mapping = nullptr;
    char* stackLow = nullptr;
    ucontext_t context{};
    ucontext_t resumer{};
#ifdef ORLANE_JOBSTACK_ASAN
    void* fakeStack = nullptr;
    const void* resumerBottom = nullptr;
    size_t resumerSize = 0;
#endif

    static thread_local Impl* starting;

    bool allocate() {
        mapping = ::mmap(nullptr, kGuardBytes + kStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED) {
            mapping = nullptr;
            return false;
        }
        ::mprotect(mapping, kGuardBytes, PROT_NONE);
        stackLow = static_cast<char*>(mapping) + kGuardBytes;
        if (::getcontext(&context) != 0) return false;
        context.uc_stack.ss_sp = stackLow;
        context.uc_stack.ss_size = kStackBytes;
        context.uc_link = nullptr;
        ::makecontext(&context, &Impl::entry, 0);
        return true;
    }
    void release() {
        if (mapping) ::munmap(mapping, kGuardBytes + kStackBytes);
        mapping = nullptr;
        stackLow = nullptr;
    }

    // An exception may not leave the body: there is no frame beyond it to
    // unwind into.
    void runBody() noexcept {
        if (body) body();
    }

    static void entry() {
        Impl* d = starting;
        starting = nullptr;
#ifdef ORLANE_JOBSTACK_ASAN
        __sanitizer_finish_switch_fiber(nullptr, &d->resumerBottom, &d->resumerSize);
#endif
        d->runBody();
        d->state = State::Done;
#ifdef ORLANE_JOBSTACK_ASAN
        __sanitizer_start_switch_fiber(nullptr, d->resumerBottom, d->resumerSize);
#endif
        ::setcontext(&d->resumer);
        std::abort();  // setcontext does not return
    }
};

thread_local JobStack::Impl* JobStack::Impl::starting = nullptr;

JobStack::JobStack(std::function<void()> body) : d_(std::make_unique<Impl>()) { d_->body = std::move(body); }

JobStack::~JobStack() {
    // A waiting job's frames hold live objects that nothing would destroy.
    if (d_->state == Impl::State::Running || d_->state == Impl::State::Waiting) std::abort();
    d_->release();
}

bool JobStack::resume() {
    Impl& d = *d_;
    if (d.state == Impl::State::Running) return false;
    if (d.state == Impl::State::Done) return true;
    if (d.state == Impl::State::Fresh) {
        if (!d.allocate()) {
            // No stack to be had: the body runs here to its end, its waits
            // the blocking way.
            d.release();
            d.state = Impl::State::Done;
            JobStack* outer = t_current;
            t_current = nullptr;
            d.runBody();
            t_current = outer;
            return true;
        }
        Impl::starting = &d;
    }
    d.state = Impl::State::Running;
    d.resumedFrom = t_current;
    t_current = this;
#ifdef ORLANE_JOBSTACK_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, d.stackLow, kStackBytes);
#endif
    ::swapcontext(&d.resumer, &d.context);
#ifdef ORLANE_JOBSTACK_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    t_current = d.resumedFrom;
    if (d.state != Impl::State::Done) return false;
    d.body = nullptr;
    d.release();
    return true;
}

bool JobStack::finished() const { return d_->state == Impl::State::Done; }

bool JobStack::running() const { return d_->state == Impl::State::Running; }

JobStack* JobStack::current() { return t_current; }

void JobStack::suspend() {
    Impl& d = *d_;
    if (t_current != this) return;  // only the job itself may step aside
    d.state = Impl::State::Waiting;
#ifdef ORLANE_JOBSTACK_ASAN
    __sanitizer_start_switch_fiber(&d.fakeStack, d.resumerBottom, d.resumerSize);
#endif
    ::swapcontext(&d.context, &d.resumer);
#ifdef ORLANE_JOBSTACK_ASAN
    __sanitizer_finish_switch_fiber(d.fakeStack, &d.resumerBottom, &d.resumerSize);
#endif
}

void JobStack::setWaker(std::function<void()> waker) { d_->waker = std::move(waker); }

void JobStack::wake() {
    if (d_->waker) d_->waker();
}

void JobStack::cancel() { d_->cancelled = true; }

bool JobStack::cancelled() const { return d_->cancelled; }
