/*
 * Adapts the textkit helpers and the log macro to the bridge library's own signatures.
 */
#include "bridge_text.h"

#include "platform/log.h"
#include "textkit/textkit.h"

namespace commbridge {

int boundedCopy(char* destination, const char* source, int capacity) {
    // A negative capacity would become a huge size_t; here the destination stays untouched.
    if (capacity < 1) return 0;
    return static_cast<int>(textkit::boundedCopy(destination, source, static_cast<size_t>(capacity)));
}

std::vector<std::string> splitString(const std::string& text, char separator) {
    return textkit::split(text, std::string(1, separator));
}

void trace(const std::string& line) { OLOG(info, transfer, line); }

}  // namespace commbridge
