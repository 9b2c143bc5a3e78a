/*
 * Converts text between UTF-8 and GB18030 as GBK reads it, and holds a few byte-string helpers for
 * cutting, bounded copying and splitting. Both directions go through code points: fromGb decodes
 * with decodeGb and writes UTF-8, toGb reads UTF-8 and hands the characters to encodeGb. iconv
 * does the general work through descriptors kept per thread, while the swap table, the moved codes
 * and the single-byte euro are applied around it in both directions. Strict conversion stops at
 * the first bad input; lossy conversion puts in a substitute and goes on. Pure ASCII is copied
 * without opening a descriptor.
 */
#include "textkit/textkit.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "gbk_table.h"

namespace textkit {
namespace {

using detail::kGbkSwaps;

constexpr char32_t kEuro = 0x20AC;  // code page 936's single byte 0x80
constexpr char32_t kReplacement = 0xFFFD;

// The loop variable is unsigned because a plain char may be signed, and bytes from 0x80 up would
// then compare as negative. Empty text counts as ASCII.
bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// The common Chinese characters are in neither table.
bool inTables(char32_t c) { return c >= 0x01F9 && !(c >= 0x4E00 && c < 0x9FB4); }

// The swap is its own inverse: applied to what the C library reads, and to
// what is handed to it for writing.
char32_t swapped(char32_t c) {
    // Spares most Chinese text the linear search. A table row outside inTables' range would have
    // no effect here or in movedBytes, so new rows must fit that range.
    if (!inTables(c)) return c;
    for (const auto& s : kGbkSwaps) {
        if (s.library == c) return s.gbk;
        if (s.gbk == c) return s.library;
    }
    return c;
}

// Gives the GB18030 bytes for a character whose code differs between the two readings: two bytes
// for GBK's character, four for the other. Null means the character is not a moved one. encodeGb
// appends the result as a C string, so the table's codes must be zero-terminated.
const char* movedBytes(char32_t c) {
    if (!inTables(c)) return nullptr;
    for (const auto& m : detail::kMovedCodes) {
        if (m.gbk == c) return m.twoBytes;
        if (m.other == c) return m.fourBytes;
    }
    return nullptr;
}

// The inverse of movedBytes, matching raw bytes before iconv sees them. c is written only on a
// match, so decodeGb can go on to decodeOne with it unchanged.
bool movedChar(const char* code, std::size_t length, char32_t& c) {
    for (const auto& m : detail::kMovedCodes) {
        if (length == 2 && std::memcmp(code, m.twoBytes, 2) == 0) {
            c = m.gbk;
            return true;
        }
        if (length == 4 && std::memcmp(code, m.fourBytes, 4) == 0) {
            c = m.other;
            return true;
        }
    }
    return false;
}

// The two conversion descriptors of a thread, opened on first use and
// closed when the thread ends. iconv descriptors keep state and must not be
// shared between threads.
class Converters {
public:
    ~Converters() {
        close(fromGb_);
        close(toGb_);
    }
    iconv_t fromGb() { return get(fromGb_, "UTF-32LE", "GB18030"); }
    iconv_t toGb() { return get(toGb_, "GB18030", "UTF-32LE"); }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    static iconv_t get(iconv_t& cd, const char* to, const char* from) {
        // A failed open leaves cd invalid, so the next call tries again; callers compare the
        // result with -1.
        if (cd == invalid()) cd = iconv_open(to, from);
        // The descriptor outlives a conversion, so its state is reset before reuse in case the
        // last one ended early.
        if (cd != invalid()) iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }
    static void close(iconv_t cd) {
        if (cd != invalid()) iconv_close(cd);
    }
    iconv_t fromGb_ = invalid();
    iconv_t toGb_ = invalid();
};

Converters& converters() {
    thread_local Converters c;
    return c;
}

char32_t readUtf32(const char* p) {
    // Going through unsigned bytes keeps a byte such as 0xAC from being sign-extended over the
    // higher ones. Assembling by shifts matches UTF-32LE whatever the machine's byte order.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<char32_t>(b[0]) | static_cast<char32_t>(b[1]) << 8 |
           static_cast<char32_t>(b[2]) << 16 | static_cast<char32_t>(b[3]) << 24;
}

void appendUtf32(std::string& out, char32_t c) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
}

// Each continuation byte carries six bits, the lead byte the rest. U+20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One character of well-formed UTF-8 at text[i]: no overlong forms, no
// surrogates, nothing above U+10FFFF. Returns its length, 0 when malformed.
std::size_t readUtf8(const std::string& text, std::size_t i, char32_t& c) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t n;
    char32_t min;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        // Lead bytes C0 and C1 are left out above because they could only spell characters below
        // 0x80.
        n = 2, min = 0x80, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, min = 0x800, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The lead byte alone does not exclude these: E0 80 80 gives 0, under the minimum 0x800, and
    // F4 90 80 80 gives 0x110000. By now c has been overwritten, so callers must ignore it when
    // the result is 0.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

bool inRange(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// The length of the GB18030 character that starts at in[i] by its byte
// pattern (1, 2 or 4); 0 when the bytes there start none.
std::size_t sequenceLength(const std::string& in, std::size_t i) {
    // i must lie inside the string, or this subtraction wraps around.
    const std::size_t left = in.size() - i;
    const auto b0 = static_cast<unsigned char>(in[i]);
    // Covers 0x80 as well as ASCII; decodeGb turns that byte into the euro sign.
    if (b0 < 0x81) return 1;
    if (b0 == 0xFF) return 0;
    if (left < 2) return 0;
    const auto b1 = static_cast<unsigned char>(in[i + 1]);
    if (inRange(b1, 0x40, 0x7E) || inRange(b1, 0x80, 0xFE)) return 2;
    // A digit as second byte announces a four-byte code, as in 81 30 81 30. When the string ends
    // before the fourth byte the result is 0, not a shorter length.
    if (inRange(b1, 0x30, 0x39) && left >= 4 && inRange(static_cast<unsigned char>(in[i + 2]), 0x81, 0xFE) &&
        inRange(static_cast<unsigned char>(in[i + 3]), 0x30, 0x39))
        return 4;
    return 0;
}

// One GB18030 character through the C library; false when it has none.
bool decodeOne(iconv_t cd, const char* code, std::size_t length, char32_t& c) {
    // Room for two UTF-32 characters, so a code that yields more than one is noticed by the length
    // test below and refused.
    char buffer[8];
    char* src = const_cast<char*>(code);
    std::size_t left = length;
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    if (rc == static_cast<std::size_t>(-1) || left != 0 || dst - buffer != 4) {
        // The descriptor serves the following characters too, so a failure must not leave state
        // behind in it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return false;
    }
    c = swapped(readUtf32(buffer));
    return true;
}

// GB18030 bytes to characters, with code page 936's single byte 0x80 and
// GBK's meaning of the moved codes; a byte that starts no character is a
// replacement (lossy) or the end of it all.
bool decodeGb(const std::string& in, std::u32string& out, bool lossy) {
    iconv_t cd = converters().fromGb();
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        const std::size_t n = sequenceLength(in, i);
        char32_t c = kReplacement;
        bool ok = true;
        if (n == 1) {
            c = b == 0x80 ? kEuro : b;
        } else if (n > 1) {
            // The moved codes go first: iconv may accept the same bytes but give them the other
            // meaning.
            ok = movedChar(in.data() + i, n, c) || decodeOne(cd, in.data() + i, n, c);
        }
        if (n == 0 || !ok) {
            if (!lossy) return false;
            out.push_back(kReplacement);
            // A byte that starts nothing is skipped alone, so the next one gets its own chance: 81
            // 20 becomes a replacement and a space. A well-formed code without a character is
            // skipped whole and gives one replacement.
            i += n == 0 ? 1 : n;
            continue;
        }
        out.push_back(c);
        i += n;
    }
    return true;
}

// Converts a run of UTF-32LE characters and appends the bytes to out. An empty run succeeds
// without calling iconv, so encodeGb may flush at any time.
bool encodeRun(iconv_t cd, const std::string& run, std::string& out, bool lossy) {
    std::string buffer(run.size() + 16, '\0');
    char* src = const_cast<char*>(run.data());
    std::size_t left = run.size();
    while (left > 0) {
        char* dst = &buffer[0];
        std::size_t room = buffer.size();
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        // Saved at once, since the append below may allocate and change errno.
        const int error = errno;
        out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
        if (rc != static_cast<std::size_t>(-1)) break;
        // iconv has advanced src and left past what it converted, so the next round continues
        // there with the buffer free again.
        if (error == E2BIG) continue;
        if (!lossy || left < 4) return false;
        // src stands at the character iconv refused; stepping over its four bytes keeps the run
        // aligned.
        out.push_back('?');
        src += 4;
        left -= 4;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// Characters for iconv gather in run; the others are written directly, and run must be flushed
// before each of them or the output order would change. U+4E2D, 'A', U+20AC gives D6 D0, then 41,
// then 80.
bool encodeGb(const std::u32string& in, std::string& out, bool lossy) {
    iconv_t cd = converters().toGb();
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string run;
    for (char32_t c : in) {
        const char* moved = movedBytes(c);
        if (c == kEuro) {
            if (!encodeRun(cd, run, out, lossy)) return false;
            run.clear();
            out.push_back(static_cast<char>(0x80));
        } else if (moved) {
            if (!encodeRun(cd, run, out, lossy)) return false;
            run.clear();
            out += moved;
        } else if (c < 0x80) {
            if (!encodeRun(cd, run, out, lossy)) return false;
            run.clear();
            out.push_back(static_cast<char>(c));
        } else {
            appendUtf32(run, swapped(c));
        }
    }
    return encodeRun(cd, run, out, lossy);
}

// Works in a local result and swaps it in at the end, so gb keeps its old value on failure. Lossy
// mode also returns false when the descriptor cannot be opened.
bool toGb(const std::string& utf8, std::string& gb, bool lossy) {
    if (isAscii(utf8)) {
        gb = utf8;
        return true;
    }
    std::u32string chars;
    chars.reserve(utf8.size());
    std::string result;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        const std::size_t n = readUtf8(utf8, i, c);
        if (n == 0) {
            if (!lossy) return false;
            // The characters read so far must be encoded before the '?' is appended, to keep their
            // order.
            if (!encodeGb(chars, result, true)) return false;
            chars.clear();
            result.push_back('?');
            ++i;
            continue;
        }
        chars.push_back(c);
        i += n;
    }
    if (!encodeGb(chars, result, lossy)) return false;
    gb.swap(result);
    return true;
}

// As in toGb, the output changes only on success.
bool fromGb(const std::string& gb, std::string& utf8, bool lossy) {
    if (isAscii(gb)) {
        utf8 = gb;
        return true;
    }
    std::u32string chars;
    chars.reserve(gb.size());
    if (!decodeGb(gb, chars, lossy)) return false;
    std::string result;
    // A two-byte code usually becomes three bytes of UTF-8. This is only a starting size; the
    // string grows if many single-byte euros need more.
    result.reserve(gb.size() * 3 / 2 + 4);
    for (char32_t c : chars) appendUtf8(result, c);
    utf8.swap(result);
    return true;
}

}  // namespace

bool gbToUtf8(const std::string& gb, std::string& utf8) { return fromGb(gb, utf8, false); }
bool utf8ToGb(const std::string& utf8, std::string& gb) { return toGb(utf8, gb, false); }

// The result of fromGb is dropped: if no descriptor can be opened, the caller gets an empty
// string.
std::string gbToUtf8Lossy(const std::string& gb) {
    std::string utf8;
    fromGb(gb, utf8, true);
    return utf8;
}

std::string utf8ToGbLossy(const std::string& utf8) {
    std::string gb;
    toGb(utf8, gb, true);
    return gb;
}

// Keeps at most limit bytes and ends before the first zero byte among them. The limit counts
// bytes, not characters.
std::string cut(const std::string& text, std::size_t limit) {
    const std::size_t n = text.size() < limit ? text.size() : limit;
    const void* zero = std::memchr(text.data(), '\0', n);
    return std::string(text.data(), zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()) : n);
}

// Returns the full length of source, so a result of capacity or more means the copy was shortened:
// "hello" into 4 bytes stores "hel" and returns 5. source must be zero-terminated and must not
// overlap destination, whose first byte is cleared before source is read.
std::size_t boundedCopy(char* destination, const char* source, std::size_t capacity) {
    if (!destination || capacity < 1) return 0;
    destination[0] = '\0';
    if (!source) return 0;
    const std::size_t length = std::strlen(source);
    const std::size_t n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return length;
}

// Appends to pieces and keeps what the vector already holds.
void split(const std::string& text, const std::string& separator, std::vector<std::string>& pieces) {
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    const std::string closed = text + separator;
    std::size_t start = 0;
    while (start < closed.size()) {
        const std::size_t at = closed.find(separator, start);
        pieces.push_back(closed.substr(start, at - start));
        start = at + separator.size();
    }
}

// Starts from an empty vector, so the result holds this text's pieces alone; with an empty
// separator that is the whole text, even when it is empty.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    split(text, separator, pieces);
    return pieces;
}

}  // namespace textkit
