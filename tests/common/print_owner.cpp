/*
 * Writes repeatable noise images and builds the printer owner inside the test process.
 * InProcessOwner::start opens the listener last, when the action and the print request server are
 * in place for the first connection. The connection callback is a plain function, so it reaches
 * the action through a file-wide pointer. The accessors dereference such pointers unchecked, so
 * start must come first.
 */
#include "print_owner.h"

#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_request.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"

#include <QDir>
#include <QImage>

#include <chrono>
#include <thread>

namespace testprint {
namespace {

testpeer::VouchingServices* g_services = nullptr;
ManageNetObj* g_net = nullptr;
ClientAction* g_action = nullptr;

int onPeerConnected(void* handle, const char* peerCode) {
    if (g_action) g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), peerCode);
    return 0;
}

}  // namespace

bool writeNoisePages(const QString& folder, int pages, int width, int height, std::uint32_t seed) {
    if (!QDir().mkpath(folder)) return false;
    bool ok = true;
    for (int k = 1; k <= pages; ++k) {
        QImage img(width, height, QImage::Format_RGB32);
        // Each page has its own start value, so pages differ while the same seed gives the same
        // files again. The value must not be 0, which the shifts below would keep at 0, giving a
        // black page.
        std::uint32_t x = seed + static_cast<std::uint32_t>(k);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            for (int i = 0; i < img.width(); ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                line[i] = 0xff000000u | (x & 0xffffffu);
            }
        }
        // Saving stands before "&& ok", so later pages are still written after one has failed.
        ok = img.save(QString("%1/%2.bmp").arg(folder).arg(k)) && ok;
    }
    return ok;
}

bool InProcessOwner::start(int port) {
    if (g_action) return true;
    g_services = new testpeer::VouchingServices;
    ClientAction::setServicesForTests(g_services);
    g_net = new ManageNetObj;
    g_action = new ClientAction(g_net, nullptr, 0);
    peers::installPrintRequestServer();
    commbridge::setListenAddressForTests("127.0.0.1");
    if (!DLL_Cont_listening(&onPeerConnected, port)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
}

testpeer::VouchingServices& InProcessOwner::services() { return *g_services; }
ManageNetObj& InProcessOwner::net() { return *g_net; }
ClientAction& InProcessOwner::action() { return *g_action; }

}  // namespace testprint
