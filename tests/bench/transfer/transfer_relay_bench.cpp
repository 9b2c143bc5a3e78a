// transfer_relay_bench [MB] [repetitions]: a file sent by the transfer
// engine over a connection relayed through the stand-in message service,
// beside a raw stream of the same bytes over another relayed connection with
// the same socket options, in interleaved repetitions of the same run
// (min / median / max of each). The receiving machine is a process of its
// own that reads the bytes and answers one byte, so both figures count
// delivery, not buffering.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"
#include "commbridge/file_sender.h"
#include "commbridge/transfer_engine.h"
#include "commbridge/transfer_packets.h"
#include "machine.h"
#include "msgservice_harness.h"
#include "transfer_util.h"

using Clock = std::chrono::steady_clock;

namespace {

pid_t startPeer(const standin::MsgService& svc, const std::string& code, long long bytes) {
    for (const auto& kv : svc.env()) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    const std::string bin = standin::MsgService::binFolder() + "/udtlink_peer";
    const std::string count = std::to_string(bytes);
    // The peer runs while its standard input stays open.
    int in[2];
    if (pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(bin.c_str(), bin.c_str(), "--email", "b@bench.cn", "--code", code.c_str(), "--recv-bytes", count.c_str(),
              "--ack", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    return pid;
}

// A relayed connection to a fresh receiving machine, greeting consumed.
int relayTo(UDPHOLES::CClientUdpHoles& a, const std::string& code) {
    int relayed = -1;
    for (int i = 0; i < 100 && a.UserNetHoles(code.c_str(), relayed) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (relayed < 0) return -1;
    char greeting[20] = "1000";
    udtlink::sendAll(relayed, greeting, sizeof greeting);
    return relayed;
}

bool waitAck(int socket) {
    char ack;
    return udtlink::recvAll(socket, &ack, 1);
}

// The engine over the relay (ClientSend of the service client, one
// relay-framed packet at a time); -1 when it failed.
double engineSeconds(const standin::MsgService& svc, UDPHOLES::CClientUdpHoles& a, const std::string& code,
                     long long wire, const std::string& root) {
    pid_t peer = startPeer(svc, code, wire);
    const int relayed = relayTo(a, code);
    double seconds = -1;
    if (relayed >= 0) {
        auto connection = std::make_shared<HN_Cont_Objet>(relayed, commbridge::kModeRelay);
        HN_File_Transfer_Data d;
        d.localPath = root + "/big.bin";
        d.remotePath = "D:/in";
        d.transferKind = 1200;
        auto engine = std::make_shared<HN_File_Send>(connection, "relay-bench", d);
        const auto t0 = Clock::now();
        engine->startSpeedMeter();
        const bool ran = engine->run();
        // The end step waits for the peer's close, which this peer never
        // makes: its answer byte tells that everything arrived, and closing
        // here ends that wait.
        std::thread ending([&] { engine->finish(); });
        if (ran && waitAck(relayed)) seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        UDT::close(relayed);
        ending.join();
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    return seconds;
}

// The same bytes as a raw stream over a relayed connection.
double rawSeconds(const standin::MsgService& svc, UDPHOLES::CClientUdpHoles& a, const std::string& code,
                  long long wire) {
    pid_t peer = startPeer(svc, code, wire);
    const int raw = relayTo(a, code);
    double seconds = -1;
    if (raw >= 0) {
        std::vector<char> chunk(1 << 16, 'r');
        const auto t0 = Clock::now();
        bool ok = true;
        for (long long left = wire; left > 0 && ok;) {
            const long long n = std::min<long long>(left, static_cast<long long>(chunk.size()));
            ok = udtlink::sendAll(raw, chunk.data(), n);
            left -= n;
        }
        if (ok && waitAck(raw)) seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        UDT::close(raw);
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    return seconds;
}

// Prints min / median / max of the rates (MB/s of file content); returns
// the median, 0 when a run failed.
double printRates(const char* what, double mb, const std::vector<double>& seconds) {
    std::vector<double> rates;
    for (double s : seconds) rates.push_back(s > 0 ? mb / s : 0.0);
    std::sort(rates.begin(), rates.end());
    const size_t n = rates.size();
    const double median = n == 0 ? 0 : (n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2);
    std::printf("  %-32s MB/s min %8.1f  median %8.1f  max %8.1f\n", what, n ? rates.front() : 0.0, median,
                n ? rates.back() : 0.0);
    return rates.empty() || rates.front() <= 0 ? 0 : median;
}

}  // namespace

int main(int argc, char** argv) {
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    const long long size = megabytes << 20;
    // Every packet travels as six relay frames of 1025 bytes.
    const long long packets = 1 + (size / commbridge::kChunkSize + 1) + 1;
    const long long wire = packets * 6 * 1025;

    char pattern[] = "/tmp/orlane-relay-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern;
    transfertests::writeFile(root + "/big.bin", size, 3);
    mkdir((root + "/data").c_str(), 0700);
    DLL_SetAppPath((root + "/data/").c_str());
    commbridge::transfertest::setPauseMs(0);

    standin::MsgService svc;
    if (!svc.start()) {
        std::fprintf(stderr, "stand-in service did not start\n");
        return 1;
    }
    svc.exportEnv();
    testmachine::LocalListener listener;
    listener.takeOver();
    UDPHOLES::CClientUdpHoles a;
    if (!testmachine::signIn(a, "a@bench.cn", "@C++Abench")) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }

    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);

    std::vector<double> engineRuns, rawRuns;
    for (int rep = 0; rep < reps; ++rep) {
        const std::string n = std::to_string(rep);
        engineRuns.push_back(engineSeconds(svc, a, "@C++Bbench" + n + "e", wire, root));
        rawRuns.push_back(rawSeconds(svc, a, "@C++Bbench" + n + "r", wire));
    }

    std::fflush(stdout);
    dup2(savedOut, 1);
    const double mb = static_cast<double>(size) / 1048576.0;
    std::printf("file of %lld MB relayed through the stand-in service, %d interleaved repetitions\n", megabytes, reps);
    const double raw = printRates("raw relayed stream (same bytes)", mb, rawRuns);
    const double engine = printRates("transfer engine", mb, engineRuns);
    std::printf("  transfer engine = %.2f x the raw relayed stream (medians)\n", raw > 0 ? engine / raw : 0.0);
    std::system(("rm -rf '" + root + "'").c_str());
    return engine > 0 ? 0 : 1;
}
