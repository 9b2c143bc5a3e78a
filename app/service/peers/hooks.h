/*
 * Keeps the optional callbacks in one process-wide table behind one mutex; setters store under the
 * lock, and hook() hands out copies to be called after it is released.
 */
#pragma once
// Process-wide hooks and test seams of ClientAction, shared by its sources.

#include "app/service/peers/client_action.h"

#include <map>
#include <mutex>

namespace peers {

struct Hooks {
    std::mutex mutex;
    std::function<void(ClientAction*)> registration;
    std::function<void(char*)> localMessage;
    std::map<int, ClientAction::RequestHandler> requests;
    ClientAction::TransferServer transfer;
    PeerServices* services = nullptr;
    std::function<std::chrono::milliseconds()> friendBatchDelay;
    std::function<std::int64_t()> searchClock;
    std::function<std::int64_t()> discoveryClock;
    std::function<void(const PrintShareNotice&)> noticeObserver;
};

Hooks& hooks();

// Returning a copy lets a callback set hooks itself without deadlocking on the mutex; an unset
// function comes back empty.
template <class T>
T hook(T Hooks::*member) {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.*member;
}

}  // namespace peers
