// Where the local channel and the spool live without a runtime folder: in
// the shared /tmp, where another user may have made folders first. Each case
// runs in a child with a fresh /tmp of its own (a private mount namespace),
// as a user without a runtime folder, after a squatter (nobody) went first.

#include "platform/localchannel.h"
#include "platform/vprinterspool.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uid_t kUser = 4242;  // no account, so no runtime folder anywhere
constexpr uid_t kSquatter = 65534;
constexpr int kSkip = 77;

bool asUser(uid_t uid) { return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0; }

// Runs body in a child with its own empty /tmp, first squat() as kSquatter,
// then body() as kUser; body's exit code, or kSkip.
int inFreshTmp(void (*squat)(), int (*body)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            ::_exit(kSkip);
        ::unsetenv("ORLANE_RUNTIME_DIR");
        ::unsetenv("XDG_RUNTIME_DIR");
        const pid_t squatter = ::fork();
        if (squatter == 0) {
            if (!asUser(kSquatter)) ::_exit(1);
            squat();
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(squatter, &status, 0) != squatter || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ::_exit(2);
        if (!asUser(kUser)) ::_exit(3);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The user's channel folder once made, served and written to, and the spool
// inside it; each check its own exit code.
int channelWorks() {
    std::string note;
    if (!platform::ensureLocalChannelDir(&note)) return 10;
    const std::string dir = platform::localChannelDir(kUser);
    if (dir.rfind("/tmp/Orlane-4242-", 0) != 0 || dir.size() != std::strlen("/tmp/Orlane-4242-") + 13) return 11;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || st.st_uid != kUser || (st.st_mode & 0777) != 0700) return 12;
    // Whatever the squatter made under our kind of name is named in the log line.
    if (note.find("/tmp/Orlane-4242-0000aaaabbbb") == std::string::npos) return 13;
    if (platform::localChannelDir(kUser) != dir) return 14;  // found again, not made again

    const std::string path = platform::localChannelPath(kUser);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(server, 1) != 0) return 15;
    if (!platform::sendLocalChannelMessage(kUser, "hello")) return 16;
    const int c = ::accept(server, nullptr, nullptr);
    char got[8] = {};
    if (c < 0 || ::recv(c, got, sizeof got, MSG_WAITALL) != 5 || std::string(got) != "hello") return 17;

    const int spool = platform::openOwnSpoolDir();
    if (spool < 0 || platform::virtualPrinterSpoolDir(kUser) != dir + platform::kSpoolMarker) return 18;
    return 0;
}

TEST(LocalChannelFolder, FoldersOthersMadeInTmpFirstAreNeitherUsedNorInTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users in a /tmp of its own";
    const int code = inFreshTmp(
        [] {
            // The old fixed name, a folder of the new form that sorts first,
            // and one open to all.
            ::mkdir("/tmp/Orlane-4242", 0700);
            ::mkdir("/tmp/Orlane-4242-0000aaaabbbb", 0700);
            ::mkdir("/tmp/Orlane-4242-0000aaaabbbc", 0777);
            ::chmod("/tmp/Orlane-4242-0000aaaabbbc", 0777);
        },
        &channelWorks);
    if (code == kSkip) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(code, 0) << "the check that failed: see channelWorks()";
}

}  // namespace
