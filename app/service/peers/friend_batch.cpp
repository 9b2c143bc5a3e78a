// The friend batch: LAN members met since start-up become friend requests,
// and every machine that should refresh its friends is told so.

#include "app/service/peers/client_action.h"

#include "app/service/facade/text_buffer.h"
#include "app/service/netidentity/managenetobj.h"
#include "hooks.h"
#include "app/core/tools/text_functions.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr int kReplyCapacity = 65535;
const char* const kNotice = "HaveNewFriends#";
}  // namespace

// The seed comes from the seconds and milliseconds of the current minute: 12.345 s gives 12345.
// The draw is 2 to 6 minutes plus -5 to 59 seconds, so the least is 120 - 5 = 115 and the most 360
// + 59 = 419.
std::chrono::seconds ClientAction::friendBatchDelay() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const unsigned seed = static_cast<unsigned>(ms % 1000 + 1000 * ((ms / 1000) % 60));
    std::srand(seed);
    const int minutes = std::rand() % 5 + 2;
    const int seconds = std::rand() % 65 - 5;
    return std::chrono::seconds(minutes * 60 + seconds);
}

void ClientAction::runFriendBatch() {
    const auto delay = peers::hook(&peers::Hooks::friendBatchDelay);
    if (!waitUnlessStopped(delay ? delay() : std::chrono::milliseconds(friendBatchDelay()))) return;

    const UserInformation_Model me = net_->currentUser();
    const std::string own = me.email();
    if (own.empty() || me.isOnline() != 1) return;

    // Pruning first keeps members silent for too long out of the batch. The result is a copy, so
    // the service calls below run outside with().
    const std::vector<std::string> candidates = net_->peerLists().with([&](PeerLists& lists) {
        lists.pruneLanMembers(discoveryNowMs(), kLanMemberExpiryMs);
        return lists.lanStrangers(own);
    });

    PeerServices& svc = services();
    std::string results;
    std::string batch;
    const facade::TextBuffer ownBlock(own);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!batch.empty()) batch += ",";
        batch += candidates[i];
        // Sends on each eighth candidate and on the last: 10 candidates make one call at i = 7 and
        // one at i = 9.
        if ((i + 1) % kBatchSize != 0 && i + 1 != candidates.size()) continue;
        const facade::TextBuffer list(batch);
        std::vector<char> reply(kReplyCapacity, '\0');
        // Eight digits without a 1, so a call that leaves the reply untouched causes no notices.
        std::strcpy(reply.data(), "00000002");
        int length = 0;
        svc.addBatchFriends(ownBlock.data(), list.data(), 0, reply.data(), &length);
        results += std::string(reply.data(), strnlen(reply.data(), kBatchSize));
        batch.clear();
    }
    // Two batches for 10 candidates can return 16 digits, so both lengths bound the loop.
    for (std::size_t i = 0; i < results.size() && i < candidates.size(); ++i)
        if (results[i] == '1') notifyNewFriend(candidates[i]);
    // The user's own account is notified too, even when there were no candidates.
    notifyNewFriend(own);
}

void ClientAction::notifyNewFriend(const std::string& email) {
    PeerServices& svc = services();
    const facade::TextBuffer user(email);
    std::vector<char> reply(kReplyCapacity + 1, '\0');
    svc.getUserAllMac(user.data(), reply.data());
    std::vector<std::string> pieces;
    splitString(std::string(reply.data(), strnlen(reply.data(), kReplyCapacity)), "#", pieces);
    // The first and last pieces get no notice: four pieces give sends for 1 and 2. Comparing i + 1
    // avoids the unsigned wrap of size() - 1 on an empty list.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const facade::TextBuffer notice(kNotice);
        svc.sendMessageToMac(user.data(), pieces[i].c_str(), notice.data());
    }
}
