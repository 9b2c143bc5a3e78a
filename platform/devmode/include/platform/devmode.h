#pragma once
// The device settings of a print job: the public part of the Windows
// DEVMODEW structure, 220 bytes, little-endian, fields at their Windows
// offsets. It is sent to peers byte for byte, so the layout is fixed here and
// nowhere else. We fill only the fields the print road reads (size,
// orientation, paper size, copies, colour, duplex); every other byte stays
// zero, which includes the device name, so the record's first byte is NUL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace platform {

class DevMode {
public:
    static constexpr std::size_t kSize = 220;

    // Byte offsets of the 16-bit fields (Windows names).
    enum Offset : std::size_t {
        kDmSize = 68,
        kDmFields = 72,  // 32-bit
        kDmOrientation = 76,
        kDmPaperSize = 78,
        kDmPaperLength = 80,
        kDmPaperWidth = 82,
        kDmScale = 84,
        kDmCopies = 86,
        kDmDefaultSource = 88,
        kDmPrintQuality = 90,
        kDmColor = 92,
        kDmDuplex = 94,
        kDmYResolution = 96,
        kDmTTOption = 98,
        kDmCollate = 100,
    };

    enum Orientation : std::int16_t { kPortrait = 1, kLandscape = 2 };
    enum Color : std::int16_t { kMonochrome = 1, kColor = 2 };
    enum Duplex : std::int16_t { kSimplex = 1, kLongEdge = 2, kShortEdge = 3 };

    DevMode() { bytes_.fill(0); }

    // The first min(length, 220) bytes of `data`, the rest zero (as a
    // receiver fills its record from a block); nothing for length <= 0.
    static DevMode fromBytes(const void* data, long length);

    // A record as the virtual printer writes it: dmSize 220 and the given
    // fields.
    static DevMode make(std::int16_t orientation, std::int16_t paperSize, std::int16_t copies,
                        std::int16_t color, std::int16_t duplex);

    const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }
    std::string toString() const { return std::string(reinterpret_cast<const char*>(bytes_.data()), kSize); }

    std::uint16_t u16(std::size_t offset) const;
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    void setU16(std::size_t offset, std::uint16_t v);
    void setI16(std::size_t offset, std::int16_t v) { setU16(offset, static_cast<std::uint16_t>(v)); }

    std::uint16_t size() const { return u16(kDmSize); }
    std::int16_t orientation() const { return i16(kDmOrientation); }
    std::int16_t paperSize() const { return i16(kDmPaperSize); }
    std::int16_t copies() const { return i16(kDmCopies); }
    std::int16_t color() const { return i16(kDmColor); }
    std::int16_t duplex() const { return i16(kDmDuplex); }

    bool operator==(const DevMode& o) const { return bytes_ == o.bytes_; }

private:
    std::array<std::uint8_t, kSize> bytes_;
};

// Windows paper-size numbers (DMPAPER_*) for the paper names CUPS uses (PPD
// PageSize names, case-insensitive; "A4", "Letter", "A4.Fullbleed" ...).
// 0 for a paper with no Windows number.
std::int16_t paperSizeFromName(const std::string& name);
// The PPD PageSize name for a Windows number; empty when we have none.
std::string paperNameFromSize(std::int16_t paperSize);

// The device settings of a CUPS job, from its options (name -> value, as the
// job's option string holds them) and the copies actually rendered.
// Orientation: "landscape" or orientation-requested 4/5; duplex: "sides"
// or the PPD's "Duplex"; paper: "PageSize", else "media" (first listed
// name); colour from `colour`.
DevMode devModeFromJobOptions(const std::map<std::string, std::string>& options, int copies,
                              bool colour, const std::string& pageSizeName);

}  // namespace platform
