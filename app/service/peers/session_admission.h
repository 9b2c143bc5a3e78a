#pragma once
// The places of the peer sessions: at most a limit at once, shared between
// the sources they come from (a LAN address, or a relayed peer's code).
//
// When every place is taken a newcomer may have the place of a session that
// waits for its opening or for its next request: one of the source holding
// the most places, when that source holds more than the newcomer's does
// (the one waiting for its opening first, then the one waiting longest).
// So a crowd of connections that greet and fall silent cannot keep a new
// source out, and no source can push out one that holds fewer places.
// Sessions given up that way still count while they end, up to an eighth
// of the limit more; beyond that a newcomer is refused.

#include "commbridge/commbridge_api.h"

#include <memory>
#include <string>

namespace peers {

enum class SessionPhase {
    Opening,  // its opening message is awaited
    Idle,     // its next request is awaited
    Busy,     // serving a request or a transfer
};

class SessionPlace;

struct SessionAdmission {
    std::shared_ptr<SessionPlace> place;  // held while the session runs; null when refused
    HN_Cont_Objet* evicted = nullptr;     // the session given up for it: its connection to abort
};

SessionAdmission admitSession(HN_Cont_Objet* connection, const std::string& source, int limit);
// What the session of connection does now (no-op for a connection without a place).
void noteSessionPhase(HN_Cont_Objet* connection, SessionPhase phase);
// Sessions holding a place, those given up and still ending among them.
int runningSessions();

}  // namespace peers
