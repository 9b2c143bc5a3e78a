/*
 * Puts a textarchive Writer or Reader behind one class. Whether the constructor gets an empty text
 * fixes the direction for the object's life; writes in reading mode do nothing, and reads in
 * writing mode give default values.
 */
#include "app/service/archive_message.h"

#include "textarchive/textarchive.h"

ArchiveMessage::ArchiveMessage(const std::string& text) : text_(text) {
    if (text.empty()) {
        writing_ = true;
        writer_ = std::make_unique<textarchive::Writer>();
    } else {
        reading_ = true;
        auto reader = std::make_unique<textarchive::Reader>(text);
        // A text that is no archive leaves the message without a reader.
        if (reader->ok())
            reader_ = std::move(reader);
    }
}

// Defined here because destroying the unique_ptr members needs the complete Reader and Writer
// types, which the header only declares.
ArchiveMessage::~ArchiveMessage() = default;

void ArchiveMessage::writeString(const std::string& value) {
    if (writing_ && writer_)
        writer_->writeString(value);
}

void ArchiveMessage::writeInt(std::int32_t value) {
    if (writing_ && writer_)
        writer_->writeInt(value);
}

void ArchiveMessage::writeBool(bool value) {
    if (writing_ && writer_)
        writer_->writeBool(value);
}

std::string ArchiveMessage::readString() {
    std::string value;
    // On failure the local value is discarded, so callers never see a partly read string.
    if (!reading_ || !reader_ || !reader_->readString(value))
        return std::string();
    return value;
}

std::int32_t ArchiveMessage::readInt() {
    std::int32_t value = 0;
    if (!reading_ || !reader_ || !reader_->readInt(value))
        return 0;
    return value;
}

bool ArchiveMessage::readBool() {
    bool value = false;
    if (!reading_ || !reader_ || !reader_->readBool(value))
        return false;
    return value;
}

std::string ArchiveMessage::text() {
    text_ = writer_ ? writer_->text() : std::string();
    return text_;
}
