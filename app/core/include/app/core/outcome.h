#pragma once
// What a function that can fail for a reason the user sees returns: its value,
// or the reason it has none. The reason travels with the outcome, so nobody
// keeps it aside for a caller to read later, and [[nodiscard]] keeps a caller
// from dropping either.
//
//     Outcome<QByteArray> load(const QString& path);
//     Result save(...);           // nothing to hand back but success
//     return Failure(QStringLiteral("..."));

#include <QString>

#include <cassert>
#include <optional>
#include <utility>

// The reason of a failed outcome, as the user is shown it; converts to any
// Outcome so a function can `return Failure(text);` whatever it returns.
struct Failure {
    explicit Failure(QString text) : reason(std::move(text)) {}
    QString reason;
};

template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Failure failure) : reason_(std::move(failure.reason)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only on success.
    const T& value() const& {
        assert(ok());
        return *value_;
    }
    T& value() & {
        assert(ok());
        return *value_;
    }
    T&& value() && {
        assert(ok());
        return std::move(*value_);
    }

    // Empty on success.
    const QString& reason() const { return reason_; }

private:
    std::optional<T> value_;
    QString reason_;
};

template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    // Empty on success.
    const QString& reason() const { return reason_; }

private:
    bool failed_ = false;
    QString reason_;
};

// A success that carries nothing but itself.
using Result = Outcome<void>;
