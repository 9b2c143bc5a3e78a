// Runs a number of transfers one after another, both sides in this process
// over fresh UDT pairs, and prints after every tenth
//   RSS <transfers done> <kB>
//   ENGINES <transfers done> <engines alive> threads <threads>
// (after the 30th and the last once UDT has collected its closed sockets).
// Exits 1 when a transfer fails. With a second argument "raw" it runs raw
// UDT pairs instead, for comparison.

#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_engine.h"
#include "transfer_util.h"

using namespace transfertests;

namespace {

long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, n, name) == 0) return std::stol(line.substr(n));
    return -1;
}

long residentKb() { return statusField("VmRSS:"); }

// Closed UDT sockets, with their queues and threads, are collected by the
// library's own thread some seconds after their close; memory is measured
// once they are gone.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

long baselineThreads = 0;
void settle() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100 && statusField("Threads:") > baselineThreads + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("SETTLED after %.1f s with %ld threads\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                statusField("Threads:"));
    malloc_trim(0);
    // Under the address sanitizer freed memory stays with its allocator
    // until purged.
    if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    char pattern[] = "/tmp/orlane-rss-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern;
    for (const char* d : {"/data", "/data/LOG_TEXT", "/recv"}) ::mkdir((root + d).c_str(), 0700);
    writeFile(root + "/payload.bin", 2 * 1024 * 1024 + 17, 1);
    DLL_SetAppPath((root + "/data/").c_str());
    commbridge::setServiceClientModule(nullptr);
    commbridge::transfertest::setPauseMs(0);
    Recorder::instance().install();

    baselineThreads = statusField("Threads:") + 1;  // the UDT collector
    int rc = 0;
    if (argc > 2 && std::string(argv[2]) == "raw") {
        std::vector<char> blob(1024 * 1024 + 17, 'x');
        for (int i = 1; i <= count; ++i) {
            RawPair p = rawPair();
            std::thread t([&] { std::vector<char> in(blob.size()); recvAll(p.accepted, in.data(), (int)in.size()); });
            sendAll(p.client, blob.data(), (int)blob.size());
            t.join();
            closeSocket(p.client);
            closeSocket(p.accepted);
            if (i % 10 == 0) {
                if (i == 30 || i == count) settle();
                std::printf("RSS %d %ld\n", i, residentKb());
            }
        }
        return 0;
    }
    for (int i = 1; i <= count && rc == 0; ++i) {
        HN_Cont_Objet* a = nullptr;
        HN_Cont_Objet* b = nullptr;
        handlePair(a, b);
        const std::string id = "rss-" + std::to_string(i);
        const std::string src = root + "/payload.bin";
        const std::string recv = root + "/recv";
        DLL_FileSendorRecv("", "", "", "", recv.c_str(), src.c_str(), "", "", 0, 0, 1100, id.c_str(), b, 0);
        DLL_FileSendorRecv("", "", "", "", src.c_str(), recv.c_str(), "", "", 0, 0, 1200, id.c_str(), a, 0);
        Ended s, r;
        if (!Recorder::instance().waitEnded(id, 1200, s) || !Recorder::instance().waitEnded(id, 1100, r) ||
            s.success != 1 || r.success != 1) {
            std::printf("FAILED %d\n", i);
            rc = 1;
        }
        if (i % 10 == 0) {
            if (i == 30 || i == count) settle();
            std::printf("RSS %d %ld\n", i, residentKb());
            std::printf("ENGINES %d %d threads %ld\n", i, commbridge::liveEngineCount(), statusField("Threads:"));
            std::fflush(stdout);
        }
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return rc;
}
