#pragma once
// Datagrams the kernel dropped because a UDP receive buffer was full, for the
// whole network namespace (RcvbufErrors of /proc/net/snmp); -1 when unknown.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline long udpDrops() {
    std::ifstream in("/proc/net/snmp");
    std::string names, values, line;
    while (std::getline(in, line)) {
        if (line.rfind("Udp:", 0) != 0) continue;
        if (names.empty()) names = line; else { values = line; break; }
    }
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
        if (name == "RcvbufErrors") return std::atol(value.c_str());
    return -1;
}
