// LAN discovery (UDP 9338) and the local message listener (UDP 9383).

#include "app/service/peers/client_action.h"

#include "app/core/records/user_information_model.h"
#include "app/core/settings.h"
#include "app/service/netidentity/managenetobj.h"
#include "hooks.h"
#include "peerwire/block_channel.h"
#include "platform/endpoints.h"
#include "textarchive/textarchive.h"
#include "platform/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// This machine: a loopback address or one of its own IPv4 addresses.
bool isThisMachine(const asio::ip::address& address) {
    // Taken before the IPv4 test, so the IPv6 loopback ::1 counts as this machine too, while every
    // other IPv6 sender is refused by the next line.
    if (address.is_loopback()) return true;
    if (!address.is_v4()) return false;
    // Both sides take the address as a number in host byte order, so no swap is needed. The
    // interface list is read anew on each call, so an address gained or lost meanwhile counts at
    // once.
    const QHostAddress sender(address.to_v4().to_uint());
    const auto own = QNetworkInterface::allAddresses();
    return std::find(own.begin(), own.end(), sender) != own.end();
}

}  // namespace

// Blocks its thread until stopping() holds, and returns early when the port cannot be bound. Each
// datagram goes through parsing, the online and account checks and the member list; only a newly
// listed neighbour gets an answer.
void ClientAction::serveLanDiscovery() {
    asio::io_context io;
    udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (!ec) socket.bind(udp::endpoint(udp::v4(), kDiscoveryPort), ec);
    if (ec) {
        OLOG(info, transport, "端口" + std::to_string(kDiscoveryPort) + "已经被暂用");
        return;
    }
    holdSocket(socket.native_handle());
    // Declared after the socket, so it is destroyed first: the descriptor is given up while still
    // open, before its number can be reused for something else.
    struct Release {
        ClientAction* self;
        int fd;
        ~Release() { self->releaseSocket(fd); }
    } release{this, socket.native_handle()};
    peerwire::Block buffer{};
    while (!stopping()) {
        OLOG(info, transport, "9338端口监听开启");
        // A datagram overwrites only its own length, so without this the tail of a longer earlier
        // one would remain behind a shorter one.
        buffer.fill('\0');
        udp::endpoint sender;
        socket.receive_from(asio::buffer(buffer), sender, 0, ec);
        // Tested before ec, so a wait that ends during a stop leaves the loop whether it brought
        // data or an error.
        if (stopping()) break;
        if (ec) continue;
        const std::string text = peerwire::blockText(buffer.data());
        // A neighbour's record may hold its password: never logged whole.
        OLOG(info, transport, "9338端口收到消息;" + std::to_string(text.size()) + "字节");
        std::string fromIp;
        try {
            fromIp = sender.address().to_string();
            const std::string myIp = socket.local_endpoint().address().to_string();
            OLOG(info, transport, "fromIP:" + fromIp);
            OLOG(info, transport, "myIP:" + myIp);
        } catch (const std::exception& e) {
            OLOG(info, transport, std::string("获取fromIP异常:") + e.what());
            continue;
        }
        try {
            UserInformation_Model peer;
            if (!textarchive::loadArchive(text, peer)) continue;
            const UserInformation_Model me = net_->currentUser();
            if (me.isOnline() != 1) continue;
            // Also drops this account's own announcement when the broadcast comes back to this
            // port.
            if (peer.email() == me.email()) continue;
            // Answering only new members ends the exchange: A announces, B lists A and replies, A
            // lists B and replies once more, and B, already knowing A, stays silent.
            const bool added = net_->peerLists().with([&](PeerLists& lists) {
                const bool isNew = lists.noteLanMember(peer, fromIp, discoveryNowMs(), kMaxLanMembers,
                                                       kLanMemberExpiryMs, kLanMembersPerAddress);
                if (isNew)
                    if (DV_Stting* settings = net_->userSettings()) settings->lanMemberNumber += 1;
                return isNew;
            });
            if (added) {
                // The password stays on this machine.
                UserInformation_Model reply = me.forPeer();
                reply.setPassword(std::string());
                sendDiscoveryDatagram(fromIp, textarchive::saveArchive(reply));
            }
        } catch (const std::exception&) {
            continue;
        }
    }
}

// Uses a short-lived socket of its own and sends to the discovery port, whatever port the
// neighbour sent from, so that its listener receives the text.
void ClientAction::sendDiscoveryDatagram(const std::string& address, const std::string& text) {
    try {
        asio::io_context io;
        udp::resolver resolver(io);
        const auto endpoints = resolver.resolve(udp::v4(), address, std::to_string(kDiscoveryPort));
        if (endpoints.empty()) return;
        udp::socket socket(io, udp::v4());
        // Without this option the system refuses to send to a broadcast address.
        socket.set_option(asio::socket_base::broadcast(true));
        socket.send_to(asio::buffer(text), endpoints.begin()->endpoint());
    } catch (const std::exception&) {
        // A reply that cannot go is dropped with its datagram.
    }
}

void ClientAction::announce() {
    UserInformation_Model me = net_->currentUser().forPeer();
    me.setPassword(std::string());
    const std::string text = textarchive::saveArchive(me);
    std::string address = net_->broadcastAddress();
    // An empty or unset address falls back to the limited broadcast, which reaches the local
    // network only.
    if (address.size() < 4 || address == "0.0.0.0") address = "255.255.255.255";
    sendDiscoveryDatagram(address, text);
}

void ClientAction::serveLocalMessages() {
    asio::io_context io;
    udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    // Only this machine may speak to the program here.
    const int port = orlane::endpoints::localMessagePort();
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), ec);
    if (ec) {
        OLOG(info, transport, "端口" + std::to_string(port) + "已经被暂用");
        return;
    }
    holdSocket(socket.native_handle());
    struct Release {
        ClientAction* self;
        int fd;
        ~Release() { self->releaseSocket(fd); }
    } release{this, socket.native_handle()};
    peerwire::Block buffer{};
    while (!stopping()) {
        OLOG(info, transport, "9383端口监听开启");
        buffer.fill('\0');
        udp::endpoint sender;
        socket.receive_from(asio::buffer(buffer), sender, 0, ec);
        if (stopping()) break;
        if (ec) continue;
        if (!isThisMachine(sender.address())) continue;
        // Messages carry peers' texts: only their kind and length are logged.
        const std::string text = peerwire::blockText(buffer.data());
        // Without a '#', find gives npos and the minimum becomes 16; "12#abc" logs "12" and a
        // length of 6.
        OLOG(info, transport, "9383端口收到消息;" + text.substr(0, std::min<std::size_t>(text.find('#'), 16)) + "," +
            std::to_string(text.size()) + "字节");
        // On the heap because the handler takes the block over; it is freed here only when no
        // handler is set.
        char* block = new char[peerwire::kBlockSize];
        std::memset(block, 0, peerwire::kBlockSize);
        // Bytes of the block beyond kTextLimit are not copied and keep the zeros set above.
        std::memcpy(block, buffer.data(), peerwire::kTextLimit);
        // Looked up for each message, so a handler set while the loop runs serves the next one.
        if (auto handler = peers::hook(&peers::Hooks::localMessage))
            handler(block);
        else
            delete[] block;
    }
}
