#pragma once
// A value that only its own mutex lets anyone reach: `with` runs a function
// on it under the lock, `snapshot` returns a copy taken under the lock. What
// the function returns is handed out by value, so no reference into the
// guarded value outlives the lock.
//
// The mutex is not recursive: a function given to `with` must not reach the
// same Guarded again (directly or through a callback).

#include <mutex>
#include <type_traits>
#include <utility>

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    template <class Fn>
    auto with(Fn&& fn) -> std::decay_t<std::invoke_result_t<Fn&, T&>> {
        std::lock_guard<std::mutex> hold(mutex_);
        return fn(value_);
    }
    template <class Fn>
    auto with(Fn&& fn) const -> std::decay_t<std::invoke_result_t<Fn&, const T&>> {
        std::lock_guard<std::mutex> hold(mutex_);
        return fn(static_cast<const T&>(value_));
    }

    T snapshot() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return value_;
    }

    void replace(T value) {
        std::lock_guard<std::mutex> hold(mutex_);
        value_ = std::move(value);
    }

    // For interfaces that hand the lock out in two halves; everything else
    // uses `with`. `heldValue` may only be touched between the two.
    void lock() const { mutex_.lock(); }
    void unlock() const { mutex_.unlock(); }
    T& heldValue() { return value_; }

private:
    mutable std::mutex mutex_;
    T value_{};
};
