// The four exported functions: search, map, list own mappings, clear.
#include "natmapper/natmapper.h"

#include "myupnp.h"
#include "netlog.h"

#include <utility>

using natmapper::gateway;
using natmapper::kOwnDescription;
using natmapper::localAddress;
using natmapper::writeNetLog;

namespace {
// Bounds how long a failing call can block, since each attempt is a full exchange with the gateway
// on a newly drawn port.
constexpr int kMappingAttempts = 6;
// Indexes 0 to 255 are asked for at most, so a gateway that never refuses an index cannot keep the
// listing going.
constexpr int kEntriesRead = 256;
}  // namespace

extern "C" NATMAPPER_API bool UPnPSearch() {
    const bool found = gateway().InternalSearch(1);
    // Mappings must never point at an address from an earlier network.
    if (!found) localAddress().ok = false;
    return found;
}

extern "C" NATMAPPER_API bool UPnPMapping(std::string& protocol, const std::uint16_t* internalPort,
                                          std::uint16_t* externalPort) {
    natmapper::MyUPnP& g = gateway();
    int candidate = g.randomExternalPort();
    // Cleared ahead of the checks, so a call that fails leaves 0 here.
    if (externalPort) *externalPort = 0;
    if (!localAddress().ok) {
        writeNetLog("UPnPMapping,error:!IsLANIP()");
        return false;
    }
    if (!internalPort || !externalPort) return false;
    std::string upper = protocol;
    // Only ASCII letters change, whatever the locale: "Tcp" becomes "TCP".
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper != "TCP" && upper != "UDP") {
        writeNetLog("UPnPMapping,error:protocolType " + natmapper::receivedForLog(protocol));
        return false;
    }
    // The caller's text changes only once the protocol is accepted, and it stays upper case even
    // if no mapping succeeds.
    protocol = upper;
    for (int attempt = 0; attempt < kMappingAttempts; ++attempt) {
        std::string response;
        // A refused port and a failed exchange are treated alike: both lead to another attempt
        // with another draw.
        if (g.addPortMapping(candidate, *internalPort, localAddress().text, kOwnDescription, protocol, &response)) {
            *externalPort = static_cast<std::uint16_t>(candidate);
            return true;
        }
        std::string description, code;
        if (g.getErrorDescription(response, &description, &code))
            writeNetLog("UPnPMapping,errorDescription:" + natmapper::receivedForLog(description) +
                        "\t errorCode:" + natmapper::receivedForLog(code));
        candidate = g.randomExternalPort();
    }
    writeNetLog("UPnPMapping,no return or export error");
    return false;
}

extern "C" NATMAPPER_API bool UPnPPortMappingEntry(std::list<UPNPNAT_MAPPING>* mappings) {
    if (!mappings) return false;
    mappings->clear();
    bool found = false;
    natmapper::MyUPnP& g = gateway();
    for (int index = 0; index < kEntriesRead; ++index) {
        UPNPNAT_MAPPING m;
        const int r = g.GetPortMappingEntry(index, &m.externalPort, &m.protocol, &m.internalPort, &m.internalClient,
                                            &m.description);
        // A refused index, as past the last entry, and a failed exchange both give a negative
        // result and end the list. Zero means one entry lacked a field, so the entries after it
        // are still read.
        if (r < 0) break;
        if (r == 0) continue;
        // Both tests are needed: another host using this library writes the same description, and
        // other programs on this host may have mappings of their own.
        if (m.internalClient == localAddress().text && m.description == kOwnDescription) {
            mappings->push_back(m);
            found = true;
        }
    }
    return found;
}

extern "C" NATMAPPER_API bool ClearUPnPNATPortMapping(std::list<UPNPNAT_MAPPING> mappings, int* deleted,
                                                      int* failed) {
    return gateway().clearNATPortMapping(std::move(mappings), deleted, failed);
}
