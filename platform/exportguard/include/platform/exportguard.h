#pragma once
// The body of every extern "C" export of the shared libraries runs inside
// exportguard::run: a C caller cannot catch an exception, so one that
// escapes the body is reported in the log and the export returns its
// failure value instead.

#include <exception>

#include "platform/log.h"

namespace exportguard {

inline void report(const char* exportName, const char* what) noexcept {
    try {
        OLOG_F(error, general, "%s: exception stopped at the library boundary: %s", exportName, what);
    } catch (...) {
    }
}

// The export's result type is the body's; failure converts to it.
template <typename Failure, typename Body>
auto run(const char* exportName, Failure failure, Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        report(exportName, e.what());
    } catch (...) {
        report(exportName, "unknown exception");
    }
    return static_cast<decltype(body())>(failure);
}

template <typename Body>
void run(const char* exportName, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        report(exportName, e.what());
    } catch (...) {
        report(exportName, "unknown exception");
    }
}

}  // namespace exportguard
