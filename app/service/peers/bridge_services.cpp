/*
 * Forwards peer connection, friend and machine-message calls to a short-lived SYSTEM_DV, and hands
 * out one shared object through the PeerServices interface. Code written against that interface
 * can run with another implementation in its place.
 */
#include "app/service/peers/peer_services.h"

#include "app/service/facade/system_dv.h"

namespace {

// Each call goes through a facade of its own, as the facade holds no state.
class BridgePeerServices final : public PeerServices {
public:
    bool peerSend(HN_Cont_Objet* c, const char* block, int length) override {
        return SYSTEM_DV().peerSend(c, block, length);
    }
    bool peerRecv(HN_Cont_Objet* c, char* block, int capacity, int* received) override {
        return SYSTEM_DV().peerRecv(c, block, capacity, received);
    }
    // The facade gets the address of the caller's own pointer, so a change it makes there reaches
    // the caller.
    bool peerClose(HN_Cont_Objet*& c) override { return SYSTEM_DV().peerClose(&c); }
    bool addSocketList(HN_Cont_Objet* c) override { return SYSTEM_DV().addSocketList(c); }
    bool peerAbort(HN_Cont_Objet* c) override { return SYSTEM_DV().peerAbort(c); }
    int peerOrigin(HN_Cont_Objet* c, std::string& address) override { return SYSTEM_DV().peerOrigin(c, address); }
    int addBatchFriends(const char* email, const char* list, int third, char* reply, int* length) override {
        return SYSTEM_DV().addBatchFriends(email, list, third, reply, length);
    }
    int getUserAllMac(const char* email, char* reply) override { return SYSTEM_DV().getUserAllMac(email, reply); }
    // A null machine list or message goes on as an empty string; email is passed unchanged.
    int sendMessageToMac(const char* email, const char* machines, const char* message) override {
        return SYSTEM_DV().sendMessageToMac(email, machines ? machines : "", message ? message : "");
    }
};

}  // namespace

// The language builds the object once, even when several threads make the first call together.
PeerServices& bridgePeerServices() {
    static BridgePeerServices services;
    return services;
}
