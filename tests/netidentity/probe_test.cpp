/*
 * Feeds hand-made snapshots of adapters and interfaces to netprobe::probe() and checks the address
 * list, MAC, broadcast address and trace that come out. The helpers build the two halves of a
 * snapshot: adapters, which decide when one has a usable gateway, and interfaces, which step in
 * when none has or when the MAC was cleared. The table and the trace test use fixed data and give
 * the same result on any machine. The last test reads the real system through readSystem() and can
 * check only general rules.
 */
#include "app/service/netidentity/netprobe.h"

#include <gtest/gtest.h>

namespace {

using netprobe::Adapter;
using netprobe::Interface;
using netprobe::Snapshot;

// The same bytes appear as text in the interfaces of the table: kHwA is the hardware address of
// eth0 there, kHwB that of wlan0. The expected MACs are upper-case pairs with colons, so 0x1a
// becomes 1A.
const std::vector<unsigned char> kHwA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::vector<unsigned char> kHwB = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};

Adapter adapter(const char* name, std::vector<unsigned char> hw, std::vector<std::pair<const char*, const char*>> addrs,
                std::vector<std::string> gateways) {
    Adapter a;
    a.name = name;
    a.hardware = hw;
    // The order of the addresses is kept because it matters: the last entry can clear the MAC, and
    // the last usable one sets the broadcast address.
    for (auto& p : addrs) a.addresses.push_back({p.first, p.second});
    a.gateways = gateways;
    return a;
}

// In each entry the flag is true for the IPv4 addresses and false for the IPv6 one, followed by
// address, mask and broadcast address.
Interface qtInterface(const char* name, const char* hw, std::vector<netprobe::InterfaceEntry> entries) {
    Interface i;
    i.name = name;
    i.hardwareAddress = hw;
    i.entries = entries;
    return i;
}

// The fields are filled by position, with an empty snapshot that each block then completes.
struct ProbeCase {
    const char* name;
    Snapshot snapshot;
    bool ok;
    std::string ipList, mac, broadcast;
};

