#include "private_machine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, text, std::strlen(text));
    ::close(fd);
    return n == static_cast<ssize_t>(std::strlen(text));
}

// A user namespace maps only our own ids, so files, peer credentials and
// "am I root" checks read as before (root-only tests still skip).
bool unshareAsUser(int flags) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | flags) != 0) return false;
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
    if (!writeFile("/proc/self/uid_map", map)) return false;
    writeFile("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
    return writeFile("/proc/self/gid_map", map);
}

bool loopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    }
    ::close(s);
    return ok;
}

}  // namespace

bool enterPrivateMachine() {
    const int flags = CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWNS;
    if (::unshare(flags) != 0 && !unshareAsUser(flags)) {
        std::fprintf(stderr, "private machine: no namespaces here (%s); running on the machine's own "
                             "network and processes\n", std::strerror(errno));
        return false;
    }
    if (!loopbackUp()) std::fprintf(stderr, "private machine: lo could not be brought up\n");
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "private machine: fork failed (%s)\n", std::strerror(errno));
        return false;
    }
    if (child > 0) {
        // The parent only passes on how the tests ended; a signal that ends
        // it (ctest's time-out) takes the child along through PDEATHSIG.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        if (WIFSIGNALED(status)) {
            std::signal(WTERMSIG(status), SIG_DFL);
            ::raise(WTERMSIG(status));
            _exit(128 + WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A /proc of the new PID namespace, so process lists show only ours;
    // the mount stays inside this mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        std::fprintf(stderr, "private machine: /proc could not be mounted (%s)\n", std::strerror(errno));
    return true;
}
