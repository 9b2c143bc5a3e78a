/*
 * Forwards peer notices, identity look-ups and group queries to the bridge objects. Each call
 * builds its own temporary bridge object, so this code keeps no state between calls. A peer
 * session is the opaque pointer from peerConnect, which peerSend and peerClose cast back.
 */
#include "facade_transport.h"

#include "app/service/facade/identity.h"
#include "app/service/facade/system_dv.h"

int FacadePeerTransport::sendMessageToMac(const std::string& email, const std::string& macText,
                                          const std::string& message) {
    SYSTEM_DV dv;
    return dv.sendMessageToMac(email.c_str(), macText, message);
}

void* FacadePeerTransport::peerConnect(const std::string& addresses, const std::string& peerId,
                                       const std::string& firstMessage) {
    SYSTEM_DV dv;
    HN_Cont_Objet* c = dv.peerConnect(addresses, peerId, firstMessage);
    // A missing bridge answers -1, which is no connection either.
    if (c == CommbridgeBinding::missingConnection()) return nullptr;
    return c;
}

bool FacadePeerTransport::peerSend(void* connection, const char* block, int length) {
    SYSTEM_DV dv;
    return dv.peerSend(static_cast<HN_Cont_Objet*>(connection), block, length);
}

bool FacadePeerTransport::peerClose(void*& connection) {
    SYSTEM_DV dv;
    HN_Cont_Objet* c = static_cast<HN_Cont_Objet*>(connection);
    // Cleared before the close, so the caller's handle is null whatever the call returns; the
    // local copy still carries the pointer.
    connection = nullptr;
    return dv.peerClose(&c);
}

// Overwrites two callbacks, so it must run after the Linux defaults are set; snapshot and osInfo
// stay as they were.
void useFacadeIdentity(IdentitySource& source) {
    source.processorId = [] { return DV_IPANDMAC().processorId(); };
    source.computerName = [] {
        const std::string name = DV_IPANDMAC().computerName();
        return name.empty() ? std::string("DravinUser") : name;
    };
}

void useFacadeGroupCalls(account::Services& services) {
    services.groupsOf = [](const std::string& user, std::string& reply, int& length) {
        SYSTEM_DV().getUserGroupId(user, reply, length);
    };
    services.membersOf = [](int groupId, std::string& reply, int& length) {
        SYSTEM_DV().getGroupMembers(groupId, reply, length);
    };
}
