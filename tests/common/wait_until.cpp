/*
 * Polls the condition against a steady clock, so a change of the wall clock cannot stretch or cut
 * the wait.
 */
#include "wait_until.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

namespace testutil {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QCoreApplication* app = QCoreApplication::instance();
    // False without a Qt application or on a worker thread; such callers just sleep between polls.
    const bool ownsEvents = app && app->thread() == QThread::currentThread();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        if (ownsEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testutil
