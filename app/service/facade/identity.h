#pragma once
// What tells this machine apart (host name, an IPv4 address, a MAC address,
// a processor identifier), and the MD5 digest.

#include <cstddef>
#include <cstdint>
#include <string>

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

class MD5 {
public:
    MD5();
    ~MD5();

    void digest(const void* bytes, size_t length);
    std::string toHexString() const;  // 32 lower-case hexadecimal characters

    const uint8_t* bytes() const { return digest_; }
    void fromHexString(const std::string& text);
    bool operator==(const MD5& other) const;
    MD5 operator^(const MD5& other) const;

    // "0X" prefix allowed, then 0-9 and a-f up to the first other character.
    static unsigned long hexNumber(const std::string& text);

private:
    uint8_t digest_[16];
};
