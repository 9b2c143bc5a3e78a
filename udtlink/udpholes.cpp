#include "udtlink/udtlink.h"
#include "direct.h"
#include "udtlink/wire.h"

#include "platform/endpoints.h"
#include "platform/log.h"

#include <udt.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace UDPHOLES {

void rememberRelayedSocket(int socket, const std::string& peerCode);
bool deliverNotice(const std::string& notice);

using udtlink::kStatusOk;

namespace {

// How long a machine waits for the service to pair a relayed connection.
const int kPunchWaitMs = 15000;
// While the service is unreachable, how often we look whether it is back.
const int kProbeEveryMs = 2000;

// How long a sign-out may wait for the service's connect and its answer: a
// sign-out returns within a second whatever the service does.
const int kLogoutConnectMs = 500;
const int kLogoutAnswerMs = 400;
// How long a relay's connect may take before it is given up.
const int kRelayConnectMs = 3000;

// A direct connection is worth a short delay only: when it fails the relay
// still has to be set up. Probes to the service, the service's pairing of
// the two machines, the rendezvous connect (UDT resends its handshake every
// 250 ms) and the wait for the caller's greeting each have their bound.
const int kProbeMs = 1500;
const int kDirectWaitMs = 8000;
const int kRendezvousMs = 4000;
const int kGreetingMs = 10000;

// Sockets of exchanges in progress that a stop must cut short: a stop closes
// them (a plain close wakes a blocked receive), and no new one starts.
class InFlight {
public:
    bool add(int s) {
        std::lock_guard<std::mutex> lock(mu_);
        if (stopped_) return false;
        sockets_.insert(s);
        return true;
    }
    void remove(int s) {
        std::lock_guard<std::mutex> lock(mu_);
        sockets_.erase(s);
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mu_);
        stopped_ = true;
        for (int s : sockets_) UDT::close(s);
        sockets_.clear();
    }
    void restart() {
        std::lock_guard<std::mutex> lock(mu_);
        stopped_ = false;
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mu_);
        return stopped_;
    }

private:
    std::mutex mu_;
    std::set<int> sockets_;
    bool stopped_ = false;
};

// One request on a connection of its own: sends {kind, fields}, reads the
// reply fields. The socket stays open in *keep when asked (relays), and then
// stays in flight for the caller to take out. With flight, a stop cuts the
// exchange short; connectMs > 0 bounds the connect.
bool exchange(uint32_t address, int port, int32_t kind, const std::vector<std::string>& fields,
              std::vector<std::string>& reply, int* keep = nullptr, int waitMs = -1, InFlight* flight = nullptr,
              int connectMs = 0) {
    reply.clear();
    int s = -1;
    if (flight || connectMs > 0) {
        s = udtlink::connectTo(address, port, connectMs > 0 ? connectMs : kRelayConnectMs,
                               [flight] { return flight && flight->stopped(); });
    } else {
        s = udtlink::connectTo(address, port);
    }
    if (s < 0) return false;
    if (flight) {
        // Still ours alone: after this only a plain close, which never waits.
        udtlink::noLinger(s);
        if (!flight->add(s)) {
            UDT::close(s);
            return false;
        }
    }
    if (waitMs > 0) udtlink::setRecvTimeout(s, waitMs);
    int32_t rkind = 0;
    std::string body;
    bool ok = udtlink::sendFrame(s, kind, udtlink::packFields(fields)) &&
              udtlink::recvFrame(s, rkind, body, udtlink::kMaxNatBody) && rkind == kind &&
              udtlink::unpackFields(body, reply) && !reply.empty();
    if (ok && keep && reply[0] == kStatusOk) {
        *keep = s;
        return true;
    }
    if (flight) flight->remove(s);
    udtlink::closeNow(s);  // the answer is in, or the exchange failed
    return ok;
}

}  // namespace

