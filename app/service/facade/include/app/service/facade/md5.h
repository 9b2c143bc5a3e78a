#pragma once
// The MD5 digest, in a target of its own so that the watchdog and the
// updater can use it without the facade.

#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
public:
    MD5();
    ~MD5();

    void digest(const void* bytes, size_t length);
    std::string toHexString() const;  // 32 lower-case hexadecimal characters

    const uint8_t* bytes() const { return digest_; }
    void fromHexString(const std::string& text);
    bool operator==(const MD5& other) const;
    MD5 operator^(const MD5& other) const;

    // "0X" prefix allowed, then 0-9 and a-f up to the first other character.
    static unsigned long hexNumber(const std::string& text);

private:
    uint8_t digest_[16];
};
