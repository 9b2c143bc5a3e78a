#include "commbridge/connection_list.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <udt.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bridge_text.h"
#include "commbridge/login.h"
#include "platform/exportguard.h"
#include "platform/log.h"
#include "platform/thread_group.h"

namespace commbridge {
namespace {

constexpr int kListenBacklog = 30;
constexpr auto kReaperPeriod = std::chrono::milliseconds(30000);
// Connections accepted within one reaper period that make it a busy one.
constexpr size_t kBusyPeriodConnections = 64;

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

// The listeners, the accepting threads and the reaper, with the limits that
// keep silent or crowding peers from holding threads and sessions. Every
// thread here is started, stopped and joined by this one owner.
struct Acceptance {
    std::mutex lock;
    std::condition_variable wake;  // the reaper's sleep
    bool stopping = false;
    AcceptLimits limits;

    struct Listener {
        std::thread thread;
        std::shared_ptr<std::atomic<int>> socket;  // the listening socket once bound, else -1
    };
    std::list<Listener> listeners;

    // One thread per connection until it has given its first frame and been
    // handed to the host (or let go).
    struct Pending {
        // Under the lock:
        bool waiting = true;   // its first frame is still awaited
        bool evicted = false;  // given up for a newcomer
        std::string address;
        std::weak_ptr<HN_Cont_Objet> connection;  // while its first frame is awaited
    };
    // Oldest first; each leaves when its thread ends.
    std::list<std::shared_ptr<Pending>> accepting;
    // Their threads. Counted and started under the lock (the group's own
    // lock is taken inside it, never the other way round).
    platform::ThreadGroup acceptors;
    size_t waiting = 0;  // of them, still awaiting the first frame

    // Connections from each source address, awaiting their first frame or
    // handed to the host and not yet closed.
    std::map<std::string, int> perAddress;
    size_t acceptedThisPeriod = 0;

