// Looks for stalls of folder transfers: many repetitions of one folder
// transfer over direct UDT on loopback, interleaved between batch sizes
// (0 = the engine's growing batch, N = fixed batches of N packets). Both
// UDT sockets are watched every millisecond with UDT::perfmon; a stall is
// the longest time in which the receiving socket got no packet while the
// transfer ran. For each run that stalled longer than the threshold it
// prints what both sockets said at the start and the end of the stall; so
// it does for a run that took five times the threshold.
//
//   stall_bench [files] [repetitions] [threshold ms] [batch...]
//
// A batch written with an "s" after it (0s, 10s) runs on sockets with UDT's
// own congestion control instead of the peers' (commbridge/udt_tuning.cpp).
//
// "stall_bench 0 [repetitions] [MB]" instead times a raw UDT send loop
// (1 MiB sends) on sockets with the peers' congestion control against UDT's
// own, interleaved, to show that the change costs a long stream nothing.
//
// Loss and load come from outside: run it in a namespace of its own, e.g.
//   tests/bench/transfer/lossy.sh 1 build-rel/bin/stall_bench 100 50 200 0 10

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <udt.h>

#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_engine.h"
#include "commbridge/udt_tuning.h"
#include "transfer_util.h"
#include "udp_drops.h"

using namespace transfertests;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Snapshot {
    double atMs = 0;
    UDT::TRACEINFO sender {}, receiver {};
};

std::string describe(const Snapshot& s) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "t=%.0fms sender: sent %lld retrans %d sndloss %d ackIn %d nakIn %d flight %d flow %d cwnd %.0f "
                  "rtt %.1fms period %.0fus | receiver: recv %lld rcvloss %d ackOut %d nakOut %d rcvbuf-free %d",
                  s.atMs, static_cast<long long>(s.sender.pktSentTotal), s.sender.pktRetransTotal,
                  s.sender.pktSndLossTotal, s.sender.pktRecvACKTotal, s.sender.pktRecvNAKTotal,
                  s.sender.pktFlightSize, s.sender.pktFlowWindow, static_cast<double>(s.sender.pktCongestionWindow),
                  s.sender.msRTT, s.sender.usPktSndPeriod, static_cast<long long>(s.receiver.pktRecvTotal),
                  s.receiver.pktRcvLossTotal, s.receiver.pktSentACKTotal, s.receiver.pktSentNAKTotal,
                  s.receiver.byteAvailRcvBuf);
    return text;
}

struct Run {
    double ms = -1;
    double gapMs = 0;
    double tailMs = 0;  // from the last packet received to the end
    Snapshot gapStart, gapEnd, last;
    long drops = 0;
    bool noPair = false;  // the two sockets could not be made (not the transfer's doing)
};

// One transfer of the folder; the sending socket is the connecting one.
Run transferOnce(const std::string& id, const std::string& source, const std::string& recv) {
    Run run;
    const RawPair pair = rawPair();
    if (pair.client < 0 || pair.accepted < 0) {
        if (pair.client >= 0) closeSocket(pair.client);
        run.noPair = true;
        return run;
    }
    HN_Cont_Objet* a = DLL_Cont_setsocket(pair.client, 1);
    HN_Cont_Objet* b = DLL_Cont_setsocket(pair.accepted, 1);
    std::atomic<bool> done {false};
    const auto t0 = Clock::now();
    std::thread watch([&] {
        // From the start on: a transfer whose first packets wait counts too.
        Snapshot now, previous;
        while (!done.load()) {
            now.atMs = msSince(t0);
            // A socket the engine closed tells nothing more; the time to the
            // end still counts.
            if (UDT::perfmon(pair.client, &now.sender, false) != UDT::ERROR &&
                UDT::perfmon(pair.accepted, &now.receiver, false) != UDT::ERROR) {
                if (now.receiver.pktRecvTotal != previous.receiver.pktRecvTotal) {
                    if (now.atMs - previous.atMs > run.gapMs) {
                        run.gapMs = now.atMs - previous.atMs;
                        run.gapStart = previous;
                        run.gapEnd = now;
                    }
                    previous = now;
                }
                run.last = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Up to the end of the transfer: a stall after the last packet too.
        run.tailMs = msSince(t0) - previous.atMs;
        if (run.tailMs > run.gapMs) {
            run.gapMs = run.tailMs;
            run.gapStart = previous;
            run.gapEnd = run.last;
        }
    });
    const long before = udpDrops();
    DLL_FileSendorRecv("", "", "", "", recv.c_str(), source.c_str(), "", "", true, 0, 1100, id.c_str(), b, 0);
    DLL_FileSendorRecv("", "", "", "", source.c_str(), recv.c_str(), "", "", true, 0, 1200, id.c_str(), a, 0);
    // Timed to the file's arrival, as transfer_bench does.
    Ended s, r;
    const bool arrived = Recorder::instance().waitEnded(id, 1100, r, 600000);
    const double arrivedMs = msSince(t0);
    const bool ok = arrived && Recorder::instance().waitEnded(id, 1200, s, 600000) && s.success == 1 && r.success == 1;
    if (ok) run.ms = arrivedMs;
    done = true;
    watch.join();
    run.drops = udpDrops() - before;
    return run;
}

void makeTree(const std::string& folder, int files) {
    ::mkdir(folder.c_str(), 0700);
    for (int i = 0; i < files; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) ::mkdir(sub.c_str(), 0700);
        writeFile(sub + "/f" + std::to_string(i), (i * 7919) % 20000, static_cast<uint32_t>(i));
    }
}

double at(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1) + 0.5)];
}

