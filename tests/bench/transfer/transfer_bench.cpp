// Transfer throughput over direct UDT on loopback, beside a raw UDT send
// loop with the same socket options measured in the same run:
//   - one large file (1 GB unless given: transfer_bench [MB] [files])
//   - a tree of many small files (10,000 unless given)
// "transfer_bench MB files tree" runs the tree alone, transfer and raw loop
// only, which is the run to profile.
// Both sides of each transfer run in this process, as the accepting sides of
// two hosts would. Figures go to standard error; the bridge's diagnostic
// lines on standard output are discarded.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <udt.h>

#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_engine.h"
#include "transfer_util.h"

using namespace transfertests;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the whole process (both sides and UDT's threads): on a
// shared machine it swings far less than the wall-clock rates.
double cpuSeconds() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double rawRate(int64_t bytes, int block) {
    const RawPair p = rawPair();
    std::thread reader([&] {
        std::vector<char> in(1 << 20);
        int64_t left = bytes;
        while (left > 0) {
            const int n = UDT::recv(p.accepted, in.data(), static_cast<int>(std::min<int64_t>(left, in.size())), 0);
            if (n <= 0) break;
            left -= n;
        }
    });
    std::vector<char> out(block, 'x');
    const auto start = Clock::now();
    int64_t left = bytes;
    while (left > 0) {
        const int n = static_cast<int>(std::min<int64_t>(left, block));
        if (!sendAll(p.client, out.data(), n)) break;
        left -= n;
    }
    reader.join();
    const double s = seconds(start);
    closeSocket(p.client);
    closeSocket(p.accepted);
    return bytes / s / 1048576.0;
}

double transferRate(const std::string& id, const std::string& source, bool folder, const std::string& recv,
                    int64_t bytes) {
    HN_Cont_Objet* a = nullptr;
    HN_Cont_Objet* b = nullptr;
    handlePair(a, b);
    const auto start = Clock::now();
    DLL_FileSendorRecv("", "", "", "", recv.c_str(), source.c_str(), "", "", folder, 0, 1100, id.c_str(), b, 0);
    DLL_FileSendorRecv("", "", "", "", source.c_str(), recv.c_str(), "", "", folder, 0, 1200, id.c_str(), a, 0);
    Ended s, r;
    if (!Recorder::instance().waitEnded(id, 1200, s, 3600000)) return -1;
    const double sent = seconds(start);
    if (!Recorder::instance().waitEnded(id, 1100, r, 3600000) || s.success != 1 || r.success != 1) return -1;
    const double all = seconds(start);
    std::fprintf(stderr, "  %s: sender done after %.2f s, receiver after %.2f s\n", id.c_str(), sent, all);
    return bytes / all / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const bool treeOnly = argc > 3 && std::string(argv[3]) == "tree";
    char pattern[] = "/tmp/orlane-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern;
    for (const char* d : {"/data", "/data/LOG_TEXT", "/recv", "/recvtree", "/tree"}) ::mkdir((root + d).c_str(), 0700);
    DLL_SetAppPath((root + "/data/").c_str());
    commbridge::setServiceClientModule(nullptr);
    commbridge::transfertest::setPauseMs(0);
    Recorder::instance().install();

    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);

    const int64_t big = treeOnly ? 0 : megabytes * 1024 * 1024;
    if (!treeOnly) writeFile(root + "/big.bin", big, 1);
    int64_t treeBytes = 0;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/tree/d" + std::to_string(i / 100);
        if (i % 100 == 0) ::mkdir(folder.c_str(), 0700);
        const int64_t size = (i * 7919) % 20000;
        writeFile(folder + "/f" + std::to_string(i), size, static_cast<uint32_t>(i));
        treeBytes += size;
    }

    if (treeOnly) {
        const double c0 = cpuSeconds();
        const double rawBefore = rawRate(treeBytes, 6144);
        const double c1 = cpuSeconds();
        const double tree = transferRate("bench-tree", root + "/tree", true, root + "/recvtree", treeBytes);
        const double c2 = cpuSeconds();
        const double rawAfter = rawRate(treeBytes, 6144);
        const double c3 = cpuSeconds();
        const bool same = treeDigest(root + "/recvtree/tree") == treeDigest(root + "/tree");
        std::fflush(stdout);
        dup2(savedOut, 1);
        const double rawTree = (rawBefore + rawAfter) / 2;
        std::printf("tree of %d files, %.1f MB:          %8.1f MB/s  %5.1f%% of raw (%.1f and %.1f MB/s on the same bytes)\n",
                    files, treeBytes / 1048576.0, tree, 100 * tree / rawTree, rawBefore, rawAfter);
        std::printf("processor time: transfer %.2f s, raw loop %.2f s (%.2f and %.2f)\n", c2 - c1,
                    (c1 - c0 + c3 - c2) / 2, c1 - c0, c3 - c2);
        std::printf("content arrived identical: %s\n", same ? "yes" : "NO");
        std::fflush(stdout);
        std::system(("rm -rf '" + root + "'").c_str());
        return same ? 0 : 1;
    }

    const double raw6144 = rawRate(big, 6144);
    const double rawLarge = rawRate(big, 1 << 20);
    const double file = transferRate("bench-file", root + "/big.bin", false, root + "/recv", big);
    const double raw6144b = rawRate(big, 6144);
    const double tree = transferRate("bench-tree", root + "/tree", true, root + "/recvtree", treeBytes);
    const double rawTree = rawRate(treeBytes, 6144);
    const bool same = sha256(root + "/recv/big.bin") == sha256(root + "/big.bin") &&
                      treeDigest(root + "/recvtree/tree") == treeDigest(root + "/tree");

    std::fflush(stdout);
    dup2(savedOut, 1);
    const double rawRef = (raw6144 + raw6144b) / 2;
    std::printf("raw UDT send loop, 6144-byte sends:    %8.1f MB/s (%.1f and %.1f)\n", rawRef, raw6144, raw6144b);
    std::printf("raw UDT send loop, 1 MB sends:         %8.1f MB/s\n", rawLarge);
    std::printf("file of %lld MB:                      %8.1f MB/s  %5.1f%% of raw 6144, %5.1f%% of raw 1 MB\n",
                static_cast<long long>(megabytes), file, 100 * file / rawRef, 100 * file / rawLarge);
    std::printf("tree of %d files, %.1f MB:          %8.1f MB/s  %5.1f%% of raw (%.1f MB/s on the same bytes)\n", files,
                treeBytes / 1048576.0, tree, 100 * tree / rawTree, rawTree);
    std::printf("content arrived identical: %s\n", same ? "yes" : "NO");
    std::fflush(stdout);
    std::system(("rm -rf '" + root + "'").c_str());
    return same ? 0 : 1;
}
