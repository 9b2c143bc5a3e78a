// holes_bench [MB] [repetitions]: two homes behind cone NAT routers (network
// namespaces, root), one stand-in service on the public side that offers
// direct connections and one that only relays. Each repetition sends MB
// from home A to home B once directly and once through the relay, in
// alternating order, each on a new connection (set-up included), and waits
// for the receiver's answer byte. Prints the throughput of each and the
// ratio direct/relayed as min/median/max.

#include "msgservice_harness.h"
#include "nat_bed.h"
#include "peer_process.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

struct Pair {
    std::unique_ptr<standin::MsgService> svc;
    std::unique_ptr<testpeer::Peer> a, b;
};

bool startPair(Pair& p, const NatBed& bed, bool direct, long long bytes) {
    std::vector<std::string> args{"--host", NatBed::kPublicAddress, "--heartbeat-ms", "1000"};
    if (direct) args.insert(args.end(), {"--probe-ports", "0,0"});
    p.svc.reset(new standin::MsgService(args));
    bool started = false;
    std::thread([&] { started = NetNamespaces::enter(bed.publicNs()) && p.svc->start(); }).join();
    if (!started) return false;
    const std::vector<std::pair<std::string, std::string>> env{{"ORLANE_MSG_HOST", NatBed::kPublicAddress}};
    const QString tag = direct ? "d" : "r";
    p.b.reset(new testpeer::Peer(*p.svc,
                                 {"--email", "b@bench.cn", "--code", "@C++HB" + tag, "--recv-bytes",
                                  QString::number(bytes), "--ack"},
                                 QString::fromStdString(bed.homeB()), env));
    p.a.reset(new testpeer::Peer(*p.svc, {"--email", "a@bench.cn", "--code", "@C++HA" + tag, "--ack"},
                                 QString::fromStdString(bed.homeA()), env));
    return p.b->ready() && p.a->ready();
}

// Seconds for one transfer, set-up included, -1 when it failed or its
// digests differ; setup gets the seconds the connect took.
double transfer(Pair& p, bool direct, long long bytes, std::string& choice, double& setup) {
    const std::string to = direct ? "@C++HBd" : "@C++HBr";
    p.a->send("send " + to + " " + std::to_string(bytes));
    std::string sent, received;
    if (!p.a->waitFor("udtlink: connection to " + to + ": ", choice, 30000) ||
        !p.b->waitFor("sha256 ", received, 300000) || !p.a->waitFor("sent ", sent, 60000))
        return -1;
    if (sent.substr(0, sent.find(' ')) != received) return -1;
    double total = -1;
    if (std::sscanf(sent.c_str() + sent.find(' '), "%lf %lf", &total, &setup) != 2) return -1;
    return total;
}

void summary(const char* what, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("  %-34s min %8.2f  median %8.2f  max %8.2f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long mb = argc > 1 ? std::atoll(argv[1]) : 50;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    const long long bytes = mb << 20;
    const std::string missing = NatBed::unavailable();
    if (!missing.empty()) {
        std::printf("holes_bench skipped: %s\n", missing.c_str());
        return 0;
    }
    NatBed bed;
    std::string why;
    if (!bed.build(false, false, why)) {
        std::fprintf(stderr, "namespaces: %s\n", why.c_str());
        return 1;
    }
    Pair direct, relayed;
    if (!startPair(direct, bed, true, bytes) || !startPair(relayed, bed, false, bytes)) {
        std::fprintf(stderr, "stand-in services or machines did not start\n");
        return 1;
    }
    std::vector<double> directRate, relayRate, ratio, directSetup, relaySetup, streamRatio;
    for (int i = 0; i < reps; ++i) {
        double sec[2] = {-1, -1}, setup[2] = {0, 0};
        std::string choice[2];
        // Alternate which goes first, so drift favours neither.
        for (int k = 0; k < 2; ++k) {
            const bool d = (i + k) % 2 == 0;
            sec[d ? 0 : 1] = transfer(d ? direct : relayed, d, bytes, choice[d ? 0 : 1], setup[d ? 0 : 1]);
        }
        if (sec[0] <= 0 || sec[1] <= 0 || choice[0].rfind("direct", 0) != 0) {
            std::fprintf(stderr, "repetition %d failed: direct %s / relayed %s\n", i + 1, choice[0].c_str(),
                         choice[1].c_str());
            return 1;
        }
        directRate.push_back(mb / sec[0]);
        relayRate.push_back(mb / sec[1]);
        ratio.push_back(sec[1] / sec[0]);
        directSetup.push_back(setup[0] * 1000);
        relaySetup.push_back(setup[1] * 1000);
        streamRatio.push_back((sec[1] - setup[1]) / (sec[0] - setup[0]));
        std::printf("repetition %d: direct %.3f s (%s), relayed %.3f s (connect %.0f ms)\n", i + 1, sec[0],
                    choice[0].c_str(), sec[1], setup[1] * 1000);
    }
    std::printf("%lld MB from home A to home B through two cone NATs, %d repetitions, set-up included\n", mb, reps);
    summary("direct", directRate, "MB/s");
    summary("relayed through the service", relayRate, "MB/s");
    summary("direct / relayed (speed)", ratio, "x");
    summary("direct connect", directSetup, "ms");
    summary("relayed connect", relaySetup, "ms");
    summary("direct / relayed (after connect)", streamRatio, "x");
    return 0;
}
