// LAN discovery and the local listener between two network namespaces joined
// by a veth pair: the program runs in one, a LAN neighbour in the other.

#include "namespaces.h"
#include "temp_home.h"

#include "app/core/records/user_information_model.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "textarchive/textarchive.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

const char* const kProgramAddress = "10.231.7.1";
const char* const kNeighbourAddress = "10.231.7.2";

using testnet::inNamespace;
using testnet::Namespaces;

int udpSocket(const char* address, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendTo(int fd, const char* address, int port, const std::string& payload) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &sa.sin_addr);
    sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::string receive(int fd, int timeoutMs) {
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string record(const std::string& email) {
    UserInformation_Model m;
    m.setEmail(email);
    m.setOnline(1);
    return textarchive::saveArchive(m);
}

struct Dispatched {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> blocks;  // whole 1025-byte blocks
    std::string next(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !blocks.empty(); })) return {};
        std::string b = blocks.front();
        blocks.pop_front();
        return b;
    }
};

std::vector<std::string> memberEmails(ManageNetObj& net) {
    std::vector<std::string> out;
    for (const UserInformation_Model& m : net.peerLists().snapshot().lanPeers) out.push_back(m.email());
    return out;
}

bool hasMember(ManageNetObj& net, const std::string& email) {
    const auto all = memberEmails(net);
    return std::find(all.begin(), all.end(), email) != all.end();
}

// The LAN list under floods of forged announcements and with time passing,
// on an explicit clock (milliseconds).
TEST(PeersDiscovery, FloodsCannotShutOutAColleagueAndSilentMembersExpire) {
    TempHome home;
    const std::size_t cap = ClientAction::kMaxLanMembers;
    const std::int64_t expiry = ClientAction::kLanMemberExpiryMs;
    const std::size_t perAddress = ClientAction::kLanMembersPerAddress;
    auto note = [&](ManageNetObj& net, const std::string& email, const std::string& from, std::int64_t now) {
        UserInformation_Model m;
        m.setEmail(email);
        return net.peerLists().with(
            [&](PeerLists& l) { return l.noteLanMember(m, from, now, cap, expiry, perAddress); });
    };
    auto forged = [](int i) { return "forged" + std::to_string(i) + "@x.cn"; };
    struct Case {
        const char* name;
        bool manyAddresses;  // the forgeries come from one address or from 300
    };
    for (const Case& c : {Case{"one address", false}, Case{"many addresses", true}}) {
        ManageNetObj net;
        std::int64_t now = 1000;
        for (int i = 0; i < 300; ++i, now += 10)
            note(net, forged(i), c.manyAddresses ? "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250)
                                                 : "10.9.9.9",
                 now);
        EXPECT_LE(memberEmails(net).size(), cap) << c.name;
        if (!c.manyAddresses) {
            EXPECT_EQ(memberEmails(net).size(), perAddress) << c.name;
        }
        // A colleague announcing afterwards is kept and answered.
        EXPECT_TRUE(note(net, "colleague@x.cn", "10.1.1.7", now)) << c.name;
        EXPECT_TRUE(hasMember(net, "colleague@x.cn")) << c.name;
        // Known: refreshed, not answered again.
        EXPECT_FALSE(note(net, "colleague@x.cn", "10.1.1.7", now + expiry - 1)) << c.name;
        // The forgeries stop; the colleague keeps announcing: after the
        // expiry only the colleague is left.
        now += expiry + 1;
        EXPECT_FALSE(note(net, "colleague@x.cn", "10.1.1.7", now)) << c.name;
        EXPECT_EQ(memberEmails(net), std::vector<std::string>{"colleague@x.cn"}) << c.name;
        // And it too goes once it stops, also without a further announcement.
        EXPECT_EQ(net.peerLists().with([&](PeerLists& l) { return l.pruneLanMembers(now + expiry + 1, expiry); }), 1u)
            << c.name;
        EXPECT_TRUE(memberEmails(net).empty()) << c.name;
        // A member that comes back is new again.
        EXPECT_TRUE(note(net, "colleague@x.cn", "10.1.1.7", now + expiry + 2)) << c.name;
    }
}

