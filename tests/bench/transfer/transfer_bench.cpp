// Transfer speed over direct UDT on loopback, in one run with interleaved
// repetitions (min / median / max of each), beside references measured on
// the same bytes in the same run:
//   - a raw UDT send loop from memory at its best send size (for the large
//     file also with UDT's own send buffer size instead of the peers'),
//   - a raw copy of the same files over UDT (a minimal copier: one head per
//     item, contents in large sends, files created and written on arrival),
//   - the same copy over TCP.
// Workloads: one large file (256 MB unless given; --1g for 1 GB), a tree
// of many small files (2,000 unless given) and a folder of 100 small files
// (its time in ms). For the large file every series is also shown against
// the raw loop on the peers' sockets of the same repetition (min / median /
// max of those ratios), so that the machine's swings between repetitions
// do not decide the comparison.
// Every run also shows the UDP receive-buffer drops it caused (RcvbufErrors
// of /proc/net/snmp; run it in a network namespace of its own, e.g. with
// unshare -n and lo up, so that nothing else counts), and each series the
// thread that set its pace: the busiest one with its median share of the
// run's time, by name: "udt" for UDT's own threads, "xfer-send",
// "xfer-recv" and "xfer-write" for the engine's, "bench" for the copier's.
//
//   transfer_bench [--1g] [--only engine|loop] [MB] [files] [repetitions]
//
// The default run (256 MB, 2,000 files, 5 repetitions) takes well under two
// minutes on a quiet machine; --1g makes the file 1 GB and the tree 10,000
// files. --only runs nothing but the large file's transfer engine or its
// raw loop (for a profiler: perf record -g transfer_bench --only engine).
//
// Both sides of each transfer run in this process, as the accepting sides of
// two hosts would. Figures go to standard output at the end; the bridge's
// diagnostic lines are discarded.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <udt.h>

#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"
#include "commbridge/transfer_engine.h"
#include "commbridge/udt_tuning.h"
#include "transfer_util.h"
#include "busiest_thread.h"
#include "udp_drops.h"

using namespace transfertests;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// --- transports of the references ------------------------------------------

struct Link {
    bool (*send)(int, const void*, int);
    bool (*recv)(int, void*, int);
    void (*close)(int);
    int out = -1, in = -1;
};

bool tcpSend(int s, const void* data, int length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::send(s, p, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<int>(n);
    }
    return true;
}

bool tcpRecv(int s, void* data, int length) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t n = ::recv(s, p, length, 0);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<int>(n);
    }
    return true;
}

void tcpClose(int s) { ::close(s); }

Link tcpLink() {
    Link l{&tcpSend, &tcpRecv, &tcpClose};
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    l.out = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(l.out, reinterpret_cast<sockaddr*>(&a), sizeof a);
    l.in = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return l;
}

// On the peers' sockets; with stockSendBuffer, with UDT's own send buffer
// size instead of theirs.
Link udtLink(bool stockSendBuffer = false) {
    commbridge::useStockSendBuffer(stockSendBuffer);
    const RawPair p = withThreadName("udt", rawPair);
    commbridge::useStockSendBuffer(false);
    Link l{&transfertests::sendAll, &transfertests::recvAll, &closeSocket};
    l.out = p.client;
    l.in = p.accepted;
    return l;
}

// A raw send loop of bytes from memory in sends of block bytes.
double rawLoop(Link l, int64_t bytes, int block) {
    std::thread reader([&] {
        std::vector<char> in(1 << 20);
        for (int64_t left = bytes; left > 0;) {
            const int n = static_cast<int>(std::min<int64_t>(left, in.size()));
            if (!l.recv(l.in, in.data(), n)) break;
            left -= n;
        }
    });
    std::vector<char> out(block, 'x');
    const auto t0 = Clock::now();
    for (int64_t left = bytes; left > 0;) {
        const int n = static_cast<int>(std::min<int64_t>(left, block));
        if (!l.send(l.out, out.data(), n)) break;
        left -= n;
    }
    reader.join();
    const double s = since(t0);
    l.close(l.out);
    l.close(l.in);
    return s;
}

// --- the minimal copier ----------------------------------------------------

struct Head {
    int32_t kind;  // 1 folder, 2 file, 3 end
    int32_t nameLength;
    int64_t size;
};

