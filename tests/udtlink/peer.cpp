// udtlink_peer: a second machine for the transport tests and the relay
// benchmark. Signs in at the stand-in service (ports from the environment),
// listens for local messages on a free port and writes one line per event:
//   ready                  signed in
//   push <text>            a local message arrived
//   sha256 <hex>           --recv-bytes N: N bytes read from the relayed
//                          socket of a "sock#" message, and their digest
// With --ack one byte goes back on the socket after the N bytes.
// Ends when standard input closes.
//   udtlink_peer --email MAIL --code CODE [--recv-bytes N] [--ack]

#include "machine.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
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
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    std::_Exit(0);
}
