// udtlink_peer: a second machine for the transport tests and the relay
// benchmark. Signs in at the stand-in service (ports from the environment),
// listens for local messages on a free port and writes one line per event:
//   ready                  signed in
//   push <text>            a local message arrived
//   sha256 <hex>           --recv-bytes N: N bytes read from the relayed
//                          socket of a "sock#" message, and their digest
//   sent <hex> <s> <c>     after a line "send CODE N" on standard input:
//                          connected to the machine CODE (greeting "1000"),
//                          sent N bytes in 1025-byte units and, with --ack,
//                          had the answer byte back; their digest, the
//                          seconds it all took and those the connect took
//   unsent                 that connection failed
// With --ack one byte goes back on the socket after the N bytes.
// The transport's own lines ("udtlink: ...") come on the same output.
// Ends when standard input closes.
//   udtlink_peer --email MAIL --code CODE [--recv-bytes N] [--ack]

#include "machine.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

void readRelayed(int sock, long long count, bool ack) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    long long left = count;
    while (left > 0) {
        int n = UDT::recv(sock, buf.data(), static_cast<int>(std::min<long long>(left, buf.size())), 0);
        if (n == UDT::ERROR || n <= 0) break;
        EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
        left -= n;
    }
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::printf("sha256 %s\n", left == 0 ? udtlink::toHex(md, len).c_str() : "incomplete");
    std::fflush(stdout);
    if (ack && left == 0) {
        char one = 1;
        UDT::send(sock, &one, 1, 0);
    }
}

// Connects to the machine `to` and sends `count` bytes of a fixed
// pseudo-random sequence as a relayed peer session would: 1025-byte units.
void sendTo(UDPHOLES::CClientUdpHoles& holes, const std::string& to, long long count, bool ack) {
    const auto t0 = std::chrono::steady_clock::now();
    int sock = -1;
    char greeting[20] = "1000";
    if (holes.UserNetHoles(to.c_str(), sock) == 0 || !udtlink::sendAll(sock, greeting, sizeof greeting)) {
        std::printf("unsent\n");
        std::fflush(stdout);
        return;
    }
    const double connectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    // One block of noise, made once and sent over and over: making the bytes
    // must not be what limits the speed.
    static const std::vector<char> noise = [] {
        std::mt19937 rng(42);
        std::vector<char> v((1 << 20) + 1025);
        for (auto& c : v) c = static_cast<char>(rng());
        return v;
    }();
    bool ok = true;
    size_t at = 0;
    for (long long left = count; left > 0 && ok;) {
        const int n = static_cast<int>(std::min<long long>(left, 1025));
        EVP_DigestUpdate(ctx, noise.data() + at, static_cast<size_t>(n));
        ok = udtlink::sendAll(sock, noise.data() + at, n);
        at = (at + static_cast<size_t>(n)) % (1 << 20);
        left -= n;
    }
    char one = 0;
    if (ok && ack) ok = udtlink::recvAll(sock, &one, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    if (ok) std::printf("sent %s %.3f %.3f\n", udtlink::toHex(md, len).c_str(), seconds, connectSeconds);
    else std::printf("unsent\n");
    std::fflush(stdout);
    UDT::close(sock);
}

}  // namespace

int main(int argc, char** argv) {
    std::string email, code;
    long long recvBytes = -1;
    bool ack = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--email" && i + 1 < argc) email = argv[++i];
        else if (a == "--code" && i + 1 < argc) code = argv[++i];
        else if (a == "--recv-bytes" && i + 1 < argc) recvBytes = std::atoll(argv[++i]);
        else if (a == "--ack") ack = true;
    }
    testmachine::LocalListener listener;
    listener.takeOver();
    UDPHOLES::CClientUdpHoles holes;
    if (!testmachine::signIn(holes, email, code)) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::thread events([&] {
        for (;;) {
            std::string m = listener.next(200);
            if (m.empty()) continue;
            std::printf("push %s\n", m.c_str());
            std::fflush(stdout);
            if (m.rfind("sock#", 0) == 0 && recvBytes >= 0) {
                int sock = std::atoi(m.c_str() + 5);
                std::thread(readRelayed, sock, recvBytes, ack).detach();
            }
        }
    });
    events.detach();
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
        char to[256];
        long long count = 0;
        if (std::sscanf(line, "send %255s %lld", to, &count) == 2) sendTo(holes, to, count, ack);
    }
    std::_Exit(0);
}
