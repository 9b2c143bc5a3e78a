#pragma once
// The words, sizes and numbers of a session between two peers, for both
// ends of it: the bridge library's transfer sessions and the main program's
// peer sessions. Every unit of a session is one block of kBlockSize bytes;
// apart from the greeting its text is a text archive that begins with
// kMarker.

#include <cstdint>

namespace peerwire {

constexpr int kBlockSize = 1025;
constexpr int kTextLimit = kBlockSize - 1;  // a block's text and its zero byte

// The first word of every archive message.
constexpr char kMarker[] = "dravin";
// The accepting side's greeting, sent as plain text in the first block.
constexpr char kHandshake[] = "dravinok";

// The type a connecting side names in its opening message.
enum SessionType : std::int32_t {
    kRequestSession = 1000,      // requests about shared items and notices
    kFileSendRequest = 2000,     // read and left without effect
    kNewTransfer = 3000,
    kResumedTransfer = 4000,
};

// What a transfer session that stops before its engine ran reports to the
// host as its status.
enum TransferStatus : int {
    kConnectFailed = 1,
    kBlockFailed = 2,
    kRefused = 3,
    kNoResume = 4,
};

}  // namespace peerwire
