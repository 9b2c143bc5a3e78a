#include "zlibwrap/zlibwrap.h"
#include "platform/exportguard.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string toUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Archives made on Windows may separate with '\', so both count here.
bool safeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

archive* openZip(const std::string& path) {
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

// How far an archive may expand. A deflated zip can grow about a
// thousandfold, so a small archive could fill the disk: the whole
// extraction is capped, and beyond a floor that no ordinary archive worries
// about, it may not grow more than kMaxRatio times the archive's own size.
constexpr int64_t kMaxExpandedBytes = int64_t(2) << 30;  // 2 GiB
constexpr int64_t kRatioFloorBytes = int64_t(64) << 20;  // 64 MiB
constexpr int64_t kMaxRatio = 200;

struct ExpansionLimit {
    int64_t archiveBytes = 0;
    int64_t expanded = 0;
    // Counts `n` more bytes; false once the archive has grown too far.
    bool add(int64_t n) {
        if (n < 0 || n > kMaxExpandedBytes - expanded) return false;
        expanded += n;
        return expanded <= kRatioFloorBytes || expanded / kMaxRatio <= archiveBytes;
    }
};

// The sizes the archive declares are checked before anything is written.
// A declared size may lie: libarchive's disk writer cuts each file at its
// declared size, and the bytes inflated are counted again while extracting,
// so a lying entry is also not inflated beyond the cap.
bool allEntriesSafe(const std::string& path, int64_t archiveBytes) {
    archive* a = openZip(path);
    if (!a) return false;
    bool safe = true;
    ExpansionLimit declared;
    declared.archiveBytes = archiveBytes;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        const mode_t type = archive_entry_filetype(entry);
        if (!name || !safeEntryName(name) || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR) ||
            (archive_entry_size_is_set(entry) && !declared.add(archive_entry_size(entry)))) {
            safe = false;
            break;
        }
    }
    if (safe && r != ARCHIVE_EOF) safe = false;
    archive_read_free(a);
    return safe;
}

// Creates the folder and its missing parents; `created` receives the ones
// made here, outermost first, so a failed extraction can take them back.
bool makeFolders(const std::string& path, std::vector<std::string>& created) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !partial.empty()) {
            if (mkdir(partial.c_str(), 0755) == 0)
                created.push_back(partial);
            else if (errno != EEXIST)
                return false;
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeCreated(const std::vector<std::string>& created) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) rmdir(it->c_str());
}

// Removes `name` below the folder `parentFd` and everything inside it;
// links are removed, never followed.
void removeTreeAt(int parentFd, const char* name) {
    struct stat st {};
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (DIR* dir = fdopendir(fd)) {
                std::vector<std::string> names;
                while (dirent* d = readdir(dir)) {
                    const std::string n = d->d_name;
                    if (n != "." && n != "..") names.push_back(n);
                }
                for (const std::string& n : names) removeTreeAt(dirfd(dir), n.c_str());
                closedir(dir);
            } else {
                close(fd);
            }
        }
        unlinkat(parentFd, name, AT_REMOVEDIR);
    } else {
        unlinkat(parentFd, name, 0);
    }
}

std::vector<std::string> namesIn(int dirFd) {
    std::vector<std::string> names;
    const int fd = dup(dirFd);
    if (fd < 0) return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    rewinddir(dir);  // the copy shares its position with dirFd, which an earlier pass read to the end
    while (dirent* d = readdir(dir)) {
        const std::string n = d->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    return names;
}

int openFolderAt(int parentFd, const std::string& name) {
    return openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the staged tree can be moved into the destination: a staged
// folder meets nothing or a folder (never a link), a staged file meets
// nothing or anything but a folder (a file is replaced, as extraction
// always did). With `move`, the entries are then renamed into place.
bool mergeInto(int fromFd, int toFd, bool move) {
    for (const std::string& n : namesIn(fromFd)) {
        struct stat from {}, to {};
        if (fstatat(fromFd, n.c_str(), &from, AT_SYMLINK_NOFOLLOW) != 0) return false;
        const bool exists = fstatat(toFd, n.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT) return false;
        if (S_ISDIR(from.st_mode) && exists) {
            if (!S_ISDIR(to.st_mode)) return false;
            const int f = openFolderAt(fromFd, n);
            const int t = openFolderAt(toFd, n);
            const bool ok = f >= 0 && t >= 0 && mergeInto(f, t, move);
            if (f >= 0) close(f);
            if (t >= 0) close(t);
            if (!ok) return false;
            if (move) unlinkat(fromFd, n.c_str(), AT_REMOVEDIR);
            continue;
        }
        if (exists && S_ISDIR(to.st_mode)) return false;
        if (move && renameat(fromFd, n.c_str(), toFd, n.c_str()) != 0) return false;
    }
    return true;
}

bool copyData(archive* in, archive* out, ExpansionLimit& limit) {
    const void* block;
    size_t size;
    la_int64_t offset;
    for (;;) {
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return true;
        if (r != ARCHIVE_OK) return false;
        if (!limit.add(static_cast<int64_t>(size))) return false;
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) return false;
    }
}

bool extract(const std::string& path, const std::string& folder, int64_t archiveBytes) {
    archive* in = openZip(path);
    if (!in) return false;
    archive* out = archive_write_disk_new();
    // The names were checked before; the entries are written below the
    // destination's real path, and no link on the way is followed.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    bool ok = true;
    ExpansionLimit limit;
    limit.archiveBytes = archiveBytes;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(entry);
        std::replace(name.begin(), name.end(), '\\', '/');
        archive_entry_copy_pathname(entry, (folder + "/" + name).c_str());
        if (archive_write_header(out, entry) != ARCHIVE_OK) {
            ok = false;
            break;
        }
        if (archive_entry_size(entry) > 0 && !copyData(in, out, limit)) {
            ok = false;
            break;
        }
        if (archive_write_finish_entry(out) != ARCHIVE_OK) {
            ok = false;
            break;
        }
    }
    if (ok && r != ARCHIVE_EOF) ok = false;
    archive_write_free(out);
    archive_read_free(in);
    return ok;
}

