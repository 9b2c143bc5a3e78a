#include "app/service/peers/session_pool.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace peers {
namespace {

struct Session {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    HN_Cont_Objet* connection = nullptr;
    std::function<void(HN_Cont_Objet*)> close;
};

struct Pool {
    std::mutex lock;
    bool stopping = false;
    std::list<Session> sessions;
};

// Never destroyed: a session may still end while static objects go.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Under the pool's lock.
void joinEnded(Pool& p) {
    for (auto it = p.sessions.begin(); it != p.sessions.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = p.sessions.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

bool startSession(HN_Cont_Objet* connection, std::function<void()> body,
                  std::function<void(HN_Cont_Objet*)> close) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.lock);
    joinEnded(p);
    if (p.stopping) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread t([body = std::move(body), done]() mutable {
            body();
            body = nullptr;  // what the session held goes with it, before it counts as ended
            done->store(true);
        });
        p.sessions.push_back({std::move(t), done, connection, std::move(close)});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void stopAllSessions() {
    Pool& p = pool();
    std::list<Session> sessions;
    {
        std::lock_guard<std::mutex> lock(p.lock);
        p.stopping = true;
        sessions.swap(p.sessions);
    }
    for (Session& s : sessions)
        if (!s.done->load() && s.close) s.close(s.connection);
    for (Session& s : sessions) s.thread.join();
    std::lock_guard<std::mutex> lock(p.lock);
    p.stopping = false;
}

std::size_t sessionThreadCount() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.lock);
    joinEnded(p);
    return p.sessions.size();
}

}  // namespace peers
