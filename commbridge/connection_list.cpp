#include "commbridge/connection_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <udt.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commbridge/bridge_text.h"
#include "commbridge/login.h"

namespace commbridge {
namespace {

constexpr int kListenBacklog = 30;
constexpr auto kReaperPeriod = std::chrono::milliseconds(30000);

struct Registry {
    std::mutex lock;  // liveConnectionsLock
    std::vector<std::shared_ptr<HN_Cont_Objet>> live;
    std::unordered_map<HN_Cont_Objet*, std::shared_ptr<HN_Cont_Objet>> unlisted;
};

// Never destroyed: listener, accepting and reaper threads may still run
// while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<HN_Cont_Objet> findListed(HN_Cont_Objet* handle, bool takeOut) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = std::find_if(r.live.begin(), r.live.end(),
                           [handle](const auto& c) { return c.get() == handle; });
    if (it == r.live.end()) return nullptr;
    std::shared_ptr<HN_Cont_Objet> found = *it;
    if (takeOut) r.live.erase(it);
    return found;
}

void listConnection(std::shared_ptr<HN_Cont_Objet> connection) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.unlisted.erase(connection.get());
    r.live.push_back(std::move(connection));
}

HN_Cont_Objet* listenerObject() {
    static HN_Cont_Objet* listener = new HN_Cont_Objet(std::string(), std::string(), std::string());
    return listener;
}

std::mutex listenAddressLock;
std::string listenAddress = "0.0.0.0";

std::once_flag reaperStarted;

void acceptPeer(int acceptedSocket) {
    auto connection = std::make_shared<HN_Cont_Objet>(acceptedSocket, kModeLan);
    char frame[kFrameSize + 1];
    std::memset(frame, 0, sizeof frame);
    if (udtRecvAll(acceptedSocket, frame, kFrameSize) != kFrameSize) {
        trace("请求中断了");
        connection->closeConnection();
        return;
    }
    connection->markActive();
    const std::string requested(frame, strnlen(frame, kFrameSize - 1));
    const std::string mine = currentMachineCode();
    const bool legal = isLegalRequest(mine, requested);
    trace(legal ? "合法的请求" : "非法的请求");
    trace("我的MAC" + mine);
    trace("请求者的希望的MAC" + requested);
    AcceptedConnectionCallback callback = listenerObject()->acceptCallback.load();
    if (!legal || !callback) {
        // Refused without a word: the peer's connect fails at its answer frame.
        connection->closeConnection();
        return;
    }
    HN_Cont_Objet* handle = handOut(connection);
    connection.reset();
    callback(handle, requested.c_str());
}

void listenLoop(int port) {
    trace("开启监听");
    trace("端口号" + std::to_string(port));
    const int s = createPeerSocket();
    if (s == UDT::INVALID_SOCK) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    {
        std::lock_guard<std::mutex> lock(listenAddressLock);
        inet_pton(AF_INET, listenAddress.c_str(), &local.sin_addr);
    }
    // Inside one process UDT shares a bound port between its sockets, so a
    // second listener on a port shows at listen, not at bind.
    if (UDT::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == UDT::ERROR ||
        UDT::listen(s, kListenBacklog) == UDT::ERROR) {
        trace("端口" + std::to_string(port) + "已经被占用");
        UDT::close(s);
        return;
    }
    for (;;) {
        sockaddr_in peer{};
        int peerLength = sizeof peer;
        const int accepted = UDT::accept(s, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (accepted == UDT::INVALID_SOCK) {
            // Nothing to serve; do not spin on a listener that keeps failing.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        try {
            std::thread(acceptPeer, accepted).detach();
        } catch (const std::system_error&) {
            UDT::close(accepted);
        }
    }
}

void reaperLoop() {
    for (;;) {
        std::this_thread::sleep_for(kReaperPeriod);
        reapIdleConnections();
    }
}

}  // namespace

bool isLegalRequest(const std::string& mine, const std::string& requested) {
    auto desktop = [](const std::string& code) {
        return code.size() > 4 && code.compare(0, 4, "@C++") == 0;
    };
    if (desktop(mine) && desktop(requested)) return mine == requested;
    return true;
}

std::shared_ptr<HN_Cont_Objet> connectionFor(HN_Cont_Objet* handle) {
    if (!handle) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    for (const auto& c : r.live)
        if (c.get() == handle) return c;
    auto it = r.unlisted.find(handle);
    return it == r.unlisted.end() ? nullptr : it->second;
}

