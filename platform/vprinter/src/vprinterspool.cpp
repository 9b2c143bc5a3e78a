#include "platform/vprinterspool.h"

#include "platform/localchannel.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens (making it first when missing) the private folder `name` inside
// `parentFd`, owned by the caller.
int openPrivateChild(int parentFd, const char* name) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string virtualPrinterSpoolDir(uid_t uid) {
    const std::string dir = localChannelDir(uid);
    return dir.empty() ? std::string() : dir + kSpoolMarker;
}

int openOwnSpoolDir() {
    if (!ensureLocalChannelDir()) return -1;
    std::string dir = localChannelDir(::geteuid());
    if (dir.empty()) return -1;
    dir.pop_back();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        ::close(fd);
        fd = -1;
    }
    for (const char* part : {"TEMP", "netprinter"}) {
        if (fd < 0) return -1;
        const int next = openPrivateChild(fd, part);
        ::close(fd);
        fd = next;
    }
    return fd;
}

int makeJobFolder(int spoolFd, unsigned jobNumber, std::string* name) {
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned char rnd[6];
        if (::getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return -1;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06u", jobNumber % 1000000u);
        std::string n(buf);
        for (unsigned char r : rnd) n += kAlphabet[r % 36];
        if (::mkdirat(spoolFd, n.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        const int fd = ::openat(spoolFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) *name = n;
        return fd;
    }
    return -1;
}

bool isJobFolderName(const std::string& name) {
    if (name.size() != kJobFolderNameLength) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        if (i < 6 ? !digit : !(digit || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

void removeJobFolder(int spoolFd, const std::string& name) {
    if (!isJobFolderName(name)) return;
    const int fd = ::openat(spoolFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* d = ::fdopendir(fd)) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") ::unlinkat(fd, n.c_str(), 0);  // files only; a folder stays
            }
            ::closedir(d);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(spoolFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace platform
