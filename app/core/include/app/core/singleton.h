#pragma once

#include <atomic>
#include <mutex>

// Base of the process-wide service objects: instance() creates the one T on
// first use and never destroys it. The pointer is atomic and the mutex is
// constant-initialised, so any thread may make the first call, even during
// static initialisation of another translation unit.
//
//   class Foo : public MMSCMibSingleton<Foo> {
//       friend class MMSCMibSingleton<Foo>;
//       Foo();
//   };
template <typename T>
class MMSCMibSingleton {
public:
    static T* instance() {
        T* p = instance_.load(std::memory_order_acquire);
        if (!p) {
            std::lock_guard<std::mutex> lock(mutex_);
            p = instance_.load(std::memory_order_relaxed);
            if (!p) {
                p = new T();
                instance_.store(p, std::memory_order_release);
            }
        }
        return p;
    }

protected:
    MMSCMibSingleton() = default;
    ~MMSCMibSingleton() = default;

private:
    static inline std::atomic<T*> instance_{nullptr};
    static inline std::mutex mutex_;
};
