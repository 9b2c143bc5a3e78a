/*
 * Collects four identity texts of a Linux machine once, at construction, from the sources handed
 * in; the getters then return the stored values. Three reading steps run in turn, each inside its
 * own exception guard, so one step that throws a standard exception does not stop the next.
 * Ordinary failures throw nothing: the step returns early and its texts stay empty, which callers
 * have to expect.
 */
#include "app/service/facade/identity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <vector>

#include "app/core/softlog.h"
#include "platform/log.h"

namespace {

constexpr size_t kTextLimit = 1024;

// A file that cannot be opened gives an empty string, which both callers reject by their own
// format checks.
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Runs one reading step; a failure leaves its value empty and is traced.
template <typename Step>
void guarded(const char* errorText, Step step) {
    try {
        step();
    } catch (const std::exception&) {
        OLOG(debug, service, errorText);
    }
}

}  // namespace

IdentitySources IdentitySources::system() {
    IdentitySources s;
    // A variable that is set but empty counts as unset, so the default path stays.
    if (const char* file = std::getenv("ORLANE_MACHINE_ID_FILE"); file && *file)
        s.machineIdFile = file;
    return s;
}

DV_IPANDMAC::DV_IPANDMAC() : DV_IPANDMAC(IdentitySources::system()) {}

DV_IPANDMAC::DV_IPANDMAC(const IdentitySources& sources) {
    OLOG(debug, service, "DV_IPANDMAC::DV_IPANDMAC *computerName:" + computerName_);
    OLOG(debug, service, "DV_IPANDMAC::DV_IPANDMAC *mac:" + mac_);
    OLOG(debug, service, "DV_IPANDMAC::DV_IPANDMAC *CUPID:" + processorId_);
    guarded("CheckIP_ERROR", [&] { readHostAndIp(sources); });
    guarded("getMAC_ERROR", [&] { readMac(sources); });
    guarded("GetCpuID_ERROR", [&] { readProcessorId(sources); });
}

void DV_IPANDMAC::readHostAndIp(const IdentitySources& sources) {
    std::string host = sources.hostName;
    if (host.empty()) {
        // Zero-filled and one byte longer than the size passed on, so a name that gethostname cuts
        // short still ends in a zero.
        char name[155] = {};
        if (gethostname(name, sizeof name - 1) != 0) {
            // Only a failing gethostname leads to this fixed name; the address stays empty, as no
            // lookup follows.
            computerName_ = "DravinUser";
            return;
        }
        host = name;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // Name and address are stored together further down, so a host name that does not resolve
    // leaves both empty.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return;
    char text[INET_ADDRSTRLEN] = {};
    // The cast holds because the hints ask for AF_INET alone. Only the first result is used, and
    // its text is copied out before the list is freed.
    const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    freeaddrinfo(result);
    computerName_ = host.substr(0, kTextLimit);
    ip_ = text;
}

// The first interface by name that is not the loopback and has a MAC
// other than all zeros.
void DV_IPANDMAC::readMac(const IdentitySources& sources) {
    DIR* dir = opendir(sources.netClassFolder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "lo") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the choice repeatable. The order is by character,
    // so eth10 comes before eth2.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string text = readFirstLine(sources.netClassFolder + "/" + name + "/address");
        unsigned int b[6];
        if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5]) != 6)
            continue;
        if ((b[0] | b[1] | b[2] | b[3] | b[4] | b[5]) == 0) continue;
        char formatted[32];
        // For example 0a:1b:2c:3d:4e:5f becomes 0A-1B-2C-3D-4E-5F. The masks hold each part to two
        // digits.
        std::snprintf(formatted, sizeof formatted, "%02X-%02X-%02X-%02X-%02X-%02X", b[0] & 0xFF,
                      b[1] & 0xFF, b[2] & 0xFF, b[3] & 0xFF, b[4] & 0xFF, b[5] & 0xFF);
        mac_ = formatted;
        return;
    }
}

// Sixteen upper-case hexadecimal characters from the machine id; a file
// that does not hold them leaves the identifier empty.
void DV_IPANDMAC::readProcessorId(const IdentitySources& sources) {
    const std::string line = readFirstLine(sources.machineIdFile);
    if (line.size() < 16) return;
    // Works on a copy, so a bad character halfway leaves processorId_ untouched. Characters after
    // the sixteenth are ignored.
    std::string id = line.substr(0, 16);
    for (char& c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    processorId_ = id.substr(0, kTextLimit);
}

