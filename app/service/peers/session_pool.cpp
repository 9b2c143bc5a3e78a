#include "app/service/peers/session_pool.h"

#include <utility>

namespace peers {

bool SessionPool::start(HN_Cont_Objet* connection, std::function<void()> body,
                        std::function<void(HN_Cont_Objet*)> close) {
    // A session waits for its peer in the bridge; closing its connection is
    // what ends that wait.
    std::function<void()> wake;
    if (close) wake = [connection, close = std::move(close)] { close(connection); };
    return threads_.start(std::move(body), std::move(wake));
}

void SessionPool::stop() { threads_.stop(); }

}  // namespace peers
