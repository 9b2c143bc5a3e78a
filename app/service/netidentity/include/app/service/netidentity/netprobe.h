#pragma once
// The network probe: which IPv4 addresses this machine is reached by, the
// hardware address that goes with them and the broadcast address of the
// chosen network. The decision is a pure function over a snapshot of the
// adapters, so it can be tested with any machine's layout; readSystem()
// takes the snapshot on Linux (getifaddrs, the routing table, Qt's interface
// list).

#include <string>
#include <vector>

namespace netprobe {

// One adapter as the adapter pass sees it: its IPv4 entries and the gateways
// of its default routes.
struct AdapterAddress {
    std::string address;  // dotted
    std::string mask;     // dotted
};
struct Adapter {
    std::string name;
    std::vector<unsigned char> hardware;
    std::vector<AdapterAddress> addresses;
    std::vector<std::string> gateways;  // dotted; "0.0.0.0" when none
};

// One interface as Qt lists it, for the fallback pass.
struct InterfaceEntry {
    bool ipv4 = true;
    std::string address;    // "" for the null address
    std::string netmask;    // "" when null
    std::string broadcast;  // "" when null
};
struct Interface {
    std::string name;
    std::string hardwareAddress;  // "AA:BB:CC:DD:EE:FF", as Qt gives it
    std::vector<InterfaceEntry> entries;
};

struct Snapshot {
    bool adaptersOk = false;  // false: the adapter list could not be read
    std::vector<Adapter> adapters;
    std::vector<Interface> interfaces;
};

struct Result {
    bool ok = false;
    std::string ipList;     // addresses joined by "|", always under 50 characters
    std::string mac;        // "AA:BB:CC:DD:EE:FF" or empty
    std::string broadcast;  // of the network of the last usable address
    std::vector<std::string> trace;  // the lines the probe writes to standard output
};

Result probe(const Snapshot& snapshot);

// Hardware address of the interface that has `address`, when it is at least
// 16 characters and not all zero; else "".
std::string macForAddress(const std::vector<Interface>& interfaces, const std::string& address);
// Hardware address of the last usable entry that passes the same tests.
std::string anyUsableMac(const std::vector<Interface>& interfaces);

// Snapshot of this machine.
Snapshot readSystem();

// "AA:BB:..." of the bytes.
std::string hardwareText(const std::vector<unsigned char>& bytes);

}  // namespace netprobe
