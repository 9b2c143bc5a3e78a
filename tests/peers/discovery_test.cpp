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
    net->lockLists();
    const size_t members = net->lanPeerList().size();
    const std::string learnt = members ? net->lanPeerList()[0].email() : "";
    net->unlockLists();
    EXPECT_EQ(members, 1u);
    EXPECT_EQ(learnt, "new@x.cn");

    // The local listener: the neighbour cannot reach it, this machine can,
    // and a block without a zero byte is taken as its first 1024 bytes.
    sendTo(sender, kProgramAddress, 9383, "msg#from-the-lan");
    const int local = udpSocket("127.0.0.1", 0);
    sendTo(local, "127.0.0.1", 9383, "networkisok#");
    std::string block = dispatched.next(3000);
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
