#pragma once
// The receiving engine's writer: file creation and the writes of received
// data run on a thread of their own, so the thread that reads from the
// connection only checks packets. That thread receives a file's data
// packets straight into the writer's buffers, and the writer writes their
// payloads from there, each without its head, so no payload is copied in
// this process on its way from the connection to the file. The engine
// hands over, in stream order, the files to open and the stretches of
// packets to write; the writer saves the resume record only after the
// bytes it names are written, so the record never counts bytes that are not
// on disk. The queue is bounded (by its buffers and its length): a slow
// disk slows the reader instead of filling memory. The engine owns the
// writer, and the writer owns, starts and joins its thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/safepath.h"

namespace commbridge {

class FileWriter {
public:
    static constexpr int kBuffers = 4;
    static constexpr int kMaxJobs = 4096;
    static constexpr size_t kBatchJobs = 32;
    enum class Failure { None, Open, Write };

    // After each written stretch (and each record mark): the position it
    // reached and whether the record must be saved now; the writer asks for
    // a save after every full buffer and whenever it runs out of work, and
    // leaves the saves of small files that follow each other closely to the
    // last of them.
    struct Position {
        int32_t fileNumber = 0;
        int64_t chunks = 0;  // of that file, on disk
        int64_t total = 0;
    };
    using Written = std::function<void(const Position&, bool save, bool wroteData)>;

    // Buffers of packetsPerBuffer whole packets.
    FileWriter(int packetsPerBuffer, Written written);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    bool ready() const { return ok_; }

    // A file under name in folder: a new one (replacing what is there), or
    // the one a resume goes on with, first cut to kept bytes.
    void open(std::shared_ptr<safepath::Fd> folder, const std::string& name, bool resuming, int64_t kept);
    // Where the next packet of the current stretch is received; a full
    // buffer whose packets were all handed over gives way to the next one
    // (which may mean waiting for it).
    unsigned char* room();
    // Packets that still fit the current buffer from room() on.
    int freePackets() const;
    // The packet at room() is a checked data packet of the current file.
    void filled() { current_->used += 1; }
    // Drops what was filled since the last hand-over.
    void discard() {
        if (current_) current_->used = current_->handed;
    }
    // The stretch since the last hand-over goes to the current file.
    void write(const Position& after, bool fullBuffer);
    void close();
    // Drops the current file when the writer made it and wrote nothing to it.
    void abandon();
    // Only sets the position (the record of a new transfer's first item).
    void mark(const Position& position);
    // Waits until everything handed over is done.
    void drain();
    Failure failure();
    // True once any data of this engine reached a file.
    bool wroteAny();

private:
    struct Buffer {
        unsigned char* data = nullptr;
        int used = 0;    // packets
        int handed = 0;  // packets of it already in jobs
        int pending = 0;    // jobs that still read from it
    };
    struct Job {
        enum Kind { Open, Write, Close, Abandon, Mark };
        explicit Job(Kind k = Open) : kind(k) {}
        Kind kind;
        std::shared_ptr<safepath::Fd> folder;
        std::string name;
        bool resuming = false;
        int64_t kept = 0;
        Buffer* buffer = nullptr;
        int first = 0, packets = 0;
        Position position;
        bool full = false;
    };

    void push(Job job);
    void loop();
    void run(const Job& job, bool& unsaved, Position& last);
    void openFile(const Job& job);
    void writeStretch(const Job& job, bool& unsaved, Position& last);
    void closeFile(bool dropUnwritten);
    Buffer* nextBuffer();

    const int packetsPerBuffer_;
    const size_t bufferBytes_;
    Written written_;
    bool ok_ = true;
    Buffer buffers_[kBuffers];
    Buffer* current_ = nullptr;
    int next_ = 0;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    Failure failure_ = Failure::None;
    bool wroteAny_ = false;

    // The writer thread's own state.
    int fd_ = -1;
    std::shared_ptr<safepath::Fd> folder_;
    std::string name_;
    bool created_ = false;
    bool wroteFile_ = false;
    int64_t lastSave_ = 0;  // ms

    std::thread thread_;
};

}  // namespace commbridge
