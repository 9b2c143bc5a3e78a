// The namespace that lets the fixed-port tests run beside the real program:
// a port the machine's own network holds is free inside, and only the
// isolated process's own processes are listed.

#include "private_machine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int bindUdp(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int countProcesses() {
    int n = 0;
    DIR* d = ::opendir("/proc");
    while (dirent* e = d ? ::readdir(d) : nullptr) n += e->d_name[0] >= '1' && e->d_name[0] <= '9';
    if (d) ::closedir(d);
    return n;
}

}  // namespace

TEST(PrivateMachineTest, AHeldPortIsFreeInsideAndOnlyOwnProcessesShow) {
    // Hold a port outside, as a running program holds 9383.
    int held = -1;
    uint16_t port = 0;
    for (port = 39383; port < 39483 && held < 0; ++port) held = bindUdp(port);
    ASSERT_GE(held, 0);
    --port;
    ASSERT_LT(bindUdp(port), 0);

    // The check runs in a child, since entering replaces the process's
    // network for good; the exit code says what it saw.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!enterPrivateMachine()) _exit(77);
        const int fd = bindUdp(port);
        const int code = fd < 0 ? 1 : ::getpid() != 1 ? 2 : countProcesses() > 2 ? 3 : 0;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(held);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "skipped: this kernel lets this user make no namespaces";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the port was taken inside; 2: not the namespace's first process; "
                                         "3: other processes are listed";
}
