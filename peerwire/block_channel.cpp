/*
 * Converts between text and the fixed-size, zero-padded blocks of a session, and moves them
 * through the two byte transfers that a derived channel supplies.
 */
#include "peerwire/block_channel.h"

#include <cstring>

namespace peerwire {

Block textBlock(const std::string& text) {
    Block block{};
    const std::size_t length = strnlen(text.c_str(), kTextLimit);
    std::memcpy(block.data(), text.data(), length);
    return block;
}

std::string blockText(const char* block) { return std::string(block, strnlen(block, kTextLimit)); }

bool BlockChannel::sendText(const std::string& text) { return sendBlock(textBlock(text)); }

bool BlockChannel::sendBlock(const Block& block) { return sendBytes(block.data()); }

bool BlockChannel::receiveBlock(Block& block) {
    block.fill('\0');
    if (receiveBytes(block.data())) return true;
    // A receive that fails midway may have left part of a block behind.
    block.fill('\0');
    return false;
}

bool BlockChannel::receiveText(std::string& text) {
    Block block;
    const bool whole = receiveBlock(block);
    text = blockText(block.data());
    return whole;
}

}  // namespace peerwire
