#include "platform/localchannel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// Without a runtime folder the channel lives in the shared /tmp, where any
// user can make a folder of any free name first. So the folder there has a
// name nobody can foresee ("Orlane-<uid>-" and 12 random characters), and
// only a real folder that belongs to the user counts: whatever others put
// there under such a name is passed over.
const char* const kSharedTmp = "/tmp";
constexpr std::size_t kRandomLength = 12;

std::string fallbackPrefix(uid_t uid) { return "Orlane-" + std::to_string(uid) + "-"; }

bool isFallbackName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kRandomLength || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

std::string describe(const std::string& path, const struct stat& st, uid_t uid) {
    if (S_ISLNK(st.st_mode)) return path + " is a link";
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    if (st.st_uid != uid) return path + " belongs to uid " + std::to_string(st.st_uid) + ", not to uid " + std::to_string(uid);
    return path + " is open to other users";
}

// The user's own fallback folder in /tmp (the first by name), or empty.
// Candidates that are not the user's own are described in `passedOver`.
std::string findFallback(uid_t uid, std::vector<std::string>* passedOver) {
    const std::string prefix = fallbackPrefix(uid);
    std::vector<std::string> names;
    if (DIR* d = ::opendir(kSharedTmp)) {
        while (const dirent* e = ::readdir(d))
            if (isFallbackName(e->d_name, prefix)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = std::string(kSharedTmp) + "/" + n;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) return path;
        if (passedOver) passedOver->push_back(describe(path, st, uid));
    }
    return std::string();
}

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
    if (!base.empty()) return base + "Orlane/";
    const std::string own = findFallback(uid, nullptr);
    return own.empty() ? std::string() : own + "/";
}

std::string localChannelPath(uid_t uid) {
    const std::string dir = localChannelDir(uid);
    return dir.empty() ? std::string() : dir + kLocalChannelName;
}

namespace {

// Makes a fallback folder of the caller's; true when the caller has one.
bool makeFallback(uid_t uid) {
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned char rnd[kRandomLength];
        if (::getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return false;
        std::string path = std::string(kSharedTmp) + "/" + fallbackPrefix(uid);
        for (unsigned char r : rnd) path += kAlphabet[r % 36];
        // Another start of ours may make one at the same moment: the first
        // by name is the one everybody uses.
        if (::mkdir(path.c_str(), 0700) == 0) return !findFallback(uid, nullptr).empty();
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool ensureLocalChannelDir(std::string* note) {
    const uid_t uid = ::geteuid();
    if (note) note->clear();
    if (runtimeBase(uid).empty()) {
        std::vector<std::string> passedOver;
        const bool ok = !findFallback(uid, &passedOver).empty() || makeFallback(uid);
        if (note) {
            if (!ok) *note = "no private folder for the local channel in " + std::string(kSharedTmp);
            for (const std::string& p : passedOver) *note += (note->empty() ? "" : "; ") + p + ": not used";
        }
        return ok;
    }
    std::string dir = localChannelDir(uid);
    dir.pop_back();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // The runtime base itself may be missing (a test's ORLANE_RUNTIME_DIR).
        const std::string parent = dir.substr(0, dir.rfind('/'));
        if (errno != ENOENT || ::mkdir(parent.c_str(), 0700) != 0 || ::mkdir(dir.c_str(), 0700) != 0) {
            if (note) *note = "cannot make " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) {
        if (note) *note = dir + " is gone";
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid ||
        ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)) {
        if (note) *note = describe(dir, st, uid) + ": not used";
        return false;
    }
    return privateFolder(dir, uid);
}

bool sendLocalChannelMessage(uid_t uid, const std::string& message, int timeoutMs) {
    if (message.size() > kLocalChannelMaxMessage) return false;
    std::string dir = localChannelDir(uid);
    if (dir.empty()) return false;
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
