#pragma once
// What tells this machine apart (host name, an IPv4 address, a MAC address,
// a processor identifier), and the MD5 digest (md5.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/service/facade/md5.h"

// Where the identity is read from. Tests point these elsewhere; a client
// run in a network namespace points the machine-id file elsewhere through
// ORLANE_MACHINE_ID_FILE, since namespaces of one machine share /etc.
struct IdentitySources {
    std::string machineIdFile = "/etc/machine-id";
    std::string netClassFolder = "/sys/class/net";
    std::string hostName;  // empty: the system's host name

    static IdentitySources system();
};

class DV_IPANDMAC {
public:
    DV_IPANDMAC();
    explicit DV_IPANDMAC(const IdentitySources& sources);

    std::string computerName() const { return computerName_; }
    std::string processorId() const { return processorId_; }
    std::string ip() const { return ip_; }
    std::string mac() const { return mac_; }

private:
    void readHostAndIp(const IdentitySources& sources);
    void readMac(const IdentitySources& sources);
    void readProcessorId(const IdentitySources& sources);

    std::string ip_;
    std::string mac_;
    std::string processorId_;
    std::string computerName_;
};

