/*
 * Works out this machine's IPv4 addresses, MAC text and broadcast address in two stages:
 * readSystem() collects raw facts into a Snapshot, and probe() decides from that Snapshot alone,
 * without touching the system. Adapters with a gateway are preferred; the Qt interface list fills
 * in a missing MAC, or supplies everything when no such adapter gave an address. Addresses are
 * listed in the order found, while the broadcast address follows the one accepted last.
 */
#include "app/service/netidentity/netprobe.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace netprobe {

namespace {

bool usableText(const std::string& a) { return !a.empty() && a != "0.0.0.0" && a.size() > 4; }

// Keeps a joined list below 50 characters by leaving out whole addresses, so none is cut in half.
// Three 15-character addresses with two separators take 47 and fit; a fourth would make 63 and is
// dropped. The first address is stored without a length check.
void appendAddress(std::string& list, const std::string& address) {
    if (list.empty()) {
        list = address;
        return;
    }
    std::string joined = list + "|" + address;
    if (joined.size() < 50) list = joined;
}

bool parseDotted(const std::string& text, in_addr& out) { return ::inet_pton(AF_INET, text.c_str(), &out) == 1; }

std::string dotted(in_addr a) {
    char buf[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// The broadcast address is required as well, because the interface pass of probe() copies it
// straight into the result.
bool usableEntry(const InterfaceEntry& e) {
    return e.ipv4 && !e.address.empty() && e.address != "0.0.0.0" && e.address != "127.0.0.1" &&
           !e.netmask.empty() && e.netmask != "0.0.0.0" && !e.broadcast.empty() && e.broadcast != "0.0.0.0";
}

// A six-byte MAC takes 17 characters with its colons, so empty and shorter texts fail here.
bool usableHardware(const std::string& hw) { return hw.size() >= 16 && hw != "00:00:00:00:00:00"; }

}  // namespace

// Bytes 0x0A and 0x1B become "0A:1B". No bytes give an empty text, which probe() treats as a MAC
// still to be found.
std::string hardwareText(const std::vector<unsigned char>& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) out += ':';
        out += buf;
    }
    return out;
}

// The first match wins, and the address must equal one entry exactly; an empty result sends
// probe() on to anyUsableMac().
std::string macForAddress(const std::vector<Interface>& interfaces, const std::string& address) {
    for (const auto& itf : interfaces)
        for (const auto& e : itf.entries)
            if (usableEntry(e) && e.address == address && usableHardware(itf.hardwareAddress))
                return itf.hardwareAddress;
    return std::string();
}

// The scan does not stop at a hit, so the last usable interface decides.
std::string anyUsableMac(const std::vector<Interface>& interfaces) {
    std::string found;
    for (const auto& itf : interfaces)
        for (const auto& e : itf.entries)
            if (usableEntry(e) && usableHardware(itf.hardwareAddress)) found = itf.hardwareAddress;
    return found;
}

Result probe(const Snapshot& s) {
    Result r;
    if (s.adaptersOk) {
        for (const auto& a : s.adapters) {
            std::string gateway;
            for (const auto& g : a.gateways)
                if (usableText(g)) {
                    gateway = g;
                    break;
                }
            // An adapter without a real gateway is passed over here; its addresses can still come
            // in through the interface pass below.
            if (gateway.empty()) continue;
            r.trace.push_back("c++获取网关：" + gateway);
            for (const auto& entry : a.addresses) {
                r.mac.clear();
                in_addr addr{}, mask{};
                const bool parsed = parseDotted(entry.address, addr) && parseDotted(entry.mask, mask);
                if (!usableText(entry.address) || entry.address == "127.0.0.1" || !parsed) continue;
                in_addr bcast{};
                bcast.s_addr = ~mask.s_addr | addr.s_addr;
                r.trace.push_back("c++获取IP：" + entry.address);
                r.broadcast = dotted(bcast);
                r.mac = hardwareText(a.hardware);
                appendAddress(r.ipList, entry.address);
            }
        }
    }
    r.trace.push_back("c++获取IP：" + r.ipList);
    if (!r.ipList.empty()) {
        // The whole list is compared with single entries, so this can match only while it holds
        // one address. With several joined by "|", the next fallback decides.
        if (r.mac.empty()) r.mac = macForAddress(s.interfaces, r.ipList);
        if (r.mac.empty()) r.mac = anyUsableMac(s.interfaces);
        r.ok = true;
        return r;
    }
    // Interface pass: no adapter with a gateway gave an address.
    for (const auto& itf : s.interfaces)
        for (const auto& e : itf.entries) {
            // This pass needs no gateway. Each usable entry overwrites broadcast and MAC, so the
            // last one decides both, and ok stays false when there is none.
            if (!usableEntry(e)) continue;
            r.broadcast = e.broadcast;
            r.mac = itf.hardwareAddress;
            appendAddress(r.ipList, e.address);
            r.ok = true;
        }
    return r;
}

