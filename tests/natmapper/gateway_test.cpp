// The port mapper against Debian's miniupnpd. A gateway namespace bridges
// two client namespaces on 10.78.0.0/24; its external side is a veth pair
// inside the gateway namespace that leads nowhere, with an address that is
// only ever configured there (miniupnpd refuses private and documentation
// ranges). miniupnpd runs in the foreground with its own configuration and
// a hand-written nft table (Debian's init script does not work in a
// namespace). Root only.
#include "netns.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kLanGateway = "10.78.0.1";
const char* const kExternal = "33.44.55.66";
const int kHttpPort = 5555;

// The hooked chains see the packets and jump to the empty miniupnpd chains, which the daemon fills
// as mappings come and go. The test later lists prerouting_miniupnpd by name.
const char* const kNftTable = R"(table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
)";

// The two interface names are those SetUp creates, so the links must exist before the daemon
// starts. The permission rules are tried in order: the allow line has to come before the deny line
// that catches the rest. Secure mode lets a client map ports to its own address only, which the
// last part of the test depends on.
std::string miniupnpdConfig() {
    return std::string("ext_ifname=onwan0\nlistening_ip=onbr0\nhttp_port=") + std::to_string(kHttpPort) +
           "\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=yes\nsystem_uptime=no\nforce_igd_desc_v1=yes\n"
           "uuid=0e7c3a52-6a41-4bd8-9b1c-2f0a5d7e8c11\n"
           "allow 1024-65535 10.78.0.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
}

bool programExists(const char* name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
    return false;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open leaves the stream in its failed state, so that gives false here as well as a
    // failed write.
    return static_cast<bool>(out);
}

