/*
 * Turns values into the space-separated text form and parses them back. On the writing side,
 * values pass through token(), which places the separators, and are appended to one growing
 * string. On the reading side, a cursor moves over the reader's own copy of the text, number
 * parsing goes through readSigned and readUnsigned, and errors go through fail(), whose flag
 * blocks later reads. Both sides keep a list of classes already met, so reads must follow the
 * order of the writes or class information is expected in the wrong place.
 */
#include "textarchive/textarchive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace textarchive {

namespace {

bool isSpace(char c) {
    // What std::istream's operator>> skips in the classic locale.
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// ---------------------------------------------------------------- Writer

Writer::Writer(unsigned libraryVersion) {
    // The header uses the ordinary value writers, so it also uses up the one token that gets no
    // leading space. The version number does not change how later values are written.
    writeString(kSignature);
    writeUInt(libraryVersion);
}

// Must run exactly once before each token's bytes; a string calls it twice, once for its length
// and once for its bytes.
void Writer::token() {
    if (first_)
        first_ = false;
    else
        out_ += ' ';
}

void Writer::writeInt(long long value) {
    token();
    out_ += std::to_string(value);
}

void Writer::writeUInt(unsigned long long value) {
    token();
    out_ += std::to_string(value);
}

void Writer::writeBool(bool value) {
    token();
    out_ += value ? '1' : '0';
}

// Writes the numeric code, not the character: 'A' becomes 65.
void Writer::writeChar(char value) {
    writeInt(static_cast<short>(value));
}

// The length counts bytes, not characters, and the bytes are copied unescaped, so spaces, newlines
// and zero bytes survive. "alice" gives "5 alice".
void Writer::writeString(std::string_view value) {
    writeUInt(value.size());
    token();
    out_.append(value.data(), value.size());
}

void Writer::writeCollectionHeader(std::uint64_t count) {
    writeUInt(count);
    writeUInt(0);  // item version
}

bool Writer::beginObject(std::type_index cls) {
    if (std::find(seen_.begin(), seen_.end(), cls) != seen_.end())
        return false;
    // Registered before the caller writes the members, so a nested object of the same class
    // carries no class information. The reader registers at the same point.
    seen_.push_back(cls);
    writeBool(false);  // tracking
    writeUInt(0);      // class version
    return true;
}

// ---------------------------------------------------------------- Reader

Reader::Reader(std::string text) : text_(std::move(text)) {
    // Each early return leaves the reader failed and libraryVersion_ at 0.
    std::string signature;
    if (!readString(signature))
        return;
    if (signature != kSignature) {
        fail("not a text archive");
        return;
    }
    unsigned long long version = 0;
    if (!readUnsigned(version, std::numeric_limits<unsigned>::max()))
        return;
    if (version < kMinReadLibraryVersion || version > kMaxReadLibraryVersion) {
        fail("unsupported archive library version");
        return;
    }
    libraryVersion_ = static_cast<unsigned>(version);
}

// Keeps the first message, since later failures are usually just consequences of it. Setting
// error_ each time means that a read attempted after absorbFailure() makes ok() false again.
// Returns false so callers can fail and return in one statement.
bool Reader::fail(const char* why) {
    if (!failed_)
        message_ = why;
    failed_ = true;
    error_ = true;
    return false;
}

void Reader::skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_]))
        ++pos_;
}

bool Reader::atEnd() const {
    for (std::size_t i = pos_; i < text_.size(); ++i)
        if (!isSpace(text_[i]))
            return false;
    return true;
}

// Parses at a local position and stores pos_ and value only on success, so a failed read leaves
// the caller's variable untouched.
bool Reader::readSigned(long long& value, long long min, long long max) {
    if (failed_)
        return fail("read after a failure");
    skipSpace();
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '-' || text_[p] == '+')) {
        negative = text_[p] == '-';
        ++p;
    }
    if (p >= text_.size() || text_[p] < '0' || text_[p] > '9')
        return fail(p >= text_.size() ? "archive ends early" : "number expected");
    // Accumulate the magnitude; anything beyond the range fails, as a stream
    // does on overflow.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(-(min + 1)) + 1 : static_cast<unsigned long long>(max);
    unsigned long long magnitude = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
        const unsigned digit = static_cast<unsigned>(text_[p] - '0');
        // Tests before multiplying, so the magnitude cannot wrap. With a limit of 32767, 3276
        // followed by 7 passes because (32767 - 7) / 10 is 3276; followed by 8 it fails because
        // the quotient drops to 3275.
        if (magnitude > (limit - digit) / 10)
            return fail("number out of range");
        magnitude = magnitude * 10 + digit;
        ++p;
    }
    pos_ = p;
    // The lowest long long has a magnitude one above the highest positive value, so one is taken
    // off before the cast and subtracted again after negating. Zero is split off because magnitude
    // - 1 would wrap.
    if (negative)
        value = magnitude == 0 ? 0 : -static_cast<long long>(magnitude - 1) - 1;
    else
        value = static_cast<long long>(magnitude);
    return true;
}

