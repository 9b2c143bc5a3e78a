#pragma once

// One peer message as a text archive.
//
// ArchiveMessage: made from an empty text it writes values one after
// another, made from a received text it reads them back in the same order.
// Reads never throw: a value that cannot be read comes out as "" or 0, and
// so does every value after it.
//
// MessageReader: reads a received message and tells a value that could not
// be read from one that was read as empty or 0, which the sessions and
// their handlers act on.

#include <cstdint>
#include <memory>
#include <string>

namespace textarchive {
class Reader;
class Writer;
}  // namespace textarchive

namespace peerwire {

class MessageReader {
public:
    explicit MessageReader(std::string text);
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    // False when the text is no archive; every read then fails.
    bool isArchive() const { return reader_ != nullptr; }
    // False once the text is no archive or a value could not be read; every
    // later read fails too.
    bool readString(std::string& value);
    bool readInt(std::int32_t& value);
    bool readInt64(std::int64_t& value);
    bool readBool(bool& value);
    // True when the next value is the marker word (and reads it).
    bool readMarker();
    textarchive::Reader* archive() { return reader_.get(); }

private:
    std::unique_ptr<textarchive::Reader> reader_;
};

// The opening message of a session of the given type: the marker word and
// the type.
std::string openingMessage(std::int32_t sessionType);

}  // namespace peerwire

class ArchiveMessage {
public:
    explicit ArchiveMessage(const std::string& text = std::string());
    ~ArchiveMessage();
    ArchiveMessage(const ArchiveMessage&) = delete;
    ArchiveMessage& operator=(const ArchiveMessage&) = delete;

    bool isReading() const { return reading_; }
    bool isWriting() const { return writing_; }

    void writeString(const std::string& value);
    void writeInt(std::int32_t value);
    void writeBool(bool value);

    std::string readString();
    std::int32_t readInt();
    bool readBool();

    // The text written so far; it also becomes the stored text, so a reader
    // gives (and keeps) the empty text.
    std::string text();

private:
    std::string text_;
    bool reading_ = false;
    bool writing_ = false;
    std::unique_ptr<peerwire::MessageReader> reader_;
    std::unique_ptr<textarchive::Writer> writer_;
};
