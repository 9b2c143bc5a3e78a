/*
 * Holds an MD5 value that is computed from bytes or read from hex text, and that can be written as
 * hex, compared and combined by xor. Each way of filling it ends in the same digest_ array. The
 * constructor zeroes that array, so two objects that were never filled compare equal.
 */
#include "app/service/facade/md5.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstring>

MD5::MD5() { std::memset(digest_, 0, sizeof digest_); }

MD5::~MD5() = default;

void MD5::digest(const void* bytes, size_t length) {
    // fromRawData wraps the caller's bytes without copying them, so they must stay valid until
    // hash returns.
    const QByteArray result = QCryptographicHash::hash(
        QByteArray::fromRawData(static_cast<const char*>(bytes ? bytes : ""),
                                static_cast<int>(length)),
        QCryptographicHash::Md5);
    std::memcpy(digest_, result.constData(), sizeof digest_);
}

std::string MD5::toHexString() const {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest_) {
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

void MD5::fromHexString(const std::string& text) {
    std::memset(digest_, 0, sizeof digest_);
    if (text.empty()) return;
    // Two digits make one byte, so a text starting "3f" gives 0x3F first; a shorter text leaves
    // the remaining bytes zero.
    for (size_t i = 0; i < 16 && 2 * i < text.size(); ++i)
        digest_[i] = static_cast<uint8_t>(hexNumber(text.substr(2 * i, 2)));
}

bool MD5::operator==(const MD5& other) const {
    return std::memcmp(digest_, other.digest_, sizeof digest_) == 0;
}

MD5 MD5::operator^(const MD5& other) const {
    MD5 out;
    for (size_t i = 0; i < sizeof digest_; ++i) out.digest_[i] = digest_[i] ^ other.digest_[i];
    return out;
}

unsigned long MD5::hexNumber(const std::string& text) {
    size_t i = (text.size() >= 2 && text[0] == '0' && text[1] == 'X') ? 2 : 0;
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            value = (value << 4) | static_cast<unsigned long>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = (value << 4) | static_cast<unsigned long>(c - 'a' + 10);
        else
            break;
    }
    return value;
}
