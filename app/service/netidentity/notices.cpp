/*
 * Builds and delivers notices to other peers. sendLan() opens a direct connection and sends one
 * text block, printerShare() turns a printer record into message text, and toOnlineFriends() picks
 * the recipients and leaves the delivery to a callback.
 */
#include "app/service/netidentity/notices.h"

#include "app/core/softlog.h"
#include "app/core/tools/text_functions.h"
#include "peerwire/archive_message.h"
#include "peerwire/block_channel.h"

#include <cstdio>

namespace {

void printLine(const std::string& utf8) { OLOG(info, store, utf8); }

// Counts bytes, not characters. Only the connection arguments are cut; the message itself goes
// into the block unshortened.
std::string cut1024(const std::string& text) { return text.size() > 1024 ? text.substr(0, 1024) : text; }

}  // namespace

namespace notices {

bool sendLan(PeerTransport* transport, const std::string& target, const std::string& message) {
    const std::string first = peerwire::openingMessage(peerwire::kRequestSession);
    if (!transport) return false;
    void* handle = transport->peerConnect(cut1024(target), cut1024(target), cut1024(first));
    if (!handle) return false;
    const peerwire::Block block = peerwire::textBlock(message);
    // A true result means the send failed, so this branch closes the connection and reports false.
    if (transport->peerSend(handle, block.data(), peerwire::kBlockSize)) {
        transport->peerClose(handle);
        return false;
    }
    printLine("局域网发送成功");
    return true;
}

// The values carry no names, so their order is part of the format: the fifth text comes before the
// second, and the third comes last.
std::string printerShare(const SharePrint& printer) {
    ArchiveMessage m;
    m.writeString(peerwire::kMarker);
    m.writeInt(1002);
    m.writeInt(printer.lastNumber());
    m.writeString(printer.firstText());
    m.writeString(printer.fifthText());
    m.writeString(printer.secondText());
    m.writeInt(printer.tailNumber());
    m.writeString(printer.thirdText());
    return "printshare," + m.text() + ",";
}

// The friends are taken by value, so erasing affects only this copy. A record is removed once
// served: an e-mail listed twice is sent to once per machine, while two machines under one e-mail
// each get the message.
void toOnlineFriends(std::vector<UserInformation_Model> friends, const std::vector<std::string>& emails,
                     const std::string* skipMac, const std::string& message,
                     const std::function<void(const std::string& email, const std::string& mac)>& send) {
    for (const std::string& email : emails) {
        for (auto it = friends.begin(); it != friends.end();) {
            if (it->isOnline() != 1 || (skipMac && it->mac() == *skipMac)) {
                it = friends.erase(it);
            } else if (it->email() == email) {
                printLine("互联网发送了" + message);
                send(email, it->mac());
                it = friends.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace notices