TEST(NetProbe, Table) {
    const Interface lo = qtInterface("lo", "00:00:00:00:00:00", {{true, "127.0.0.1", "255.0.0.0", ""}});
    // The IPv6 entry comes last on purpose for the cases below: it must neither enter the list nor
    // replace the values of the entry before it.
    const Interface eth = qtInterface("eth0", "00:1A:2B:3C:4D:5E", {{true, "192.168.1.5", "255.255.255.0", "192.168.1.255"},
                                                                    {false, "fe80::1", "ffff::", ""}});
    const Interface wlan = qtInterface("wlan0", "DE:AD:BE:EF:00:01", {{true, "10.1.2.3", "255.255.0.0", "10.1.255.255"}});

    std::vector<ProbeCase> cases;
    {
        ProbeCase c{"adapter with two addresses", {}, true, "192.168.1.5|10.0.0.7", "00:1A:2B:3C:4D:5E", "10.0.0.255"};
        c.snapshot.adaptersOk = true;
        c.snapshot.adapters = {
            adapter("eth0", kHwA, {{"192.168.1.5", "255.255.255.0"}, {"10.0.0.7", "255.255.255.0"}}, {"192.168.1.1"})};
        cases.push_back(c);
    }
    {
        // 4 × 15 characters + 3 bars = 63: the fourth is left out, a short fifth still fits.
        ProbeCase c{"the 50-character cut", {}, true, "192.168.100.101|192.168.100.102|192.168.100.103",
                    "00:1A:2B:3C:4D:5E", "1.2.3.255"};
        c.snapshot.adaptersOk = true;
        c.snapshot.adapters = {adapter("eth0", kHwA,
                                       {{"192.168.100.101", "255.255.255.0"},
                                        {"192.168.100.102", "255.255.255.0"},
                                        {"192.168.100.103", "255.255.255.0"},
                                        {"192.168.100.104", "255.255.255.0"},
                                        {"1.2.3.4", "255.255.255.0"}},
                                       {"192.168.100.1"})};
        cases.push_back(c);
    }
    {
        // 40 characters, then 15 more would make 56: left out; 7 more make 48: added.
        ProbeCase c{"a shorter address still fits after one was cut", {}, true,
                    "192.168.100.101|192.168.100.102|10.0.0.1|1.2.3.4", "00:1A:2B:3C:4D:5E", "1.2.255.255"};
        c.snapshot.adaptersOk = true;
        c.snapshot.adapters = {adapter("eth0", kHwA,
                                       {{"192.168.100.101", "255.255.255.0"},
                                        {"192.168.100.102", "255.255.255.0"},
                                        {"10.0.0.1", "255.0.0.0"},
                                        {"192.168.100.103", "255.255.255.0"},
                                        {"1.2.3.4", "255.255.0.0"}},
                                       {"192.168.100.1"})};
        cases.push_back(c);
    }
    {
        ProbeCase c{"gateway 0.0.0.0 ignored, second adapter decides", {}, true, "10.1.2.3", "DE:AD:BE:EF:00:01",
                    "10.1.255.255"};
        c.snapshot.adaptersOk = true;
        // The empty and the short gateway of wlan0 stand before the usable one, so the probe must
        // look past them instead of judging by the first.
        c.snapshot.adapters = {adapter("eth0", kHwA, {{"192.168.1.5", "255.255.255.0"}}, {"0.0.0.0"}),
                               adapter("wlan0", kHwB, {{"10.1.2.3", "255.255.0.0"}}, {"", "1.2", "10.1.0.1"})};
        cases.push_back(c);
    }
    {
        ProbeCase c{"no gateway anywhere: the interface pass decides", {}, true, "192.168.1.5|10.1.2.3",
                    "DE:AD:BE:EF:00:01", "10.1.255.255"};
        c.snapshot.adaptersOk = true;
        // Both interfaces enter the list in this pass, and the later one, wlan0, gives the MAC and
        // the broadcast address.
        c.snapshot.adapters = {adapter("eth0", kHwA, {{"192.168.1.5", "255.255.255.0"}}, {"0.0.0.0"})};
        c.snapshot.interfaces = {lo, eth, wlan};
        cases.push_back(c);
    }
    {
        ProbeCase c{"adapter list unreadable: the interface pass decides", {}, true, "192.168.1.5", "00:1A:2B:3C:4D:5E",
                    "192.168.1.255"};
        c.snapshot.adaptersOk = false;
        c.snapshot.adapters = {adapter("wlan0", kHwB, {{"10.1.2.3", "255.255.0.0"}}, {"10.1.0.1"})};
        c.snapshot.interfaces = {lo, eth};
        cases.push_back(c);
    }
    {
        ProbeCase c{"loopback and 0.0.0.0 never enter the list", {}, true, "172.16.0.9", "", "172.16.255.255"};
        c.snapshot.adaptersOk = true;
        // The last entry is unusable, so the adapter's MAC is cleared; the
        // interface list has no usable hardware address to fall back on.
        c.snapshot.adapters = {adapter("eth0", kHwA,
                                       {{"172.16.0.9", "255.255.0.0"}, {"127.0.0.1", "255.0.0.0"}, {"0.0.0.0", "0.0.0.0"}},
                                       {"172.16.0.1"})};
        c.snapshot.interfaces = {lo};
        cases.push_back(c);
    }
    {
        ProbeCase c{"MAC cleared by the last entry comes back from the interface with that address", {}, true,
                    "192.168.1.5", "00:1A:2B:3C:4D:5E", "192.168.1.255"};
        c.snapshot.adaptersOk = true;
        // The adapter has kHwB while interface eth0 has the bytes of kHwA. Since wlan0 comes last
        // and has kHwB too, the expected MAC can come only from matching 192.168.1.5.
        c.snapshot.adapters = {adapter("eth0", kHwB, {{"192.168.1.5", "255.255.255.0"}, {"127.0.0.1", "255.0.0.0"}},
                                       {"192.168.1.1"})};
        c.snapshot.interfaces = {lo, eth, wlan};
        cases.push_back(c);
    }
    {
        ProbeCase c{"two addresses: no single match, the last usable interface gives the MAC", {}, true,
                    "192.168.1.5|192.168.1.6", "DE:AD:BE:EF:00:01", "192.168.1.255"};
        c.snapshot.adaptersOk = true;
        // The joined list equals no single interface address, so wlan0 gives the MAC although eth0
        // holds 192.168.1.5. The broadcast address still comes from the adapter.
        c.snapshot.adapters = {adapter("eth0", kHwA,
                                       {{"192.168.1.5", "255.255.255.0"}, {"192.168.1.6", "255.255.255.0"},
                                        {"127.0.0.1", "255.0.0.0"}},
                                       {"192.168.1.1"})};
        c.snapshot.interfaces = {lo, eth, wlan};
        cases.push_back(c);
    }
    {
        ProbeCase c{"only loopback: no network", {}, false, "", "", ""};
        c.snapshot.adaptersOk = true;
        c.snapshot.adapters = {adapter("lo", {0, 0, 0, 0, 0, 0}, {{"127.0.0.1", "255.0.0.0"}}, {"0.0.0.0"})};
        c.snapshot.interfaces = {lo};
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const netprobe::Result r = netprobe::probe(c.snapshot);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.ipList, c.ipList);
        // Holds for each case, also the failed one with its empty list; the longest list expected
        // here has 48 characters.
        EXPECT_LT(r.ipList.size(), 50u);
        EXPECT_EQ(r.mac, c.mac);
        EXPECT_EQ(r.broadcast, c.broadcast);
    }
}

TEST(NetProbe, TraceNamesGatewayAndAddresses) {
    Snapshot s;
    s.adaptersOk = true;
    s.adapters = {adapter("eth0", kHwA, {{"192.168.1.5", "255.255.255.0"}}, {"192.168.1.1"})};
    const auto r = netprobe::probe(s);
    // The address is expected twice, after the gateway, and the comparison is exact in order and
    // number.
    const std::vector<std::string> want = {"c++获取网关：192.168.1.1", "c++获取IP：192.168.1.5", "c++获取IP：192.168.1.5"};
    EXPECT_EQ(r.trace, want);
}

TEST(NetProbe, ThisMachineSnapshotIsConsistent) {
    // Whatever this machine has: every listed address is one of its adapters'
    // or interfaces' addresses, and loopback never appears.
    const Snapshot s = netprobe::readSystem();
    const auto r = netprobe::probe(s);
    if (!r.ok) GTEST_SKIP() << "no usable network on this machine";
    // The added bar ends the last address like the others, so the loop checks it too and stops
    // when nothing is left.
    std::string rest = r.ipList + "|";
    size_t pos;
    while ((pos = rest.find('|')) != std::string::npos) {
        const std::string a = rest.substr(0, pos);
        rest.erase(0, pos + 1);
        EXPECT_NE(a, "127.0.0.1");
        bool known = false;
        for (const auto& ad : s.adapters)
            for (const auto& e : ad.addresses) known |= e.address == a;
        EXPECT_TRUE(known) << a;
    }
    // An empty MAC is a valid result, as the loopback case shows. Otherwise six pairs and five
    // colons make 17 characters.
    if (!r.mac.empty()) {
        EXPECT_EQ(r.mac.size(), 17u);
    }
}

}  // namespace