class CClientUdpHoles::Impl {
public:
    std::mutex mu;  // guards the fields below
    uint32_t natAddress = 0;
    int natPort = 0;
    std::string email, machineCode, ticket;
    std::vector<std::string> users;
    // The service's two UDP probe ports, 0 when it offers no direct
    // connections.
    int probePort1 = 0, probePort2 = 0;

    // Push channel and the thread that reads it.
    int channel = -1;
    std::thread reader;
    bool stopping = false;
    std::condition_variable wake;

    // Threads that take over relayed connections offered to this machine.
    struct Acceptor {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Acceptor> acceptors;
    // The exchanges of the reader and the acceptors.
    InFlight flight;

    ~Impl() { stopChannel(true); }

    // Ends the channel and its reader, and cuts every exchange in progress
    // short. The acceptors end on their own once their sockets are closed;
    // they are joined here only when asked (a sign-out must not wait for a
    // connect in progress), else by the next sign-in or the destructor.
    void stopChannel(bool joinAcceptors) {
        std::thread t;
        std::list<Acceptor> done;
        {
            std::lock_guard<std::mutex> lock(mu);
            stopping = true;
            // The channel never lingers (set when it opened), so this plain
            // close returns at once and wakes the reader in its receive.
            if (channel >= 0) UDT::close(channel);
            channel = -1;
            t = std::move(reader);
            if (joinAcceptors) done.swap(acceptors);
        }
        flight.stop();
        wake.notify_all();
        if (t.joinable()) t.join();
        for (auto& a : done)
            if (a.thread.joinable()) a.thread.join();
    }

