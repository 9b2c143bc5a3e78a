#include "platform/localchannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

bool ownedFolder(const std::string& path, uid_t uid) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

bool privateFolder(const std::string& path, uid_t uid) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

std::string withSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p + "/";
}

// The folder that holds the "Orlane" folder (cases 1-3), or empty for case 4.
std::string runtimeBase(uid_t uid) {
    if (const char* o = std::getenv("ORLANE_RUNTIME_DIR"); o && *o) return withSlash(o);
    if (::geteuid() == uid) {
        if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return withSlash(x);
    }
    const std::string run = "/run/user/" + std::to_string(uid);
    if (ownedFolder(run, uid)) return run + "/";
    return std::string();
}

bool waitFor(int fd, short events, int timeoutMs) {
    struct pollfd p{fd, events, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs); while (r < 0 && errno == EINTR);
    return r == 1 && (p.revents & (events | POLLHUP | POLLERR));
}

}  // namespace

std::string localChannelDir(uid_t uid) {
    const std::string base = runtimeBase(uid);
    if (base.empty()) return "/tmp/Orlane-" + std::to_string(uid) + "/";
    return base + "Orlane/";
}

std::string localChannelPath(uid_t uid) { return localChannelDir(uid) + kLocalChannelName; }

bool ensureLocalChannelDir() {
    const uid_t uid = ::geteuid();
    std::string dir = localChannelDir(uid);
    dir.pop_back();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // The runtime base itself may be missing (a test's ORLANE_RUNTIME_DIR).
        const std::string parent = dir.substr(0, dir.rfind('/'));
        if (errno != ENOENT || ::mkdir(parent.c_str(), 0700) != 0 ||
            ::mkdir(dir.c_str(), 0700) != 0)
            return false;
    }
    if (!ownedFolder(dir, uid)) return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return false;
    return privateFolder(dir, uid);
}

bool sendLocalChannelMessage(uid_t uid, const std::string& message, int timeoutMs) {
    if (message.size() > kLocalChannelMaxMessage) return false;
    std::string dir = localChannelDir(uid);
    dir.pop_back();
    if (!privateFolder(dir, uid)) return false;
    const std::string path = localChannelPath(uid);
    struct sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ||
        (errno == EINPROGRESS && waitFor(fd, POLLOUT, timeoutMs))) {
        int err = 0;
        socklen_t len = sizeof err;
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    std::size_t sent = 0;
    while (ok && sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR)) ok = waitFor(fd, POLLOUT, timeoutMs);
        else ok = false;
    }
    ::close(fd);
    return ok;
}

}  // namespace platform
