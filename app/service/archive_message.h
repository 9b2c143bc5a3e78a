#pragma once

// One peer message as a text archive: made from an empty text it writes
// values one after another, made from a received text it reads them back in
// the same order. Reads never throw: a value that cannot be read comes out as
// "" or 0, and so does every value after it.
//
// Plain C++ on the text-archive codec, so the bridge library builds it too.

#include <cstdint>
#include <memory>
#include <string>

namespace textarchive {
class Reader;
class Writer;
}  // namespace textarchive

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
    std::unique_ptr<textarchive::Reader> reader_;
    std::unique_ptr<textarchive::Writer> writer_;
};
