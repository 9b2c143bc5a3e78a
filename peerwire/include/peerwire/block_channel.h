#pragma once
// One block of a peer session, and the channel that sends and receives
// whole blocks over a connection. The connection itself (a bridge
// connection, or the bridge reached through the main program's facade)
// belongs to whoever made the channel.

#include <array>
#include <string>

#include "peerwire/session.h"

namespace peerwire {

using Block = std::array<char, kBlockSize>;

// A block holding text up to its first zero byte, cut to kTextLimit bytes,
// and zeros after it.
Block textBlock(const std::string& text);

// The text of a received block: up to its first zero byte, at most
// kTextLimit bytes.
std::string blockText(const char* block);

class BlockChannel {
public:
    virtual ~BlockChannel() = default;

    // True when the whole block went out.
    bool sendText(const std::string& text);
    bool sendBlock(const Block& block);
    // True when a whole block came in; a failed receive leaves the block
    // zeroed and the text empty.
    bool receiveBlock(Block& block);
    bool receiveText(std::string& text);

protected:
    // Exactly kBlockSize bytes each way; true when they went or came whole.
    virtual bool sendBytes(const char* block) = 0;
    virtual bool receiveBytes(char* block) = 0;
};

}  // namespace peerwire
