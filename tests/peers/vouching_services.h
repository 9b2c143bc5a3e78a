#pragma once
// The bridge for the connections, and a scripted message service for what
// the services vouch: the machine list of each account (as getUserAllMac
// gives it) and, for a test that plays a relayed connection over a LAN one,
// the road the connection took.

#include "app/service/peers/peer_identity.h"
#include "app/service/peers/peer_services.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace testpeer {

class VouchingServices final : public PeerServices {
public:
    // The reply of getUserAllMac for an account ("1#" when none is set);
    // with offline, no reply at all.
    void list(const std::string& email, const std::string& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        lists_[email] = reply;
        peers::PeerIdentity::forgetListsForTests();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lists_.clear();
        offline_ = false;
        relayed_ = false;
        peers::PeerIdentity::forgetListsForTests();
    }
    void setOffline(bool offline) {
        offline_ = offline;
        peers::PeerIdentity::forgetListsForTests();
    }
    // Every connection counts as relayed through the service from now on.
    void setRelayed(bool relayed) { relayed_ = relayed; }
    int lookups() const { return lookups_; }

    bool peerSend(HN_Cont_Objet* c, const char* b, int n) override { return bridge().peerSend(c, b, n); }
    bool peerRecv(HN_Cont_Objet* c, char* b, int n, int* r) override { return bridge().peerRecv(c, b, n, r); }
    bool peerClose(HN_Cont_Objet*& c) override { return bridge().peerClose(c); }
    bool addSocketList(HN_Cont_Objet* c) override { return bridge().addSocketList(c); }
    int peerOrigin(HN_Cont_Objet* c, std::string& address) override {
        const int road = bridge().peerOrigin(c, address);
        if (road != 0 && relayed_) {
            address.clear();
            return 2;
        }
        return road;
    }
    int addBatchFriends(const char*, const char*, int, char*, int*) override { return -1; }
    int getUserAllMac(const char* email, char* reply) override {
        ++lookups_;
        reply[0] = '\0';
        if (offline_) return 1;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = lists_.find(email ? email : "");
        std::strcpy(reply, it == lists_.end() ? "1#" : it->second.c_str());
        return 0;
    }
    int sendMessageToMac(const char*, const char*, const char*) override { return -1; }

private:
    static PeerServices& bridge() { return bridgePeerServices(); }
    std::mutex mutex_;
    std::map<std::string, std::string> lists_;
    std::atomic<bool> offline_{false};
    std::atomic<bool> relayed_{false};
    std::atomic<int> lookups_{0};
};

}  // namespace testpeer
