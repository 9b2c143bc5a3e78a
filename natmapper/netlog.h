#pragma once
// The port mapper's log file and its fixed waits.

#include <string>

namespace natmapper {

// Appends one record (the local time, a line end, the text, a line end) to
// "LOG_TEXT/dv_net_p.log" under the current folder, else to "dv_net_p.log";
// false when neither can be opened.
bool writeNetLog(const std::string& text);

// A text received from the gateway as it may appear in the log: control
// characters become "." and only the first 512 bytes are kept, so a reply
// can neither forge records nor fill the disk.
std::string receivedForLog(const std::string& text);

// Waits `ms` milliseconds, scaled by ORLANE_NATMAPPER_SLEEP_PERCENT (1 to
// 100, tests only) when it is set.
void sleepMs(int ms);
int scaledMs(int ms);

}  // namespace natmapper
