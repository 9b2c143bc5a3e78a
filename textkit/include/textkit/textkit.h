#pragma once
// Plain text helpers shared by every layer: the one conversion pair between
// the program's narrow text and UTF-8, and the bounded copy, cut and split
// that fixed buffers and '#'-separated texts need. No Qt, so the bridge and
// service libraries use the same code as the program.
//
// Narrow text is GB18030 read and written so that it is byte for byte GBK
// (Windows code page 936) wherever GBK has the character; every other
// character keeps its GB18030 form instead of turning into "?"
// (docs/text.md has the rule).

#include <cstddef>
#include <string>
#include <vector>

namespace textkit {

// Strict conversions: false (out untouched) when the input is not valid
// text of its encoding. A zero byte is a character like any other here.
bool gbToUtf8(const std::string& gb, std::string& utf8);
bool utf8ToGb(const std::string& utf8, std::string& gb);

// Conversions that never fail: a byte sequence that is no character
// becomes U+FFFD towards UTF-8 and "?" towards GB18030, one per bad byte.
std::string gbToUtf8Lossy(const std::string& gb);
std::string utf8ToGbLossy(const std::string& utf8);

// The text as a C function would see it: up to its first zero byte and at
// most limit bytes.
std::string cut(const std::string& text, std::size_t limit);

// Empties the destination, copies at most capacity - 1 bytes of the source
// (up to its first zero byte) and always terminates it. Returns the source's
// full length; 0, and nothing written, when destination is null or
// capacity < 1.
std::size_t boundedCopy(char* destination, const char* source, std::size_t capacity);

// Splits at a separator of one or more characters. The separator is
// appended first, so a text ending with it gives an empty last piece, empty
// pieces stay and an empty text gives one empty piece. An empty separator
// gives the whole text as one piece.
void split(const std::string& text, const std::string& separator, std::vector<std::string>& pieces);
std::vector<std::string> split(const std::string& text, const std::string& separator);

}  // namespace textkit