    bool sleepUnlessStopped(int ms) {
        std::unique_lock<std::mutex> lock(mu);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // Where to reach the service and our ticket, as one consistent copy.
    struct Target {
        uint32_t address;
        int port;
        std::string ticket;
        int probePort1, probePort2;
    };
    Target target() {
        std::lock_guard<std::mutex> lock(mu);
        return {natAddress, natPort, ticket, probePort1, probePort2};
    }

    bool isStopping() {
        std::lock_guard<std::mutex> lock(mu);
        return stopping;
    }

    void readPushes(int sock, int heartbeatMs, uint32_t address, int port, std::string ticketCopy);
    void takeRelay(uint32_t address, int port, std::string ticketCopy, std::string relayId, std::string peerCode,
                   std::shared_ptr<std::atomic<bool>> done);
    void takeDirect(Target t, std::string directId, std::string peerCode, std::shared_ptr<std::atomic<bool>> done);
    // Starts fn on an acceptor thread; false when stopping.
    bool startAcceptor(const std::function<void(std::shared_ptr<std::atomic<bool>>)>& fn);
    // Reads the caller's greeting from a new connection and hands it to the
    // main program.
    void handOver(int s, const std::string& peerCode, int greetingMs);
    // The caller's side of a direct connection; -1 when the relay must carry it.
    int connectDirect(const Target& t, const std::string& peerCode);
};

// Reads the push channel until it fails or we stop. A silent or broken
// channel means the service is gone: the main program hears "offline", and
// "networkisok" once the service answers again, so it can sign in anew.
void CClientUdpHoles::Impl::readPushes(int sock, int heartbeatMs, uint32_t address, int port,
                                       std::string ticketCopy) {
    udtlink::setRecvTimeout(sock, heartbeatMs * 3 + 1000);
    std::string closedFor;  // the service's reason when it ends the channel itself
    for (;;) {
        int32_t kind = 0;
        std::string body;
        std::vector<std::string> f;
        if (!udtlink::recvFrame(sock, kind, body, udtlink::kMaxNatBody) || !udtlink::unpackFields(body, f))
            break;
        if (kind == udtlink::kPushHeartbeat) {
            // Our answer tells the service this machine is alive; a machine
            // that stops answering loses its relayed connections.
            if (!udtlink::sendFrame(sock, udtlink::kPushHeartbeat, std::string())) break;
            continue;
        }
        if (kind == udtlink::kPushMessage && f.size() >= 2) {
            deliverNotice("msg#" + f[1]);
        } else if (kind == udtlink::kPushGroup && f.size() >= 3) {
            deliverNotice("msg#GroupNotice," + f[0] + "," + f[1] + "," + f[2]);
        } else if (kind == udtlink::kPushIncoming && f.size() >= 2) {
            const std::string relayId = f[0], peerCode = f[1];
            if (!startAcceptor([=](std::shared_ptr<std::atomic<bool>> done) {
                    takeRelay(address, port, ticketCopy, relayId, peerCode, done);
                }))
                break;
        } else if (kind == udtlink::kPushDirect && f.size() >= 2) {
            Target t = target();
            t.address = address;
            t.port = port;
            t.ticket = ticketCopy;
            const std::string directId = f[0], peerCode = f[1];
            if (!startAcceptor([=](std::shared_ptr<std::atomic<bool>> done) { takeDirect(t, directId, peerCode, done); }))
                break;
        } else if (kind == udtlink::kPushClosed) {
            closedFor = f.empty() ? "closed" : f[0];
            break;
        }
    }
    if (isStopping()) return;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (channel == sock) {
            udtlink::closeNow(sock);
            channel = -1;
        }
    }
    if (closedFor == "logout") return;  // our own sign-out
    deliverNotice("offline");
    if (!closedFor.empty()) return;  // signed in elsewhere: nothing to wait for
    // The service went silent: tell the main program when it answers again.
    while (sleepUnlessStopped(kProbeEveryMs)) {
        std::vector<std::string> reply;
        if (exchange(address, port, udtlink::kNatPing, {}, reply, nullptr, kProbeEveryMs, &flight, kProbeEveryMs) &&
            reply[0] == kStatusOk) {
            deliverNotice("networkisok");
            return;
        }
    }
}

bool CClientUdpHoles::Impl::startAcceptor(const std::function<void(std::shared_ptr<std::atomic<bool>>)>& fn) {
    std::lock_guard<std::mutex> lock(mu);
    if (stopping) return false;
    // Acceptors that are done are joined here so the list stays short.
    for (auto it = acceptors.begin(); it != acceptors.end();) {
        if (*it->done) {
            it->thread.join();
            it = acceptors.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    acceptors.push_back({std::thread(fn, done), done});
    return true;
}

void CClientUdpHoles::Impl::handOver(int s, const std::string& peerCode, int greetingMs) {
    // Still ours alone: a stop's plain close then wakes the read below.
    udtlink::noLinger(s);
    if (!flight.add(s)) {
        UDT::close(s);
        return;
    }
    if (greetingMs > 0) udtlink::setRecvTimeout(s, greetingMs);
    char greeting[20];
    const bool greeted = udtlink::recvAll(s, greeting, sizeof greeting);
    flight.remove(s);
    if (!greeted || isStopping()) {
        udtlink::closeNow(s);
        return;
    }
    // From here on the peer session decides how long to wait, and its last
    // words get UDT's usual lingering close again.
    linger usual{1, 180};
    UDT::setsockopt(s, 0, UDT_LINGER, &usual, sizeof usual);
    udtlink::setRecvTimeout(s, -1);
    udtlink::setSendTimeout(s, -1);
    rememberRelayedSocket(s, peerCode);
    if (!deliverNotice("sock#" + std::to_string(s) + "," + peerCode) &&
        claimRelayedSocket(s, peerCode))
        udtlink::closeNow(s);
}

// A peer asks for a direct connection: show the service this machine's
// public endpoint, and when both ends may try, connect to the peer's.
void CClientUdpHoles::Impl::takeDirect(Target t, std::string directId, std::string peerCode,
                                       std::shared_ptr<std::atomic<bool>> done) {
    struct MarkDone {
        std::atomic<bool>& flag;
        ~MarkDone() { flag = true; }
    } markDone{*done};
    udtlink::ProbedSocket probe = udtlink::probeSocket(t.address, t.probePort1, t.probePort2, kProbeMs);
    // Even a machine that cannot take part answers, so the caller learns at
    // once that the relay must carry the connection.
    std::vector<std::string> reply;
    const bool answered = exchange(t.address, t.port, udtlink::kNatDirectAnswer,
                                   {t.ticket, directId, probe.mapping, probe.probeId}, reply, nullptr, kDirectWaitMs,
                                   &flight, kRelayConnectMs);
    const std::string from = "connection from " + peerCode + ": ";
    if (!answered || reply[0] != kStatusOk || reply.size() < 2) {
        if (probe.fd >= 0) ::close(probe.fd);
        std::string why = !answered ? "the service did not answer" : reply.size() >= 2 ? reply[1] : reply[0];
        if (probe.mapping.empty() && !probe.why.empty()) why = probe.why;
        if (probe.mapping == udtlink::kMappingSymmetric) why = "this machine's NAT maps each destination to a port of its own";
        OLOG(info, transport, "udtlink: " + from + "relayed (" + why + ")");
        return;
    }
    // The called machine's ready message is the pairing value's second half.
    const std::string pairing = reply.size() >= 3 ? reply[2] : std::string();
    const bool paired = pairing.size() == static_cast<size_t>(udtlink::kPairingLen);
    std::string why;
    const int s = udtlink::rendezvous(probe.fd, reply[1], paired ? pairing.substr(udtlink::kReadyLen) : std::string(),
                                      paired ? pairing.substr(0, udtlink::kReadyLen) : std::string(), kRendezvousMs,
                                      [this] { return isStopping(); }, why);
    if (s < 0) {
        OLOG(info, transport, "udtlink: " + from + "relayed (" + why + ")");
        return;
    }
    OLOG(info, transport, "udtlink: " + from + "direct (" + why + ")");
    handOver(s, peerCode, kGreetingMs);
}

int CClientUdpHoles::Impl::connectDirect(const Target& t, const std::string& peerCode) {
    const std::string to = "connection to " + peerCode + ": ";
    if (t.probePort1 <= 0 || t.probePort2 <= 0) {
        OLOG(info, transport, "udtlink: " + to + "relayed (the service offers no direct connections)");
        return -1;
    }
    udtlink::ProbedSocket probe = udtlink::probeSocket(t.address, t.probePort1, t.probePort2, kProbeMs);
    if (probe.mapping != udtlink::kMappingCone) {
        if (probe.fd >= 0) ::close(probe.fd);
        OLOG(info, transport, "udtlink: " + to + "relayed (" +
                         (probe.mapping.empty() ? probe.why
                                                : "this machine's NAT maps each destination to a port of its own") +
                         ")");
        return -1;
    }
    std::vector<std::string> reply;
    const bool answered = exchange(t.address, t.port, udtlink::kNatDirect,
                                   {t.ticket, peerCode, probe.mapping, probe.probeId}, reply, nullptr, kDirectWaitMs);
    if (!answered || reply[0] != kStatusOk || reply.size() < 2) {
        ::close(probe.fd);
        OLOG(info, transport, "udtlink: " + to + "relayed (" +
                         (!answered ? std::string("the service did not answer") : reply.size() >= 2 ? reply[1] : reply[0]) +
                         ")");
        return -1;
    }
    // The caller's ready message is the pairing value's first half.
    const std::string pairing = reply.size() >= 3 ? reply[2] : std::string();
    const bool paired = pairing.size() == static_cast<size_t>(udtlink::kPairingLen);
    std::string why;
    const int s = udtlink::rendezvous(probe.fd, reply[1], paired ? pairing.substr(0, udtlink::kReadyLen) : std::string(),
                                      paired ? pairing.substr(udtlink::kReadyLen) : std::string(), kRendezvousMs,
                                      [this] { return isStopping(); }, why);
    OLOG(info, transport, "udtlink: " + to + (s >= 0 ? "direct (" : "relayed (") + why + ")");
    return s;
}

// The service offers a connection from a peer: join it, read the peer's
// 20-byte greeting, and hand the socket to the main program.
void CClientUdpHoles::Impl::takeRelay(uint32_t address, int port, std::string ticketCopy,
                                      std::string relayId, std::string peerCode,
                                      std::shared_ptr<std::atomic<bool>> done) {
    struct MarkDone {
        std::atomic<bool>& flag;
        ~MarkDone() { flag = true; }
    } markDone{*done};
    std::vector<std::string> reply;
    int s = -1;
    if (!exchange(address, port, udtlink::kNatAccept, {ticketCopy, relayId}, reply, &s, -1, &flight) || s < 0)
        return;
    // exchange left the socket in flight, without lingering.
    flight.remove(s);
    handOver(s, peerCode, 0);
}

namespace {
std::mutex g_sinkMutex;  // held while the sink runs: a replacement waits for it
NoticeSink g_sink;
std::mutex g_relayedMutex;
std::map<int, std::string> g_relayed;  // announced and not yet claimed
}  // namespace

void setNoticeSink(NoticeSink sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

bool deliverNotice(const std::string& notice) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    return g_sink && g_sink(notice.substr(0, 1024));
}

void rememberRelayedSocket(int socket, const std::string& peerCode) {
    std::lock_guard<std::mutex> lock(g_relayedMutex);
    g_relayed[socket] = peerCode;
}

bool claimRelayedSocket(int socket, const std::string& peerCode) {
    std::lock_guard<std::mutex> lock(g_relayedMutex);
    auto it = g_relayed.find(socket);
    if (it == g_relayed.end() || it->second != peerCode) return false;
    g_relayed.erase(it);
    return true;
}

CClientUdpHoles::CClientUdpHoles() : d(new Impl) {}

CClientUdpHoles::~CClientUdpHoles() = default;

bool CClientUdpHoles::Init(int, bool) { return true; }

bool CClientUdpHoles::SelectServerIpForUDP(uint32_t& address, int port) {
    // The NAT-traversal side runs on the service's host.
    if (address == 0) address = udtlink::serviceAddress();
    std::lock_guard<std::mutex> lock(d->mu);
    d->natAddress = address;
    d->natPort = udtlink::mapPort(port);
    return address != 0;
}

bool CClientUdpHoles::Login(const char* email, const char* machineCode, uint32_t address, int port, bool) {
    if (!email || !machineCode || address == 0) return false;
    d->stopChannel(true);  // a new login ends the previous one
    d->flight.restart();
    {
        std::lock_guard<std::mutex> lock(d->mu);
        d->ticket.clear();
        d->users.clear();
        d->probePort1 = d->probePort2 = 0;
    }
    int natPort = udtlink::mapPort(port);
    std::vector<std::string> reply;
    if (!exchange(address, natPort, udtlink::kNatLogin, {email, machineCode}, reply) || reply[0] != kStatusOk ||
        reply.size() < 2)
        return false;
    std::lock_guard<std::mutex> lock(d->mu);
    d->stopping = false;
    d->natAddress = address;
    d->natPort = natPort;
    d->email = email;
    d->machineCode = machineCode;
    d->ticket = reply[1];
    return true;
}

bool CClientUdpHoles::LoginForServer() {
    uint32_t address;
    int port;
    std::string ticket;
    {
        std::lock_guard<std::mutex> lock(d->mu);
        if (d->ticket.empty() || d->channel >= 0) return !d->ticket.empty();
        address = d->natAddress;
        port = d->natPort;
        ticket = d->ticket;
    }
    std::vector<std::string> reply;
    int s = -1;
    if (!exchange(address, port, udtlink::kNatChannel, {ticket}, reply, &s) || s < 0) return false;
    int heartbeatMs = reply.size() >= 2 ? std::atoi(reply[1].c_str()) : 0;
    if (heartbeatMs <= 0) heartbeatMs = 3000;
    // A service that offers direct connections names its probe ports.
    const int probe1 = reply.size() >= 4 ? udtlink::mapPort(reply[2].c_str()) : 0;
    const int probe2 = reply.size() >= 4 ? udtlink::mapPort(reply[3].c_str()) : 0;
    // Before the reader starts: the stop's close must not wait for it.
    udtlink::noLinger(s);
    std::lock_guard<std::mutex> lock(d->mu);
    if (d->stopping) {
        udtlink::closeNow(s);
        return false;
    }
    d->channel = s;
    d->probePort1 = probe1 > 0 ? probe1 : 0;
    d->probePort2 = probe2 > 0 ? probe2 : 0;
    d->reader = std::thread(&Impl::readPushes, d.get(), s, heartbeatMs, address, port, ticket);
    return true;
}

bool CClientUdpHoles::GetUserList() {
    const Impl::Target t = d->target();
    if (t.ticket.empty()) return false;
    std::vector<std::string> reply;
    if (!exchange(t.address, t.port, udtlink::kNatUserList, {t.ticket}, reply) || reply[0] != kStatusOk) return false;
    std::lock_guard<std::mutex> lock(d->mu);
    d->users.assign(reply.begin() + 1, reply.end());
    return true;
}

std::vector<std::string> CClientUdpHoles::userList() const {
    std::lock_guard<std::mutex> lock(d->mu);
    return d->users;
}

int CClientUdpHoles::UserNetHoles(const char* peerMachineCode, int& sock) {
    if (!peerMachineCode || !*peerMachineCode) return 0;
    const Impl::Target t = d->target();
    if (t.ticket.empty()) return 0;
    int s = d->connectDirect(t, peerMachineCode);
    if (s >= 0) {
        sock = s;
        return 1;
    }
    std::vector<std::string> reply;
    if (!exchange(t.address, t.port, udtlink::kNatPunch, {t.ticket, peerMachineCode}, reply, &s, kPunchWaitMs) || s < 0)
        return 0;
    udtlink::setRecvTimeout(s, -1);
    udtlink::setSendTimeout(s, -1);
    sock = s;
    return 1;
}

bool CClientUdpHoles::SendPeerMessage(const char* peerMachineCode, const char* text) {
    if (!peerMachineCode || !text) return false;
    const Impl::Target t = d->target();
    if (t.ticket.empty()) return false;
    std::vector<std::string> reply;
    return exchange(t.address, t.port, udtlink::kNatMessage, {t.ticket, peerMachineCode, text}, reply) &&
           reply[0] == kStatusOk;
}

bool CClientUdpHoles::TellGroupMemberMessage(const char* groupId, const char* email, const char* kind) {
    if (!groupId || !email || !kind) return false;
    const Impl::Target t = d->target();
    if (t.ticket.empty()) return false;
    std::vector<std::string> reply;
    return exchange(t.address, t.port, udtlink::kNatGroup, {t.ticket, groupId, email, kind}, reply) &&
           reply[0] == kStatusOk;
}

bool CClientUdpHoles::Logout(const char* email, int number) {
    uint32_t address;
    int port;
    std::string ticket;
    {
        std::lock_guard<std::mutex> lock(d->mu);
        address = d->natAddress;
        port = d->natPort;
        ticket = d->ticket;
        d->ticket.clear();
        d->users.clear();
        d->stopping = true;  // the channel's end that follows is ours, not the service's loss
    }
    bool ok = false;
    if (!ticket.empty()) {
        // The service is told if it answers soon; the sign-out ends here
        // either way.
        std::vector<std::string> reply;
        ok = exchange(address, port, udtlink::kNatLogout, {ticket, email ? email : "", std::to_string(number)},
                      reply, nullptr, kLogoutAnswerMs, nullptr, kLogoutConnectMs) &&
             reply[0] == kStatusOk;
    }
    d->stopChannel(false);
    return ok;
}

int CClientUdpHoles::ConnectToFileServer(int& sock) {
    uint32_t address;
    {
        std::lock_guard<std::mutex> lock(d->mu);
        address = d->natAddress;
    }
    if (address == 0) address = udtlink::serviceAddress();
    int s = udtlink::connectTo(address, orlane::endpoints::fileServerPort());
    if (s < 0) return 1;
    sock = s;
    return 0;
}

}  // namespace UDPHOLES
