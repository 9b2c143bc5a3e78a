/*
 * Runs the accepting side of peer connections: startPeerSession claims a place and a pool thread,
 * runPeerSession handles the handshake and the opening message, and serveRequests answers requests
 * until the session ends. Background services run beside the sessions on threads of their own and
 * stop through a shared flag, a condition variable and a list of sockets. The process-wide hooks
 * are written under one mutex and copied out before use, so they can be set while sessions run.
 */
#include "app/service/peers/client_action.h"

#include "hooks.h"
#include "app/service/peers/peer_identity.h"
#include "app/service/peers/peer_message.h"
#include "platform/log.h"
#include "session_admission.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace peers {

Hooks& hooks() {
    // Never destroyed: detached session threads may outlive static teardown.
    static Hooks* h = new Hooks;
    return *h;
}

}  // namespace peers

using peers::hooks;

namespace {

std::atomic<int> g_sessionLimit{ClientAction::kMaxSessions};

}  // namespace

// The services argument is a bit mask: 5 starts kLocalMessages (1) and kFriendBatch (4) but not
// kLanDiscovery. Threads start in the body, when all members are constructed, and may already be
// running when the registration hook gets the object.
ClientAction::ClientAction(ManageNetObj* net, QObject*, unsigned services) : net_(net) {
    auto own = [this](void (ClientAction::*body)()) { services_.start([this, body] { (this->*body)(); }); };
    if (services & kLocalMessages) own(&ClientAction::serveLocalMessages);
    if (services & kLanDiscovery) own(&ClientAction::serveLanDiscovery);
    if (services & kFriendBatch) own(&ClientAction::runFriendBatch);
    if (auto registration = peers::hook(&peers::Hooks::registration)) registration(this);
}

ClientAction::~ClientAction() {
    stopSessions();
    stopServices();
}

void ClientAction::stopSessions() { sessions_.stop(); }

std::size_t ClientAction::sessionThreadCount() { return sessions_.count(); }

void ClientAction::stopServices() {
    {
        // The flag is set under the mutex that waitUnlessStopped holds while testing it; otherwise
        // a wait could miss the wake-up and sleep out its whole delay.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
        // Shutting a datagram socket down wakes a receive blocked on it.
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    stopWake_.notify_all();
    // Joined without stopMutex_: a service that calls releaseSocket on its way out needs that
    // mutex, and the join would then never end.
    services_.joinAll();
}

void ClientAction::holdSocket(int fd) {
    std::lock_guard<std::mutex> lock(stopMutex_);
    sockets_.push_back(fd);
    // A socket registered after the stop has missed the loop in stopServices, so it is shut down
    // here. Both run under stopMutex_, so one of the two catches it.
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
}

// Must come before the descriptor is closed: the number could be reused at once, and stopServices
// would then shut down an unrelated socket.
void ClientAction::releaseSocket(int fd) {
    std::lock_guard<std::mutex> lock(stopMutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), fd), sockets_.end());
}

// True when the whole delay has passed, false when a stop came first or was already set.
bool ClientAction::waitUnlessStopped(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    return !stopWake_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

PeerServices& ClientAction::services() const {
    PeerServices* s = peers::hook(&peers::Hooks::services);
    return s ? *s : bridgePeerServices();
}

void ClientAction::setRegistrationHook(std::function<void(ClientAction*)> hook) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().registration = std::move(hook);
}

void ClientAction::setLocalMessageHandler(std::function<void(char*)> handler) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().localMessage = std::move(handler);
}

// Codes that serveRequests handles itself (1, 2, 11, 12, 101, 1002) never reach this table. A
// second handler for a code replaces the first, and an empty one counts as none.
void ClientAction::setRequestHandler(int requestCode, RequestHandler handler) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().requests[requestCode] = std::move(handler);
}

void ClientAction::setTransferServer(TransferServer server) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().transfer = std::move(server);
}

void ClientAction::setServicesForTests(PeerServices* services) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().services = services;
}

void ClientAction::setFriendBatchDelayForTests(std::function<std::chrono::milliseconds()> delay) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().friendBatchDelay = std::move(delay);
}

void ClientAction::setSearchClockForTests(std::function<std::int64_t()> clock) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().searchClock = std::move(clock);
}

void ClientAction::setDiscoveryClockForTests(std::function<std::int64_t()> clock) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().discoveryClock = std::move(clock);
}

// The steady clock does not jump when the wall time is set, so the ages of LAN members stay right;
// only differences between two readings mean anything.
std::int64_t ClientAction::discoveryNowMs() {
    if (auto clock = peers::hook(&peers::Hooks::discoveryClock)) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ClientAction::setShareNoticeObserverForTests(std::function<void(const PrintShareNotice&)> observer) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().noticeObserver = std::move(observer);
}

int ClientAction::activeSessions() { return peers::runningSessions(); }

void ClientAction::setSessionLimitForTests(int limit) { g_sessionLimit = limit > 0 ? limit : kMaxSessions; }

