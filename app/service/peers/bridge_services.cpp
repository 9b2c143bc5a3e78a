#include "app/service/peers/peer_services.h"

#include "app/core/textconv.h"
#include "app/service/text_functions.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kBlock = 1025;

void* bridgeModule() {
    static void* module = dlopen("libcommbridge.so", RTLD_NOW | RTLD_GLOBAL);
    return module;
}

template <class Fn>
Fn lookup(const char* name) {
    void* module = bridgeModule();
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

class BridgePeerServices final : public PeerServices {
public:
    bool peerSend(HN_Cont_Objet* c, const char* block, int length) override {
        auto fn = lookup<decltype(&DLL_Cont_send)>("DLL_Cont_send");
        return !fn || !fn(c, block, length);
    }
    bool peerRecv(HN_Cont_Objet* c, char* block, int capacity, int* received) override {
        auto fn = lookup<decltype(&DLL_Cont_recv)>("DLL_Cont_recv");
        return !fn || !fn(c, block, capacity, received);
    }
    bool peerClose(HN_Cont_Objet*& c) override {
        if (!c) return true;
        HN_Cont_Objet* old = c;
        c = nullptr;
        auto fn = lookup<decltype(&DLL_Cont_close)>("DLL_Cont_close");
        return fn && fn(old);
    }
    bool addSocketList(HN_Cont_Objet* c) override {
        auto fn = lookup<decltype(&DLL_add_socket_list)>("DLL_add_socket_list");
        return fn && fn(c);
    }
    int addBatchFriends(const char* email, const char* list, int third, char* reply, int* length) override {
        auto fn = lookup<decltype(&DLL_userAddBatchFriends)>("DLL_userAddBatchFriends");
        return fn ? fn(email, list, third, reply, length) : -1;
    }
    int getUserAllMac(const char* email, char* reply) override {
        if (!email || !*email) return -2;
        auto fn = lookup<decltype(&DLL_getuserAllMac)>("DLL_getuserAllMac");
        return fn ? fn(email, reply) : -1;
    }
    int sendMessageToMac(const char* email, const char* machines, const char* message) override {
        std::vector<char> text(kBlock, '\0'), target(kBlock, '\0');
        boundedCopy(text.data(), localToUtf8(message ? message : ""), kBlock);
        std::string list = machines ? machines : "";
        const size_t comma = list.find(',');
        if (comma != std::string::npos) list.resize(comma);
        boundedCopy(target.data(), list, kBlock);
        auto fn = lookup<decltype(&DLL_sendmessagetoMac)>("DLL_sendmessagetoMac");
        return fn ? fn(email, target.data(), text.data()) : -1;
    }
};

}  // namespace

PeerServices& bridgePeerServices() {
    static BridgePeerServices services;
    return services;
}
