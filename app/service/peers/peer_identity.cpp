/*
 * Decides whether a peer connection may speak for the account e-mail it names. The constructor
 * asks the services how the peer arrived and keeps the evidence for that road: an address on the
 * LAN, an announced machine code over the relay. vouch() normalises the e-mail, fetches that
 * account's machine list through a process-wide cache and looks for the evidence in it. The first
 * match binds the object to that account and machine; refusals and offline answers are remembered
 * per object, so repeated requests cost no further lookup.
 */
#include "app/service/peers/peer_identity.h"

#include "app/core/softlog.h"
#include "app/core/tools/text_functions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace peers {
namespace {

constexpr int kReplySize = 65535;

using Clock = std::chrono::steady_clock;

// Atomic because machinesOf reads it without taking the cache mutex.
std::atomic<long long> g_lifetimeMs{std::chrono::milliseconds(PeerIdentity::kListLifetime).count()};

// The machine lists the service gave lately, by account: every request of a
// session would otherwise cost a round trip to the service.
struct ListCache {
    std::mutex mutex;
    struct Entry {
        Clock::time_point fetched;
        std::vector<ListedMachine> machines;
    };
    std::map<std::string, Entry> lists;
};

ListCache& cache() {
    static ListCache* c = new ListCache;  // session threads may outlive static teardown
    return *c;
}

// The account's online machines; false when the service gave no list.
bool machinesOf(PeerServices& services, const std::string& account, std::vector<ListedMachine>& machines) {
    ListCache& c = cache();
    const auto lifetime = std::chrono::milliseconds(g_lifetimeMs.load());
    {
        // The lock covers only the lookup and is released before the service call, so a slow reply
        // for one account does not hold up the others. Two threads that miss together both ask,
        // and the later store wins.
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.lists.find(account);
        if (it != c.lists.end() && Clock::now() - it->second.fetched < lifetime) {
            machines = it->second.machines;
            return true;
        }
    }
    // The extra byte keeps a terminator behind a reply that fills all 65535 bytes.
    std::vector<char> reply(kReplySize + 1, '\0');
    services.getUserAllMac(account.c_str(), reply.data());
    const std::string text(reply.data(), strnlen(reply.data(), kReplySize));
    if (!parseMachineList(text, machines)) return false;  // not kept: the next request asks again
    std::lock_guard<std::mutex> lock(c.mutex);
    c.lists[account] = {Clock::now(), machines};
    return true;
}

const char* roadName(PeerIdentity::Road road) {
    switch (road) {
    case PeerIdentity::Road::Lan: return "LAN";
    case PeerIdentity::Road::Relay: return "relay";
    default: return "unknown road";
    }
}

void logRefusal(const std::string& text) { SoftLog::instance()->write("peer identity: " + text, 2); }

}  // namespace

bool parseMachineList(const std::string& reply, std::vector<ListedMachine>& machines) {
    machines.clear();
    std::vector<std::string> pieces;
    splitString(reply, "#", pieces);
    if (pieces.size() < 2 || pieces.front() != "1") return false;
    // Text after the last "#" is not an entry.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        std::vector<std::string> fields;
        splitString(pieces[i], ",", fields);
        ListedMachine m;
        m.code = fields[0];
        if (fields.size() > 1) {
            std::vector<std::string> addresses;
            splitString(fields[1], "|", addresses);
            for (std::string& a : addresses)
                if (!a.empty()) m.addresses.push_back(std::move(a));
        }
        machines.push_back(std::move(m));
    }
    return true;
}

std::string accountKey(const std::string& email) {
    std::string key;
    const std::size_t n = std::min<std::size_t>(email.size(), 1024);
    for (std::size_t i = 0; i < n && email[i] != '\0'; ++i) {
        char c = email[i];
        if (c == ' ') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
    }
    return key;
}

PeerIdentity::PeerIdentity(PeerServices& services, HN_Cont_Objet* connection, std::string announcedCode)
    : services_(services) {
    switch (services.peerOrigin(connection, address_)) {
    case 1:
        // Without an address there is nothing to look up in the list, so the road counts as
        // unknown.
        road_ = address_.empty() ? Road::Unknown : Road::Lan;
        break;
    case 2:
        road_ = Road::Relay;
        address_.clear();
        // The announced code is kept for the relay only; on the LAN the address alone decides.
        announced_ = std::move(announcedCode);
        break;
    default:
        road_ = Road::Unknown;
        address_.clear();
        break;
    }
}

PeerIdentity::Verdict PeerIdentity::vouch(const std::string& email) {
    const std::string key = accountKey(email);
    if (key.empty()) return Verdict::Refused;
    // Once bound, the connection stays with its account: the same key passes without a lookup, any
    // other is refused.
    if (!account_.empty()) {
        if (key == account_) return Verdict::Vouched;
        logRefusal("a connection vouched for " + account_ + " named " + key);
        return Verdict::Refused;
    }
    // Returns before the logging below, so a repeated name is logged once.
    if (std::find(refused_.begin(), refused_.end(), key) != refused_.end()) return Verdict::Refused;
    // An empty announced code must stop here, or it would equal a list entry whose code is empty.
    if (road_ == Road::Unknown || (road_ == Road::Relay && announced_.empty())) {
        logRefusal(std::string("no service vouches for a connection of ") + roadName(road_) + " (" + key + ")");
        refused_.push_back(key);
        return Verdict::Refused;
    }
    std::vector<ListedMachine> machines;
    if (std::find(offline_.begin(), offline_.end(), key) != offline_.end()) return Verdict::Offline;
    if (!machinesOf(services_, key, machines)) {
        // Offline: the peer may be who it says, but nobody vouches for it.
        // The session does not ask again: a peer's every request must not
        // cost a wait on a service that does not answer.
        logRefusal("offline from the message service: refused a " + std::string(roadName(road_)) +
                   " request for " + key);
        offline_.push_back(key);
        return Verdict::Offline;
    }
    for (const ListedMachine& m : machines) {
        const bool match = road_ == Road::Relay
                               ? m.code == announced_
                               : std::find(m.addresses.begin(), m.addresses.end(), address_) != m.addresses.end();
        if (match) {
            account_ = key;
            machine_ = m.code;
            return Verdict::Vouched;
        }
    }
    logRefusal(std::string("the service lists no machine of ") + key + " at this " + roadName(road_) +
               " connection" + (road_ == Road::Lan ? " (" + address_ + ")" : std::string()));
    // Holds for the life of this object, even if the machine is listed later.
    refused_.push_back(key);
    return Verdict::Refused;
}

// A LAN match can come from an entry without a code, leaving machine_ empty; the check keeps an
// empty code from matching it.
bool PeerIdentity::isVouchedMachine(const std::string& code) const {
    return !account_.empty() && !machine_.empty() && code == machine_;
}

void PeerIdentity::setListLifetimeForTests(std::chrono::milliseconds lifetime) {
    // Zero or less restores the default lifetime.
    g_lifetimeMs = lifetime.count() > 0 ? lifetime.count()
                                        : std::chrono::milliseconds(kListLifetime).count();
}

void PeerIdentity::forgetListsForTests() {
    std::lock_guard<std::mutex> lock(cache().mutex);
    cache().lists.clear();
}

}  // namespace peers
