/*
 * Parses path text into checked components and opens them one at a time with openat, each relative
 * to the folder opened just before. Since O_NOFOLLOW guards only the last component of a single
 * open, this walk is what keeps links out of the whole path. Functions returning a descriptor hand
 * its ownership to the caller, while the dirFd passed in stays the caller's own. locationOf and
 * within work on resolved text instead and open nothing.
 */
#include "platform/safepath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textkit/textkit.h"

namespace safepath {
namespace {

// The copy is made close-on-exec in one step, so a program started by another thread at that
// moment cannot inherit it.
int dupOf(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the old descriptor before taking the new one, so fd must not be the one already held.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool gbkToFileSystem(const std::string& gbk, std::string& utf8) {
    return gbk.find('\0') == std::string::npos && textkit::gbToUtf8(gbk, utf8);
}

bool fileSystemToGbk(const std::string& utf8, std::string& gbk) {
    return utf8.find('\0') == std::string::npos && textkit::utf8ToGb(utf8, gbk);
}

// The explicit length 3 makes the zero byte part of the searched set; without it the string would
// end before that byte.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.size() <= CheckedPath::kMaxName && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Example: "\a\.\b\..\c" becomes "/a/./b/../c"; "." is skipped, ".." removes b, and the result is
// absolute with components a and c. "a/../.." fails at the second "..", and so does "/..", which
// is not clamped to the root. After false, out may hold the components read so far.
bool CheckedPath::parse(const std::string& text, Encoding encoding, CheckedPath& out) {
    out = CheckedPath();
    if (text.size() > kMaxText) return false;
    std::string fs;
    if (encoding == Encoding::Gbk) {
        if (!gbkToFileSystem(text, fs)) return false;
    } else {
        if (text.find('\0') != std::string::npos) return false;
        fs = text;
    }
    // The second byte of a GBK character may be 0x5C; in UTF-8 a backslash
    // is always itself, so it is read as a separator after conversion.
    for (char& c : fs)
        if (c == '\\') c = '/';
    out.absolute_ = !fs.empty() && fs[0] == '/';
    std::size_t from = 0;
    // The bound includes fs.size(), so a trailing slash yields one last empty segment, which is
    // skipped; from then passes the end and the loop stops.
    while (from <= fs.size()) {
        std::size_t slash = fs.find('/', from);
        if (slash == std::string::npos) slash = fs.size();
        std::string segment = fs.substr(from, slash - from);
        from = slash + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (out.components_.empty()) return false;
            out.components_.pop_back();
            continue;
        }
        // Measured after conversion, since the limit concerns the name the file system will see,
        // and a character may take more bytes in UTF-8 than in GBK.
        if (segment.size() > kMaxName) return false;
        out.components_.push_back(std::move(segment));
    }
    return true;
}

std::string CheckedPath::text() const {
    std::string t = absolute_ ? "/" : "";
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (i) t += '/';
        t += components_[i];
    }
    return t;
}

// Compares whole components, so "/ab" is not below "/a". Equal paths count as below and give an
// empty rest; on false, rest is left untouched.
bool CheckedPath::below(const CheckedPath& base, std::vector<std::string>* rest) const {
    if (absolute_ != base.absolute_ || components_.size() < base.components_.size()) return false;
    for (std::size_t i = 0; i < base.components_.size(); ++i)
        if (components_[i] != base.components_[i]) return false;
    if (rest) rest->assign(components_.begin() + static_cast<long>(base.components_.size()), components_.end());
    return true;
}

int openChosenFolder(const std::string& fsPath) {
    if (fsPath.empty()) return -1;
    return ::open(fsPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openFolderBeneath(int dirFd, const std::vector<std::string>& components, std::size_t count) {
    if (count > components.size()) count = components.size();
    // Even with nothing to walk the caller gets a descriptor of its own, so it can close the
    // result without closing dirFd.
    if (count == 0) return dupOf(dirFd);
    Fd current;
    int at = dirFd;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isPlainName(components[i])) {
            errno = EINVAL;
            return -1;
        }
        // Folders on the way need only be searched; the last is read.
        const int flags = (i + 1 == count ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(at, components[i].c_str(), flags);
        if (next < 0) return -1;
        // The previous folder is closed only now, after openat has used it. at merely borrows the
        // number, which is why dirFd itself is never closed.
        current.reset(next);
        at = next;
    }
    return current.release();
}

int openBeneath(int dirFd, const std::vector<std::string>& components, int flags, mode_t mode) {
    if (components.empty()) {
        errno = EINVAL;
        return -1;
    }
    if (!isPlainName(components.back())) {
        errno = EINVAL;
        return -1;
    }
    Fd parent;
    int at = dirFd;
    if (components.size() > 1) {
        std::vector<std::string> above(components.begin(), components.end() - 1);
        // Only searched, never read: O_PATH is enough for the folders above.
        Fd current;
        for (const std::string& name : above) {
            if (!isPlainName(name)) {
                errno = EINVAL;
                return -1;
            }
            const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return -1;
            current.reset(next);
            at = next;
        }
        // Moved out of the inner scope so that the folder whose number is in at stays open for the
        // final openat.
        parent = std::move(current);
    }
    return ::openat(at, components.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int openResolved(const std::string& fsPath, int flags) {
    CheckedPath path;
    if (!CheckedPath::parse(fsPath, CheckedPath::Encoding::FileSystem, path) || !path.absolute()) {
        errno = EINVAL;
        return -1;
    }
    Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return -1;
    // The root has no components, and openBeneath refuses an empty list, so "/" is opened
    // directly.
    if (path.empty()) return ::open("/", flags | O_CLOEXEC);
    return openBeneath(root.get(), path.components(), flags);
}

std::string locationOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(link, target, PATH_MAX);
    // Pipes, sockets and the like resolve to texts such as "pipe:[123]", which name no place in
    // the file system.
    if (n <= 0 || target[0] != '/') return std::string();
    std::string text(target, static_cast<std::size_t>(n));
    // A removed entry keeps its descriptor but no longer has a location.
    static const std::string kDeleted = " (deleted)";
    if (text.size() > kDeleted.size() && text.compare(text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        return std::string();
    return text;
}

bool within(const std::string& root, const std::string& path) {
    if (root.empty() || path.empty()) return false;
    if (path == root) return true;
    // The closing slash keeps "/srv/ab" from counting as inside "/srv/a"; a root of "/" already
    // has it.
    const std::string prefix = root.back() == '/' ? root : root + '/';
    return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace safepath
