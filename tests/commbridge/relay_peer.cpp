// The called side of the relay test, in a process of its own: signs in to
// the message service, waits for the relayed connection that the service
// client announces as a local "sock#<socket>,<peer code>" message, answers
// it and reports what arrives:
//   LOGIN <result> <machine code>
//   READY
//   FIRST <first message>
//   DATA <bytes> <ok|bad>        (answer mode only: 3000 bytes as 3 frames)
// Arguments: e-mail, local identifier, "answer" or "empty".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commbridge/commbridge_api.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[3];

    // Local messages come to a port of our own, not the fixed 9383.
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(udp, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 3;
    setenv("ORLANE_LOCAL_MSG_PORT", std::to_string(ntohs(local.sin_port)).c_str(), 1);

    static char code[1025], info[65536], friends[65536], messages[65536], pending[65536],
        machines[65536];
    const int result = DLL_LOG_in(argv[1], "secret", "127.0.0.1", argv[2], code, info, friends,
                                  messages, pending, machines);
    std::printf("LOGIN %d %s\nREADY\n", result, code);
    std::fflush(stdout);
    if (result != 0) return 4;

    for (;;) {
        char datagram[1025] = {};
        const ssize_t n = recv(udp, datagram, sizeof datagram - 1, 0);
        if (n <= 0) return 5;
        if (std::strncmp(datagram, "sock#", 5) != 0) continue;
        const int socket = std::atoi(datagram + 5);
        HN_Cont_Objet* connection = DLL_Cont_setsocket(socket, 2);
        DLL_add_socket_list(connection);
        char frame[1025] = {};
        if (mode == "answer") std::strcpy(frame, "ok");
        DLL_Cont_send(connection, frame, sizeof frame);
        std::memset(frame, 0, sizeof frame);
        int received = 0;
        const bool ok = DLL_Cont_recv(connection, frame, sizeof frame, &received);
        std::printf("FIRST %s\n", ok ? frame : "(none)");
        std::fflush(stdout);
        if (mode == "answer") {
            static char data[3075];
            received = 0;
            const bool got = DLL_Cont_recv(connection, data, sizeof data, &received);
            bool same = got;
            for (int i = 0; i < 3000 && same; ++i) same = data[i] == static_cast<char>('a' + i % 26);
            for (int i = 3000; i < 3075 && same; ++i) same = data[i] == 0;
            std::printf("DATA %d %s\n", received, same ? "ok" : "bad");
            std::fflush(stdout);
        }
        DLL_Cont_close(connection);
        char text[2] = "";
        DLL_userClientLogout(argv[1], text, 0);
        return 0;
    }
}
