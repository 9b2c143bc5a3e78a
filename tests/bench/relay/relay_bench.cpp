// relay_bench [MB] [requests]: on loopback, against the stand-in service,
// prints the throughput of a connection relayed through the service beside a
// raw UDT stream measured in the same run, and the round trip of service
// requests (p50/p99), with a connection per request as the service client
// makes them and on one open connection.

#include "machine.h"
#include "msgservice_harness.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sends `bytes` on sock in 64 KiB pieces and waits for the one-byte answer.
double timedStream(int sock, long long bytes) {
    // Returns the seconds taken, or -1 when sending or the answer fails; the final print shows
    // such a result as 0.0 MB/s.
    std::vector<char> chunk(1 << 16, 'r');
    auto t0 = Clock::now();
    for (long long left = bytes; left > 0;) {
        // The last piece is only what is left: 100000 bytes go as 65536 and then 34464.
        long long n = std::min<long long>(left, static_cast<long long>(chunk.size()));
        if (!udtlink::sendAll(sock, chunk.data(), n)) return -1;
        left -= n;
    }
    // A finished send may only mean that the data sits in a local buffer. Waiting for the
    // receiver's byte makes the time cover delivery.
    char ack;
    if (!udtlink::recvAll(sock, &ack, 1)) return -1;
    return seconds(Clock::now() - t0);
}

// A raw UDT receiver on a free loopback port: reads `bytes`, answers one byte.
struct RawSink {
    // When the constructor returns, the socket is listening and port is known, so a client can
    // connect at once. One must connect, because the destructor joins a thread that otherwise
    // waits in accept.
    int listener = -1, port = 0;
    std::thread thread;
    explicit RawSink(long long bytes) {
        listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        UDT::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        UDT::listen(listener, 1);
        int len = sizeof sa;
        UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        thread = std::thread([this, bytes] {
            sockaddr_in peer{};
            int plen = sizeof peer;
            int s = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &plen);
            std::vector<char> buf(1 << 16);
            for (long long left = bytes; left > 0;) {
                int n = UDT::recv(s, buf.data(), static_cast<int>(std::min<long long>(left, buf.size())), 0);
                if (n == UDT::ERROR || n <= 0) break;
                left -= n;
            }
            char one = 1;
            UDT::send(s, &one, 1, 0);
            // This recv returns when the client closes. Until then the socket stays open, so the
            // answer is not cut off on its way.
            char end;
            UDT::recv(s, &end, 1, 0);
            UDT::close(s);
        });
    }
    ~RawSink() {
        // The thread uses the listener in accept, so it has to end before the listener is closed.
        thread.join();
        UDT::close(listener);
    }
};

