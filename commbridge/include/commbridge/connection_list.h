#pragma once
// The process-wide list of the connections the host uses, the LAN listener
// and the idle reaper.
//
// Connections are shared-owned: the list, the library's record of handles
// it gave out but has not listed, and every call in progress each hold a
// reference. The reaper closes and unlists; whoever lets go last frees, so
// a connection in use is never freed under its user.

#include <cstddef>
#include <memory>
#include <string>

#include "commbridge/connection.h"

namespace commbridge {

// A request for a desktop machine's code ("@C++...") must name this
// machine's own code; every other request is legal.
bool isLegalRequest(const std::string& mine, const std::string& requested);

// The handle's shared owner when the library knows it (listed or given out
// unlisted); null otherwise.
std::shared_ptr<HN_Cont_Objet> connectionFor(HN_Cont_Objet* handle);

// Records a connection that was handed to the host without being listed,
// so that a later DLL_add_socket_list can list it.
HN_Cont_Objet* handOut(std::shared_ptr<HN_Cont_Objet> connection);

// One pass of the reaper: closes and unlists every listed connection idle
// for more than 900 seconds. Returns how many it closed.
size_t reapIdleConnections();
size_t liveConnectionCount();

// Tests bind the listener to one loopback address instead of all addresses.
void setListenAddressForTests(const std::string& address);

// What the listener allows a peer. A connection waits for its first frame
// at most firstFrameMs; every later receive and send on an accepted or
// handed-in connection at most blockMs. At most maxAccepting connections
// await their first frame at once, and at most perAddress connections from
// one source address are open (awaiting or handed to the host) at once;
// beyond either the connection is closed at once.
struct AcceptLimits {
    int firstFrameMs = 10000;
    int blockMs = 300000;
    int maxAccepting = 32;
    int perAddress = 8;
};
void setAcceptLimitsForTests(const AcceptLimits& limits);
AcceptLimits acceptLimits();
// Connections that await their first frame now.
size_t acceptingCount();
// Gives a handed-in socket the time-outs of an accepted connection's blocks
// and its close without UDT's linger (see closeWithoutLinger).
void applySessionTimeouts(int socket);

// Stops the listeners, the accepting threads and the reaper and joins them;
// connections already handed to the host stay theirs. DLL_Cont_listening
// and DLL_LoadDll may start them again afterwards.
void stopListening();

}  // namespace commbridge
