#pragma once
// Page images as Windows bitmap files: 24-bit colour, or 8-bit with a grey
// palette, bottom-up rows as every BMP reader expects. Rows are written as
// they arrive (top first) into a file sized in advance, so a page is never
// held in memory whole.

#include <cstdint>
#include <string>

namespace platform {

class BmpFile {
public:
    BmpFile() = default;
    ~BmpFile();
    BmpFile(const BmpFile&) = delete;
    BmpFile& operator=(const BmpFile&) = delete;

    // Creates `name` in the folder open as `dirFd` (never replaces a file or
    // follows a link); `grey` selects 8-bit grey, else 24-bit colour.
    bool create(int dirFd, const std::string& name, unsigned width, unsigned height, bool grey);
    // Row y (0 = top): `width` RGB triplets, or `width` grey bytes.
    bool writeRow(unsigned y, const std::uint8_t* pixels);
    bool close();

private:
    int fd_ = -1;
    unsigned width_ = 0, height_ = 0, rowSize_ = 0, dataOffset_ = 0;
    bool grey_ = false;
    std::string row_;
};

}  // namespace platform