class CopySender {
public:
    explicit CopySender(Link l) : l_(l) { buffer_.reserve(kBlock); }
    bool item(const std::string& root, const std::string& rel) {
        struct stat st {};
        if (::stat((root + rel).c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            put(Head{1, static_cast<int32_t>(rel.size()), 0}, rel);
            DIR* d = ::opendir((root + rel).c_str());
            if (!d) return false;
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            ::closedir(d);
            for (const std::string& n : names)
                if (!item(root, rel + "/" + n)) return false;
            return true;
        }
        put(Head{2, static_cast<int32_t>(rel.size()), st.st_size}, rel);
        const int fd = ::open((root + rel).c_str(), O_RDONLY);
        if (fd < 0) return false;
        for (;;) {
            if (buffer_.size() == kBlock && !flush()) break;
            const size_t at = buffer_.size();
            buffer_.resize(kBlock);
            const ssize_t n = ::read(fd, buffer_.data() + at, kBlock - at);
            buffer_.resize(at + (n > 0 ? n : 0));
            if (n <= 0) break;
        }
        ::close(fd);
        return true;
    }
    bool end() {
        put(Head{3, 0, 0}, "");
        return flush();
    }

private:
    static constexpr size_t kBlock = 1 << 20;
    void put(const Head& h, const std::string& name) {
        if (buffer_.size() + sizeof h + name.size() > kBlock) flush();
        buffer_.insert(buffer_.end(), reinterpret_cast<const char*>(&h), reinterpret_cast<const char*>(&h) + sizeof h);
        buffer_.insert(buffer_.end(), name.begin(), name.end());
    }
    bool flush() {
        const bool ok = buffer_.empty() || l_.send(l_.out, buffer_.data(), static_cast<int>(buffer_.size()));
        buffer_.clear();
        return ok;
    }
    Link l_;
    std::vector<char> buffer_;
};

void copyReceive(Link l, const std::string& dest) {
    std::vector<char> block(1 << 20);
    for (;;) {
        Head h{};
        if (!l.recv(l.in, &h, sizeof h)) return;
        if (h.kind == 3) return;
        std::string name(static_cast<size_t>(h.nameLength), '\0');
        if (h.nameLength > 0 && !l.recv(l.in, &name[0], h.nameLength)) return;
        if (h.kind == 1) {
            ::mkdir((dest + name).c_str(), 0700);
            continue;
        }
        const int fd = ::open((dest + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int64_t left = h.size; left > 0;) {
            const int n = static_cast<int>(std::min<int64_t>(left, block.size()));
            if (!l.recv(l.in, block.data(), n)) return;
            if (::write(fd, block.data(), n) != n) break;
            left -= n;
        }
        ::close(fd);
    }
}

double rawCopy(Link l, const std::string& root, const std::string& rel, const std::string& dest) {
    const auto t0 = Clock::now();
    std::thread receiver(copyReceive, l, dest);
    CopySender sender(l);
    sender.item(root, rel);
    sender.end();
    receiver.join();
    const double s = since(t0);
    l.close(l.out);
    l.close(l.in);
    return s;
}

// --- the transfer ----------------------------------------------------------

double transferSeconds(const std::string& id, const std::string& source, bool folder, const std::string& recv) {
    HN_Cont_Objet* a = nullptr;
    HN_Cont_Objet* b = nullptr;
    withThreadName("udt", [&] {
        handlePair(a, b);
        return 0;
    });
    const auto t0 = Clock::now();
    DLL_FileSendorRecv("", "", "", "", recv.c_str(), source.c_str(), "", "", folder, 0, 1100, id.c_str(), b, 0);
    DLL_FileSendorRecv("", "", "", "", source.c_str(), recv.c_str(), "", "", folder, 0, 1200, id.c_str(), a, 0);
    // Timed to the file's arrival; the sender's end, which waits for the
    // receiver's close after its end step, is checked but not timed.
    Ended s, r;
    if (!Recorder::instance().waitEnded(id, 1100, r, 3600000)) return -1;
    const double seconds = since(t0);
    if (!Recorder::instance().waitEnded(id, 1200, s, 3600000) || s.success != 1 || r.success != 1) return -1;
    return seconds;
}

// --- figures -----------------------------------------------------------------

struct Series {
    explicit Series(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<double> seconds;
    std::vector<long> drops;
    std::vector<BusiestThread> busiest;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Every run starts with the page cache written back: otherwise a run that
// follows one which wrote a file waits for that write-back, and the order of
// the runs decides the figures more than what they measure.
void measure(Series& s, const std::function<double()>& run) {
    ::sync();
    const long before = udpDrops();
    ThreadLoad load;
    const double seconds = run();
    s.busiest.push_back(load.finish());
    s.seconds.push_back(seconds);
    s.drops.push_back(udpDrops() - before);
}

// Prints rates (MB/s) or, for small workloads, times (ms); ratios are of the
// medians against the first reference of each kind.
// With perRep, every other series also against all[perRep] of the same
// repetition: min / median / max of its rate over that one's.
void print(const std::string& title, int64_t bytes, bool asTime, const std::vector<Series>& all,
           int perRep = -1) {
    std::printf("\n%s\n", title.c_str());
    const double transfer = median(all[0].seconds);
    for (const Series& s : all) {
        std::vector<double> v;
        for (double x : s.seconds) v.push_back(asTime ? x * 1000 : bytes / x / 1048576.0);
        std::sort(v.begin(), v.end());
        std::string drops;
        for (long d : s.drops) drops += (drops.empty() ? "" : ",") + std::to_string(d);
        std::printf("  %-34s %s min %8.1f  median %8.1f  max %8.1f", s.name.c_str(), asTime ? "ms  " : "MB/s",
                    v.front(), median(v), v.back());
        if (&s != &all[0]) std::printf("   transfer = %.2f x", median(s.seconds) / transfer);
        std::printf("   UDP drops %s\n", drops.c_str());
        std::vector<double> shares;
        std::map<std::string, int> names;
        for (const BusiestThread& b : s.busiest) {
            shares.push_back(b.share * 100);
            ++names[b.name];
        }
        std::string busiest;
        for (const auto& [name, runs] : names) busiest += (busiest.empty() ? "" : ", ") + name + " " + std::to_string(runs);
        std::printf("  %-34s busiest thread (runs): %s; busy %.0f%% of the run (median; %.0f-%.0f%%)\n", "",
                    busiest.c_str(), median(shares), *std::min_element(shares.begin(), shares.end()),
                    *std::max_element(shares.begin(), shares.end()));
        const Series* reference = perRep >= 0 ? &all[perRep] : nullptr;
        if (reference && &s != reference && s.seconds.size() == reference->seconds.size()) {
            std::vector<double> ratios;
            for (size_t i = 0; i < s.seconds.size(); ++i)
                if (s.seconds[i] > 0) ratios.push_back(reference->seconds[i] / s.seconds[i]);
            std::sort(ratios.begin(), ratios.end());
            if (!ratios.empty())
                std::printf("  %-34s against the raw loop of the same repetition: min %.2f x  median %.2f x  max %.2f x\n",
                            "", ratios.front(), median(ratios), ratios.back());
        }
    }
}

void makeTree(const std::string& folder, int files, int64_t& bytes) {
    ::mkdir(folder.c_str(), 0700);
    for (int i = 0; i < files; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) ::mkdir(sub.c_str(), 0700);
        const int64_t size = (i * 7919) % 20000;
        writeFile(sub + "/f" + std::to_string(i), size, static_cast<uint32_t>(i));
        bytes += size;
    }
}

void removeAll(const std::string& path) { std::system(("rm -rf '" + path + "'").c_str()); }

}  // namespace

int main(int argc, char** argv) {
    int64_t megabytes = 256;
    int files = 2000;
    int reps = 5;
    std::string only;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--1g") {
            megabytes = 1024;
            files = 10000;
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            numbers.push_back(a);
        }
    }
    if (only != "" && only != "engine" && only != "loop") {
        std::fprintf(stderr, "usage: transfer_bench [--1g] [--only engine|loop] [MB] [files] [repetitions]\n");
        return 2;
    }
    if (numbers.size() > 0) megabytes = std::atoll(numbers[0].c_str());
    if (numbers.size() > 1) files = std::atoi(numbers[1].c_str());
    if (numbers.size() > 2) reps = std::atoi(numbers[2].c_str());
    // Under $TMPDIR when it is set: a memory file system there keeps the
    // disk's write-back out of what is measured.
    ::prctl(PR_SET_NAME, "bench");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orlane-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) return 2;
    const std::string root = pattern;
    for (const char* d : {"/data", "/data/LOG_TEXT", "/src", "/recv"}) ::mkdir((root + d).c_str(), 0700);
    DLL_SetAppPath((root + "/data/").c_str());
    commbridge::setServiceClientModule(nullptr);
    commbridge::transfertest::setPauseMs(0);
    Recorder::instance().install();

    const int savedOut = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);

    const int64_t big = megabytes * 1024 * 1024;
    writeFile(root + "/src/big.bin", big, 1);
    const std::string in = root + "/recv";
    if (!only.empty()) {
        // One kind of run only, for a profiler; the loop with 1 MiB sends.
        Series runs{only == "engine" ? "transfer engine" : "raw UDT loop, 1048576-byte sends"};
        for (int rep = 0; rep < reps; ++rep) {
            measure(runs, [&] {
                if (only == "loop") return rawLoop(udtLink(), big, 1 << 20);
                const double s = transferSeconds("bench-only-" + std::to_string(rep), root + "/src/big.bin", false, in);
                removeAll(in + "/big.bin");
                return s;
            });
        }
        std::fflush(stdout);
        dup2(savedOut, 1);
        print("file of " + std::to_string(megabytes) + " MB", big, false, {runs});
        removeAll(root);
        return 0;
    }
    int64_t treeBytes = 0, smallBytes = 0;
    makeTree(root + "/src/tree", files, treeBytes);
    makeTree(root + "/src/small", 100, smallBytes);

    // The raw loop's best send size, chosen on a quarter of the large file,
    // with the peers' send buffer and with UDT's own. Both loops run in the
    // series: the peers' buffer is smaller (the engine goes faster with it),
    // and a loop from memory need not.
    int best = 6144;
    double bestRate = 0;
    std::string sizes;
    for (bool stock : {false, true})
        for (int block : {6144, 65536, 262144, 1 << 20}) {
            const double rate = (big / 4) / rawLoop(udtLink(stock), big / 4, block);
            char text[96];
            std::snprintf(text, sizeof text, "%s%d%s: %.0f MB/s", sizes.empty() ? "" : ", ", block,
                          stock ? " (UDT's send buffer)" : "", rate / 1048576.0);
            sizes += text;
            if (rate > bestRate) bestRate = rate, best = block;
        }

    Series file{"transfer engine"}, fileLoop{"raw UDT loop, " + std::to_string(best) + "-byte sends"},
        fileLoopStock{"  the same, UDT's send buffer"},
        fileUdt{"raw UDT copy of the file"}, fileTcp{"TCP copy of the file"};
    Series tree{"transfer engine"}, treeLoop{"raw UDT loop, same bytes"}, treeUdt{"raw UDT copy of the tree"},
        treeTcp{"TCP copy of the tree"};
    Series small{"transfer engine"}, smallLoop{"raw UDT loop, same bytes"}, smallUdt{"raw UDT copy of the folder"},
        smallTcp{"TCP copy of the folder"};
    bool identical = true;
    for (int rep = 0; rep < reps; ++rep) {
        const std::string n = std::to_string(rep);
        measure(file, [&] { return transferSeconds("bench-file-" + n, root + "/src/big.bin", false, in); });
        if (rep == 0) identical = identical && sha256(in + "/big.bin") == sha256(root + "/src/big.bin");
        removeAll(in + "/big.bin");
        measure(fileLoop, [&] { return rawLoop(udtLink(), big, best); });
        measure(fileLoopStock, [&] { return rawLoop(udtLink(true), big, best); });
        measure(fileUdt, [&] { return rawCopy(udtLink(), root + "/src", "/big.bin", in); });
        removeAll(in + "/big.bin");
        measure(fileTcp, [&] { return rawCopy(tcpLink(), root + "/src", "/big.bin", in); });
        removeAll(in + "/big.bin");

        measure(tree, [&] { return transferSeconds("bench-tree-" + n, root + "/src/tree", true, in); });
        if (rep == 0) identical = identical && treeDigest(in + "/tree") == treeDigest(root + "/src/tree");
        removeAll(in + "/tree");
        measure(treeLoop, [&] { return rawLoop(udtLink(), treeBytes, best); });
        measure(treeUdt, [&] { return rawCopy(udtLink(), root + "/src", "/tree", in); });
        removeAll(in + "/tree");
        measure(treeTcp, [&] { return rawCopy(tcpLink(), root + "/src", "/tree", in); });
        removeAll(in + "/tree");

        for (int k = 0; k < 3; ++k) {
            const std::string m = n + "-" + std::to_string(k);
            measure(small, [&] { return transferSeconds("bench-small-" + m, root + "/src/small", true, in); });
            removeAll(in + "/small");
            measure(smallLoop, [&] { return rawLoop(udtLink(), smallBytes, best); });
            measure(smallUdt, [&] { return rawCopy(udtLink(), root + "/src", "/small", in); });
            removeAll(in + "/small");
            measure(smallTcp, [&] { return rawCopy(tcpLink(), root + "/src", "/small", in); });
            removeAll(in + "/small");
        }
    }

    std::fflush(stdout);
    dup2(savedOut, 1);
    std::printf("%d interleaved repetitions (the 100-file folder three times in each); raw UDT loop by send size: %s\n",
                reps, sizes.c_str());
    print("file of " + std::to_string(megabytes) + " MB", big, false, {file, fileLoop, fileLoopStock, fileUdt, fileTcp}, 1);
    char title[128];
    std::snprintf(title, sizeof title, "tree of %d files, %.1f MB", files, treeBytes / 1048576.0);
    print(title, treeBytes, false, {tree, treeLoop, treeUdt, treeTcp});
    std::snprintf(title, sizeof title, "folder of 100 files, %.1f MB", smallBytes / 1048576.0);
    print(title, smallBytes, true, {small, smallLoop, smallUdt, smallTcp});
    std::printf("\ncontent arrived identical: %s\n", identical ? "yes" : "NO");
    std::fflush(stdout);
    removeAll(root);
    return identical ? 0 : 1;
}
