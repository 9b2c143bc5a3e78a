#include "commbridge/bridge_text.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace commbridge {

int boundedCopy(char* destination, const char* source, int capacity) {
    if (!destination || capacity < 1) return 0;
    destination[0] = '\0';
    if (!source) return 0;
    const size_t length = std::strlen(source);
    const size_t n = length < static_cast<size_t>(capacity - 1) ? length : capacity - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return static_cast<int>(length);
}

std::vector<std::string> splitString(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    const std::string closed = text + separator;
    size_t start = 0;
    while (start < closed.size()) {
        const size_t at = closed.find(separator, start);
        pieces.push_back(closed.substr(start, at - start));
        start = at + 1;
    }
    return pieces;
}

void trace(const std::string& line) {
    static std::mutex outputLock;
    std::lock_guard<std::mutex> lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace commbridge
