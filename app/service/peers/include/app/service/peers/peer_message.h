#pragma once
// One message of a peer session, as the main program's sessions send and
// read it through the peer services: the block and its words are those of
// peerwire, shared with the bridge's transfer sessions.

#include "app/service/peers/peer_services.h"
#include "peerwire/archive_message.h"
#include "peerwire/block_channel.h"

#include <string>

namespace peers {

using peerwire::blockText;
using peerwire::kBlockSize;
using peerwire::kHandshake;
using peerwire::kMarker;
using peerwire::kTextLimit;
using PeerReader = peerwire::MessageReader;

// The session blocks of one connection through the peer services.
class ServiceBlocks : public peerwire::BlockChannel {
public:
    ServiceBlocks(PeerServices& services, HN_Cont_Objet* connection) : services_(services), connection_(connection) {}

protected:
    bool sendBytes(const char* block) override;
    bool receiveBytes(char* block) override;

private:
    PeerServices& services_;
    HN_Cont_Objet* connection_;
};

// Sends text (cut to 1024 bytes) as one zero-filled block; true when it FAILED.
bool sendBlock(PeerServices& services, HN_Cont_Objet* connection, const std::string& text);

}  // namespace peers
