/*
 * Moves fixed-size blocks over a peer connection: the services report failure as nonzero,
 * ServiceBlocks turns that into true for success, and sendBlock inverts it again.
 */
#include "app/service/peers/peer_message.h"

namespace peers {

bool ServiceBlocks::sendBytes(const char* block) { return !services_.peerSend(connection_, block, kBlockSize); }

bool ServiceBlocks::receiveBytes(char* block) {
    int received = 0;
    return !services_.peerRecv(connection_, block, kBlockSize, &received);
}

bool sendBlock(PeerServices& services, HN_Cont_Objet* connection, const std::string& text) {
    return !ServiceBlocks(services, connection).sendText(text);
}

}  // namespace peers