HN_Cont_Objet* handOut(std::shared_ptr<HN_Cont_Objet> connection) {
    HN_Cont_Objet* handle = connection.get();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.unlisted[handle] = std::move(connection);
    return handle;
}

size_t reapIdleConnections() {
    std::vector<std::shared_ptr<HN_Cont_Objet>> idle;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.lock);
        const int64_t now = nowSeconds();
        auto keep = std::stable_partition(r.live.begin(), r.live.end(), [now](const auto& c) {
            return now - c->lastActive() <= kIdleLimitSeconds;
        });
        idle.assign(std::make_move_iterator(keep), std::make_move_iterator(r.live.end()));
        r.live.erase(keep, r.live.end());
    }
    for (const auto& connection : idle) {
        connection->closeConnection();
        trace("超时清理socket");
    }
    return idle.size();
}

size_t liveConnectionCount() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.live.size();
}

void setListenAddressForTests(const std::string& address) {
    std::lock_guard<std::mutex> lock(listenAddressLock);
    listenAddress = address;
}

}  // namespace commbridge

using namespace commbridge;

extern "C" {

bool DLL_LoadDll() {
    static bool started = false;
    std::call_once(reaperStarted, [] {
        try {
            std::thread(reaperLoop).detach();
            started = true;
        } catch (const std::system_error&) {
            started = false;
        }
    });
    return started;
}

HN_Cont_Objet* DLL_Cont_connect(const char* peerAddresses, const char* peerMachineCode,
                                const char* firstMessage) {
    auto connection = std::make_shared<HN_Cont_Objet>(
        peerAddresses ? peerAddresses : "", peerMachineCode ? peerMachineCode : "",
        firstMessage ? firstMessage : "");
    if (!connection->connectPeer()) return nullptr;
    HN_Cont_Objet* handle = connection.get();
    listConnection(std::move(connection));
    return handle;
}

HN_Cont_Objet* DLL_Cont_setsocket(int socket, int mode) {
    auto connection = std::make_shared<HN_Cont_Objet>(socket, mode);
    // Active from now: the reaper must not take a session that has only
    // just reached us.
    connection->markActive();
    return handOut(std::move(connection));
}

bool DLL_add_socket_list(HN_Cont_Objet* handle) {
    if (!handle) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    for (const auto& c : r.live)
        if (c.get() == handle) return false;
    auto it = r.unlisted.find(handle);
    if (it == r.unlisted.end()) return false;  // not one of ours
    it->second->markActive();
    r.live.push_back(std::move(it->second));
    r.unlisted.erase(it);
    return true;
}

bool DLL_Cont_send(HN_Cont_Objet* handle, const char* data, int length) {
    if (!handle) return false;
    auto connection = findListed(handle, false);
    if (!connection) {
        trace("socket已经不存在了");
        return false;
    }
    return connection->sendData(data, length);
}

bool DLL_Cont_recv(HN_Cont_Objet* handle, char* buffer, int length, int* received) {
    if (!handle) return false;
    auto connection = findListed(handle, false);
    if (!connection) {
        trace("socket已经不存在了");
        return false;
    }
    return connection->recvData(buffer, length, received);
}

bool DLL_Cont_close(HN_Cont_Objet* handle) {
    if (!handle) return false;
    auto connection = findListed(handle, true);
    if (!connection) return true;
    connection->closeConnection();
    trace("正常清理socket");
    return true;
}

int DLL_Cont_origin(HN_Cont_Objet* handle, char* address, int capacity) {
    if (address && capacity > 0) address[0] = '\0';
    auto connection = connectionFor(handle);
    if (!connection || connection->isClosed()) return kModeNone;
    const int mode = connection->mode();
    if (mode != kModeLan) return mode;
    // Where the datagrams come from, not what the peer says about itself.
    sockaddr_in peer{};
    int length = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (UDT::getpeername(connection->socket(), reinterpret_cast<sockaddr*>(&peer), &length) == UDT::ERROR ||
        peer.sin_family != AF_INET || !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return kModeNone;
    if (address && capacity > 0) boundedCopy(address, text, capacity);
    return kModeLan;
}

bool DLL_Cont_listening(AcceptedConnectionCallback callback, int port) {
    listenerObject()->acceptCallback.store(callback);
    try {
        std::thread(listenLoop, port).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // extern "C"
