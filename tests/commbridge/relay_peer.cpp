// The called side of the relay test, in a process of its own: signs in to
// the message service, waits for the relayed connection that the transport
// announces with the notice "sock#<socket>,<peer code>", answers
// it and reports what arrives:
//   LOGIN <result> <machine code>
//   READY
//   FIRST <first message>
//   DATA <bytes> <ok|bad>        (answer mode only: 3000 bytes as 3 frames)
// Arguments: e-mail, local identifier, "answer" or "empty".

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "commbridge/commbridge_api.h"
#include "udtlink/udtlink.h"

namespace {
std::mutex g_mutex;
std::condition_variable g_arrived;
std::deque<std::string> g_notices;
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[3];

    // The transport's notices, as the main program takes them.
    UDPHOLES::setNoticeSink([](const std::string& notice) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_notices.push_back(notice);
        g_arrived.notify_all();
        return true;
    });

    static char code[1025], info[65536], friends[65536], messages[65536], pending[65536],
        machines[65536];
    const int result = DLL_LOG_in(argv[1], "secret", "127.0.0.1", argv[2], code, info, friends,
                                  messages, pending, machines);
    std::printf("LOGIN %d %s\nREADY\n", result, code);
    std::fflush(stdout);
    if (result != 0) return 4;

    for (;;) {
        std::string notice;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_arrived.wait(lock, [] { return !g_notices.empty(); });
            notice = g_notices.front();
            g_notices.pop_front();
        }
        if (notice.rfind("sock#", 0) != 0) continue;
        const int socket = std::atoi(notice.c_str() + 5);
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
