#pragma once
// The peer-session threads of one ClientAction, which holds this pool: it
// starts each session on a thread of its own, joins the threads of ended
// sessions, and at a stop closes every live session's connection and joins
// them all.

#include "commbridge/commbridge_api.h"
#include "platform/thread_group.h"

#include <cstddef>
#include <functional>

namespace peers {

class SessionPool {
public:
    // Runs body on a new session thread serving connection; close is how a
    // stop closes that connection (the session's own end closes it as
    // usual). False while a stop is in progress or when no thread can be
    // made: the caller then closes the connection itself.
    bool start(HN_Cont_Objet* connection, std::function<void()> body, std::function<void(HN_Cont_Objet*)> close);
    // Closes every live session's connection, which ends its waits, and
    // joins every session thread. Sessions started afterwards are served
    // again.
    void stop();
    // Session threads not yet joined (ended ones are joined here and at the
    // next start).
    std::size_t count() { return threads_.count(); }

private:
    platform::ThreadGroup threads_;
};

}  // namespace peers
