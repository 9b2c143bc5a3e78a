#include "platform/bmpfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

void le32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void le16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>(v >> 8);
}

bool writeAll(int fd, const char* p, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

}  // namespace

BmpFile::~BmpFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool BmpFile::create(int dirFd, const std::string& name, unsigned width, unsigned height, bool grey) {
    if (fd_ >= 0 || width == 0 || height == 0 || width > 100000 || height > 100000) return false;
    width_ = width;
    height_ = height;
    grey_ = grey;
    rowSize_ = ((grey ? width : width * 3) + 3) & ~3u;
    const unsigned palette = grey ? 256 * 4 : 0;
    dataOffset_ = 54 + palette;
    const std::uint64_t total = dataOffset_ + static_cast<std::uint64_t>(rowSize_) * height;
    if (total > 0xFFFFFFFFull) return false;

    std::string head(dataOffset_, '\0');
    head[0] = 'B';
    head[1] = 'M';
    le32(head, 2, static_cast<std::uint32_t>(total));
    le32(head, 10, dataOffset_);
    le32(head, 14, 40);
    le32(head, 18, width);
    le32(head, 22, height);
    le16(head, 26, 1);
    le16(head, 28, grey ? 8 : 24);
    le32(head, 34, static_cast<std::uint32_t>(total - dataOffset_));
    le32(head, 38, 2835);
    le32(head, 42, 2835);
    if (grey) {
        le32(head, 46, 256);
        for (unsigned i = 0; i < 256; ++i) {
            head[54 + i * 4] = head[55 + i * 4] = head[56 + i * 4] = static_cast<char>(i);
        }
    }
    fd_ = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    row_.assign(rowSize_, '\0');
    return ::ftruncate(fd_, static_cast<off_t>(total)) == 0 && writeAll(fd_, head.data(), head.size(), 0);
}

bool BmpFile::writeRow(unsigned y, const std::uint8_t* px) {
    if (fd_ < 0 || y >= height_) return false;
    if (grey_) {
        for (unsigned x = 0; x < width_; ++x) row_[x] = static_cast<char>(px[x]);
    } else {
        for (unsigned x = 0; x < width_; ++x) {
            row_[x * 3] = static_cast<char>(px[x * 3 + 2]);
            row_[x * 3 + 1] = static_cast<char>(px[x * 3 + 1]);
            row_[x * 3 + 2] = static_cast<char>(px[x * 3]);
        }
    }
    const off_t at = dataOffset_ + static_cast<off_t>(rowSize_) * (height_ - 1 - y);
    return writeAll(fd_, row_.data(), rowSize_, at);
}

bool BmpFile::close() {
    if (fd_ < 0) return false;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
}

}  // namespace platform
