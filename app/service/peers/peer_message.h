#pragma once
// One message of a peer session: a 1025-byte block holding a NUL-terminated
// text of at most 1024 bytes; apart from the handshake the text is a text
// archive. The reader tells a value that could not be read from one that was
// read as empty or 0, which the session and its handlers act on.

#include "app/service/peers/peer_services.h"

#include <cstdint>
#include <memory>
#include <string>

namespace textarchive {
class Reader;
}

namespace peers {

constexpr int kBlockSize = 1025;
constexpr int kTextLimit = 1024;
extern const char* const kMarker;     // "dravin"
extern const char* const kHandshake;  // "dravinok"

// The text of a received block: up to its first zero byte, at most 1024 bytes.
std::string blockText(const char* block);

// Sends text (cut to 1024 bytes) as one zero-filled block; true when it FAILED.
bool sendBlock(PeerServices& services, HN_Cont_Objet* connection, const std::string& text);

class PeerReader {
public:
    explicit PeerReader(std::string text);
    ~PeerReader();
    PeerReader(const PeerReader&) = delete;
    PeerReader& operator=(const PeerReader&) = delete;

    // False once the text is no archive or a value could not be read; every
    // later read fails too.
    bool readString(std::string& value);
    bool readInt(std::int32_t& value);
    bool readBool(bool& value);
    textarchive::Reader* archive() { return reader_.get(); }

private:
    std::string text_;
    std::unique_ptr<textarchive::Reader> reader_;
};

}  // namespace peers