// A minus sign is refused as "number expected", where a stream would wrap it to a large value.
bool Reader::readUnsigned(unsigned long long& value, unsigned long long max) {
    if (failed_)
        return fail("read after a failure");
    skipSpace();
    std::size_t p = pos_;
    if (p < text_.size() && text_[p] == '+')
        ++p;
    if (p >= text_.size() || text_[p] < '0' || text_[p] > '9')
        return fail(p >= text_.size() ? "archive ends early" : "number expected");
    unsigned long long v = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
        const unsigned digit = static_cast<unsigned>(text_[p] - '0');
        if (v > (max - digit) / 10)
            return fail("number out of range");
        v = v * 10 + digit;
        ++p;
    }
    pos_ = p;
    value = v;
    return true;
}

bool Reader::readInt(std::int32_t& value) {
    long long v;
    if (!readSigned(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool Reader::readInt64(std::int64_t& value) {
    long long v;
    if (!readSigned(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()))
        return false;
    value = v;
    return true;
}

bool Reader::readUInt32(std::uint32_t& value) {
    unsigned long long v;
    if (!readUnsigned(v, std::numeric_limits<std::uint32_t>::max()))
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Parsed as a number first, so 2 is reported as "bool expected" rather than accepted as true.
bool Reader::readBool(bool& value) {
    long long v;
    if (!readSigned(v, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()))
        return false;
    if (v != 0 && v != 1)
        return fail("bool expected");
    value = v == 1;
    return true;
}

bool Reader::readChar(char& value) {
    long long v;
    if (!readSigned(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()))
        return false;
    value = static_cast<char>(v);
    return true;
}

bool Reader::readString(std::string& value) {
    unsigned long long size;
    if (!readUnsigned(size, std::numeric_limits<std::uint64_t>::max()))
        return false;
    // Only one byte is skipped: the writer leaves "0 " and the next number brings its own space,
    // which skipSpace() takes later.
    if (size == 0) {
        // The separating space; an empty string may also close the text.
        if (pos_ < text_.size())
            ++pos_;
        value.clear();
        return true;
    }
    // One separator, then the bytes; never allocate beyond what is there.
    if (pos_ >= text_.size() || size > text_.size() - pos_ - 1)
        return fail("string longer than the archive");
    // Exactly one separator is stepped over, because further white space belongs to the string
    // itself.
    ++pos_;
    value.assign(text_.data() + pos_, static_cast<std::size_t>(size));
    pos_ += static_cast<std::size_t>(size);
    return true;
}

bool Reader::readCount(std::int32_t& value) {
    std::int32_t v;
    if (!readInt(v))
        return false;
    if (v < 0)
        return fail("negative count");
    // Every element takes at least one byte and one separator.
    if (static_cast<std::size_t>(v) > remaining())
        return fail("count larger than the archive");
    value = v;
    return true;
}

bool Reader::readCollectionHeader(std::uint64_t& count) {
    unsigned long long c;
    if (!readUnsigned(c, std::numeric_limits<std::uint64_t>::max()))
        return false;
    std::uint32_t itemVersion;
    if (!readUInt32(itemVersion))
        return false;
    // Checked after the item version is consumed, so the count is compared with the bytes left for
    // the elements. The item version itself is read and dropped.
    if (c > remaining())
        return fail("count larger than the archive");
    count = c;
    return true;
}

// True means the members can be read now, whether the class information was just consumed or the
// class was met before; the writer's counterpart returns false in the second case.
bool Reader::beginObject(std::type_index cls) {
    if (failed_)
        return fail("read after a failure");
    if (std::find(seen_.begin(), seen_.end(), cls) != seen_.end())
        return true;
    bool tracking;
    std::uint32_t version;
    if (!readBool(tracking) || !readUInt32(version))
        return false;
    if (tracking)
        return fail("tracked objects are not supported");
    seen_.push_back(cls);
    return true;
}

}  // namespace textarchive
