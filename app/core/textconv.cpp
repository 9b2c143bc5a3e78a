#include "app/core/textconv.h"

#include <QString>
#include <QTextCodec>
#include <QUuid>

#include "textkit/textkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

QTextCodec* utf8() {
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

// The conversions work on a copy bounded like the 65535-byte buffer they
// were designed around: at most 65534 bytes, up to the first zero byte.
constexpr std::size_t kBufferBytes = 65535;

std::string upToZero(const std::string& bytes) { return textkit::cut(bytes, bytes.size()); }

std::u16string toU16(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// Taken as it is: QString::fromUtf16 would drop a leading byte-order mark,
// which the system conversions keep as a character.
QString fromU16(const char16_t* s, int size) {
    return QString(reinterpret_cast<const QChar*>(s), size);
}

QString fromU16(const std::u16string& s) {
    return fromU16(s.data(), static_cast<int>(s.size()));
}

// Well-formed UTF-8 (what textkit returns) to UTF-16, a byte-order mark
// kept as a character.
QString fromUtf8Text(const std::string& text) {
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return utf8()->toUnicode(text.data(), static_cast<int>(text.size()), &state);
}

std::string utf8Of(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Text up to its terminating zero, as the system conversions return it.
std::u16string u16UpToZero(const QString& s) {
    const int zero = s.indexOf(QChar(0));
    return toU16(zero < 0 ? s : s.left(zero));
}

}  // namespace

std::string utf8ToLocal(const std::string& text) {
    return textkit::utf8ToGbLossy(textkit::cut(text, kBufferBytes - 1));
}

std::string localToUtf8(const std::string& text) {
    return textkit::gbToUtf8Lossy(textkit::cut(text, kBufferBytes - 1));
}

std::u16string utf8ToWide(const std::string& text) {
    const std::string input = textkit::cut(text, text.size());
    // A byte-order mark is a character here, not a header to skip.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull | QTextCodec::IgnoreHeader);
    const QString wide = utf8()->toUnicode(input.data(), static_cast<int>(input.size()), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw std::runtime_error("Invalid UTF-8 sequence.");
    return u16UpToZero(wide);
}

std::string wideToLocal(const char16_t* text) {
    if (!text)
        return std::string();
    return upToZero(textkit::utf8ToGbLossy(utf8Of(fromU16(text, -1))));
}

// The system code pages of the Chinese edition the program was made for are
// both GBK (code page 936).
std::u16string ansiToWide(const std::string& text) {
    return u16UpToZero(fromUtf8Text(textkit::gbToUtf8Lossy(textkit::cut(text, text.size()))));
}

std::string wideToOem(const std::u16string& text) {
    return upToZero(textkit::utf8ToGbLossy(utf8Of(fromU16(text))));
}

std::string wideToUtf8(const std::u16string& text) {
    return upToZero(utf8Of(fromU16(text)));
}

QString fromLocal(const std::string& text) {
    return fromUtf8Text(textkit::gbToUtf8Lossy(text));
}

QString fromLocal(const char* text) {
    return text ? fromLocal(std::string(text)) : QString();
}

std::string toLocal(const QString& text) {
    return textkit::utf8ToGbLossy(utf8Of(text));
}

QString shortenPathText(const QString& text, int maxLength, int cutLength) {
    QString result = text;
    result.remove(QStringLiteral("\\r"));
    result.remove(QStringLiteral("\\n"));
    if (result.size() > maxLength)
        result = result.left(cutLength) + QStringLiteral("...");
    return result;
}

std::string randomHexText() {
    static const char digits[] = "0123456789abcdef";
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    std::string hex;
    hex.reserve(32);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0f]);
    }
    return hex;
}

std::string createGuidString() {
    static thread_local std::random_device device;
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned int r = device();
        std::memcpy(bytes + i, &r, 4);
    }
    // A random (version 4) GUID as it lies in memory: the version sits in the
    // high nibble of the little-endian third group, the variant in byte 8.
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return std::string(text, 32);
}

std::string extractBarField(const std::string& text) {
    std::string field = text;
    const std::size_t bar = text.find('|');
    if (bar != std::string::npos) {
        const std::size_t next = text.find('|', bar + 1);
        field = text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    }
    char buffer[1025];
    const std::size_t length = textkit::boundedCopy(buffer, field.c_str(), sizeof buffer);
    std::string result(buffer);
    // The field's last byte goes; a field of 1025 bytes has already lost it
    // to the cut, so it keeps its first 1024.
    if (length >= 1 && length <= 1025)
        result.resize(std::min(result.size(), static_cast<std::size_t>(length - 1)));
    return result;
}

void scramblePassword(QString& text) {
    const QString filler = QString::fromLatin1((randomHexText() + randomHexText()).c_str());
    QString result;
    result.reserve(text.size() * 2);
    for (int i = 0; i < text.size(); ++i) {
        result.append(i < filler.size() ? filler.at(i) : QChar(0));
        result.append(text.at(i));
    }
    text = result;
}

void unscramblePassword(QString& text) {
    QString result;
    result.reserve(text.size() / 2);
    for (int i = 1; i < text.size(); i += 2)
        result.append(text.at(i));
    text = result;
}
