/*
 * Copies, splits, converts and measures narrow text, compares paths segment by segment and gives
 * drive letters to mounted volumes. The buffer conversions build their result in a separate string
 * and write it back through boundedCopy, which cuts it to the buffer. Path comparison turns both
 * paths to '/', splits them and compares the pieces. Drive letters come from the system's volume
 * list, which is filtered and ordered before the letters reach the buffer. No state is kept
 * between calls.
 */
#include "app/core/tools/text_functions.h"

#include "app/core/textconv.h"
#include "textkit/textkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <random>

namespace {
// In bytes. toInt, hasQuestionMark and the separator-turning copies look no further into a text,
// and through those copies neither does the sub-path comparison.
constexpr std::size_t kTextLimit = 1024;
}

int boundedCopy(char* buffer, const char* text, int capacity) {
    // Without room for even the NUL, nothing is written.
    if (!buffer || capacity < 1)
        return -10;
    // The buffer is emptied, so a caller that ignores the -10 still finds a terminated text and
    // not the old one.
    if (!text) {
        buffer[0] = '\0';
        return -10;
    }
    const std::size_t n = textkit::boundedCopy(buffer, text, static_cast<std::size_t>(capacity));
    // The length is clamped because the result is an int. A result of capacity or more tells the
    // caller of a cut: "hello" into 4 bytes stores "hel" and returns 5.
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

int boundedCopy(char* buffer, const std::string& text, int capacity) {
    // The length is measured as a C text: everything up to the first NUL.
    return boundedCopy(buffer, text.c_str(), capacity);
}

void splitString(const std::string& text, const std::string& separator, std::vector<std::string>& pieces) {
    textkit::split(text, separator, pieces);
}

// Takes the first '|'-field, then the piece after its first "@C++". "a@C++42|b" gives 42, while
// "a@C++42" gives 0, because a text without any '|' is turned down before the number is looked
// for.
int identifierNumber(const std::string& text) {
    std::vector<std::string> fields;
    splitString(text, "|", fields);
    if (fields.size() < 2)
        return 0;
    std::vector<std::string> parts;
    splitString(fields[0], "@C++", parts);
    if (parts.size() < 2)
        return 0;
    return toInt(parts[1]);
}

int removeChar(char c, char* buffer) {
    if (!buffer)
        return 0;
    int removed = 0;
    // The write position never passes the read position, so the text can be compacted within its
    // own buffer. Removing '-' from "a-b-c" leaves "abc" and returns 2.
    char* out = buffer;
    for (char* in = buffer; *in; ++in) {
        if (*in == c)
            ++removed;
        else
            *out++ = *in;
    }
    *out = '\0';
    return removed;
}

std::string intToString(int value) {
    // The longest 32-bit value, "-2147483648", needs 11 characters and the NUL.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

int toInt(const std::string& text) {
    const std::string head = text.substr(0, kTextLimit);
    errno = 0;
    // strtol skips leading white space and stops at the first character that is no digit: "12abc"
    // gives 12, "abc" gives 0.
    const long v = std::strtol(head.c_str(), nullptr, 10);
    // A long can be wider than an int, so the value is clamped before the cast: "3000000000" gives
    // INT_MAX.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool hasQuestionMark(const std::string& text) {
    return text.substr(0, kTextLimit).find('?') != std::string::npos;
}

void utf8ToLocalInPlace(char* buffer) {
    if (!buffer)
        return;
    // Only the bytes the text already occupies are known to belong to the buffer, so they are the
    // capacity here.
    const std::size_t room = std::strlen(buffer) + 1;
    const std::string local = utf8ToLocal(buffer);
    // GBK is never longer than the UTF-8 it came from; the bound only guards.
    boundedCopy(buffer, local, static_cast<int>(room));
}

int localToUtf8InPlace(char* buffer, int capacity) { return localToUtf8Bounded(buffer, capacity); }

int utf8ToLocalBounded(char* buffer, int capacity) {
    if (!buffer || capacity < 1)
        return -10;
    // strnlen keeps the read inside capacity even when the buffer holds no NUL.
    const std::string local = utf8ToLocal(std::string(buffer, strnlen(buffer, capacity)));
    return boundedCopy(buffer, local, capacity);
}

int localToUtf8Bounded(char* buffer, int capacity) {
    if (!buffer || capacity < 1)
        return -10;
    // A two-byte GBK character usually takes three bytes in UTF-8, so the text can outgrow the
    // buffer. A result of capacity or more means it was cut.
    const std::string utf8 = localToUtf8(std::string(buffer, strnlen(buffer, capacity)));
    return boundedCopy(buffer, utf8, capacity);
}

int localToWide(const std::string& text, char16_t* buffer, int capacity) {
    if (!buffer || capacity < 1)
        return 0;
    std::u16string wide;
    try {
        wide = utf8ToWide(localToUtf8(text));
    } catch (const std::exception&) {
        // A text that cannot be converted becomes an empty one: the buffer then holds just the NUL
        // and the result is 0.
        wide.clear();
    }
    // Counted in UTF-16 units, so a character outside the basic plane takes two of them.
    const std::size_t n = std::min(wide.size(), static_cast<std::size_t>(capacity - 1));
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = u'\0';
    return static_cast<int>(n);
}

// Compares texts only: links are not resolved and relative paths are not made absolute, so two
// spellings of one file can differ.
bool samePath(const std::string& first, const std::string& second) {
    return QFileInfo(fromLocal(first)).filePath() == QFileInfo(fromLocal(second)).filePath();
}

namespace {
bool turnSeparators(char* buffer, int capacity, char from, char to) {
    if (!buffer)
        return true;
    // The index is tested before the byte is read, so a buffer without a NUL is not read past
    // capacity.
    for (int i = 0; i < capacity && buffer[i]; ++i)
        if (buffer[i] == from)
            buffer[i] = to;
    return true;
}

std::string turnedText(const std::string& text, char from, char to) {
    std::string out = text.substr(0, kTextLimit);
    // Measured as a C text, as the fixed buffer it stands for.
    const std::size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    for (char& c : out)
        if (c == from)
            c = to;
    return out;
}
}  // namespace

bool toForwardSlashes(char* buffer, int capacity) { return turnSeparators(buffer, capacity, '\\', '/'); }
bool toBackslashes(char* buffer, int capacity) { return turnSeparators(buffer, capacity, '/', '\\'); }

std::string toForwardSlashesText(const std::string& text) { return turnedText(text, '\\', '/'); }
std::string toBackslashesText(const std::string& text) { return turnedText(text, '/', '\\'); }

namespace {
// Fills a and b, which must come in empty because splitString appends, and tells whether a is a
// prefix of b. "C:\a" matches "C:/a/b" but not "C:/ab", since whole segments are compared.
bool subPathPieces(const std::string& first, const std::string& second, std::vector<std::string>& a,
                   std::vector<std::string>& b) {
    splitString(toForwardSlashesText(first), "/", a);
    splitString(toForwardSlashesText(second), "/", b);
    if (b.size() < a.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
}  // namespace

bool isSubPath(const std::string& first, const std::string& second) {
    std::vector<std::string> a, b;
    return subPathPieces(first, second, a, b);
}

bool subPathRemainder(const std::string& first, const std::string& second, std::string& remainder) {
    std::vector<std::string> a, b;
    if (!subPathPieces(first, second, a, b))
        return false;
    // Cleared only after a match, so a failed call leaves the caller's text alone. "/a" and
    // "/a/b/c" give "/b/c"; equal paths give an empty remainder.
    remainder.clear();
    for (std::size_t i = a.size(); i < b.size(); ++i)
        remainder += "/" + b[i];
    return true;
}

std::string fixedDriveLettersOf(const std::vector<DiskVolume>& volumes) {
    std::vector<const DiskVolume*> order;
    // Two passes put the root's volume first, so it gets C if it passes the filter, and keep the
    // given order for the rest.
    for (const DiskVolume& v : volumes)
        if (v.rootPath == "/") order.push_back(&v);
    for (const DiskVolume& v : volumes)
        if (v.rootPath != "/") order.push_back(&v);
    std::vector<std::string> seen;
    std::string letters;
    for (const DiskVolume* v : order) {
        // rfind with position 0 tests for a prefix. Volumes without a device under /dev/, such as
        // tmpfs, drop out here.
        if (v->removable || v->device.rfind("/dev/", 0) != 0 || v->device.rfind("/dev/loop", 0) == 0) continue;
        if (std::find(seen.begin(), seen.end(), v->device) != seen.end()) continue;
        seen.push_back(v->device);
        // C to Z makes 24 letters; further volumes get none.
        if (letters.size() == 'Z' - 'C' + 1) break;
        letters += static_cast<char>('C' + letters.size());
    }
    return letters;
}

namespace {

// The block layer's flag of the device; a partition carries it on its disk.
bool isRemovable(const QString& device) {
    // Resolves links such as those in /dev/mapper to the kernel's device name, which /sys uses.
    // The name is empty when the device does not exist.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty()) return false;
    const QString block = QStringLiteral("/sys/class/block/") + name;
    // A partition's directory has no such file and lies inside its disk's, hence the second path.
    // The first file that opens decides; if neither does, the device counts as fixed.
    for (const QString& path : {block + QStringLiteral("/removable"), block + QStringLiteral("/../removable")}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() == "1";
    }
    return false;
}

}  // namespace

std::vector<DiskVolume> mountedDiskVolumes() {
    std::vector<DiskVolume> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        // A file mounted on its own (as containers do) is no drive.
        if (!s.isValid() || !s.isReady() || !QFileInfo(s.rootPath()).isDir()) continue;
        DiskVolume v;
        v.device = s.device().toStdString();
        v.rootPath = s.rootPath().toStdString();
        v.removable = isRemovable(QString::fromLocal8Bit(s.device()));
        out.push_back(v);
    }
    return out;
}

int fixedDriveLetters(char* buffer, int capacity) {
    if (!buffer || capacity < 1) return 0;
    const std::string letters = fixedDriveLettersOf(mountedDiskVolumes());
    boundedCopy(buffer, letters, capacity);
    // boundedCopy returns the full length even after a cut, so the number really written is worked
    // out here.
    return static_cast<int>(std::min<std::size_t>(letters.size(), static_cast<std::size_t>(capacity - 1)));
}

