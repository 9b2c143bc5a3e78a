// Where this machine's identity comes from on Linux: the network as the probe
// sees it, 16 hex digits of the machine id, the host name and the system's
// name and width (or the service facade's where it is bound).

#include "app/service/netidentity/managenetobj.h"

#include "app/core/textconv.h"
#ifdef ORLANE_HAVE_FACADE
#include "facade_transport.h"
#endif

#include <QSysInfo>

#include <unistd.h>

#include <cctype>
#include <fstream>

namespace {

std::string readMachineIdFile() {
    std::ifstream in("/etc/machine-id");
    std::string line;
    std::getline(in, line);
    std::string hex;
    for (char c : line) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (hex.size() == 16) break;
    }
    return hex.size() == 16 ? hex : std::string();
}

std::string hostName() {
    char buf[256] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "DravinUser";
    return buf;
}

void linuxOsInfo(std::string& name, int& bits) {
    QString pretty = QSysInfo::prettyProductName();
    pretty.replace(QLatin1Char(' '), QLatin1Char('_'));
    name = toLocal(pretty);
    bits = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? 64 : 32;
}

}  // namespace

IdentitySource systemIdentitySource() {
    IdentitySource s;
    s.snapshot = [] { return netprobe::readSystem(); };
    s.processorId = readMachineIdFile;
    s.computerName = hostName;
    s.osInfo = linuxOsInfo;
#ifdef ORLANE_HAVE_FACADE
    useFacadeIdentity(s);
#endif
    return s;
}

