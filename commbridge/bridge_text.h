#pragma once
// Small text helpers of the bridge library: its fixed buffers are filled
// with boundedCopy, its '#', ',' and '|' separated texts are cut with
// splitString, and its diagnostic lines go to standard output.

#include <cstddef>
#include <string>
#include <vector>

#include "peerwire/session.h"

namespace commbridge {

constexpr int kFrameSize = peerwire::kBlockSize;  // one RelayFrame, and the size of every text buffer
constexpr int kReplySize = 65535;    // a service reply buffer

// Empties the destination, copies at most capacity - 1 bytes of the source
// and always terminates it; returns the source's full length.
int boundedCopy(char* destination, const char* source, int capacity);

// Splits at a one-character separator; the separator is appended first, so
// a text ending with it gives an empty last piece and empty pieces stay.
std::vector<std::string> splitString(const std::string& text, char separator);

// A transfer session's line of the one log (OLOG(info, transfer, ...));
// the transfer files keep calling it by this name.
void trace(const std::string& line);

}  // namespace commbridge