TEST(PeersDiscovery, AnswersANewLanNeighbourOnceAndKeepsTheListenerLocal) {
    TempHome home;
    Namespaces ns("orlp", kProgramAddress, kNeighbourAddress);
    if (!ns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (root and ip netns needed)";

    static Dispatched dispatched;  // the listener thread outlives the test
    ClientAction::setLocalMessageHandler([](char* block) {
        {
            std::lock_guard<std::mutex> lock(dispatched.m);
            dispatched.blocks.emplace_back(block, 1025);
        }
        delete[] block;
        dispatched.cv.notify_all();
    });

    auto* net = new ManageNetObj;  // the service threads never end
    UserInformation_Model me;
    me.setEmail("owner@x.cn");
    me.setPassword("secret");
    me.setOnline(1);
    net->setCurrentUser(me);

    ASSERT_TRUE(Namespaces::enter(ns.a()));
    new ClientAction(net, nullptr, ClientAction::kLanDiscovery | ClientAction::kLocalMessages);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    int neighbour = -1, sender = -1;
    inNamespace(ns.b(), [&] {
        neighbour = udpSocket("0.0.0.0", 9338);
        sender = udpSocket("0.0.0.0", 0);
    });
    ASSERT_GE(neighbour, 0);
    ASSERT_GE(sender, 0);

    // Same account, and anyone while logged out: no answer, nothing learnt.
    sendTo(sender, kProgramAddress, 9338, record("owner@x.cn"));
    EXPECT_EQ(receive(neighbour, 500), "");
    net->updateCurrentUser([](UserInformation_Model& u) { u.setOnline(0); });
    sendTo(sender, kProgramAddress, 9338, record("new@x.cn"));
    EXPECT_EQ(receive(neighbour, 500), "");
    net->updateCurrentUser([](UserInformation_Model& u) { u.setOnline(1); });

    sendTo(sender, kProgramAddress, 9338, record("new@x.cn"));
    const std::string reply = receive(neighbour, 3000);
    UserInformation_Model answered;
    ASSERT_TRUE(textarchive::loadArchive(reply, answered)) << reply;
    EXPECT_EQ(answered.email(), "owner@x.cn");
    EXPECT_EQ(answered.password(), "");
    EXPECT_EQ(reply.find("secret"), std::string::npos);

    sendTo(sender, kProgramAddress, 9338, record("new@x.cn"));
    EXPECT_EQ(receive(neighbour, 800), "");
    const std::vector<UserInformation_Model> lan = net->peerLists().snapshot().lanPeers;
    const size_t members = lan.size();
    const std::string learnt = members ? lan[0].email() : "";
    EXPECT_EQ(members, 1u);
    EXPECT_EQ(learnt, "new@x.cn");

    // 300 forged announcements, then a colleague: kept and answered; and no
    // received datagram is written out (it may carry a password).
    testing::internal::CaptureStdout();
    for (int i = 0; i < 300; ++i) {
        UserInformation_Model m;
        m.setEmail("forged" + std::to_string(i) + "@x.cn");
        m.setPassword("leaked-password");
        m.setOnline(1);
        sendTo(sender, kProgramAddress, 9338, textarchive::saveArchive(m));
    }
    // The colleague announces again now and then, as a datagram may be lost
    // while the flood is still being read.
    bool colleagueKept = false;
    for (int i = 0; i < 100 && !colleagueKept; ++i) {
        if (i % 4 == 0) sendTo(sender, kProgramAddress, 9338, record("colleague@x.cn"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        colleagueKept = hasMember(*net, "colleague@x.cn");
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(colleagueKept);
    EXPECT_LE(memberEmails(*net).size(), ClientAction::kMaxLanMembers);
    EXPECT_EQ(printed.find("leaked-password"), std::string::npos);
    EXPECT_EQ(printed.find("forged"), std::string::npos);
    while (!receive(neighbour, 200).empty()) {
    }  // the answers to the flood

    // The local listener: the neighbour cannot reach it, this machine can,
    // and a block without a zero byte is taken as its first 1024 bytes.
    sendTo(sender, kProgramAddress, 9383, "msg#from-the-lan");
    const int local = udpSocket("127.0.0.1", 0);
    testing::internal::CaptureStdout();
    sendTo(local, "127.0.0.1", 9383, "networkisok#");
    std::string block = dispatched.next(3000);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("networkisok#"), std::string::npos);
    ASSERT_EQ(block.size(), 1025u);
    EXPECT_STREQ(block.c_str(), "networkisok#");
    sendTo(local, "127.0.0.1", 9383, std::string(1025, 'a'));
    block = dispatched.next(3000);
    EXPECT_EQ(std::string(block.c_str()), std::string(1024, 'a'));
    EXPECT_EQ(dispatched.next(300), "");
    close(local);
    close(neighbour);
    close(sender);
}

}  // namespace
