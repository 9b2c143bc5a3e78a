#pragma once
// A text argument as the bridge's functions take it: one session block,
// the text cut to 1024 bytes and zeros after it. Callers fill one for each
// text they pass and read replies the bridge writes into one the same way.

#include <string>

#include "peerwire/block_channel.h"

namespace facade {

class TextBuffer {
public:
    TextBuffer() : block_{} {}
    explicit TextBuffer(const std::string& text) : block_(peerwire::textBlock(text)) {}
    // A null text is an empty one.
    explicit TextBuffer(const char* text) : TextBuffer(std::string(text ? text : "")) {}

    char* data() { return block_.data(); }
    const char* data() const { return block_.data(); }
    static constexpr int capacity() { return peerwire::kBlockSize; }
    // Up to the first zero byte, at most 1024 bytes.
    std::string text() const { return peerwire::blockText(block_.data()); }
    // Zeros every byte, so that a secret does not outlive its call.
    void clear() { block_.fill('\0'); }

private:
    peerwire::Block block_;
};

}  // namespace facade