void ClientAction::startPeerSession(HN_Cont_Objet* connection, const char* peerId) {
    PeerServices& svc = services();
    svc.addSocketList(connection);
    const std::string id = peerId ? peerId : "";
    // Relayed connections all come from the message service: they are told
    // apart by the peer it names.
    std::string source;
    if (svc.peerOrigin(connection, source) == 2) source = "relay " + id;
    peers::SessionAdmission admission = peers::admitSession(connection, source, g_sessionLimit.load());
    if (admission.evicted) svc.peerAbort(admission.evicted);
    if (!admission.place) {
        // Too many at once: a flood of connections must not become a flood of threads.
        svc.peerClose(connection);
        return;
    }
    // The thread's callable holds a copy, so the place stays taken until that callable is
    // destroyed, not just until this function returns.
    auto held = std::move(admission.place);
    auto close = [this](HN_Cont_Objet* c) { services().peerClose(c); };
    // The pool gets close so that it can end this connection when sessions are stopped. If start
    // refuses, no session thread will close the connection, so it is closed here.
    if (!sessions_.start(connection, [this, connection, id, held] { runPeerSession(connection, id); }, close))
        svc.peerClose(connection);
}

void ClientAction::runPeerSession(HN_Cont_Objet* connection, const std::string& peerId) {
    PeerServices& svc = services();
    if (peers::sendBlock(svc, connection, peers::kHandshake)) {
        svc.peerClose(connection);
        return;
    }
    peers::ServiceBlocks blocks(svc, connection);
    std::string opening;
    if (!blocks.receiveText(opening)) {
        svc.peerClose(connection);
        return;
    }
    peers::PeerReader reader(opening);
    // A Busy session keeps its place when a newcomer needs one; only sessions awaiting their
    // opening or next request can lose theirs.
    peers::noteSessionPhase(connection, peers::SessionPhase::Busy);
    std::string marker;
    reader.readString(marker);
    if (marker != peers::kMarker) {
        svc.peerClose(connection);
        return;
    }
    std::int32_t type = 0;
    reader.readInt(type);
    // The code that came with a relayed connection is the one the message
    // service announced; a LAN peer is known by its source address.
    peers::PeerIdentity peer(svc, connection, peerId);
    switch (type) {
    case peerwire::kRequestSession:
        serveRequests(connection, peerId, peer);
        break;
    case peerwire::kFileSendRequest:
    case peerwire::kNewTransfer:
    case peerwire::kResumedTransfer:
        if (auto server = peers::hook(&peers::Hooks::transfer)) server(*this, type, connection, peer);
        break;
    default: {
        // Not ours: nothing is said, but the connection goes as soon as the
        // peer closes it, says more, or lets its block time pass, instead of
        // holding its buffers until the reaper comes. Until then its place
        // goes to any newcomer that needs it.
        peers::noteSessionPhase(connection, peers::SessionPhase::Opening);
        std::string ignored;
        blocks.receiveText(ignored);
        svc.peerClose(connection);
        break;
    }
    }
}

void ClientAction::serveRequests(HN_Cont_Objet* connection, const std::string& peerId, peers::PeerIdentity& peer) {
    PeerServices& svc = services();
    // Lives for the whole loop, so a requester recorded by a listing request is still known to
    // later requests that change or search a share.
    Session session;
    session.connection = connection;
    session.peerId = peerId;
    session.identity = &peer;
    peers::ServiceBlocks blocks(svc, connection);
    for (;;) {
        std::string text;
        peers::noteSessionPhase(connection, peers::SessionPhase::Idle);
        blocks.receiveText(text);
        peers::noteSessionPhase(connection, peers::SessionPhase::Busy);
        if (text.empty()) {
            svc.peerClose(connection);
            OLOG(info, print, "单次请求结束了");
            return;
        }
        peers::PeerReader reader(text);
        std::string marker;
        std::int32_t code = 0;
        if (!reader.readString(marker) || !reader.readInt(code)) {
            svc.peerClose(connection);
            return;
        }
        // A block with a foreign marker is skipped and the session goes on, whereas one without a
        // readable marker and code has ended it above.
        if (marker != peers::kMarker) continue;
        bool goOn = true;
        switch (code) {
        case 1: goOn = listSharedItems(reader, session); break;
        case 2: goOn = listSharedFolder(reader, session); break;
        case 11: goOn = makeFolder(reader, session); break;
        case 12: goOn = renameEntry(reader, session); break;
        case 101: goOn = searchFolder(reader, session); break;
        case 1002: goOn = receiveShareNotice(reader, session); break;
        default: {
            // Copied under the lock and called after its release: a long request would otherwise
            // hold up other users of the hooks, and a handler that sets a hook would deadlock. An
            // unknown code gets no answer and the loop continues.
            RequestHandler handler;
            {
                std::lock_guard<std::mutex> lock(hooks().mutex);
                auto it = hooks().requests.find(code);
                if (it != hooks().requests.end()) handler = it->second;
            }
            if (handler) goOn = handler(*this, reader, session);
            break;
        }
        }
        if (!goOn) return;
    }
}

// Returns the number of pairs before this one is taken: with 3 queued it returns 3 and leaves 2.
// On 0, out is unchanged.
int ClientAction::takeQueuedPair(std::pair<std::string, std::string>& out) {
    std::lock_guard<std::mutex> lock(pairsMutex_);
    if (pairs_.empty()) return 0;
    const int count = static_cast<int>(pairs_.size());
    out = std::move(pairs_.front());
    pairs_.pop_front();
    return count;
}
