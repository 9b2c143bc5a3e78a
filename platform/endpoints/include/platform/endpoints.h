#pragma once
// Addresses of the operator's services. Each is a built-in value that an
// environment variable overrides, so tests, benchmarks and the run script can
// point the programs at the stand-in services on this machine.
//
//   ORLANE_WEB_BASE        web service base address (ends with "/")
//   ORLANE_MSG_HOST        message service host name or IPv4 address
//   ORLANE_MSG_PORT        message service requests        (9013)
//   ORLANE_NAT_PORT        NAT-traversal side              (9014)
//   ORLANE_PIC_UP_PORT     picture upload                  (9015)
//   ORLANE_PIC_QUERY_PORT  picture query                   (9012)
//   ORLANE_FILE_PORT       file server                     (9016)
//   ORLANE_LOCAL_MSG_PORT  local message listener on 127.0.0.1 (9383); lets
//                          two clients share one machine in tests
//   ORLANE_SVC_TIMEOUT_MS  how long a service reply may keep us waiting (30000)
//
// Header-only on purpose: the libraries that need it (udtlink, svcclient,
// the main program) share no other code.

#include <cstdlib>
#include <string>

namespace orlane::endpoints {

inline std::string setting(const char* envName, const char* builtIn) {
    const char* v = std::getenv(envName);
    return (v && *v) ? std::string(v) : std::string(builtIn);
}

inline int portSetting(const char* envName, int builtIn) {
    const char* v = std::getenv(envName);
    if (!v || !*v) return builtIn;
    char* end = nullptr;
    long p = std::strtol(v, &end, 10);
    return (end && *end == '\0' && p > 0 && p < 65536) ? static_cast<int>(p) : builtIn;
}

inline std::string messageServiceHost() { return setting("ORLANE_MSG_HOST", "msg.orlane.net"); }
inline int messagePort() { return portSetting("ORLANE_MSG_PORT", 9013); }
inline int natTraversalPort() { return portSetting("ORLANE_NAT_PORT", 9014); }
inline int pictureUploadPort() { return portSetting("ORLANE_PIC_UP_PORT", 9015); }
inline int pictureQueryPort() { return portSetting("ORLANE_PIC_QUERY_PORT", 9012); }
inline int fileServerPort() { return portSetting("ORLANE_FILE_PORT", 9016); }
inline int localMessagePort() { return portSetting("ORLANE_LOCAL_MSG_PORT", 9383); }

inline int serviceTimeoutMs() {
    const char* v = std::getenv("ORLANE_SVC_TIMEOUT_MS");
    if (!v || !*v) return 30000;
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    return (end && *end == '\0' && ms > 0 && ms <= 3600000) ? static_cast<int>(ms) : 30000;
}

// The built-in web base address is a setting in the main program; this is
// only the override for tests and the run script.
inline std::string webBaseOverride() { return setting("ORLANE_WEB_BASE", ""); }

}  // namespace orlane::endpoints
