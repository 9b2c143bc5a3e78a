// The running program's core and another user of the same machine: the
// local datagram port is open to every user, so what arrives there must not
// sign the user out, sign in or queue requests; the transport's own notices,
// handed over inside the process, still do.

#include "app/data/alldatadrivermanager.h"
#include "app/driver/program_core.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "msgservice_harness.h"
#include "temp_home.h"
#include "tests/udtlink/machine.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uid_t kNobody = 65534;

// Sends each text as one datagram to 127.0.0.1:port from a child process
// that runs as `nobody`; true when the child got there and sent them all.
bool sendAsNobody(int port, const std::vector<std::string>& texts) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::getuid() != kNobody)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (const std::string& t : texts)
            if (::sendto(fd, t.data(), t.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
                static_cast<ssize_t>(t.size()))
                ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ForeignSender, DatagramsOfAnotherUserChangeNothingTheTransportsNoticesDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    TempHome home;
    QTemporaryDir runtime;
    CoreSettings s = CoreSettings::defaults();
    s.localMessagePort = 0;
    s.channelPath = runtime.path().toStdString() + "/Orlaneppp";
    s.loadBridge = false;
    s.initNetworkIdentity = false;
    s.peerServices = 0;
    ProgramCore core(s);
    core.start();
    ASSERT_TRUE(core.listenerRunning());
    int logins = 0;
    core.ui().setAutoLoginAction([&] { ++logins; });
    core.net().updateCurrentUser([](UserInformation_Model& u) {
        u.setOnline(1);
        u.setEmail("me@x.cn");
    });

    ASSERT_TRUE(sendAsNobody(core.listenerPort(), {"msg#GROUP_PRINTER,20", "msg#REMAIN_PAPER", "offline"}));
    testutil::waitUntil([] { return false; }, 500);  // the listener and the dispatcher have had their time
    EXPECT_EQ(core.net().currentUser().isOnline(), 1);
    EXPECT_TRUE(core.queue().queuedIds().empty());

    core.net().updateCurrentUser([](UserInformation_Model& u) { u.setOnline(0); });
    ASSERT_TRUE(sendAsNobody(core.listenerPort(), {"networkisok"}));
    testutil::waitUntil([] { return false; }, 500);
    EXPECT_EQ(logins, 0);
    core.net().updateCurrentUser([](UserInformation_Model& u) { u.setOnline(1); });

    // The transport loses this machine's sign-in to a second login of the
    // same machine: its "offline" reaches the program in-process.
    standin::MsgService svc{{"--heartbeat-ms", "500"}};
    ASSERT_TRUE(svc.start());
    svc.exportEnv();
    const char* code = "@C++ME1@xcnA";
    UDPHOLES::CClientUdpHoles first, second;
    ASSERT_TRUE(testmachine::signIn(first, "me@x.cn", code));
    ASSERT_TRUE(testmachine::signIn(second, "me@x.cn", code));
    EXPECT_TRUE(testutil::waitUntil([&] { return core.net().currentUser().isOnline() == 0; }, 10000));
    second.Logout("me@x.cn", 0);
    core.shutdown();
}

}  // namespace
