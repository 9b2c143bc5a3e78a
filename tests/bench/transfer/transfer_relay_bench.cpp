// transfer_relay_bench [MB]: a file sent by the transfer engine over a
// connection relayed through the stand-in message service, beside a raw
// stream of the same bytes over another relayed connection with the same
// socket options, in the same run. The receiving machine is a process of its
// own that reads the bytes and answers one byte, so both figures count
// delivery, not buffering.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

}  // namespace

int main(int argc, char** argv) {
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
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

    // The engine over the relay (ClientSend of the service client, one
    // relay-framed packet at a time).
    pid_t peer = startPeer(svc, "@C++Bbench1", wire);
    const int relayed = relayTo(a, "@C++Bbench1");
    double engineSec = -1;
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
        const bool ended = engine->finish();
        if (ran && ended && waitAck(relayed))
            engineSec = std::chrono::duration<double>(Clock::now() - t0).count();
        UDT::close(relayed);
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);

    // The same bytes as a raw stream over a relayed connection.
    peer = startPeer(svc, "@C++Bbench2", wire);
    const int raw = relayTo(a, "@C++Bbench2");
    double rawSec = -1;
    if (raw >= 0) {
        std::vector<char> chunk(1 << 16, 'r');
        const auto t0 = Clock::now();
        bool ok = true;
        for (long long left = wire; left > 0 && ok;) {
            const long long n = std::min<long long>(left, static_cast<long long>(chunk.size()));
            ok = udtlink::sendAll(raw, chunk.data(), n);
            left -= n;
        }
        if (ok && waitAck(raw)) rawSec = std::chrono::duration<double>(Clock::now() - t0).count();
        UDT::close(raw);
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);

    std::fflush(stdout);
    dup2(savedOut, 1);
    const double mb = static_cast<double>(size) / 1048576.0;
    std::printf("file of %lld MB relayed through the stand-in service\n", megabytes);
    std::printf("  raw relayed stream (same bytes) %8.1f MB/s of file content\n", rawSec > 0 ? mb / rawSec : 0.0);
    std::printf("  transfer engine                 %8.1f MB/s  %5.1f%% of raw\n", engineSec > 0 ? mb / engineSec : 0.0,
                engineSec > 0 && rawSec > 0 ? 100 * rawSec / engineSec : 0.0);
    std::system(("rm -rf '" + root + "'").c_str());
    return engineSec > 0 ? 0 : 1;
}
