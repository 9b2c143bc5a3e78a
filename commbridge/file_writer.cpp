#include "file_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "bridge_text.h"
#include "commbridge/transfer_packets.h"
#include "commbridge/transfer_settings.h"

namespace commbridge {
namespace {

constexpr int kFileFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int64_t kSaveEveryMs = 100;
constexpr int kWriteParts = 1024;  // IOV_MAX

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The payloads of count checked data packets, each without its head, in
// as few calls as the system allows.
bool writePayloads(int fd, const unsigned char* packets, int count) {
    iovec parts[kWriteParts];
    for (int at = 0; at < count;) {
        const int n = std::min(count - at, kWriteParts);
        size_t left = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned char* packet = packets + static_cast<size_t>(at + i) * kPacketSize;
            parts[i].iov_base = const_cast<unsigned char*>(payloadOf(packet));
            parts[i].iov_len = static_cast<size_t>(decodeDataInfo(packet).payloadLength);
            left += parts[i].iov_len;
        }
        for (int first = 0; left > 0;) {
            const ssize_t written = ::writev(fd, parts + first, n - first);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (written == 0) return false;
            left -= static_cast<size_t>(written);
            for (size_t done = static_cast<size_t>(written); done > 0;) {
                const size_t take = std::min(done, parts[first].iov_len);
                parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + take;
                parts[first].iov_len -= take;
                done -= take;
                if (parts[first].iov_len == 0) ++first;
            }
        }
        at += n;
    }
    return true;
}

// A new file under name in folder; an entry already there (a file, or a
// link that must not be written through) is replaced by a new file made
// beside it and renamed over it in one step. The new file takes the name at
// once, because a resume goes on with the file under its own name.
int createReplacing(int folder, const std::string& name) {
    int fd = ::openat(folder, name.c_str(), kFileFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary =
            ".orlane-part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::openat(folder, temporary.c_str(), kFileFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            ::unlinkat(folder, temporary.c_str(), 0);
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

}  // namespace

// Mapped rather than allocated, so the buffers go back to the system as
// soon as the engine ends; a page is only taken once it is written.
FileWriter::FileWriter(int packetsPerBuffer, Written written)
    : packetsPerBuffer_(packetsPerBuffer),
      bufferBytes_(static_cast<size_t>(packetsPerBuffer) * kPacketSize),
      written_(std::move(written)) {
    for (Buffer& b : buffers_) {
        void* p = ::mmap(nullptr, bufferBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) ok_ = false; else b.data = static_cast<unsigned char*>(p);
    }
    if (!ok_) return;
    try {
        thread_ = std::thread(&FileWriter::loop, this);
    } catch (const std::system_error&) {
        ok_ = false;
    }
}

FileWriter::~FileWriter() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    closeFile(false);
    for (Buffer& b : buffers_)
        if (b.data) ::munmap(b.data, bufferBytes_);
}

void FileWriter::push(Job job) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return jobs_.size() < static_cast<size_t>(kMaxJobs); });
    if (job.kind == Job::Write) ++job.buffer->pending;
    jobs_.push_back(std::move(job));
    changed_.notify_all();
}

void FileWriter::open(std::shared_ptr<safepath::Fd> folder, const std::string& name, bool resuming, int64_t kept) {
    Job job{Job::Open};
    job.folder = std::move(folder);
    job.name = name;
    job.resuming = resuming;
    job.kept = kept;
    push(std::move(job));
}

FileWriter::Buffer* FileWriter::nextBuffer() {
    Buffer* b = &buffers_[next_];
    next_ = (next_ + 1) % kBuffers;
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return b->pending == 0; });
    b->used = 0;
    b->handed = 0;
    return b;
}

unsigned char* FileWriter::room() {
    // A full buffer's last stretch was handed over before: write() comes
    // first when the buffer is full.
    if (!current_ || (current_->used == packetsPerBuffer_ && current_->handed == current_->used))
        current_ = nextBuffer();
    return current_->data + static_cast<size_t>(current_->used) * kPacketSize;
}

int FileWriter::freePackets() const { return current_ ? packetsPerBuffer_ - current_->used : 0; }

void FileWriter::write(const Position& after, bool fullBuffer) {
    if (!current_) current_ = nextBuffer();
    Job job{Job::Write};
    job.buffer = current_;
    job.first = current_->handed;
    job.packets = current_->used - current_->handed;
    job.position = after;
    job.full = fullBuffer;
    current_->handed = current_->used;
    push(std::move(job));
}

void FileWriter::close() { push(Job(Job::Close)); }

void FileWriter::abandon() { push(Job(Job::Abandon)); }

void FileWriter::mark(const Position& position) {
    Job job{Job::Mark};
    job.position = position;
    push(std::move(job));
}