// Waits until the gateway namespace accepts connections on the HTTP port.
bool waitForGateway(const std::string& ns) {
    bool up = false;
    // Entering a namespace moves the calling thread, so a short-lived thread does it and the
    // test's own thread stays where it was. The immediate join makes the capture of `up` by
    // reference sound.
    std::thread([&] {
        if (!NetNamespaces::enter(ns)) return;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kHttpPort);
        inet_pton(AF_INET, kLanGateway, &at.sin_addr);
        // Up to 200 tries with 50 ms between them, about 10 seconds. A new socket is made for each
        // try because a socket's state after a failed connect is not specified.
        for (int i = 0; i < 200 && !up; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            up = connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
            close(fd);
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }).join();
    return up;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class NatGateway : public ::testing::Test {
protected:
    // Missing rights or programs skip the test, while a failure after the namespaces exist fails
    // it. The order matters: links and addresses first, then the nft table, then the daemon that
    // uses both.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces and miniupnpd";
        if (!programExists("miniupnpd") || !programExists("upnpc") || !programExists("nft"))
            GTEST_SKIP() << "miniupnpd, upnpc or nft is not installed (scripts/install-deps.sh installs them)";
        if (!ns_.add("onmG", &gw_) || !ns_.add("onm1", &c1_) || !ns_.add("onm2", &c2_))
            GTEST_SKIP() << "network namespaces cannot be made here (ip netns)";
        const std::string tag = std::to_string(getpid());
        using N = NetNamespaces;
        ASSERT_TRUE(N::ip({"-n", gw_, "link", "add", "onbr0", "type", "bridge"}));
        ASSERT_TRUE(N::ip({"-n", gw_, "link", "add", "onwan0", "type", "veth", "peer", "name", "onwan1"}));
        ASSERT_TRUE(N::ip({"-n", gw_, "addr", "add", std::string(kLanGateway) + "/24", "dev", "onbr0"}));
        ASSERT_TRUE(N::ip({"-n", gw_, "addr", "add", std::string(kExternal) + "/24", "dev", "onwan0"}));
        int n = 2;
        for (const std::string& client : {c1_, c2_}) {
            const std::string there = "onl" + std::to_string(n) + "x" + tag, here = "onl" + std::to_string(n) + "y";
            // Both ends are created straight inside their namespaces, so no link appears in the
            // host's own.
            ASSERT_TRUE(N::ip({"link", "add", there, "netns", client, "type", "veth", "peer", "name", here, "netns", gw_}));
            ASSERT_TRUE(N::ip({"-n", gw_, "link", "set", here, "master", "onbr0"}));
            ASSERT_TRUE(N::ip({"-n", gw_, "link", "set", here, "up"}));
            // Renamed while the link is still down, since a kernel may refuse to rename one that
            // is up.
            ASSERT_TRUE(N::ip({"-n", client, "link", "set", there, "name", "lan0"}));
            ASSERT_TRUE(N::ip({"-n", client, "addr", "add", "10.78.0." + std::to_string(n) + "/24", "dev", "lan0"}));
            ASSERT_TRUE(N::ip({"-n", client, "link", "set", "lan0", "up"}));
            // SSDP searches go to a multicast address and the namespace has no default route, so
            // without this route they could not be sent.
            ASSERT_TRUE(N::ip({"-n", client, "route", "add", "224.0.0.0/4", "dev", "lan0"}));
            ++n;
        }
        // Both ends of the external pair are raised, because a veth end has no carrier while its
        // peer is down.
        for (const char* link : {"onbr0", "onwan0", "onwan1"}) ASSERT_TRUE(N::ip({"-n", gw_, "link", "set", link, "up"}));

        ASSERT_TRUE(dir_.isValid());
        const std::string d = dir_.path().toStdString();
        // A folder per client keeps their logs apart. LOG_TEXT is made beforehand so that the log
        // lands in it, where the end of the test reads it.
        for (const char* client : {"/c1", "/c2"}) {
            ASSERT_EQ(mkdir((d + client).c_str(), 0700), 0);
            ASSERT_EQ(mkdir((d + client + "/LOG_TEXT").c_str(), 0700), 0);
        }
        ASSERT_TRUE(writeFile(d + "/nft.conf", kNftTable));
        ASSERT_TRUE(writeFile(d + "/miniupnpd.conf", miniupnpdConfig()));
        // Loaded before the daemon starts, so that its chains are there when it adds rules.
        const ProgramRun nft = runIn(gw_, d, {}, "nft", {"-f", d + "/nft.conf"});
        ASSERT_EQ(nft.exitCode, 0) << nft.err;

        // Merged channels let one readAll() show the daemon's whole output in a failure message.
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start("ip", {"netns", "exec", QString::fromStdString(gw_), "miniupnpd", "-f",
                             QString::fromStdString(d + "/miniupnpd.conf"), "-d", "-P",
                             QString::fromStdString(d + "/miniupnpd.pid")});
        ASSERT_TRUE(daemon_.waitForStarted(5000));
        ASSERT_TRUE(waitForGateway(gw_)) << daemon_.readAll().toStdString();
        // Set last, so it is true only if no step above skipped or failed.
        ready_ = true;
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp; the daemon was then never started and there is
        // nothing to stop. Otherwise it gets 5 seconds to end by itself before it is killed.
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();  // `ip netns exec` became miniupnpd itself
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished(5000);
            }
        }
    }

    // EXPECT is used because the fatal ASSERT macros need a function that returns void; callers
    // check the number of lines before they index them.
    std::vector<std::string> probe(const std::string& ns, const char* folder, const std::vector<std::string>& cmds) {
        const ProgramRun run = runIn(ns, dir_.path().toStdString() + folder, {}, probePath(), cmds);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return probeResults(run.out);
    }
    // What `upnpc -l` lists, asked from the first client.
    std::string upnpcList() {
        // The description URL is given outright, so upnpc needs no multicast search and serves as
        // a check independent of the mapper.
        const ProgramRun run = runIn(c1_, dir_.path().toStdString(), {}, "upnpc", {"-u", descriptionUrl(), "-l"});
        return run.out;
    }
    static std::string descriptionUrl() {
        return std::string("http://") + kLanGateway + ":" + std::to_string(kHttpPort) + "/rootDesc.xml";
    }

    // Declared first and so destroyed last: the namespaces are deleted after the daemon object and
    // the folder are gone.
    NetNamespaces ns_;
    std::string gw_, c1_, c2_;
    QTemporaryDir dir_;
    QProcess daemon_;
    bool ready_ = false;
};

