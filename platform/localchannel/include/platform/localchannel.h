#pragma once
// Where the local message channel "Orlaneppp" lives, and the client side of
// it. The main program serves the channel; the printer installer and the
// virtual printer's backend write one message each. Plain C++ so that the
// backend, which runs under cupsd, links it without Qt.
//
// The folder of the channel for user `uid`, first match wins:
//   1. $ORLANE_RUNTIME_DIR/Orlane/  (test seam; a private cupsd hands it to
//      the backend with SetEnv)
//   2. $XDG_RUNTIME_DIR/Orlane/     when the caller runs as `uid`
//   3. /run/user/<uid>/Orlane/      when that folder belongs to `uid` (what
//      XDG_RUNTIME_DIR is on a desktop session; cupsd's backends have no
//      session environment, so this is how they find the user's channel)
//   4. /tmp/Orlane-<uid>-<12 random [0-9a-z]>/, the first by name that is
//      a real folder owned by `uid` with no rights for others (fixed /tmp,
//      not $TMPDIR: cupsd gives backends a TMPDIR of its own). Any user may
//      make a folder in /tmp, so the name cannot be foreseen and a folder of
//      that form that is not the user's own is passed over; the main program
//      makes one when the user has none.
// The folder is 0700 and owned by `uid`; a folder that is a link, belongs to
// someone else or is open to others is never used.

#include <string>
#include <sys/types.h>

namespace platform {

constexpr const char* kLocalChannelName = "Orlaneppp";
constexpr std::size_t kLocalChannelMaxMessage = 1024;

// The channel's folder for `uid`, ending with "/"; empty when `uid` has no
// runtime folder and no folder in /tmp yet (case 4).
std::string localChannelDir(uid_t uid);
// The socket path for `uid`; empty when the folder is.
std::string localChannelPath(uid_t uid);

// Creates the folder of the calling user's channel (and its parents' last
// component) with mode 0700; false when it exists but is not a private folder
// of the caller. `note`, when given, gets a line worth logging: why no folder
// could be had, or the folders of others that were passed over.
bool ensureLocalChannelDir(std::string* note = nullptr);

// Connects to `uid`'s channel, writes `message` (at most 1024 bytes; longer is
// refused) and closes. Refuses a channel folder that is not a private folder
// of `uid`. Gives up after timeoutMs. False on any failure.
bool sendLocalChannelMessage(uid_t uid, const std::string& message, int timeoutMs = 2000);

}  // namespace platform
