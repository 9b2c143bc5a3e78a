// The accepting side of the two-process transfer tests, in a process of its
// own: listens on the peer port of 127.0.0.1 under a given machine code and
// serves each connection as the main program's session would: handshake
// block, opening block, parameters block, then the mirrored record and the
// connection go to the transfer exports. It reports on standard output:
//   READY | HANDED <id> <kind> | ENDED <id> <success> <kind> | STATUS <id> <status>
//   FILE <id> | CUT <id>
// Arguments: app folder (ending with "/"), machine code, pause in ms, and
// optionally a cut: "close", "kill", "flushkill" or "diskfull" and a byte
// count. At the cut the receiver closes its transfer ("close"), or stops
// dead and waits to be killed: after receiving that many bytes of a file
// ("kill"), or inside the buffer write that reaches them, after the write
// and before the resume record is saved ("flushkill"). With "diskfull" no
// file of the process grows past that many bytes, as on a full disk. It
// ends when its standard input closes.

#include <sys/resource.h>
#include <csignal>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "commbridge/login.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_engine.h"
#include "peerwire/transfer_params.h"
#include "textarchive/textarchive.h"

namespace {

std::mutex outputLock;
void report(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputLock);
    std::printf("@@ %s\n", line.c_str());
    std::fflush(stdout);
}

std::string cutMode;
long long cutBytes = 0;
std::atomic<bool> cutDone{false};

void onHook(int event, const char* id, int, long long bytes) {
    using namespace commbridge::transfertest;
    if (cutMode.empty() || bytes < cutBytes || cutDone.load()) return;
    const bool atChunk = event == kChunkReceived && (cutMode == "close" || cutMode == "kill");
    const bool atFlush = event == kBufferWritten && cutMode == "flushkill";
    if (!atChunk && !atFlush) return;
    if (cutDone.exchange(true)) return;
    report(std::string("CUT ") + id);
    if (cutMode == "close") {
        DLL_Close_socket(id);
        return;
    }
    for (;;) pause();  // until the test kills this process
}

void onEnded(int success, int kind, const char*, const char*, const char*, const char* id, int) {
    report(std::string("ENDED ") + id + " " + std::to_string(success) + " " + std::to_string(kind));
}
void onStatus(const char* id, int status) {
    report(std::string("STATUS ") + id + " " + std::to_string(status));
}
void onFile(const char* id) { report(std::string("FILE ") + id); }

bool recvBlock(HN_Cont_Objet* c, std::string& text) {
    char block[1025] = {};
    int received = 0;
    if (!DLL_Cont_recv(c, block, sizeof block, &received)) return false;
    text.assign(block, strnlen(block, 1024));
    return true;
}

void serve(HN_Cont_Objet* c) {
    char block[1025] = "dravinok";
    if (!DLL_Cont_send(c, block, sizeof block)) return;
    std::string opening, parameters;
    if (!recvBlock(c, opening)) return;
    textarchive::Reader o(opening);
    std::string marker;
    int32_t type = 0;
    if (!o.readString(marker) || marker != "dravin" || !o.readInt(type)) {
        DLL_Cont_close(c);
        return;
    }
    if (type != 3000 && type != 4000) return;
    if (!recvBlock(c, parameters)) {
        DLL_Cont_close(c);
        return;
    }
    textarchive::Reader p(parameters);
    HN_File_Transfer_Data d;
    std::string id;
    p.readString(marker);
    p & d;
    p.readString(id);
    if (!p.ok() || marker != "dravin") {
        DLL_Cont_close(c);
        return;
    }
    d.swapSides();
    report("HANDED " + id + " " + std::to_string(d.transferKind));
    if (type == 3000)
        DLL_FileSendorRecv(d.localAddresses.c_str(), d.localMachineCode.c_str(), d.peerAddresses.c_str(),
                           d.peerMachineCode.c_str(), d.localPath.c_str(), d.remotePath.c_str(),
                           d.localInfo.c_str(), d.remoteInfo.c_str(), d.isFolder, 0, d.transferKind, id.c_str(),
                           c, 1);
    else
        DLL_Reconnect(d.localAddresses.c_str(), d.localMachineCode.c_str(), d.peerAddresses.c_str(),
                      d.peerMachineCode.c_str(), d.localPath.c_str(), d.remotePath.c_str(), d.localInfo.c_str(),
                      d.remoteInfo.c_str(), d.isFolder, 0, d.transferKind, id.c_str(), c);
}

int onAccepted(void* handle, const char*) {
    auto* c = static_cast<HN_Cont_Objet*>(handle);
    DLL_add_socket_list(c);
    std::thread(serve, c).detach();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    if (argc >= 6) {
        cutMode = argv[4];
        cutBytes = std::atoll(argv[5]);
    }
    if (cutMode == "diskfull") {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(cutBytes), static_cast<rlim_t>(cutBytes)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    }
    commbridge::setServiceClientModule(nullptr);
    commbridge::setListenAddressForTests("127.0.0.1");
    commbridge::setCurrentMachineCode(argv[2]);
    commbridge::transfertest::setPauseMs(std::atoi(argv[3]));
    commbridge::transfertest::setHook(&onHook);
    DLL_SetAppPath(argv[1]);
    DLL_Set_All_CallBack(&onEnded, &onFile, nullptr, &onStatus);
    DLL_Cont_listening(&onAccepted, 9333);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    report("READY");
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::fflush(stdout);
    _exit(0);
}
