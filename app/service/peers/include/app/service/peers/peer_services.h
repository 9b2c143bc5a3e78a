#pragma once
// What the peer sessions, the friend batch and the share handlers need of the
// bridge library. The program uses the bridge itself (bridgePeerServices);
// tests may put a scripted one in its place.
//
// peerSend and peerRecv keep the facade's sense: true when they FAILED.

#include "commbridge/commbridge_api.h"

#include <string>

class PeerServices {
public:
    virtual ~PeerServices() = default;

    virtual bool peerSend(HN_Cont_Objet* connection, const char* block, int length) = 0;
    virtual bool peerRecv(HN_Cont_Objet* connection, char* block, int capacity, int* received) = 0;
    // Clears the caller's variable first; true when it held nothing.
    virtual bool peerClose(HN_Cont_Objet*& connection) = 0;
    virtual bool addSocketList(HN_Cont_Objet* connection) = 0;
    // Ends every wait under way on the connection at once (its holder still
    // closes it); false when that cannot be done.
    virtual bool peerAbort(HN_Cont_Objet* connection) {
        (void)connection;
        return false;
    }
    // The road a connection took: 1 LAN (sourceAddress: where its datagrams
    // come from), 2 relayed through the message service, 0 unknown. A
    // connection of unknown road is vouched for by nobody.
    virtual int peerOrigin(HN_Cont_Objet* connection, std::string& sourceAddress) {
        (void)connection;
        sourceAddress.clear();
        return 0;
    }

    virtual int addBatchFriends(const char* email, const char* emailList, int third, char* reply,
                                int* length) = 0;
    // The reply stays UTF-8; -2 for an empty e-mail.
    virtual int getUserAllMac(const char* email, char* reply) = 0;
    // message is GBK; only the part of machines before its first ',' is the target.
    virtual int sendMessageToMac(const char* email, const char* machines, const char* message) = 0;
};

// The bridge through the service facade.
PeerServices& bridgePeerServices();
