#pragma once
// One machine for the tests that build the network identity: a single
// adapter (eth0, 192.168.1.5/24 behind 192.168.1.1), a known processor id,
// computer name and system, and a probe retry short enough for a test.
#include "app/service/netidentity/managenetobj.h"

#include <functional>
#include <string>
#include <utility>

namespace testutil {

inline netprobe::Snapshot oneAdapter() {
    netprobe::Snapshot s;
    s.adaptersOk = true;
    netprobe::Adapter a;
    a.name = "eth0";
    a.hardware = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    a.addresses = {{"192.168.1.5", "255.255.255.0"}};
    a.gateways = {"192.168.1.1"};
    s.adapters = {a};
    return s;
}

// The machine as the probe sees it through snapshot.
inline IdentitySource fixedMachine(std::function<netprobe::Snapshot()> snapshot = oneAdapter) {
    IdentitySource id;
    id.snapshot = std::move(snapshot);
    id.processorId = [] { return std::string("0123456789ABCDEF"); };
    id.computerName = [] { return std::string("box"); };
    id.osInfo = [](std::string& name, int& bits) {
        name = "Debian_12";
        bits = 64;
    };
    id.probeRetryDelayMs = 20;
    return id;
}

}  // namespace testutil
