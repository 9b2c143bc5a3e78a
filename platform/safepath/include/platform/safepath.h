#pragma once
// A path that a peer names, parsed once into its components, and the only
// way such a path reaches the file system: component by component from the
// descriptor of a folder this side chose (a share's root, the folder a
// transfer receives in), never following a link. What was opened is kept as
// a descriptor; nothing checked is remembered as text.

#include <sys/types.h>

#include <string>
#include <vector>

namespace safepath {

// A file descriptor owned by one holder; closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Texts of peers are GBK; GB18030 reads every GBK sequence alike and also
// spells every other name a Linux file system holds. False when the text
// cannot be converted (or holds a zero byte).
bool gbkToFileSystem(const std::string& gbk, std::string& utf8);
bool fileSystemToGbk(const std::string& utf8, std::string& gbk);

// True for one plain name: not empty, not "." or "..", no "/" or "\",
// no zero byte, at most 255 bytes.
bool isPlainName(const std::string& name);

class CheckedPath {
public:
    static constexpr std::size_t kMaxText = 3071;  // bytes of the text as sent
    static constexpr std::size_t kMaxName = 255;   // bytes of one component

    enum class Encoding { Gbk, FileSystem };

    // The one parse: "\" reads as "/", empty and "." segments go, ".."
    // removes the segment before it and is refused where it would climb
    // above the start; the text and each component must fit their limits
    // and convert. Components are kept in the file system's encoding.
    static bool parse(const std::string& text, Encoding encoding, CheckedPath& out);

    bool absolute() const { return absolute_; }
    const std::vector<std::string>& components() const { return components_; }
    bool empty() const { return components_.empty(); }
    // "/"-joined, in the file system's encoding ("/" alone for the root).
    std::string text() const;

    // True when base's components begin this path (both alike absolute or
    // relative); rest receives the components that follow.
    bool below(const CheckedPath& base, std::vector<std::string>* rest = nullptr) const;

private:
    bool absolute_ = false;
    std::vector<std::string> components_;
};

// Opens a folder this side chose, as named (links in it followed: its owner
// named it so). -1 when it is no folder.
int openChosenFolder(const std::string& fsPath);

// Opens an absolute, already resolved path from "/" without following any
// link in it: the path that a check found must still be the one opened.
int openResolved(const std::string& fsPath, int flags);

// Walks the first count components (all when count is npos) from dirFd as
// folders, never through a link; -1 (errno set) when one is not a folder.
int openFolderBeneath(int dirFd, const std::vector<std::string>& components,
                      std::size_t count = std::string::npos);

// Opens the entry named by components below dirFd: the folders above it as
// with openFolderBeneath, the entry itself with flags | O_NOFOLLOW.
int openBeneath(int dirFd, const std::vector<std::string>& components, int flags, mode_t mode = 0);

// The resolved location of what fd names (from /proc/self/fd); empty when
// unknown.
std::string locationOf(int fd);

// True when path is root or lies below it; both resolved, absolute texts.
bool within(const std::string& root, const std::string& path);

}  // namespace safepath
