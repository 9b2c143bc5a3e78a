/*
 * Wraps the text archive for peer messages in two layers: one reports each failed read, the other,
 * built on it, turns failures into empty or zero values. A message is fixed at construction as
 * writing or reading; writes to a reading message and reads from a writing one have no effect.
 * Values are told apart by position, so both ends must use the same order.
 */
#include "peerwire/archive_message.h"

#include "peerwire/session.h"
#include "textarchive/textarchive.h"

namespace peerwire {

MessageReader::MessageReader(std::string text) {
    auto reader = std::make_unique<textarchive::Reader>(std::move(text));
    // An unusable text leaves reader_ null, which the reads below test first and isArchive
    // reports.
    if (reader->ok()) reader_ = std::move(reader);
}

// Defined here because the header only declares textarchive::Reader, and deleting it through the
// unique_ptr needs the full type.
MessageReader::~MessageReader() = default;

bool MessageReader::readString(std::string& value) { return reader_ && reader_->readString(value) && reader_->ok(); }
bool MessageReader::readInt(std::int32_t& value) { return reader_ && reader_->readInt(value) && reader_->ok(); }
bool MessageReader::readInt64(std::int64_t& value) { return reader_ && reader_->readInt64(value) && reader_->ok(); }
bool MessageReader::readBool(bool& value) { return reader_ && reader_->readBool(value) && reader_->ok(); }

// A word that is read but is not the marker is consumed all the same.
bool MessageReader::readMarker() {
    std::string word;
    return readString(word) && word == kMarker;
}

std::string openingMessage(std::int32_t sessionType) {
    textarchive::Writer w;
    w.writeString(kMarker);
    w.writeInt(sessionType);
    return w.text();
}

}  // namespace peerwire

ArchiveMessage::ArchiveMessage(const std::string& text) : text_(text) {
    // Emptiness alone picks the direction, so a received text that is empty makes a writing
    // message.
    if (text.empty()) {
        writing_ = true;
        writer_ = std::make_unique<textarchive::Writer>();
    } else {
        reading_ = true;
        auto reader = std::make_unique<peerwire::MessageReader>(text);
        // A text that is no archive leaves the message without a reader.
        if (reader->isArchive()) reader_ = std::move(reader);
    }
}

ArchiveMessage::~ArchiveMessage() = default;

void ArchiveMessage::writeString(const std::string& value) {
    if (writing_ && writer_) writer_->writeString(value);
}

void ArchiveMessage::writeInt(std::int32_t value) {
    if (writing_ && writer_) writer_->writeInt(value);
}

void ArchiveMessage::writeBool(bool value) {
    if (writing_ && writer_) writer_->writeBool(value);
}

std::string ArchiveMessage::readString() {
    std::string value;
    if (!reading_ || !reader_ || !reader_->readString(value)) return std::string();
    return value;
}

std::int32_t ArchiveMessage::readInt() {
    std::int32_t value = 0;
    if (!reading_ || !reader_ || !reader_->readInt(value)) return 0;
    return value;
}

bool ArchiveMessage::readBool() {
    bool value = false;
    if (!reading_ || !reader_ || !reader_->readBool(value)) return false;
    return value;
}

std::string ArchiveMessage::text() {
    text_ = writer_ ? writer_->text() : std::string();
    return text_;
}
