/*
 * Gives the transfer tests connected UDT sockets on loopback, files with repeatable content,
 * digests of files and trees, and a place to wait for host callbacks. rawPair retries pairAttempt
 * until a pair has carried a byte each way, and handlePair wraps such a pair in connection
 * handles. treeDigest combines listAll and sha256, so two trees can be compared as maps. Callbacks
 * pass through free functions into a single Recorder, whose maps share one mutex and whose waits
 * share one condition variable. Recorder::install must run before the callbacks a test waits for.
 */
#include "transfer_util.h"

#include <iterator>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <udt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "commbridge/connection.h"

namespace transfertests {

namespace {

// One attempt. Under loss UDT's blocking connect has returned success with
// the socket still connecting; such a pair is of no use, and UDT cannot
// connect a socket again.
RawPair pairAttempt() {
    RawPair pair;
    const int listener = commbridge::createPeerSocket();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port 0 lets the system choose a free port; getsockname below writes the chosen one back into
    // local for the connect.
    local.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    if (UDT::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == UDT::ERROR) {
        std::fprintf(stderr, "rawPair: bind: %s\n", UDT::getlasterror().getErrorMessage());
        UDT::close(listener);
        return pair;
    }
    int length = sizeof local;
    UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    UDT::listen(listener, 4);
    pair.client = commbridge::createPeerSocket();
    // Connect and accept can run one after the other in this thread because UDT completes the
    // handshake in its own threads and queues the connection for accept.
    const bool failed = UDT::connect(pair.client, reinterpret_cast<sockaddr*>(&local), sizeof local) == UDT::ERROR;
    if (failed || UDT::getsockstate(pair.client) != CONNECTED) {
        // UDT's last error tells only of a connect that failed.
        std::fprintf(stderr, "rawPair: connect: %s (state %d)\n",
                     failed ? UDT::getlasterror().getErrorMessage() : "returned while still connecting",
                     static_cast<int>(UDT::getsockstate(pair.client)));
        UDT::close(pair.client);
        UDT::close(listener);
        // The id is closed by now; -1 tells rawPair to try again.
        pair.client = -1;
        return pair;
    }
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    pair.accepted = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (pair.accepted == UDT::INVALID_SOCK)
        std::fprintf(stderr, "rawPair: accept: %s\n", UDT::getlasterror().getErrorMessage());
    UDT::close(listener);
    // One byte each way first, as the bridge's own handshake frames do: UDT
    // tells a peer of a close only once data has flowed between the two.
    char byte = 1;
    // One thread plays both ends, so each send must precede the receive that waits for it. The
    // first step to fail skips the rest.
    if (pair.accepted != UDT::INVALID_SOCK &&
        (!sendAll(pair.client, &byte, 1) || !recvAll(pair.accepted, &byte, 1) || !sendAll(pair.accepted, &byte, 1) ||
         !recvAll(pair.client, &byte, 1))) {
        std::fprintf(stderr, "rawPair: first bytes: %s\n", UDT::getlasterror().getErrorMessage());
        UDT::close(pair.accepted);
        pair.accepted = -1;
    }
    // Both ends or neither: without an accepted end the client is closed too, and its -1 brings
    // the next attempt.
    if (pair.accepted < 0) {
        UDT::close(pair.client);
        pair.client = -1;
    }
    return pair;
}

}  // namespace

RawPair rawPair() {
    UDT::startup();
    RawPair pair;
    // At most three attempts, ending with the first usable pair. After a third failure both fields
    // are -1.
    for (int attempt = 0; attempt < 3 && pair.client < 0; ++attempt) pair = pairAttempt();
    return pair;
}

void handlePair(HN_Cont_Objet*& first, HN_Cont_Objet*& second) {
    const RawPair pair = rawPair();
    // A failed pair has -1 at both ends, so both handles come back null.
    first = pair.client > 0 ? DLL_Cont_setsocket(pair.client, 1) : nullptr;
    second = pair.accepted > 0 ? DLL_Cont_setsocket(pair.accepted, 1) : nullptr;
}

bool sendAll(int socket, const void* data, int length) {
    return commbridge::udtSendAll(socket, static_cast<const char*>(data), length);
}

bool recvAll(int socket, void* data, int length) {
    // A short read counts as failure: only the full length gives true.
    return commbridge::udtRecvAll(socket, static_cast<char*>(data), length) == length;
}

// Without lingering: a test socket whose peer has gone must not wait for
// its unsent data.
void closeSocket(int socket) {
    linger off{0, 0};
    UDT::setsockopt(socket, 0, UDT_LINGER, &off, sizeof off);
    UDT::close(socket);
}

void writeFile(const std::string& path, int64_t size, uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<unsigned char> block(1 << 20);
    // State of a xorshift generator. The added 1 keeps seed 0 from starting at zero, a state the
    // shifts below never leave. Seed 0 starts at 1, becomes 0x42021 after one round, and so gives
    // 0x21 as the first byte.
    uint32_t x = seed * 2654435761u + 1;
    int64_t left = size;
    while (left > 0) {
        // The last block is cut to what is left: 1048577 bytes are written as one full block and
        // one byte. Size 0 skips the loop and leaves an empty file.
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, block.size()));
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            block[i] = static_cast<unsigned char>(x);
        }
        std::fwrite(block.data(), 1, n, f);
        left -= static_cast<int64_t>(n);
    }
    std::fclose(f);
}