void FileWriter::drain() {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

FileWriter::Failure FileWriter::failure() {
    std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

bool FileWriter::wroteAny() {
    std::lock_guard<std::mutex> lock(lock_);
    return wroteAny_;
}

// Jobs are taken a few at a time: a tree of small files makes three jobs per
// file, and a lock, a wake-up and a notification for each one cost more
// than the file. A buffer goes back to the reader once its jobs are done.
void FileWriter::loop() {
    ::pthread_setname_np(::pthread_self(), "xfer-write");
    bool unsaved = false;
    Position last;
    std::vector<Job> batch;
    batch.reserve(kBatchJobs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(lock_);
            changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) break;
            while (!jobs_.empty() && batch.size() < kBatchJobs) {
                batch.push_back(std::move(jobs_.front()));
                jobs_.pop_front();
            }
            busy_ = true;
            changed_.notify_all();
        }
        // Stretches done but not yet given back, per buffer; a buffer's last
        // stretch gives it back at once.
        int done[kBuffers] = {};
        for (const Job& job : batch) {
            run(job, unsaved, last);
            if (job.kind != Job::Write) continue;
            const int b = static_cast<int>(job.buffer - buffers_);
            ++done[b];
            if (!job.full) continue;
            std::lock_guard<std::mutex> lock(lock_);
            job.buffer->pending -= done[b];
            done[b] = 0;
            changed_.notify_all();
        }
        bool idle;
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (int b = 0; b < kBuffers; ++b) buffers_[b].pending -= done[b];
            idle = jobs_.empty();
            changed_.notify_all();
        }
        batch.clear();
        // Out of work: the position reached goes to the record now.
        if (unsaved && idle) {
            written_(last, true, false);
            unsaved = false;
        }
        std::lock_guard<std::mutex> lock(lock_);
        busy_ = false;
        changed_.notify_all();
    }
}

void FileWriter::run(const Job& job, bool& unsaved, Position& last) {
    const bool failed = failure() != Failure::None;
    switch (job.kind) {
        case Job::Open:
            if (!failed) openFile(job);
            break;
        case Job::Write:
            if (!failed) writeStretch(job, unsaved, last);
            break;
        case Job::Close:
            closeFile(false);
            break;
        case Job::Abandon:
            closeFile(true);
            break;
        case Job::Mark:
            written_(job.position, true, false);
            unsaved = false;
            break;
    }
}

void FileWriter::openFile(const Job& job) {
    closeFile(false);
    const int folder = job.folder ? job.folder->get() : -1;
    int fd;
    {
        FilePathGuard guard;
        fd = job.resuming ? ::openat(folder, job.name.c_str(), kFileFlags | O_CREAT, 0666)
                          : createReplacing(folder, job.name);
    }
    // A file made here with O_EXCL is a new regular file; one a resume
    // opens may be anything by now.
    struct stat st {};
    if (fd >= 0 && job.resuming && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    Failure failed = Failure::None;
    if (fd < 0) {
        trace("文件打开失败" + job.name);
        failed = Failure::Open;
    } else if (job.resuming && st.st_size > job.kept && ::ftruncate(fd, static_cast<off_t>(job.kept)) != 0) {
        // Bytes written after the record was last saved (a crash between the
        // two) would otherwise come twice.
        ::close(fd);
        fd = -1;
        failed = Failure::Write;
    }
    if (failed != Failure::None) {
        std::lock_guard<std::mutex> lock(lock_);
        failure_ = failed;
        return;
    }
    fd_ = fd;
    folder_ = job.folder;
    name_ = job.name;
    created_ = !job.resuming;
    wroteFile_ = false;
}

void FileWriter::writeStretch(const Job& job, bool& unsaved, Position& last) {
    if (fd_ < 0) return;
    if (!writePayloads(fd_, job.buffer->data + static_cast<size_t>(job.first) * kPacketSize, job.packets)) {
        std::lock_guard<std::mutex> lock(lock_);
        failure_ = Failure::Write;
        return;
    }
    wroteFile_ = true;
    {
        std::lock_guard<std::mutex> lock(lock_);
        wroteAny_ = true;
    }
    const int64_t now = nowMs();
    const bool save = job.full || now - lastSave_ >= kSaveEveryMs;
    if (save) lastSave_ = now;
    written_(job.position, save, true);
    unsaved = !save;
    last = job.position;
}

void FileWriter::closeFile(bool dropUnwritten) {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (dropUnwritten && created_ && !wroteFile_) {
        FilePathGuard guard;
        ::unlinkat(folder_->get(), name_.c_str(), 0);
    }
    folder_.reset();
}

}  // namespace commbridge
