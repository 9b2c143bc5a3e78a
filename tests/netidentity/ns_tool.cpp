// Runs the network identity start-up of this machine (or of the network
// namespace it is started in) with a short retry delay and prints the result.
//   netidentity_ns_tool <home folder>
#include "app/service/netidentity/managenetobj.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    setenv("HOME", argv[1], 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ManageNetObj net;
    IdentitySource id = systemIdentitySource();
    id.probeRetryDelayMs = 20;
    net.setIdentitySource(id);
    const int result = net.initNetworkIdentity();
    std::printf("result=%d networkOk=%d\n", result, net.isNetworkOk() ? 1 : 0);
    return 0;
}

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