std::string sha256(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // No hex digest can equal this text, so a file that cannot be opened shows up as a mismatch
    // against a real digest.
    if (!f) return "(missing)";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<unsigned char> block(1 << 20);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) EVP_DigestUpdate(ctx, block.data(), n);
    std::fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminating zero fill the three bytes. Padding keeps byte 5 as "05",
        // so 32 digest bytes always give 64 characters.
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::vector<std::string> listAll(const std::string& root) {
    std::vector<std::string> out;
    // Held in a std::function so that the lambda can call itself. A folder that cannot be opened
    // simply adds no children.
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        DIR* d = opendir((root + rel).c_str());
        if (!d) return;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // The walk starts from an empty path, so each entry begins with a slash, as in "/a/b",
            // and can be appended to root directly.
            const std::string child = rel + "/" + name;
            out.push_back(child);
            struct stat st {};
            // lstat does not follow links: a link to a folder is listed but not entered, so links
            // cannot make the walk go round in circles.
            if (lstat((root + child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(child);
        }
        closedir(d);
    };
    walk("");
    // readdir promises no order; sorting makes lists from two trees comparable.
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::string> treeDigest(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const std::string& rel : listAll(root)) {
        struct stat st {};
        lstat((root + rel).c_str(), &st);
        out[rel] = S_ISDIR(st.st_mode) ? std::string() : sha256(root + rel);
    }
    return out;
}

int64_t fileSizeOf(const std::string& path) {
    struct stat st {};
    // Follows links, unlike exists below. The -1 tells a missing file from an empty one.
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

namespace {
void onEnded(int success, int kind, const char* localInfo, const char*, const char* displayName,
             const char* id, int) {
    Recorder::instance().ended(success, kind, localInfo, displayName, id);
}
void onFileReceived(const char* id) { Recorder::instance().fileReceived(id); }
void onProgress(const char* id, long long, const char*, int) { Recorder::instance().progress(id); }
void onStatus(const char* id, int status) { Recorder::instance().status(id, status); }
}  // namespace

Recorder& Recorder::instance() {
    // Never deleted, so a callback that arrives while the process is ending still finds a live
    // object.
    static Recorder* r = new Recorder;
    return *r;
}

void Recorder::install() { DLL_Set_All_CallBack(&onEnded, &onFileReceived, &onProgress, &onStatus); }

bool Recorder::waitEnded(const std::string& id, int kind, Ended& out, int ms) {
    std::unique_lock<std::mutex> lock(lock_);
    // The condition is tested before sleeping, so an end recorded before this call returns at
    // once. On time-out, out is left as it was.
    const bool ok = changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return ended_.count({id, kind}) > 0;
    });
    if (ok) out = ended_.find({id, kind})->second;
    return ok;
}

bool Recorder::waitEndedNth(const std::string& id, int kind, size_t nth, Ended& out, int ms) {
    std::unique_lock<std::mutex> lock(lock_);
    const bool ok = changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return ended_.count({id, kind}) >= nth;
    });
    // A multimap keeps equal keys in order of insertion, so stepping nth - 1 entries from the
    // first gives the nth end by arrival; nth must be at least 1.
    if (ok) out = std::next(ended_.lower_bound({id, kind}), static_cast<long>(nth - 1))->second;
    return ok;
}

bool Recorder::waitStatus(const std::string& id, int& status, int ms) {
    std::unique_lock<std::mutex> lock(lock_);
    const bool ok = changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                      [&] { return status_.count(id) > 0; });
    if (ok) status = status_.find(id)->second;
    return ok;
}

int Recorder::fileReceivedCount(const std::string& id) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = fileReceived_.find(id);
    return it == fileReceived_.end() ? 0 : it->second;
}

int Recorder::statusCount(const std::string& id) {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(status_.count(id));
}

int Recorder::progressCount(const std::string& id) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = progress_.find(id);
    return it == progress_.end() ? 0 : it->second;
}

void Recorder::ended(int success, int kind, const char* localInfo, const char* displayName,
                     const char* id) {
    std::lock_guard<std::mutex> lock(lock_);
    Ended e;
    e.success = success;
    e.kind = kind;
    e.displayName = displayName;
    e.info = localInfo;
    // Adds an entry even if the id and kind are already present; waitEndedNth counts on earlier
    // ends being kept.
    ended_.emplace(std::make_pair(std::string(id), kind), e);
    changed_.notify_all();
}

void Recorder::status(const char* id, int status) {
    std::lock_guard<std::mutex> lock(lock_);
    status_.emplace(id, status);
    changed_.notify_all();
}

void Recorder::fileReceived(const char* id) {
    std::lock_guard<std::mutex> lock(lock_);
    ++fileReceived_[id];
    changed_.notify_all();
}

void Recorder::progress(const char* id) {
    std::lock_guard<std::mutex> lock(lock_);
    // No notify here, since none of the waits looks at progress_.
    ++progress_[id];
}

}  // namespace transfertests