bool isDir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool addPath(archive* out, const std::string& diskPath, const std::string& entryName) {
    struct stat st {};
    if (lstat(diskPath.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // links are not packed
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, entryName.c_str());
    archive_entry_set_mtime(entry, st.st_mtime, 0);
    bool ok = true;
    if (S_ISDIR(st.st_mode)) {
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        ok = archive_write_header(out, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (!ok) return false;
        DIR* dir = opendir(diskPath.c_str());
        if (!dir) return false;
        std::vector<std::string> names;
        while (dirent* d = readdir(dir)) {
            const std::string n = d->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
            if (!addPath(out, diskPath + "/" + n, entryName + n + (isDir(diskPath + "/" + n) ? "/" : "")))
                return false;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        archive_entry_free(entry);
        return true;
    }
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, st.st_size);
    ok = archive_write_header(out, entry) == ARCHIVE_OK;
    archive_entry_free(entry);
    if (!ok) return false;
    const int fd = open(diskPath.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        if (archive_write_data(out, buffer, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    if (n < 0) ok = false;
    close(fd);
    return ok;
}

}  // namespace

extern "C" int ZipExtract(const char16_t* archivePath, const char16_t* destinationFolder) {
    return exportguard::run(__func__, 0, [&]() -> int {
        const std::string path = toUtf8(archivePath);
        std::string folder = toUtf8(destinationFolder);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (path.empty() || folder.empty()) return 0;
        struct stat archiveStat {};
        if (stat(path.c_str(), &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode)) return 0;
        if (!allEntriesSafe(path, archiveStat.st_size)) return 0;
        std::vector<std::string> created;
        if (!makeFolders(folder, created)) {
            removeCreated(created);
            return 0;
        }
        // Everything is extracted into a staging folder inside the destination
        // (the same file system, so moving into place is a rename) and moved
        // only when the whole archive was read: a corrupt or oversized archive
        // leaves nothing behind, not even the folders made for it.
        bool ok = false;
        char* real = realpath(folder.c_str(), nullptr);
        if (real) {
            folder = real;
            free(real);
            std::string staging = folder + "/.zipextract-XXXXXX";
            if (mkdtemp(&staging[0])) {
                const std::string stagingName = staging.substr(folder.size() + 1);
                const int destFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                const int stageFd = destFd >= 0 ? openFolderAt(destFd, stagingName) : -1;
                ok = stageFd >= 0 && extract(path, staging, archiveStat.st_size) && mergeInto(stageFd, destFd, false) &&
                     mergeInto(stageFd, destFd, true);
                if (stageFd >= 0) close(stageFd);
                if (destFd >= 0) {
                    removeTreeAt(destFd, stagingName.c_str());
                    close(destFd);
                } else {
                    rmdir(staging.c_str());
                }
            }
        }
        if (!ok) removeCreated(created);
        return ok ? 1 : 0;
    });
}

extern "C" int ZipCompress(const char16_t* sourcePath, const char16_t* archivePath,
                           char includeRoot) {
    return exportguard::run(__func__, 0, [&]() -> int {
        std::string source = toUtf8(sourcePath);
        const std::string target = toUtf8(archivePath);
        while (source.size() > 1 && source.back() == '/') source.pop_back();
        if (source.empty() || target.empty()) return 0;

        archive* out = archive_write_new();
        archive_write_set_format_zip(out);
        if (archive_write_open_filename(out, target.c_str()) != ARCHIVE_OK) {
            archive_write_free(out);
            return 0;
        }
        struct stat st {};
        bool ok = lstat(source.c_str(), &st) == 0;
        const size_t slash = source.find_last_of('/');
        const std::string baseName = slash == std::string::npos ? source : source.substr(slash + 1);
        if (ok && S_ISDIR(st.st_mode) && !includeRoot) {
            DIR* dir = opendir(source.c_str());
            ok = dir != nullptr;
            std::vector<std::string> names;
            while (ok) {
                dirent* d = readdir(dir);
                if (!d) break;
                const std::string n = d->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            if (dir) closedir(dir);
            std::sort(names.begin(), names.end());
            for (const std::string& n : names)
                if (!(ok = addPath(out, source + "/" + n, n + (isDir(source + "/" + n) ? "/" : ""))))
                    break;
        } else if (ok) {
            ok = addPath(out, source, baseName + (S_ISDIR(st.st_mode) ? "/" : ""));
        }
        if (archive_write_close(out) != ARCHIVE_OK) ok = false;
        archive_write_free(out);
        if (!ok) unlink(target.c_str());
        return ok ? 1 : 0;
    });
}
