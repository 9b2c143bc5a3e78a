#pragma once

// Narrow-text, fixed-buffer and path helpers shared by the service facade, the
// peer-session handlers and the data drivers. Texts are GBK bytes unless a
// function says otherwise; lengths are in bytes.

#include <string>
#include <vector>

// extractBarField and createGuidString live with the other text helpers
// of the core.
#include "app/core/textconv.h"

// Copies text into buffer, cut to capacity - 1 bytes and NUL-terminated.
// Returns the text's full length (also when cut), or -10 (buffer empty) when
// there is no text to measure.
int boundedCopy(char* buffer, const char* text, int capacity);
int boundedCopy(char* buffer, const std::string& text, int capacity);

// Appends the pieces of text between separators (which may be several
// characters long). An empty text gives one empty piece, a trailing
// separator an empty last piece.
void splitString(const std::string& text, const std::string& separator, std::vector<std::string>& pieces);

// The number after "@C++" in the first '|'-field; 0 when there is none.
int identifierNumber(const std::string& text);

// Removes every c from the NUL-terminated buffer in place; returns how many.
int removeChar(char c, char* buffer);

std::string intToString(int value);

// The int that the text's first 1024 bytes start with; 0 when none.
int toInt(const std::string& text);

// True when '?' occurs in the text's first 1024 bytes.
bool hasQuestionMark(const std::string& text);

// Conversions of NUL-terminated buffers in place. The UTF-8 to GBK direction
// never grows; the other one is bounded by the buffer's capacity and copies
// back with boundedCopy (the result is boundedCopy's).
void utf8ToLocalInPlace(char* buffer);
int localToUtf8InPlace(char* buffer, int capacity);
int utf8ToLocalBounded(char* buffer, int capacity);
int localToUtf8Bounded(char* buffer, int capacity);

// GBK text to UTF-16 in a buffer of capacity characters: at most capacity - 1
// of them and a terminating NUL. Returns the number copied.
int localToWide(const std::string& text, char16_t* buffer, int capacity);

// Turn separators in place, up to the first NUL or capacity bytes.
bool toForwardSlashes(char* buffer, int capacity);
bool toBackslashes(char* buffer, int capacity);

// Copies cut to 1024 bytes with the separators turned.
std::string toForwardSlashesText(const std::string& text);
std::string toBackslashesText(const std::string& text);

// True when first is second or a folder above it, compared segment by
// segment, byte for byte ('\' and '/' alike).
bool isSubPath(const std::string& first, const std::string& second);
// isSubPath, and when true the part of second beyond first, each remaining
// segment preceded by '/'.
bool subPathRemainder(const std::string& first, const std::string& second, std::string& remainder);

// True when Qt's file information gives both paths the same file path text.
bool samePath(const std::string& first, const std::string& second);

// Windows names each fixed drive by a letter. Here the fixed drives are the
// local disk volumes (block devices that are not removable, loop devices
// left out), one letter each from C in the order the system lists them,
// the root's volume first; a volume mounted at several places counts once.
struct DiskVolume {
    std::string device;    // as mounted, e.g. "/dev/sda1"
    std::string rootPath;  // where it is mounted
    bool removable = false;
};
std::string fixedDriveLettersOf(const std::vector<DiskVolume>& volumes);
// The mounted volumes of this system, for fixedDriveLettersOf.
std::vector<DiskVolume> mountedDiskVolumes();
// Writes the letters of this system's fixed drives, NUL-terminated and cut
// to capacity - 1; returns how many were written.
int fixedDriveLetters(char* buffer, int capacity);
