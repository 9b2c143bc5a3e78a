#pragma once
// The report, once per start, of which version runs on which machine: the
// version text, the machine's MAC text and a digest keyed with the report
// key. Sent before any login, with no token; the reply is not interpreted.

#include <string>

namespace versionreport {

// Posts the report and returns the reply's text (empty after a time-out). It
// waits at most 10 s, so start-up never hangs on it.
std::string send(const std::string& versionText, const std::string& macText);

}  // namespace versionreport
