#pragma once
// Notices to peers through the service facade (the bridge library).

#include "app/data/account_services.h"
#include "app/service/netidentity/managenetobj.h"

class FacadePeerTransport : public PeerTransport {
public:
    int sendMessageToMac(const std::string& email, const std::string& macText, const std::string& message) override;
    void* peerConnect(const std::string& addresses, const std::string& peerId, const std::string& firstMessage) override;
    bool peerSend(void* connection, const char* block, int length) override;
    bool peerClose(void*& connection) override;
};

// The machine identity as the facade reads it (processor id, host name).
void useFacadeIdentity(IdentitySource& source);

// The groups of a user and the members of a group as the message service
// gives them through the facade.
void useFacadeGroupCalls(account::Services& services);
