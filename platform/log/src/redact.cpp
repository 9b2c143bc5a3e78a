// The one place where a log line is made safe to keep (every sink gets the
// result):
// - a line with control bytes (other than tab and line ends) is raw data,
//   not text: only its length is written;
// - a line is cut after kMaxLine bytes, so a whole received block or reply
//   never lands in a log;
// - the value after a secret's name ("password=…", "\"token\":\"…\"",
//   "Authorization: Token …", "密码：…") becomes "***";
// - a free-standing run of 32, 40, 64 or 128 hex digits is a digest and
//   becomes "***".
// Texts are UTF-8 or GBK: only ASCII bytes below 0x40 end a value, and no
// byte of a GBK or UTF-8 character is below 0x40, so a mask never splits one.

#include "platform/log.h"

#include <cstring>

namespace olog {

namespace {

constexpr std::size_t kMaxLine = 4096;
const char kMask[] = "***";

// Names whose value is secret; an identifier that ends with one counts
// ("userPassword", "access_token", "reportKey").
const char* const kSecretNames[] = {"password", "passwd", "pwd",    "pass",      "passphrase", "secret",
                                    "token",    "key",    "md5",    "digest",    "signature",  "sign",
                                    "cookie",   "authorization"};

// Names whose value runs to the line's end ("Token  abc" is one value).
bool wholeLineValue(std::string_view name) {
    return name.size() >= 6 && (name.substr(name.size() - 6) == "cookie" ||
                                (name.size() >= 13 && name.substr(name.size() - 13) == "authorization"));
}

// The Chinese names of a password, UTF-8 and GBK.
const char* const kChineseNames[] = {"\xe5\xaf\x86\xe7\xa0\x81", "\xc3\xdc\xc2\xeb",   // 密码
                                     "\xe5\x8f\xa3\xe4\xbb\xa4", "\xbf\xda\xc1\xee"};  // 口令

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool isIdentifier(unsigned char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; }
bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool isValueEnd(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '&' || c == ',' || c == ';' || c == '"' ||
           c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '|' || c == '#';
}

bool endsWithSecretName(const std::string& lowered) {
    for (const char* name : kSecretNames) {
        const std::size_t n = std::strlen(name);
        if (lowered.size() >= n && lowered.compare(lowered.size() - n, n, name) == 0) return true;
    }
    return false;
}

// After a secret's name at `pos`: an optional closing quote, blanks, the
// separator ("=", ":" or a full-width colon), blanks. The value's start,
// or npos when no separator follows.
std::size_t valueStart(std::string_view t, std::size_t pos) {
    if (pos < t.size() && (t[pos] == '"' || t[pos] == '\'')) ++pos;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    if (pos < t.size() && (t[pos] == '=' || t[pos] == ':'))
        ++pos;
    else if (t.compare(pos, 3, "\xef\xbc\x9a") == 0)  // ： in UTF-8
        pos += 3;
    else if (t.compare(pos, 2, "\xa3\xba") == 0)  // ： in GBK
        pos += 2;
    else
        return std::string_view::npos;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    return pos;
}

// Appends the masked value that starts at `pos`; returns where the text
// goes on.
std::size_t maskValue(std::string_view t, std::size_t pos, bool toLineEnd, std::string& out) {
    if (pos < t.size() && (t[pos] == '"' || t[pos] == '\'')) {
        const char quote = t[pos];
        const std::size_t close = t.find(quote, pos + 1);
        const std::size_t end = close == std::string_view::npos ? t.size() : close;
        out += quote;
        if (end > pos + 1) out += kMask;
        return end;  // the closing quote is copied as ordinary text
    }
    std::size_t end = pos;
    if (toLineEnd)
        while (end < t.size() && t[end] != '\r' && t[end] != '\n') ++end;
    else
        while (end < t.size() && !isValueEnd(static_cast<unsigned char>(t[end]))) ++end;
    if (end > pos) out += kMask;
    return end;
}

bool isBinary(std::string_view t) {
    for (unsigned char c : t)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return true;
    return false;
}

// Where to cut a long line: not inside a multi-byte character (back to a
// byte below 0x40, which no such character contains, when one is near).
std::size_t cutAt(std::string_view t) {
    for (std::size_t i = kMaxLine; i > kMaxLine - 16; --i)
        if (static_cast<unsigned char>(t[i]) < 0x40) return i;
    return kMaxLine;
}

}  // namespace

std::string redact(std::string_view text) {
    if (isBinary(text)) return withheld("binary data", text.size());
    std::string_view t = text;
    bool cut = false;
    if (t.size() > kMaxLine) {
        t = t.substr(0, cutAt(t));
        cut = true;
    }

    std::string out;
    out.reserve(t.size() + 16);
    std::size_t i = 0;
    while (i < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const bool wordStart = i == 0 || !isIdentifier(static_cast<unsigned char>(t[i - 1]));
        if (isIdentifier(c) && wordStart) {
            std::size_t end = i;
            bool allHex = true;
            while (end < t.size() && isIdentifier(static_cast<unsigned char>(t[end]))) {
                allHex = allHex && isHex(static_cast<unsigned char>(t[end]));
                ++end;
            }
            const std::size_t n = end - i;
            if (allHex && (n == 32 || n == 40 || n == 64 || n == 128)) {
                out += kMask;
                i = end;
                continue;
            }
            std::string lowered(t.substr(i, n));
            for (char& ch : lowered)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            out.append(t.data() + i, n);
            i = end;
            if (endsWithSecretName(lowered)) {
                const std::size_t v = valueStart(t, i);
                if (v != std::string_view::npos) {
                    out.append(t.data() + i, v - i);
                    i = maskValue(t, v, wholeLineValue(lowered), out);
                }
            }
            continue;
        }
        if (c >= 0x80) {
            bool matched = false;
            for (const char* name : kChineseNames) {
                const std::size_t n = std::strlen(name);
                if (t.compare(i, n, name) != 0) continue;
                const std::size_t v = valueStart(t, i + n);
                if (v == std::string_view::npos) continue;
                out.append(t.data() + i, v - i);
                i = maskValue(t, v, false, out);
                matched = true;
                break;
            }
            if (matched) continue;
        }
        out += static_cast<char>(c);
        ++i;
    }
    if (cut) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace olog
