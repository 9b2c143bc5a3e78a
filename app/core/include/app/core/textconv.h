#pragma once

// Conversions between the program's narrow GBK strings, UTF-8 (what the
// bridge and service libraries speak) and UTF-16 wide text. Every
// conversion is explicit: the process locale codec is never changed, since
// argv and file names are UTF-8 on this system. The narrow side is textkit's
// GB18030: GBK's bytes for every character GBK has, and a character GBK
// lacks keeps its own code instead of turning into "?" (docs/text.md).

#include <string>

class QString;

// GBK <-> UTF-8. Both read at most 65534 bytes of their input and stop at its
// first zero byte.
std::string utf8ToLocal(const std::string& text);
std::string localToUtf8(const std::string& text);

// Wide (UTF-16) conversions. utf8ToWide throws std::runtime_error with
// "Invalid UTF-8 sequence." for malformed input.
std::u16string utf8ToWide(const std::string& text);
std::string wideToLocal(const char16_t* text);  // null gives ""
std::u16string ansiToWide(const std::string& text);
std::string wideToOem(const std::u16string& text);
std::string wideToUtf8(const std::u16string& text);

// A narrow GBK string to and from QString.
QString fromLocal(const std::string& text);
QString fromLocal(const char* text);
std::string toLocal(const QString& text);

// Removes the literal two-character sequences "\r" and "\n" and, when the
// text is longer than maxLength, keeps cutLength characters followed by "...".
QString shortenPathText(const QString& text, int maxLength, int cutLength);

// 32 lower-case hexadecimal characters from a fresh random GUID.
std::string randomHexText();

// A new random GUID as 32 lower-case hexadecimal characters, its 16 bytes in
// memory order.
std::string createGuidString();

// The machine part of a machine code: the field after the first '|' (the
// whole text without one), cut to 1024 bytes, without its last byte.
std::string extractBarField(const std::string& text);

// The interleaved form of the remembered password kept by earlier versions:
// filler characters at even positions, the password's at odd ones.
void scramblePassword(QString& text);
void unscramblePassword(QString& text);
