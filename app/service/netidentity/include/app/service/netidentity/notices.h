#pragma once
// Notices to peers: the transport they travel by, the LAN send with its
// opening archive, the shared-printer notice text and the fan-out to online
// friends.

#include "app/core/records/share_records.h"
#include "app/core/records/user_information_model.h"

#include <functional>
#include <string>
#include <vector>

// How notices reach peers: through the message service (by MAC text) or over
// a direct peer connection. Installed once the service facade is bound.
class PeerTransport {
public:
    virtual ~PeerTransport() = default;
    // Result code of the bridge (-1 when it is missing).
    virtual int sendMessageToMac(const std::string& email, const std::string& macText, const std::string& message) = 0;
    // A connection, null when none was made.
    virtual void* peerConnect(const std::string& addresses, const std::string& peerId, const std::string& firstMessage) = 0;
    // True when the send FAILED.
    virtual bool peerSend(void* connection, const char* block, int length) = 0;
    virtual bool peerClose(void*& connection) = 0;
};

namespace notices {

// Opens a peer session to the target (as address list and peer id) and sends
// the message as one block; a failed send closes the connection, a good one
// leaves it open.
bool sendLan(PeerTransport* transport, const std::string& target, const std::string& message);

// "printshare," and the printer's notice archive, then ",".
std::string printerShare(const SharePrint& printer);

// For each e-mail in order, sends the message to every online friend of that
// e-mail, each friend once; friends on the machine skipMac are never sent to
// when skipMac is given.
void toOnlineFriends(std::vector<UserInformation_Model> friends, const std::vector<std::string>& emails,
                     const std::string* skipMac, const std::string& message,
                     const std::function<void(const std::string& email, const std::string& mac)>& send);

}  // namespace notices
