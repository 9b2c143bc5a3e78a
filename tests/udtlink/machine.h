#pragma once
// Test helpers: sign a machine in at the stand-in service the way the
// service client does (login 50, registration request 34, then the
// NAT-traversal side), and take the transport's notices as the main program
// does.

#include "udtlink/udtlink.h"
#include "udtlink/wire.h"

#include <udt.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace testmachine {

// Signs in (login request 50) and registers on the same connection: the
// service takes a registration only after the account's login.
inline bool registerMachine(const std::string& email, const std::string& code, const std::string& lan = "127.0.0.1") {
    UDT_PTP::myudt u("9013");
    if (u.UdtCliConnect() == 0) return false;
    char head[12], body[150] = {};
    udtlink::putHead(head, {50, 1, 150});
    std::memcpy(body, email.data(), std::min<size_t>(email.size(), 50));
    std::memcpy(body + 50, "pw", 2);
    std::memcpy(body + 100, lan.data(), std::min<size_t>(lan.size(), 50));
    char loginReply[256] = {};
    if (UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body) != 0 ||
        UDT::recv(u.socket(), loginReply, 255, 0) <= 0 || std::strcmp(loginReply, "1#") != 0)
        return false;
    std::memset(body, 0, sizeof body);
    udtlink::putHead(head, {34, 1, 150});
    std::memcpy(body, email.data(), std::min<size_t>(email.size(), 50));
    std::memcpy(body + 50, code.data(), std::min<size_t>(code.size(), 100));
    if (UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body) != 0) return false;
    char reply[256];
    return UDT::recv(u.socket(), reply, 255, 0) > 0;
}

inline bool signIn(UDPHOLES::CClientUdpHoles& holes, const std::string& email, const std::string& code) {
    if (!registerMachine(email, code)) return false;
    uint32_t address = udtlink::serviceAddress();
    holes.Init(0, true);
    holes.SelectServerIpForUDP(address, 9014);
    return holes.Login(email.c_str(), code.c_str(), address, 9014, true) && holes.LoginForServer() &&
           holes.GetUserList();
}

// The main program's end of the transport's notices: takeOver() makes this
// process's transport hand them here, next() takes them in order.
class LocalListener {
public:
    ~LocalListener() {
        // Only while it is still ours: a later listener may have taken over.
        std::lock_guard<std::mutex> lock(owner().mu);
        if (owner().current == state_.get()) {
            UDPHOLES::setNoticeSink(nullptr);
            owner().current = nullptr;
        }
    }
    void takeOver() {
        std::shared_ptr<State> state = state_;
        std::lock_guard<std::mutex> lock(owner().mu);
        owner().current = state.get();
        UDPHOLES::setNoticeSink([state](const std::string& notice) {
            {
                std::lock_guard<std::mutex> lock(state->mu);
                state->notices.push_back(notice);
            }
            state->arrived.notify_all();
            return true;
        });
    }
    // One notice, or "" after timeoutMs.
    std::string next(int timeoutMs) {
        std::unique_lock<std::mutex> lock(state_->mu);
        if (!state_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return !state_->notices.empty(); }))
            return std::string();
        std::string n = state_->notices.front();
        state_->notices.pop_front();
        return n;
    }

private:
    // Shared with the sink, which a transport thread may still be running.
    struct State {
        std::mutex mu;
        std::condition_variable arrived;
        std::deque<std::string> notices;
    };
    struct Owner {
        std::mutex mu;
        const State* current = nullptr;
    };
    static Owner& owner() {
        static Owner o;
        return o;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testmachine
