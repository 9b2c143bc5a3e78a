#pragma once
// The port mapper's whole interface: four functions exported under their
// plain names. Caller and library must be built with the same standard
// library, since texts and lists cross the boundary as std types.

#include <cstdint>
#include <list>
#include <string>

#define NATMAPPER_API __attribute__((visibility("default")))

// One port mapping on the gateway.
struct UPNPNAT_MAPPING {
    std::uint16_t internalPort = 0;
    std::uint16_t externalPort = 0;
    std::string protocol;        // "TCP" or "UDP" as the gateway reports it
    std::string internalClient;  // dotted IPv4
    std::string description;
};

extern "C" {
// Finds the gateway, its WAN connection service and the local address that
// mappings point to. Blocks for seconds.
NATMAPPER_API bool UPnPSearch();
// Maps a random external port (10000-19999) to internalPort on this host.
// The protocol is "TCP" or "UDP" in any case; it is set to the upper-case
// form. externalPort receives the mapped port, or 0.
NATMAPPER_API bool UPnPMapping(std::string& protocol, const std::uint16_t* internalPort,
                               std::uint16_t* externalPort);
// Lists the gateway's mappings that this library made for this host.
NATMAPPER_API bool UPnPPortMappingEntry(std::list<UPNPNAT_MAPPING>* mappings);
// Deletes the given mappings; counts what was deleted and what failed.
NATMAPPER_API bool ClearUPnPNATPortMapping(std::list<UPNPNAT_MAPPING> mappings, int* deleted, int* failed);
}