// If getifaddrs() fails, adaptersOk is not set here and probe() goes straight to the interface
// pass; the Qt list is read in either case.
Snapshot readSystem() {
    Snapshot s;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        s.adaptersOk = true;
        // Adapters in the order their first IPv4 address appears.
        std::vector<std::pair<std::string, std::vector<unsigned char>>> hardware;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // getifaddrs() may report an interface with no address at all, so the pointer is
            // tested before its family is read.
            if (!i->ifa_addr || !i->ifa_name) continue;
            if (i->ifa_addr->sa_family == AF_PACKET) {
                const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
                // Hardware addresses are set aside and matched by name after the loop, so the
                // order of packet and IPv4 entries does not matter. The cap of 8 is the size of
                // sll_addr.
                hardware.emplace_back(i->ifa_name,
                                      std::vector<unsigned char>(ll->sll_addr, ll->sll_addr + std::min<int>(ll->sll_halen, 8)));
            } else if (i->ifa_addr->sa_family == AF_INET) {
                Adapter* a = nullptr;
                for (auto& x : s.adapters)
                    if (x.name == i->ifa_name) a = &x;
                // The pointer is looked up afresh for each entry because push_back may move the
                // adapters.
                if (!a) {
                    s.adapters.push_back(Adapter());
                    a = &s.adapters.back();
                    a->name = i->ifa_name;
                }
                AdapterAddress e;
                e.address = dotted(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
                e.mask = i->ifa_netmask ? dotted(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr)
                                        : std::string("0.0.0.0");
                a->addresses.push_back(e);
            }
        }
        ::freeifaddrs(list);
        for (auto& a : s.adapters)
            for (const auto& h : hardware)
                if (h.first == a.name) a.hardware = h.second;

        // Default routes name each adapter's gateway.
        std::ifstream route("/proc/net/route");
        std::string line;
        std::getline(route, line);  // column names
        while (std::getline(route, line)) {
            std::istringstream in(line);
            std::string iface, dest, gw, flags;
            if (!(in >> iface >> dest >> gw >> flags)) continue;
            const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
            // Only a default route that is up and goes through a gateway counts; routes to
            // particular networks are skipped.
            if (dest != "00000000" || !(f & RTF_GATEWAY) || !(f & RTF_UP)) continue;
            in_addr g{};
            g.s_addr = static_cast<in_addr_t>(std::strtoul(gw.c_str(), nullptr, 16));  // already network order
            for (auto& a : s.adapters)
                if (a.name == iface) a.gateways.push_back(dotted(g));
        }
        // Runs after all routes are read, and also covers a route table that could not be opened:
        // every adapter then gets the placeholder that usableText() rejects.
        for (auto& a : s.adapters)
            if (a.gateways.empty()) a.gateways.push_back("0.0.0.0");
    }

    for (const QNetworkInterface& qi : QNetworkInterface::allInterfaces()) {
        Interface itf;
        itf.name = qi.name().toStdString();
        itf.hardwareAddress = qi.hardwareAddress().toStdString();
        for (const QNetworkAddressEntry& qe : qi.addressEntries()) {
            InterfaceEntry e;
            e.ipv4 = qe.ip().protocol() == QAbstractSocket::IPv4Protocol;
            // Null Qt addresses are not copied, so the entry keeps its default text for that
            // field.
            if (!qe.ip().isNull()) e.address = qe.ip().toString().toStdString();
            if (!qe.netmask().isNull()) e.netmask = qe.netmask().toString().toStdString();
            if (!qe.broadcast().isNull()) e.broadcast = qe.broadcast().toString().toStdString();
            itf.entries.push_back(e);
        }
        s.interfaces.push_back(itf);
    }
    return s;
}

}  // namespace netprobe