// The peer machine as a child process; its output is discarded.
pid_t startPeer(const standin::MsgService& svc, long long bytes) {
    // The service's settings are put into this process's environment, and the child inherits them
    // through fork and exec. Returns the child's id, or -1 if the pipe or the fork fails.
    for (const auto& kv : svc.env()) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    std::string bin = standin::MsgService::binFolder() + "/udtlink_peer";
    std::string count = std::to_string(bytes);
    int in[2];
    if (pipe(in) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child reads its input from the pipe, whose write end stays open in this process. It
        // therefore sees neither data nor end of file while the bench runs.
        dup2(in[0], 0);
        close(in[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(bin.c_str(), bin.c_str(), "--email", "b@bench.cn", "--code", "@C++Bbench", "--recv-bytes",
              count.c_str(), "--ack", static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the parent.
        _exit(127);
    }
    close(in[0]);
    return pid;
}

void percentiles(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    // For 1000 values p50 is index 500 and p99 index 990. An empty list would make size() - 1 wrap
    // around, so main calls this only with values.
    auto at = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; };
    std::printf("%-44s p50 %7.3f ms   p99 %7.3f ms   (%zu requests)\n", what, at(0.50), at(0.99), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    long long mb = argc > 1 ? std::atoll(argv[1]) : 200;
    int requests = argc > 2 ? std::atoi(argv[2]) : 1000;
    // A megabyte here is 1 << 20 bytes, so the default of 200 means 209715200, and the rates are
    // printed in the same unit.
    long long bytes = mb << 20;

    standin::MsgService svc;
    if (!svc.start()) {
        std::fprintf(stderr, "stand-in service did not start\n");
        return 1;
    }
    svc.exportEnv();
    testmachine::LocalListener listener;
    listener.takeOver();

    // Relay: A here, B a process of its own, both signed in.
    pid_t peer = startPeer(svc, bytes);
    UDPHOLES::CClientUdpHoles a;
    if (!testmachine::signIn(a, "a@bench.cn", "@C++Abench")) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    int relayed = -1;
    // Zero means no connection yet. After 100 tries with 100 ms between them, about ten seconds
    // plus the calls themselves, relayed is still negative and the bench gives up.
    for (int i = 0; i < 100 && a.UserNetHoles("@C++Bbench", relayed) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // until B has signed in
    if (relayed < 0) {
        std::fprintf(stderr, "no relayed connection\n");
        return 1;
    }
    // The greeting is a fixed 20 bytes, padded with zeros, and goes out before the clock of
    // timedStream starts.
    char greeting[20] = "1000";
    udtlink::sendAll(relayed, greeting, sizeof greeting);
    double relaySec = timedStream(relayed, bytes);
    UDT::close(relayed);
    kill(peer, SIGTERM);
    // The peer is ended and reaped before the raw stream is measured, so it takes no processor
    // time from it.
    waitpid(peer, nullptr, 0);

    double rawSec;
    {
        RawSink sink(bytes);
        // The client class is led to the sink through the environment, so the port must be set
        // before it connects.
        setenv("ORLANE_MSG_PORT", std::to_string(sink.port).c_str(), 1);
        UDT_PTP::myudt direct("9013");
        // direct is declared after sink and is destroyed first, so the client is gone before the
        // sink's destructor joins its thread.
        direct.UdtCliConnect(htonl(INADDR_LOOPBACK));
        rawSec = timedStream(direct.socket(), bytes);
        // The requests below are meant for the service again, so its settings replace the sink's
        // port.
        svc.exportEnv();
    }

    std::printf("stream of %lld MB on loopback\n", mb);
    std::printf("  raw UDT stream                 %8.1f MB/s\n", rawSec > 0 ? mb / rawSec : 0.0);
    std::printf("  relayed through the service    %8.1f MB/s\n", relaySec > 0 ? mb / relaySec : 0.0);

    // Requests: command 41 with a 50-byte body, the reply read unframed.
    char head[12], body[50] = "a@bench.cn";
    // The last number, 50, is the size of body and has to change with it.
    udtlink::putHead(head, {41, 1, 50});
    std::vector<double> own, open;
    uint32_t address = udtlink::serviceAddress();
    // The time covers making the client, connecting, sending and the first part of the reply. A
    // failed request is skipped, so the printed count can be below the number asked for.
    for (int i = 0; i < requests; ++i) {
        auto t0 = Clock::now();
        UDT_PTP::myudt u("9013");
        if (u.UdtCliConnect(address) != 0) continue;
        UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body);
        char reply[256];
        if (UDT::recv(u.socket(), reply, 255, 0) <= 0) continue;
        own.push_back(seconds(Clock::now() - t0) * 1000);
    }
    {
        UDT_PTP::myudt u("9013");
        u.UdtCliConnect(address);
        char announce[12], rhead[12];
        // The announcement serves as head and body at once, which fits because its last number,
        // 12, is the size of announce.
        udtlink::putHead(announce, {153, 1, 12});
        std::vector<char> reply(65535);
        for (int i = 0; i < requests; ++i) {
            auto t0 = Clock::now();
            UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), announce, announce);
            UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body);
            // All these requests share one connection, so a failed reply ends the loop instead of
            // being skipped as above; the times gathered so far are still reported.
            if (UDT_PTP::myudt::UdtBlockRecv(u.socket(), rhead, reply.data()) != 0) break;
            open.push_back(seconds(Clock::now() - t0) * 1000);
        }
    }
    if (!own.empty()) percentiles("request, own connection (connect+send+reply)", own);
    if (!open.empty()) percentiles("request on an open connection (framed)", open);
    return 0;
}