    std::thread reaper;
};

// Never destroyed: see registry().
Acceptance& acceptance() {
    static Acceptance* a = new Acceptance;
    return *a;
}

// A place among the connections of one address, given back when the
// connection closes or is freed.
std::shared_ptr<void> admitFrom(Acceptance& a, const std::string& address) {
    int& count = a.perAddress[address];
    if (count >= a.limits.perAddress) return nullptr;
    ++count;
    return std::shared_ptr<std::string>(new std::string(address), [](std::string* from) {
        Acceptance& owner = acceptance();
        {
            std::lock_guard<std::mutex> lock(owner.lock);
            auto it = owner.perAddress.find(*from);
            if (it != owner.perAddress.end() && --it->second <= 0) owner.perAddress.erase(it);
        }
        delete from;
    });
}

void setTimeouts(int socket, int receiveMs, int sendMs) {
    UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &receiveMs, sizeof receiveMs);
    UDT::setsockopt(socket, 0, UDT_SNDTIMEO, &sendMs, sizeof sendMs);
}

// No longer awaited: the count of awaited connections goes down once.
void stopWaiting(Acceptance& a, Acceptance::Pending& pending) {
    if (!pending.waiting) return;
    pending.waiting = false;
    --a.waiting;
}

void acceptPeer(std::shared_ptr<HN_Cont_Objet> connection, std::shared_ptr<Acceptance::Pending> pending) {
    Acceptance& a = acceptance();
    struct Leave {
        Acceptance& a;
        Acceptance::Pending* pending;
        ~Leave() {
            std::lock_guard<std::mutex> lock(a.lock);
            a.accepting.remove_if([this](const auto& p) { return p.get() == pending; });
        }
    } leave{a, pending.get()};
    AcceptLimits limits;
    {
        std::lock_guard<std::mutex> lock(a.lock);
        limits = a.limits;
    }
    const int acceptedSocket = connection->socket();
    // A peer that says nothing, or trickles its frame, is let go once the
    // first frame's time is up; the blocks after it get the session's time.
    setTimeouts(acceptedSocket, limits.firstFrameMs, limits.blockMs);
    char frame[kFrameSize + 1];
    std::memset(frame, 0, sizeof frame);
    bool framed = udtRecvWithin(acceptedSocket, frame, kFrameSize, kFrameSize, limits.firstFrameMs) == kFrameSize;
    {
        std::lock_guard<std::mutex> lock(a.lock);
        stopWaiting(a, *pending);
        pending->connection.reset();
        if (a.stopping || pending->evicted) framed = false;
    }
    if (!framed || connection->isClosed()) {
        OLOG(info, bridge, "请求中断了");
        connection->closeConnection();
        return;
    }
    // The opening that follows the host's answer is awaited no longer than
    // the first frame; the blocks after it get the session's time.
    const int openingMs = std::min(limits.firstFrameMs, limits.blockMs);
    setTimeouts(acceptedSocket, openingMs, limits.blockMs);
    connection->awaitOpening(openingMs, limits.blockMs);
    connection->markActive();
    const std::string requested = peerwire::blockText(frame);
    const std::string mine = currentMachineCode();
    const bool legal = isLegalRequest(mine, requested);
    OLOG(info, bridge, legal ? "合法的请求" : "非法的请求");
    OLOG(info, bridge, "我的MAC" + mine);
    // What a peer sends is never logged whole: a machine code is short.
    OLOG(info, bridge, "请求者的希望的MAC" + requested.substr(0, 64));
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

// When every place for a first frame is taken: the connection given up for
// a newcomer from newcomerAddress, the oldest awaited one of the address
// awaited most often, when that address holds more of the places than the
// newcomer's does. So a crowd of addresses cannot keep one more address out,
// and one address cannot push the others out. Under the lock.
std::shared_ptr<HN_Cont_Objet> evictAwaited(Acceptance& a, const std::string& newcomerAddress) {
    std::map<std::string, int> held;
    for (const auto& entry : a.accepting)
        if (entry->waiting) ++held[entry->address];
    const int newcomerHolds = held[newcomerAddress];
    Acceptance::Pending* victim = nullptr;
    int victimHolds = newcomerHolds;
    for (const auto& entry : a.accepting) {
        Acceptance::Pending& p = *entry;
        if (!p.waiting || held[p.address] <= victimHolds) continue;
        victim = &p;
        victimHolds = held[p.address];
    }
    if (!victim) return nullptr;
    auto connection = victim->connection.lock();
    victim->evicted = true;
    stopWaiting(a, *victim);
    victim->connection.reset();
    return connection;
}

// Takes one accepted connection on, or closes it when its address has all
// its places. When every place for a first frame is taken, an older awaited
// connection may be given up for it (evictAwaited); threads stay bounded by
// twice those places, counting those still winding down.
void admit(int accepted, const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    const std::string address = text;
    Acceptance& a = acceptance();
    std::unique_lock<std::mutex> lock(a.lock);
    ++a.acceptedThisPeriod;
    const size_t places = static_cast<size_t>(std::max(a.limits.maxAccepting, 0));
    std::shared_ptr<HN_Cont_Objet> evicted;
    std::shared_ptr<void> place;
    const auto held = a.perAddress.find(address);
    const bool addressHasRoom = held == a.perAddress.end() || held->second < a.limits.perAddress;
    if (!a.stopping && addressHasRoom && a.acceptors.count() < 2 * places) {
        if (a.waiting >= places) evicted = evictAwaited(a, address);
        if (a.waiting < places) place = admitFrom(a, address);
    }
    if (!place) {
        lock.unlock();
        OLOG(info, bridge, "拒绝连接:" + address);
        UDT::close(accepted);
        if (evicted) evicted->abortConnection();
        return;
    }
    auto connection = std::make_shared<HN_Cont_Objet>(accepted, kModeLan);
    connection->admission = std::move(place);
    auto pending = std::make_shared<Acceptance::Pending>();
    pending->address = address;
    pending->connection = connection;
    // A stop wakes the thread in its wait for the first frame by closing the
    // connection (outside the lock: a closed connection gives its place back
    // under it).
    auto wake = [pending] {
        std::shared_ptr<HN_Cont_Objet> waiting;
        {
            std::lock_guard<std::mutex> hold(acceptance().lock);
            waiting = pending->connection.lock();
        }
        if (waiting) waiting->closeConnection();
    };
    if (!a.acceptors.start([connection, pending] { acceptPeer(connection, pending); }, wake)) {
        lock.unlock();
        connection->closeConnection();
        if (evicted) evicted->abortConnection();
        return;
    }
    // Listed before the thread can take the lock to leave the list.
    a.accepting.push_back(pending);
    ++a.waiting;
    // Let go of the connections outside the lock: their places go back under it.
    lock.unlock();
    if (evicted) {
        OLOG(info, bridge, "让出等待:" + address);
        evicted->abortConnection();
    }
}

void listenLoop(int port, std::shared_ptr<std::atomic<int>> published) {
    OLOG(info, bridge, "开启监听");
    OLOG(info, bridge, "端口号" + std::to_string(port));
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
        OLOG(info, bridge, "端口" + std::to_string(port) + "已经被占用");
        UDT::close(s);
        return;
    }
    Acceptance& a = acceptance();
    {
        std::lock_guard<std::mutex> lock(a.lock);
        if (a.stopping) {
            UDT::close(s);
            return;
        }
        published->store(s);
    }
    for (;;) {
        sockaddr_in peer{};
        int peerLength = sizeof peer;
        const int accepted = UDT::accept(s, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        {
            std::lock_guard<std::mutex> lock(a.lock);
            if (a.stopping) {
                if (accepted != UDT::INVALID_SOCK) UDT::close(accepted);
                return;  // the stop closed the listening socket
            }
        }
        if (accepted == UDT::INVALID_SOCK) {
            // Nothing to serve; do not spin on a listener that keeps failing.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        admit(accepted, peer);
    }
}

void reaperLoop() {
    Acceptance& a = acceptance();
    bool lastBusy = false;
    for (;;) {
        size_t accepted = 0;
        {
            std::unique_lock<std::mutex> lock(a.lock);
            if (a.wake.wait_for(lock, kReaperPeriod, [&a] { return a.stopping; })) return;
            accepted = a.acceptedThisPeriod;
            a.acceptedThisPeriod = 0;
        }
        reapIdleConnections();
        // UDT frees a closed socket's buffers (about half a megabyte) only a
        // second or two after the close, on its own threads, and the
        // allocator keeps what is freed there: a flood of connections left
        // hundreds of megabytes resident after it had gone. They go back
        // during a busy period and once more at the first quiet pass.
        const bool busy = accepted >= kBusyPeriodConnections;
        if (busy || lastBusy) malloc_trim(0);
        lastBusy = busy;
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
        OLOG(info, bridge, "超时清理socket");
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

void setAcceptLimitsForTests(const AcceptLimits& limits) {
    Acceptance& a = acceptance();
    std::lock_guard<std::mutex> lock(a.lock);
    a.limits = limits;
}

AcceptLimits acceptLimits() {
    Acceptance& a = acceptance();
    std::lock_guard<std::mutex> lock(a.lock);
    return a.limits;
}

size_t acceptingCount() {
    Acceptance& a = acceptance();
    std::lock_guard<std::mutex> lock(a.lock);
    return a.waiting;
}

void applySessionTimeouts(int socket) {
    const int blockMs = acceptLimits().blockMs;
    setTimeouts(socket, blockMs, blockMs);
    closeWithoutLinger(socket);
}

void stopListening() {
    Acceptance& a = acceptance();
    std::list<Acceptance::Listener> listeners;
    std::thread reaper;
    {
        std::lock_guard<std::mutex> lock(a.lock);
        a.stopping = true;
        listeners.swap(a.listeners);
        reaper = std::move(a.reaper);
        // Closing wakes the listener in its accept.
        for (auto& l : listeners)
            if (l.socket->load() >= 0) UDT::close(l.socket->exchange(-1));
    }
    a.wake.notify_all();
    // And the accepting threads in their wait for a first frame: each one's
    // wake closes its connection.
    a.acceptors.stop();
    for (auto& l : listeners) l.thread.join();
    if (reaper.joinable()) reaper.join();
    std::lock_guard<std::mutex> lock(a.lock);
    a.stopping = false;  // a later listen or load starts afresh
}

}  // namespace commbridge

using namespace commbridge;

extern "C" {

bool DLL_LoadDll() {
    return exportguard::run(__func__, false, [&]() -> bool {
        Acceptance& a = acceptance();
        std::lock_guard<std::mutex> lock(a.lock);
        if (a.reaper.joinable()) return true;
        try {
            a.reaper = std::thread(reaperLoop);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    });
}

HN_Cont_Objet* DLL_Cont_connect(const char* peerAddresses, const char* peerMachineCode,
                                const char* firstMessage) {
    return exportguard::run(__func__, nullptr, [&]() -> HN_Cont_Objet* {
        auto connection = std::make_shared<HN_Cont_Objet>(
            peerAddresses ? peerAddresses : "", peerMachineCode ? peerMachineCode : "",
            firstMessage ? firstMessage : "");
        if (!connection->connectPeer()) return nullptr;
        HN_Cont_Objet* handle = connection.get();
        listConnection(std::move(connection));
        return handle;
    });
}

HN_Cont_Objet* DLL_Cont_setsocket(int socket, int mode) {
    return exportguard::run(__func__, nullptr, [&]() -> HN_Cont_Objet* {
        // A connection that reached us (relayed, or any other handed in) waits
        // for its peer no longer than an accepted one; nobody else uses the
        // socket yet, so its options can be set without waiting.
        if (socket > 0) applySessionTimeouts(socket);
        auto connection = std::make_shared<HN_Cont_Objet>(socket, mode);
        // Active from now: the reaper must not take a session that has only
        // just reached us.
        connection->markActive();
        return handOut(std::move(connection));
    });
}

bool DLL_add_socket_list(HN_Cont_Objet* handle) {
    return exportguard::run(__func__, false, [&]() -> bool {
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
    });
}

bool DLL_Cont_send(HN_Cont_Objet* handle, const char* data, int length) {
    return exportguard::run(__func__, false, [&]() -> bool {
        if (!handle) return false;
        auto connection = findListed(handle, false);
        if (!connection) {
            OLOG(info, bridge, "socket已经不存在了");
            return false;
        }
        return connection->sendData(data, length);
    });
}

bool DLL_Cont_recv(HN_Cont_Objet* handle, char* buffer, int length, int* received) {
    return exportguard::run(__func__, false, [&]() -> bool {
        if (!handle) return false;
        auto connection = findListed(handle, false);
        if (!connection) {
            OLOG(info, bridge, "socket已经不存在了");
            return false;
        }
        return connection->recvData(buffer, length, received);
    });
}

bool DLL_Cont_close(HN_Cont_Objet* handle) {
    return exportguard::run(__func__, false, [&]() -> bool {
        if (!handle) return false;
        auto connection = findListed(handle, true);
        if (!connection) return true;
        connection->closeConnection();
        OLOG(info, bridge, "正常清理socket");
        return true;
    });
}

int DLL_Cont_origin(HN_Cont_Objet* handle, char* address, int capacity) {
    return exportguard::run(__func__, kModeNone, [&]() -> int {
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
    });
}

bool DLL_Cont_listening(AcceptedConnectionCallback callback, int port) {
    return exportguard::run(__func__, false, [&]() -> bool {
        listenerObject()->acceptCallback.store(callback);
        Acceptance& a = acceptance();
        std::lock_guard<std::mutex> lock(a.lock);
        auto published = std::make_shared<std::atomic<int>>(-1);
        try {
            a.listeners.push_back({std::thread(listenLoop, port, published), published});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    });
}

void DLL_Cont_abortAll() {
    exportguard::run(__func__, [&] {
        std::vector<std::shared_ptr<HN_Cont_Objet>> all;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.lock);
            all = r.live;
            for (const auto& entry : r.unlisted) all.push_back(entry.second);
        }
        // Outside the lock: a closed connection gives its place back under it.
        for (const auto& connection : all) connection->abortConnection();
    });
}

void DLL_Cont_abort(HN_Cont_Objet* handle) {
    exportguard::run(__func__, [&] {
        if (auto connection = connectionFor(handle)) connection->abortConnection();
    });
}

void DLL_Cont_stopListening() {
    exportguard::run(__func__, [&] {
        stopListening();
    });
}

}  // extern "C"
