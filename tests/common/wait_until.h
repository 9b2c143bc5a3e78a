#pragma once
// Waits for a condition instead of sleeping a fixed time: the test goes on
// as soon as the condition holds and fails after the time-out.

#include <functional>

namespace testutil {

// Polls done() until it returns true (true) or timeoutMs have passed
// (false; done() is asked once more at the end). Between polls, events
// posted to the calling thread are delivered when it runs a Qt application's
// event loop, so queued signals and timers make progress.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace testutil
