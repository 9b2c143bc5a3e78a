#pragma once
// The lists a sign-in brings (the friend list, the account's online
// machines, the pending friend requests) merged into the friend list that
// the identity object keeps and the own machine's Internet-side address.
// Both login faces use this one merge.

#include "app/core/records/user_information_model.h"

#include <string>
#include <vector>

namespace loginlists {

struct Merged {
    // Whether the machine list has an entry for this machine, and that
    // entry's Internet-side address: the one to keep in the account record,
    // as the print road compares it with the owner's to choose the LAN.
    bool ownListed = false;
    std::string ownInternetIp;
    // The friend list as it is to stand: the account first, then online
    // friends and the account's other machines, offline friends, and the
    // pending requests last.
    std::vector<UserInformation_Model> friends;
};

// me: the current account record (its MAC text names this machine).
// friendsUtf8: the friend list as the service sends it; machines: the
// online-machine list ("1#" and "CODE,LAN,INTERNET#" per machine); pending:
// the pending friend requests. The first and the last "#" piece of a list
// are never entries.
Merged merge(const UserInformation_Model& me, const std::string& friendsUtf8, const std::string& machines,
             const std::string& pending);

}  // namespace loginlists
