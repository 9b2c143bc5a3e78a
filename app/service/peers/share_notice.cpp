/*
 * Reads a share notice from a peer's message and hands it to the observer, when one is installed.
 * The first four fields must be readable or the connection is closed; the two after them may be
 * missing and get defaults.
 */
#include "app/service/peers/share_notice.h"

#include "app/service/peers/client_action.h"
#include "hooks.h"
#include "app/service/peers/peer_message.h"

namespace {
constexpr std::size_t kFourthTextLimit = 800;
}

bool ClientAction::receiveShareNotice(peers::PeerReader& reader, Session& session) {
    std::int32_t third = 0;
    std::string first, second, thirdText;
    if (!reader.readInt(third) || !reader.readString(first) || !reader.readString(second) ||
        !reader.readString(thirdText)) {
        services().peerClose(session.connection);
        return false;
    }
    std::int32_t firstNumber = 1;
    if (!reader.readInt(firstNumber)) firstNumber = 1;
    std::string fourth;
    // A fourth text that is too long is replaced whole, not cut: 801 bytes give the third text.
    if (!reader.readString(fourth) || fourth.empty() || fourth.size() > kFourthTextLimit) fourth = thirdText;

    PrintShareNotice notice;
    notice.setThirdNumber(third);
    notice.setFirstText(first);
    notice.setSecondText(second);
    notice.setThirdText(thirdText);
    notice.setFirstNumber(firstNumber);
    notice.setFourthText(fourth);
    if (auto observer = peers::hook(&peers::Hooks::noticeObserver)) observer(notice);
    return true;
}
