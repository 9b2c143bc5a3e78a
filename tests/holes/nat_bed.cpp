/*
 * Builds the two-home test network by running ip, sysctl and nft as child processes. build() makes
 * the five namespaces first, because every later command addresses them by name, then calls
 * router() for each NAT router and attaches the homes last. The helpers only return success or
 * failure; build() and router() turn a failure into a short text in why and stop there.
 */
#include "nat_bed.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

namespace {

// Runs a program inside a namespace; false on a non-zero exit.
bool execIn(const std::string& ns, const QStringList& command, const QByteArray& input = QByteArray()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("ip"), QStringList{"netns", "exec", QString::fromStdString(ns)} + command);
    // Fails here when ip itself cannot be started, so nothing is written to a process that does
    // not exist.
    if (!p.waitForStarted(10000)) return false;
    if (!input.isEmpty()) p.write(input);
    // Sends end-of-file once the input is written. "nft -f -" reads its rules up to that point and
    // would otherwise wait until the 30 s timeout.
    p.closeWriteChannel();
    // A crashed program has no meaningful exit code, so the exit status is tested before it.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool forwarding(const std::string& ns) {
    // Linux keeps this setting per network namespace, so it has to be set in each one that passes
    // packets on.
    return execIn(ns, {"sysctl", "-qw", "net.ipv4.ip_forward=1"});
}

// A veth pair between two namespaces, each end with its address, both up.
bool wire(const std::string& nsA, const std::string& ifA, const std::string& addrA, const std::string& nsB,
          const std::string& ifB, const std::string& addrB) {
    using N = NetNamespaces;
    // Both ends are created directly in their namespaces, so "wan" or "eth0" can exist in several
    // of them without a clash. The && chain keeps the order: the link must exist before it can get
    // an address.
    return N::ip({"link", "add", ifA, "netns", nsA, "type", "veth", "peer", "name", ifB, "netns", nsB}) &&
           N::ip({"-n", nsA, "addr", "add", addrA, "dev", ifA}) && N::ip({"-n", nsB, "addr", "add", addrB, "dev", ifB}) &&
           N::ip({"-n", nsA, "link", "set", ifA, "up"}) && N::ip({"-n", nsB, "link", "set", ifB, "up"});
}

}  // namespace

std::string NatBed::unavailable() {
    if (geteuid() != 0) return "needs root for network namespaces";
    if (QStandardPaths::findExecutable("nft").isEmpty() &&
        QStandardPaths::findExecutable("nft", {"/usr/sbin", "/sbin"}).isEmpty())
        return "needs nft (package nftables, scripts/install-deps.sh)";
    return std::string();
}

bool NatBed::router(const std::string& ns, int n, bool symmetric, std::string& why) {
    const std::string k = std::to_string(n);
    if (!wire(ns, "wan", "198.18." + k + ".2/24", pub_, "to" + k, "198.18." + k + ".1/24") ||
        !NetNamespaces::ip({"-n", ns, "route", "add", "default", "via", "198.18." + k + ".1"}) || !forwarding(ns)) {
        why = "router " + k + ": links";
        return false;
    }
    // Masquerade towards the public side; from there only answers come in.
    const QByteArray rules = QByteArray("table ip nat {\n"
                                        "  chain post { type nat hook postrouting priority 100; oifname \"wan\" masquerade") +
                             (symmetric ? " fully-random" : "") +
                             ";\n  }\n}\n"
                             "table ip homefilter {\n"
                             "  chain input { type filter hook input priority 0; policy accept;\n"
                             "    iifname \"wan\" ct state established,related accept; iifname \"wan\" drop; }\n"
                             "  chain forward { type filter hook forward priority 0; policy accept;\n"
                             "    iifname \"wan\" ct state established,related accept; iifname \"wan\" drop; }\n"
                             "}\n";
    if (!execIn(ns, {"nft", "-f", "-"}, rules)) {
        why = "router " + k + ": nft rules";
        return false;
    }
    return true;
}

bool NatBed::build(bool symmetricA, bool symmetricB, std::string& why) {
    if (!spaces_.add("hpub", &pub_) || !spaces_.add("hnata", &natA_) || !spaces_.add("hnatb", &natB_) ||
        !spaces_.add("hhomea", &homeA_) || !spaces_.add("hhomeb", &homeB_)) {
        why = "namespaces";
        return false;
    }
    if (!forwarding(pub_)) {
        why = "public forwarding";
        return false;
    }
    // router() has already filled in why.
    if (!router(natA_, 1, symmetricA, why) || !router(natB_, 2, symmetricB, why)) return false;
    if (!wire(homeA_, "eth0", "10.1.0.2/24", natA_, "lan", "10.1.0.1/24") ||
        !wire(homeB_, "eth0", "10.2.0.2/24", natB_, "lan", "10.2.0.1/24") ||
        !NetNamespaces::ip({"-n", homeA_, "route", "add", "default", "via", "10.1.0.1"}) ||
        !NetNamespaces::ip({"-n", homeB_, "route", "add", "default", "via", "10.2.0.1"})) {
        why = "homes";
        return false;
    }
    return true;
}
