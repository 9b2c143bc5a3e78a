#pragma once
// The one owner of the peer-session threads: it starts each session on a
// thread of its own, joins the threads of ended sessions, and at shutdown
// closes every live session's connection and joins them all.

#include "commbridge/commbridge_api.h"

#include <cstddef>
#include <functional>

namespace peers {

// Runs body on a new session thread serving connection; close is how a stop
// closes that connection (the session's own end closes it as usual). False
// while a stop is in progress or when no thread can be made: the caller
// then closes the connection itself.
bool startSession(HN_Cont_Objet* connection, std::function<void()> body,
                  std::function<void(HN_Cont_Objet*)> close);

// Closes every live session's connection, which ends its waits, and joins
// every session thread. Sessions started afterwards are served again.
void stopAllSessions();

// Session threads not yet joined (ended ones are joined at the next start).
std::size_t sessionThreadCount();

}  // namespace peers
