#pragma once
// The signed-in user's friends and the peers met on the LAN. Both share one
// lock (the identity object keeps them in one Guarded<PeerLists>), so code
// that compares the two sees them at one moment.

#include "app/core/records/user_information_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PeerLists {
public:
    std::vector<UserInformation_Model> friends;
    std::vector<UserInformation_Model> lanPeers;

    // A LAN member stays only while it keeps announcing itself, and a flood
    // of announcements cannot shut a newcomer out: noteLanMember refreshes a
    // known member (same e-mail) and otherwise adds the record, after
    // dropping members silent for more than expiryMs, making room by
    // replacing the member of the same source address heard longest ago when
    // that address already has perAddress members, or else, when the list is
    // full, the member heard longest ago. True when the record was added (it
    // is answered). Records put into lanPeers by hand count as heard when
    // the list is next looked at.
    bool noteLanMember(const UserInformation_Model& peer, const std::string& sourceAddress, std::int64_t nowMs,
                       std::size_t capacity, std::int64_t expiryMs, std::size_t perAddress);
    // Drops members silent for more than expiryMs; how many went.
    std::size_t pruneLanMembers(std::int64_t nowMs, std::int64_t expiryMs);

    // Marks the friend's machine offline; a second entry of the same e-mail,
    // or the own account, is removed instead. True when the machine was
    // listed.
    bool dropMachine(const std::string& email, const std::string& macText, const std::string& ownEmail);
    // E-mails of LAN members that are not friends, leaving out empty ones
    // and the own one, in the order they were met.
    std::vector<std::string> lanStrangers(const std::string& ownEmail) const;

private:
    struct LanSeen {
        std::string address;
        std::int64_t lastMs = 0;
    };
    std::vector<LanSeen> lanSeen_;  // in step with lanPeers
    void syncLanSeen(std::int64_t nowMs);
};