TEST_F(NatGateway, SearchMapListOwnAndClear) {
    if (!ready_) return;
    // The first client finds the gateway and maps a port.
    auto r = probe(c1_, "/c1", {"search", "map", "tcp", "40000", "list"});
    // One line each for search and map, then two for list: its summary and a single entry.
    ASSERT_EQ(r.size(), 4u) << daemon_.readAll().toStdString();
    EXPECT_EQ(r[0], "search 1");
    // The protocol was given as "tcp" and comes back as "TCP", so the call rewrites its argument.
    // The prefix is 10 characters long, and what follows it is the external port the mapper
    // picked.
    ASSERT_EQ(r[1].substr(0, 10), "map 1 TCP ");
    const std::string p1 = r[1].substr(10);
    EXPECT_GE(std::stoi(p1), 10000);
    EXPECT_LE(std::stoi(p1), 19999);
    EXPECT_EQ(r[2], "list 1 1");
    EXPECT_EQ(r[3], "entry TCP " + p1 + " 40000 10.78.0.2 Dravin");
    std::string listed = upnpcList();
    EXPECT_TRUE(contains(listed, "TCP " + p1 + "->10.78.0.2:40000 'Dravin'")) << listed;

    // The second client maps its own; the first client adds one under another
    // description with upnpc.
    r = probe(c2_, "/c2", {"search", "map", "UDP", "40002"});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "search 1");
    ASSERT_EQ(r[1].substr(0, 10), "map 1 UDP ");
    const std::string p2 = r[1].substr(10);
    // This mapping goes from external port 23456 to port 40003 of the first client itself, so
    // secure mode accepts it. It differs from the mapper's own in its description.
    const ProgramRun added = runIn(c1_, dir_.path().toStdString(), {}, "upnpc",
                                   {"-u", descriptionUrl(), "-e", "other", "-a", "10.78.0.2", "40003", "23456", "TCP"});
    ASSERT_EQ(added.exitCode, 0) << added.out;
    listed = upnpcList();
    EXPECT_TRUE(contains(listed, "UDP " + p2 + "->10.78.0.3:40002 'Dravin'")) << listed;
    EXPECT_TRUE(contains(listed, "TCP 23456->10.78.0.2:40003 'other'")) << listed;
    // The gateway really forwards: its nat chain holds the mapping.
    const ProgramRun rules = runIn(gw_, dir_.path().toStdString(), {}, "nft",
                                   {"list", "chain", "inet", "filter", "prerouting_miniupnpd"});
    EXPECT_TRUE(contains(rules.out, "dport " + p1)) << rules.out;

    // The first client lists only its own mapping and clears it (1 deleted,
    // 0 failed). Debian's miniupnpd (nftables) reports success when asked to
    // delete a mapping that does not exist, so the failing clear is the
    // second client's mapping, which its secure mode refuses to the first
    // client (0 deleted, 1 failed).
    r = probe(c1_, "/c1", {"search", "list", "clear-listed", "clear", "UDP:" + p2, "list"});
    // The gateway holds three mappings but the list shows one: the second client's has the same
    // description and another address, the "other" one has the same address and another
    // description. The last list is empty and reports 0 for its result.
    EXPECT_EQ(r, (std::vector<std::string>{"search 1", "list 1 1", "entry TCP " + p1 + " 40000 10.78.0.2 Dravin",
                                           "clear 1 1 0", "clear 0 0 1", "list 0 0"}));
    // Seen from the gateway, just the mapping the first client cleared is gone; the refused one
    // and the foreign one are still there.
    listed = upnpcList();
    EXPECT_FALSE(contains(listed, "->10.78.0.2:40000")) << listed;
    EXPECT_TRUE(contains(listed, "UDP " + p2 + "->10.78.0.3:40002 'Dravin'")) << listed;
    EXPECT_TRUE(contains(listed, "TCP 23456->10.78.0.2:40003 'other'")) << listed;

    // Both probe runs of the first client use this folder. The refused clear must have left the
    // gateway's error description and code in the log.
    std::ifstream in(dir_.path().toStdString() + "/c1/LOG_TEXT/dv_net_p.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(log, "MyUPnP::clearNATPortMapping,errorDescription:")) << log;
    EXPECT_TRUE(contains(log, "\t errorCode:606\n")) << log;
}
