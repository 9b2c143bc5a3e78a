// The accepting side of the LAN test, in a process of its own: listens on
// the peer port of 127.0.0.1 under a given machine code and, for each
// connection handed over, answers, reads the first message and reports
//   ACCEPTED <requested code> <first message>
// It ends when its standard input closes.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "commbridge/login.h"
#include "commbridge/svc_module.h"

namespace {

int onAccepted(void* handle, const char* peerCode) {
    auto* connection = static_cast<HN_Cont_Objet*>(handle);
    DLL_add_socket_list(connection);
    char frame[1025] = "ok";
    if (!DLL_Cont_send(connection, frame, sizeof frame)) {
        std::printf("SEND_FAILED\n");
        std::fflush(stdout);
        return 0;
    }
    std::memset(frame, 0, sizeof frame);
    int received = 0;
    const bool ok = DLL_Cont_recv(connection, frame, sizeof frame, &received);
    std::printf("ACCEPTED %s %s %d\n", peerCode, ok ? frame : "(none)", received);
    std::fflush(stdout);
    DLL_Cont_close(connection);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    commbridge::setServiceClientModule(nullptr);
    commbridge::setListenAddressForTests("127.0.0.1");
    commbridge::setCurrentMachineCode(argv[1]);
    DLL_Cont_listening(&onAccepted, 9333);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("READY\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
