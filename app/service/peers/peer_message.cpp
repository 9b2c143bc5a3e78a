#include "app/service/peers/peer_message.h"

#include "app/service/text_functions.h"
#include "textarchive/textarchive.h"

#include <cstring>
#include <vector>

namespace peers {

const char* const kMarker = "dravin";
const char* const kHandshake = "dravinok";

std::string blockText(const char* block) { return std::string(block, strnlen(block, kTextLimit)); }

bool sendBlock(PeerServices& services, HN_Cont_Objet* connection, const std::string& text) {
    std::vector<char> block(kBlockSize, '\0');
    boundedCopy(block.data(), text, kBlockSize);
    return services.peerSend(connection, block.data(), kBlockSize);
}

PeerReader::PeerReader(std::string text) : text_(std::move(text)) {
    auto reader = std::make_unique<textarchive::Reader>(text_);
    if (reader->ok()) reader_ = std::move(reader);
}

PeerReader::~PeerReader() = default;

bool PeerReader::readString(std::string& value) { return reader_ && reader_->readString(value) && reader_->ok(); }
bool PeerReader::readInt(std::int32_t& value) { return reader_ && reader_->readInt(value) && reader_->ok(); }
bool PeerReader::readBool(bool& value) { return reader_ && reader_->readBool(value) && reader_->ok(); }

}  // namespace peers
