#include "commbridge/bridge_text.h"

#include <cstdio>
#include <mutex>

#include "textkit/textkit.h"

namespace commbridge {

int boundedCopy(char* destination, const char* source, int capacity) {
    if (capacity < 1) return 0;
    return static_cast<int>(textkit::boundedCopy(destination, source, static_cast<size_t>(capacity)));
}

std::vector<std::string> splitString(const std::string& text, char separator) {
    return textkit::split(text, std::string(1, separator));
}

void trace(const std::string& line) {
    static std::mutex outputLock;
    std::lock_guard<std::mutex> lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace commbridge
