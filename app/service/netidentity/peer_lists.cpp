/*
 * Keeps the friend list and the list of LAN members that announce themselves. Each member's source
 * address and last-heard time sit in a parallel vector at the same index, so every removal must
 * hit both vectors. Nothing here takes a lock.
 */
#include "app/service/netidentity/peer_lists.h"

#include <algorithm>

// Records added to the list by hand (not through noteLanMember) count as
// heard now.
void PeerLists::syncLanSeen(std::int64_t nowMs) {
    if (lanSeen_.size() > lanPeers.size()) lanSeen_.resize(lanPeers.size());
    while (lanSeen_.size() < lanPeers.size()) lanSeen_.push_back({std::string(), nowMs});
}

std::size_t PeerLists::pruneLanMembers(std::int64_t nowMs, std::int64_t expiryMs) {
    syncLanSeen(nowMs);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lanPeers.size(); ++i) {
        // Silence of exactly expiryMs still counts as alive; with 30000, a member goes at 30001.
        // Survivors move forward in order, and the tail is cut off afterwards.
        if (nowMs - lanSeen_[i].lastMs > expiryMs) continue;
        if (kept != i) {
            lanPeers[kept] = std::move(lanPeers[i]);
            lanSeen_[kept] = std::move(lanSeen_[i]);
        }
        ++kept;
    }
    const std::size_t dropped = lanPeers.size() - kept;
    lanPeers.resize(kept);
    lanSeen_.resize(kept);
    return dropped;
}

bool PeerLists::noteLanMember(const UserInformation_Model& peer, const std::string& sourceAddress, std::int64_t nowMs,
                              std::size_t capacity, std::int64_t expiryMs, std::size_t perAddress) {
    // Pruning first also brings lanSeen_ in step, which the indexing below relies on, and expired
    // members no longer use up capacity.
    pruneLanMembers(nowMs, expiryMs);
    for (std::size_t i = 0; i < lanPeers.size(); ++i) {
        if (lanPeers[i].email() != peer.email()) continue;
        // Only the address and time are refreshed; the stored record stays as it was.
        lanSeen_[i] = {sourceAddress, nowMs};
        return false;
    }
    if (capacity == 0) return false;
    // The slot to reuse: this address's stalest when it has its share, else
    // the list's stalest when the list is full.
    const std::size_t none = lanPeers.size();
    std::size_t fromAddress = 0, stalestOfAddress = none, stalest = none;
    for (std::size_t i = 0; i < lanPeers.size(); ++i) {
        if (stalest == none || lanSeen_[i].lastMs < lanSeen_[stalest].lastMs) stalest = i;
        if (lanSeen_[i].address != sourceAddress) continue;
        ++fromAddress;
        if (stalestOfAddress == none || lanSeen_[i].lastMs < lanSeen_[stalestOfAddress].lastMs) stalestOfAddress = i;
    }
    std::size_t slot = none;
    // The address limit is tested first, so a busy address replaces its own member even when the
    // list has room. With perAddress 2, a third newcomer from one address pushes out the older of
    // its two. A perAddress of 0 turns this limit off.
    if (perAddress > 0 && fromAddress >= perAddress)
        slot = stalestOfAddress;
    else if (lanPeers.size() >= capacity)
        slot = stalest;
    if (slot < none) {
        lanPeers.erase(lanPeers.begin() + static_cast<std::ptrdiff_t>(slot));
        lanSeen_.erase(lanSeen_.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    lanPeers.push_back(peer);
    lanSeen_.push_back({sourceAddress, nowMs});
    return true;
}

bool PeerLists::dropMachine(const std::string& email, const std::string& macText, const std::string& ownEmail) {
    int occurrences = 0;
    bool dropped = false;
    // The list size stands for "no match", so nothing is erased when the MAC is not found.
    std::size_t remembered = friends.size();
    for (std::size_t i = 0; i < friends.size(); ++i) {
        if (friends[i].email() != email) continue;
        ++occurrences;
        if (friends[i].mac() == macText) {
            friends[i].setOnline(0);
            friends[i].setMac(std::string());
            dropped = true;
            remembered = i;
        }
    }
    // A friend's only record is kept, offline and without a MAC, so the friend stays listed. With
    // records for M1 and M2, dropping M1 erases that record and leaves M2. The user's own record
    // is erased even when it is the only one.
    if ((occurrences > 1 || email == ownEmail) && remembered < friends.size())
        friends.erase(friends.begin() + static_cast<std::ptrdiff_t>(remembered));
    return dropped;
}

std::vector<std::string> PeerLists::lanStrangers(const std::string& ownEmail) const {
    std::vector<std::string> out;
    for (const UserInformation_Model& member : lanPeers) {
        const std::string email = member.email();
        if (email.empty() || email == ownEmail) continue;
        const bool isFriend = std::any_of(friends.begin(), friends.end(),
                                          [&](const UserInformation_Model& f) { return f.email() == email; });
        if (!isFriend) out.push_back(email);
    }
    return out;
}
