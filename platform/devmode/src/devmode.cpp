/*
 * Builds the fixed-size device settings record of a print job and translates paper names to
 * numbers and back. devModeFromJobOptions settles each setting from the job's options and hands
 * the results to make, which writes them into a zeroed record through the bounds-checked 16-bit
 * setters. Bytes are put together by shifts, so the layout does not depend on the machine's byte
 * order.
 */
#include "platform/devmode.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform {

namespace {

struct PaperName {
    std::int16_t size;
    const char* name;
};

// DMPAPER_* numbers from the public Windows headers, with the PPD names of
// the same sheets. The first entry of a number is its preferred name.
constexpr PaperName kPapers[] = {
    {1, "Letter"},   {2, "LetterSmall"}, {3, "Tabloid"},     {4, "Ledger"},
    {5, "Legal"},    {6, "Statement"},   {7, "Executive"},   {8, "A3"},
    {9, "A4"},       {10, "A4Small"},    {11, "A5"},         {12, "B4"},
    {13, "B5"},      {14, "Folio"},      {15, "Quarto"},     {20, "Env10"},
    {27, "EnvDL"},   {28, "EnvC5"},      {34, "EnvB5"},      {37, "EnvMonarch"},
    {66, "A2"},      {70, "A6"},         {9, "iso_a4_210x297mm"},
    {1, "na_letter_8.5x11in"},           {8, "iso_a3_297x420mm"},
    {11, "iso_a5_148x210mm"},            {5, "na_legal_8.5x14in"},
};

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7f can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Points into the map, so the result is good only while that entry lives; null means the option is
// absent.
const std::string* find(const std::map<std::string, std::string>& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

}  // namespace

DevMode DevMode::fromBytes(const void* data, long length) {
    DevMode d;
    if (data && length > 0)
        std::memcpy(d.bytes_.data(), data, std::min<std::size_t>(static_cast<std::size_t>(length), kSize));
    return d;
}

DevMode DevMode::make(std::int16_t orientation, std::int16_t paperSize, std::int16_t copies,
                      std::int16_t color, std::int16_t duplex) {
    DevMode d;
    d.setU16(kDmSize, kSize);
    d.setI16(kDmOrientation, orientation);
    d.setI16(kDmPaperSize, paperSize);
    d.setI16(kDmCopies, copies);
    d.setI16(kDmColor, color);
    d.setI16(kDmDuplex, duplex);
    return d;
}

std::uint16_t DevMode::u16(std::size_t offset) const {
    // The last readable offset is 218. Beyond it a read gives 0 and setU16 changes nothing, so
    // neither leaves the array.
    if (offset + 2 > kSize) return 0;
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void DevMode::setU16(std::size_t offset, std::uint16_t v) {
    if (offset + 2 > kSize) return;
    // Low byte first: the size 220 is stored as 0xdc, 0x00.
    bytes_[offset] = static_cast<std::uint8_t>(v & 0xff);
    bytes_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::int16_t paperSizeFromName(const std::string& name) {
    std::string n = lower(name);
    // "A4.Fullbleed", "A4.Transverse": the sheet is the part before the dot
    // (PWG names such as "na_letter_8.5x11in" are matched whole first).
    for (const auto& p : kPapers)
        if (n == lower(p.name)) return p.size;
    const auto dot = n.find('.');
    if (dot != std::string::npos) {
        // "A4.Fullbleed" becomes "a4" and gives 9. Cutting before the first pass would turn
        // "na_letter_8.5x11in" into "na_letter_8", which matches nothing.
        n.resize(dot);
        for (const auto& p : kPapers)
            if (n == lower(p.name)) return p.size;
    }
    return 0;
}

std::string paperNameFromSize(std::int16_t paperSize) {
    // The table order matters: 9 gives "A4" and not "iso_a4_210x297mm", because the first hit
    // wins.
    for (const auto& p : kPapers)
        if (p.size == paperSize) return p.name;
    return std::string();
}

DevMode devModeFromJobOptions(const std::map<std::string, std::string>& options, int copies,
                              bool colour, const std::string& pageSizeName) {
    std::int16_t orientation = DevMode::kPortrait;
    if (find(options, "landscape")) {
        const std::string v = lower(*find(options, "landscape"));
        // The option's presence is enough; only these three values switch it off.
        if (v != "false" && v != "no" && v != "off") orientation = DevMode::kLandscape;
    }
    // Looked at second so that it overrides "landscape": with both set, "3" turns the page back to
    // portrait. Other values leave the earlier choice.
    if (const std::string* o = find(options, "orientation-requested")) {
        if (*o == "4" || *o == "5") orientation = DevMode::kLandscape;
        else if (*o == "3" || *o == "6") orientation = DevMode::kPortrait;
    }

    std::int16_t duplex = DevMode::kSimplex;
    // "Duplex" is consulted only when "sides" is absent, so "one-sided" keeps simplex even beside
    // DuplexNoTumble.
    if (const std::string* s = find(options, "sides")) {
        if (*s == "two-sided-long-edge") duplex = DevMode::kLongEdge;
        else if (*s == "two-sided-short-edge") duplex = DevMode::kShortEdge;
    } else if (const std::string* d = find(options, "Duplex")) {
        if (*d == "DuplexNoTumble") duplex = DevMode::kLongEdge;
        else if (*d == "DuplexTumble") duplex = DevMode::kShortEdge;
    }

    // The page size handed in comes first; each later source is tried only while the number is
    // still 0, and an unknown name therefore falls through to the next.
    std::int16_t paper = paperSizeFromName(pageSizeName);
    if (!paper) {
        if (const std::string* p = find(options, "PageSize")) paper = paperSizeFromName(*p);
    }
    if (!paper) {
        // "A4,Tray2" is cut to "A4"; without a comma, find gives npos and substr keeps the whole
        // value.
        if (const std::string* m = find(options, "media")) paper = paperSizeFromName(m->substr(0, m->find(',')));
    }

    // Keeps the cast to 16 bits from wrapping: 0 becomes 1 and 40000 becomes 32767.
    const int c = std::clamp(copies, 1, 32767);
    return DevMode::make(orientation, paper, static_cast<std::int16_t>(c),
                         colour ? DevMode::kColor : DevMode::kMonochrome, duplex);
}

}  // namespace platform
