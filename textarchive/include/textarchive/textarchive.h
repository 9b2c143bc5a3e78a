#pragma once

// Text archives in the exact form that Boost.Serialization's text_oarchive
// wrote in Boost 1.53-1.55 (archive library version 10), which every peer and
// every stored file of the system uses:
//
//   22 serialization::archive 10 0 0 5 alice 305100
//
// - the header is the signature as a string, then the library version;
// - every later value is preceded by one space;
// - integers and bools are decimal, one-byte values are written as short ints;
// - a string is its length in bytes, one space, then its bytes (an empty
//   string leaves "0 " followed by the next value's space);
// - the first object of a class carries its class information: the tracking
//   flag 0 and the class version 0; later objects of that class carry none;
// - a collection is its count, then the item version 0, then its elements;
// - a finished archive ends with a newline (the Boost archive writes it when it
//   is closed).
//
// The reader accepts library versions 4 to 18 (Boost 1.74 writes 18 with the
// same body), skips white space before numbers as a C++ stream does, and never
// trusts a length or count beyond the bytes that remain.
//
// Plain C++17 and the standard library: the main program, the bridge library
// and the watchdog all link it.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace textarchive {

inline constexpr const char* kSignature = "serialization::archive";
inline constexpr unsigned kWriteLibraryVersion = 10;
inline constexpr unsigned kMinReadLibraryVersion = 4;
inline constexpr unsigned kMaxReadLibraryVersion = 18;

class Writer {
public:
    static constexpr bool is_loading = false;
    static constexpr bool is_saving = true;

    // Writes the header. Only tests ask for another library version.
    explicit Writer(unsigned libraryVersion = kWriteLibraryVersion);

    void writeInt(long long value);
    void writeUInt(unsigned long long value);
    void writeBool(bool value);
    void writeChar(char value);  // as a short int, as Boost does
    void writeString(std::string_view value);
    // Count and item version, Boost's form of a standard container.
    void writeCollectionHeader(std::uint64_t count);
    // Class information before the first object of a class; true when written.
    bool beginObject(std::type_index cls);

    // A writer never fails; these exist so that one serialize template can
    // serve both directions.
    bool failed() const { return false; }
    bool ok() const { return true; }

    // Everything written so far, without the closing newline.
    const std::string& text() const { return out_; }
    // The finished archive: the text and the newline that closes it.
    std::string finish() const { return out_ + '\n'; }

    template <class T>
    Writer& operator&(T& value);
    template <class T>
    Writer& operator<<(T& value) { return *this & value; }

private:
    void token();

    std::string out_;
    bool first_ = true;
    std::vector<std::type_index> seen_;
};

class Reader {
public:
    static constexpr bool is_loading = true;
    static constexpr bool is_saving = false;

    // Reads and checks the header; on a bad header the reader starts failed.
    // The reader keeps its own copy of the text.
    explicit Reader(std::string text);

    bool readInt(std::int32_t& value);
    bool readInt64(std::int64_t& value);
    bool readUInt32(std::uint32_t& value);
    bool readBool(bool& value);
    bool readChar(char& value);
    bool readString(std::string& value);
    // A count of elements that follow; a negative count or one larger than
    // the bytes that remain fails.
    bool readCount(std::int32_t& value);
    bool readCollectionHeader(std::uint64_t& count);
    // Reads the class information before the first object of a class.
    // Objects written with tracking cannot come from this system's writers
    // and are refused.
    bool beginObject(std::type_index cls);

    // True while nothing has failed, or every failure was absorbed.
    bool ok() const { return !error_; }
    // True once a read has failed: like a failed stream, every later read
    // fails as well, also after the failure was absorbed.
    bool failed() const { return failed_; }
    // A record that tolerates a failure in its own optional part (and falls
    // back to defaults) takes the failure on itself; later reads still fail.
    void absorbFailure() { error_ = false; }
    const std::string& error() const { return message_; }

    unsigned libraryVersion() const { return libraryVersion_; }
    std::size_t remaining() const { return text_.size() - pos_; }
    // True when only white space is left.
    bool atEnd() const;

    template <class T>
    Reader& operator&(T& value);
    template <class T>
    Reader& operator>>(T& value) { return *this & value; }

private:
    bool fail(const char* why);
    void skipSpace();
    bool readSigned(long long& value, long long min, long long max);
    bool readUnsigned(unsigned long long& value, unsigned long long max);

    std::string text_;
    std::size_t pos_ = 0;
    unsigned libraryVersion_ = 0;
    bool failed_ = false;
    bool error_ = false;
    std::string message_;
    std::vector<std::type_index> seen_;
};

// Serialization of one value: integers, bools and strings as primitives,
// any class with a member template serialize(Archive&) as an object.
template <class T>
Writer& Writer::operator&(T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        writeBool(value);
    } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>) {
        writeChar(static_cast<char>(value));
    } else if constexpr (std::is_same_v<U, unsigned char>) {
        writeUInt(value);  // as an unsigned short int: 200 stays 200
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        writeInt(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<U>) {
        writeUInt(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_same_v<U, std::string>) {
        writeString(value);
    } else {
        beginObject(std::type_index(typeid(U)));
        const_cast<U&>(value).serialize(*this);
    }
    return *this;
}

template <class T>
Reader& Reader::operator&(T& value) {
    using U = std::remove_cv_t<T>;
    static_assert(!std::is_const_v<T>, "cannot load into a const value");
    if constexpr (std::is_same_v<U, bool>) {
        readBool(value);
    } else if constexpr (std::is_same_v<U, char>) {
        readChar(value);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U> && sizeof(U) == 4) {
        std::int32_t v;
        if (readInt(v))
            value = v;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U> && sizeof(U) == 8) {
        std::int64_t v;
        if (readInt64(v))
            value = v;
    } else if constexpr (std::is_integral_v<U> && std::is_unsigned_v<U> && sizeof(U) == 4) {
        std::uint32_t v;
        if (readUInt32(v))
            value = v;
    } else if constexpr (std::is_same_v<U, std::string>) {
        readString(value);
    } else if constexpr (std::is_class_v<U>) {
        if (beginObject(std::type_index(typeid(U))))
            value.serialize(*this);
    } else {
        static_assert(sizeof(U) == 0, "no text-archive form for this type");
    }
    return *this;
}

// A whole archive holding one object: header, the object, closing newline.
template <class T>
std::string saveArchive(T& object) {
    Writer w;
    w & object;
    return w.finish();
}

// Reads one object from a whole archive; false when the header or the
// object could not be read (the object is then partly filled).
template <class T>
bool loadArchive(std::string_view text, T& object) {
    Reader r{std::string(text)};
    r & object;
    return r.ok();
}

}  // namespace textarchive