// Seconds for bytes sent from memory in 1 MiB sends over a new connection.
double rawLoop(int64_t bytes) {
    const RawPair p = rawPair();
    std::thread reader([&] {
        std::vector<char> in(1 << 20);
        for (int64_t left = bytes; left > 0;) {
            const int n = static_cast<int>(std::min<int64_t>(left, in.size()));
            if (!recvAll(p.accepted, in.data(), n)) break;
            left -= n;
        }
    });
    std::vector<char> out(1 << 20, 'x');
    const auto t0 = Clock::now();
    for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(out.size()))
        if (!sendAll(p.client, out.data(), static_cast<int>(std::min<int64_t>(left, out.size())))) break;
    reader.join();
    const double ms = msSince(t0);
    closeSocket(p.client);
    closeSocket(p.accepted);
    return ms / 1000;
}

int rawLoops(int reps, int64_t megabytes) {
    std::vector<double> peer, stock, ratio;
    for (int rep = 0; rep < reps; ++rep) {
        commbridge::useStockCongestionControl(false);
        peer.push_back(megabytes / rawLoop(megabytes << 20));
        commbridge::useStockCongestionControl(true);
        stock.push_back(megabytes / rawLoop(megabytes << 20));
        ratio.push_back(peer.back() / stock.back());
    }
    std::printf("raw UDT loop of %lld MB, %d interleaved repetitions, MB/s min / median / max\n",
                static_cast<long long>(megabytes), reps);
    std::printf("  peers' control     %7.1f %7.1f %7.1f\n", at(peer, 0), at(peer, 0.5), at(peer, 1));
    std::printf("  UDT's own control  %7.1f %7.1f %7.1f\n", at(stock, 0), at(stock, 0.5), at(stock, 1));
    std::printf("  peers' / UDT's     %7.2f %7.2f %7.2f (same repetition)\n", at(ratio, 0), at(ratio, 0.5), at(ratio, 1));
    return 0;
}

std::string label(const std::string& batch) {
    const bool stock = batch.back() == 's';
    const int packets = std::atoi(batch.c_str());
    return (packets == 0 ? std::string("growing") : std::to_string(packets)) + (stock ? ", UDT's own control" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 20;
    const double threshold = argc > 3 ? std::atof(argv[3]) : 200;
    if (files == 0) return rawLoops(reps, argc > 3 ? std::atoll(argv[3]) : 512);
    std::vector<std::string> batches;
    for (int i = 4; i < argc; ++i) batches.push_back(argv[i]);
    if (batches.empty()) batches = {"0", "10"};

    char pattern[] = "/tmp/orlane-stall-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern;
    for (const char* d : {"/data", "/data/LOG_TEXT", "/recv"}) ::mkdir((root + d).c_str(), 0700);
    DLL_SetAppPath((root + "/data/").c_str());
    commbridge::setServiceClientModule(nullptr);
    commbridge::transfertest::setPauseMs(0);
    Recorder::instance().install();
    makeTree(root + "/tree", files);

    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    auto say = [&](const std::string& line) { (void)!::write(savedOut, line.data(), line.size()); };

    std::vector<std::vector<Run>> runs(batches.size());
    for (int rep = 0; rep < reps; ++rep) {
        for (size_t k = 0; k < batches.size(); ++k) {
            commbridge::transfertest::setFixedBatch(std::atoi(batches[k].c_str()));
            commbridge::useStockCongestionControl(batches[k].back() == 's');
            const std::string id = "stall-" + std::to_string(rep) + "-" + std::to_string(k);
            Run run = transferOnce(id, root + "/tree", root + "/recv");
            std::system(("rm -rf '" + root + "/recv/tree'").c_str());
            if (run.noPair) {
                say("batch " + batches[k] + " run " + std::to_string(rep) + ": no socket pair (see the line above)\n");
            } else if (run.ms < 0 || run.gapMs >= threshold || run.ms >= 5 * threshold) {
                char head[200];
                std::snprintf(head, sizeof head, "batch %s run %d: %s %.0f ms, longest gap %.0f ms (after the last packet %.0f ms), UDP drops %ld\n",
                              batches[k].c_str(), rep, run.ms < 0 ? "FAILED after" : "took", run.ms, run.gapMs, run.tailMs,
                              run.drops);
                say(head);
                say("  gap start " + describe(run.gapStart) + "\n  gap end   " + describe(run.gapEnd) +
                    "\n  last      " + describe(run.last) + "\n");
            }
            runs[k].push_back(run);
        }
    }
    dup2(savedOut, 1);
    std::printf("%d files, %d interleaved repetitions, stall threshold %.0f ms\n", files, reps, threshold);
    for (size_t k = 0; k < batches.size(); ++k) {
        std::vector<double> ms, gaps;
        int failed = 0, stalled = 0, overSecond = 0, noPair = 0;
        long drops = 0;
        for (const Run& r : runs[k]) {
            if (r.noPair) {
                ++noPair;
                continue;
            }
            if (r.ms < 0) ++failed; else ms.push_back(r.ms);
            gaps.push_back(r.gapMs);
            stalled += r.gapMs >= threshold;
            overSecond += r.gapMs >= 1000;
            drops += r.drops;
        }
        std::printf("batch %-26s time ms min %7.1f median %7.1f max %8.1f | longest gap ms median %6.1f max %7.1f | "
                    "gaps >= threshold %d, >= 1 s %d, failed %d, UDP drops %ld, no socket pair %d\n",
                    label(batches[k]).c_str(), at(ms, 0), at(ms, 0.5),
                    at(ms, 1), at(gaps, 0.5), at(gaps, 1), stalled, overSecond, failed, drops, noPair);
    }
    std::fflush(stdout);
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
