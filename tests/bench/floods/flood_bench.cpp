// flood_bench [flood seconds] [connections]: the bridge's listener and the
// peer sessions at their shipped limits in a child process, as the program
// runs them, against floods from this process on loopback (source addresses
// 127.0.x.y). Prints how long a real client from a new address waits for
// its greeting during each flood, and the child's threads and memory:
// before, at their peak, 5 s after the floods have gone, after the bridge's
// reaper has passed (65 s), and after a malloc_trim of the bench's own.
// Memory figures mean something only in a build without sanitizers.
//
//   greeters   64 connections from 8 addresses that greet and say nothing
//   half-open  connections from 100 addresses that say nothing, each
//              address keeping its last two open, for the flood seconds (30)
//   churn      connections (12564) that greet, read the greeting and close,
//              100 at a time from 48 addresses

#include "scripted_peer.h"

#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"

#include <QApplication>

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testpeer::Peer;

namespace {

using Clock = std::chrono::steady_clock;

std::string address(int third, int fourth) {
    return "127.0." + std::to_string(third) + "." + std::to_string(fourth);
}

// Reads one number from /proc/<pid>/status. The colon must follow the name directly, so a longer
// field name with the same beginning does not match; atol skips the blanks and stops before a unit
// such as kB. Gives -1 when the process or the field is not there.
long statusField(pid_t pid, const char* name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// --- the child: listener and sessions -----------------------------------------

ClientAction* g_action = nullptr;

// Needs g_action, which serve() sets before it starts listening.
int onPeerConnected(void* handle, const char* peerCode) {
    g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), peerCode);
    return 0;
}

// Answers each command line on `in` with one line on `out`: "stats" the
// allocator's figures and the session counts, "trim" the same after
// malloc_trim, "quit" stops.
int serve(int port, int in, int out) {
    // The bridge's log would drown the figures.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) return 1;
    // mkdtemp writes the final name into this array, so it cannot be a string literal. HOME is set
    // before Qt and the program's objects exist, so whatever looks up the home folder later finds
    // this one.
    char home[] = "/tmp/flood_benchXXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    // QApplication keeps references to argc and argv, so both have to live as long as app does.
    int argc = 1;
    char name[] = "flood_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto* net = new ManageNetObj;
    UserInformation_Model me;
    me.setEmail("owner@x.cn");
    me.setOnline(1);
    net->setCurrentUser(me);
    g_action = new ClientAction(net, nullptr, 0);
    commbridge::setListenAddressForTests("127.0.0.1");
    // A failed start ends the child and closes its end of the answer pipe; the parent's first
    // ask() then reads end of file and gives up.
    if (!DLL_LoadDll() || !DLL_Cont_listening(&onPeerConnected, port)) return 1;
    FILE* commands = fdopen(in, "r");
    FILE* answers = fdopen(out, "w");
    char line[64];
    // The loop also ends at end of file, so the child shuts down by itself when the parent has
    // died.
    while (std::fgets(line, sizeof line, commands)) {
        if (std::strncmp(line, "quit", 4) == 0) break;
        // Goes on to the figures below, so each command except quit gets exactly one answer line,
        // which ask() counts on.
        if (std::strncmp(line, "trim", 4) == 0) malloc_trim(0);
        const struct mallinfo2 m = mallinfo2();
        // The allocator reports blocks it took by mmap apart from its arenas. They count as both
        // held and in use, so they are added to both figures.
        std::fprintf(answers, "%zu %zu %d %zu\n", m.arena + m.hblkhd, m.uordblks + m.hblkhd,
                     ClientAction::activeSessions(), commbridge::acceptingCount());
        std::fflush(answers);
    }
    // Listening stops first, so that no new connection starts a session while the existing ones
    // are being ended. _Exit then leaves without running the destructors of app and the other
    // objects.
    DLL_Cont_stopListening();
    DLL_Cont_abortAll();
    g_action->stopSessions();
    std::_Exit(0);
}

// --- the parent: floods and figures -------------------------------------------

struct Server {
    pid_t pid = -1;
    FILE* commands = nullptr;
    FILE* answers = nullptr;

    struct Stats {
        double rssMb = 0, peakMb = 0, heapMb = 0, inUseMb = 0;
        long threads = 0;
        int sessions = 0;
        size_t awaiting = 0;
    };
    // One command, one answer line: a caller must not overlap another, so only the bench's main
    // thread calls this and the flooding threads do not. The flush is needed because the pipe is
    // buffered and the child would otherwise wait for a line that never left. Ends the bench when
    // the child is gone.
    Stats ask(const char* command) {
        if (std::fprintf(commands, "%s\n", command) < 0) std::exit(1);
        std::fflush(commands);
        Stats s;
        size_t heap = 0, inUse = 0;
        if (std::fscanf(answers, "%zu %zu %d %zu", &heap, &inUse, &s.sessions, &s.awaiting) != 4) {
            std::printf("the listener's process has gone\n");
            std::exit(1);
        }
        s.heapMb = heap / 1048576.0;
        s.inUseMb = inUse / 1048576.0;
        // Read from /proc after the answer, so a moment later than the session counts. The kernel
        // gives kB, hence 1024 here and 1048576 for the byte counts above. VmHWM is a high-water
        // mark and stays up after a flood has gone.
        s.rssMb = statusField(pid, "VmRSS") / 1024.0;
        s.peakMb = statusField(pid, "VmHWM") / 1024.0;
        s.threads = statusField(pid, "Threads");
        return s;
    }
};

void print(const char* when, const Server::Stats& s) {
    std::printf("  %-28s rss %7.1f MB  peak %7.1f MB  malloc heap %7.1f MB (in use %7.1f)  threads %4ld  "
                "sessions %3d  awaiting %2zu\n",
                when, s.rssMb, s.peakMb, s.heapMb, s.inUseMb, s.threads, s.sessions, s.awaiting);
    std::fflush(stdout);
}

// Samples the child's threads and sessions while a flood runs.
struct Sampler {
    Server& server;
    long peakThreads = 0;
    int peakSessions = 0;
    size_t peakAwaiting = 0;
    // Each maximum is kept by itself, so the three peaks may come from different moments, and a
    // spike between two samples is missed.
    void sample() {
        const Server::Stats s = server.ask("stats");
        peakThreads = std::max(peakThreads, s.threads);
        peakSessions = std::max(peakSessions, s.sessions);
        peakAwaiting = std::max(peakAwaiting, s.awaiting);
    }
};

// Milliseconds until a real client from `from` is greeted; -1 when it is
// not within three seconds.
long long realClientWait(int port, const std::string& from) {
    // The clock covers opening and sending as well, while the 3000 ms limit is for the greeting
    // alone.
    const auto start = Clock::now();
    Peer real;
    const bool greeted = real.open(port, from.c_str(), testpeer::freeUdpPort()) && real.send("peer-code") &&
                         real.next(3000) == "dravinok";
    const long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    real.dropNow();
    return greeted ? waited : -1;
}

// Failed tries (-1) count among the tries but not in the wait figures. For waits of -1, 50, 2500
// and 70 it prints 2 of 4 within 2 s, then min 50, median 70, max 2500. With an even number
// served, the median is the upper of the middle two.
void printWaits(const char* flood, std::vector<long long> waits) {
    int within = 0;
    std::vector<long long> served;
    for (long long w : waits) {
        if (w >= 0) served.push_back(w);
        if (w >= 0 && w < 2000) ++within;
    }
    std::sort(served.begin(), served.end());
    std::printf("  %s: real client greeted within 2 s on %d of %zu tries", flood, within, waits.size());
    if (!served.empty())
        std::printf("; wait ms min %lld median %lld max %lld", served.front(), served[served.size() / 2],
                    served.back());
    std::printf("\n");
    std::fflush(stdout);
}

void greeters(Server& server, int port) {
    std::printf("greeters: 64 connections from 8 addresses greet and say nothing\n");
    std::vector<std::unique_ptr<Peer>> flood;
    for (int a = 0; a < 8; ++a) {
        // One local port per address, shared by its eight connections.
        const int fromPort = testpeer::freeUdpPort();
        for (int i = 0; i < 8; ++i) {
            auto p = std::make_unique<Peer>();
            // The vector keeps the peers alive until the real clients have been measured; one that
            // fails to open or send is destroyed at once.
            if (p->open(port, address(1, 1 + a).c_str(), fromPort) && p->send("peer-code")) flood.push_back(std::move(p));
        }
    }
    // Waits about 5 s at most for the sessions to fill up, then goes on either way; the line
    // printed next shows how far they got.
    for (int i = 0; i < 50 && server.ask("stats").sessions < ClientAction::kMaxSessions; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    print("flood in place", server.ask("stats"));
    std::vector<long long> waits;
    for (int i = 0; i < 10; ++i) waits.push_back(realClientWait(port, address(0, 20 + i)));
    printWaits("greeters", waits);
    print("after the real clients", server.ask("stats"));
    for (auto& p : flood) p->dropNow();
}

void halfOpen(Server& server, int port, int seconds) {
    std::printf("half-open: 100 addresses make connections and say nothing, for %d s\n", seconds);
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t) {
        flooders.emplace_back([&, t] {
            // Four threads with 25 addresses each make the 100. Address and port are picked once
            // and reused for each connection of that address.
            std::vector<std::pair<std::string, int>> from;
            for (int i = 0; i < 25; ++i) from.emplace_back(address(2 + t, 1 + i), testpeer::freeUdpPort());
            std::vector<std::vector<std::unique_ptr<Peer>>> open(from.size());
            while (!stop.load()) {
                // stop is looked at before each connection, so the join below need not wait for a
                // whole round over the addresses.
                for (size_t i = 0; i < from.size() && !stop.load(); ++i) {
                    auto p = std::make_unique<Peer>();
                    if (p->open(port, from[i].first.c_str(), from[i].second)) ++made;
                    // Kept even when opening failed, though only successes count in made. The new
                    // peer goes in before the oldest leaves, so an address briefly has three and
                    // then two again, about 200 over all threads.
                    open[i].push_back(std::move(p));
                    if (open[i].size() > 2) {
                        open[i].front()->dropNow();
                        open[i].erase(open[i].begin());
                    }
                }
            }
            for (auto& list : open)
                for (auto& p : list) p->dropNow();
        });
    }
    Sampler sampler{server};
    std::vector<long long> waits;
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < std::chrono::seconds(seconds); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        sampler.sample();
        if (i % 2 == 1) waits.push_back(realClientWait(port, address(0, 40 + (i / 2) % 200)));
    }
    // Asked before stop is set, so the figures show the flood still running.
    print("flood at its end", server.ask("stats"));
    stop = true;
    for (auto& t : flooders) t.join();
    std::printf("  %d connections made; peak threads %ld, sessions %d, awaiting %zu\n", made.load(),
                sampler.peakThreads, sampler.peakSessions, sampler.peakAwaiting);
    printWaits("half-open", waits);
}

void churn(Server& server, int port, int connections) {
    std::printf("churn: %d connections greet, read the greeting and close, 100 at a time\n", connections);
    std::atomic<int> next{0}, greeted{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            std::vector<std::pair<std::string, int>> from;
            for (int i = 0; i < 12; ++i) from.emplace_back(address(10 + t, 1 + i), testpeer::freeUdpPort());
            std::vector<std::unique_ptr<Peer>> open;
            // The shared counter hands each number below connections to exactly one thread. Each
            // thread takes one number too many before it ends, so next finishes above connections.
            for (int n = next++; n < connections; n = next++) {
                const auto& f = from[n % from.size()];
                auto p = std::make_unique<Peer>();
                if (p->open(port, f.first.c_str(), f.second) && p->send("peer-code") && p->next(3000) == "dravinok")
                    ++greeted;
                open.push_back(std::move(p));
                // 25 held by each of four threads make the 100 at a time. Failed connections take
                // a place too.
                if (open.size() >= 25) {
                    for (auto& q : open) q->dropNow();
                    open.clear();
                }
            }
            for (auto& q : open) q->dropNow();
        });
    }
    Sampler sampler{server};
    // Ends when the last number has been handed out, which may be before that connection is done;
    // the joins wait for the rest.
    while (next.load() < connections) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        sampler.sample();
    }
    for (auto& t : clients) t.join();
    std::printf("  %d of %d greeted; peak threads %ld, sessions %d\n", greeted.load(), connections,
                sampler.peakThreads, sampler.peakSessions);
    print("churn at its end", server.ask("stats"));
}

}  // namespace

int main(int argc, char** argv) {
    const int floodSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 12564;
    // Set before the fork, so it holds in both processes: writing to a pipe whose reader has died
    // then gives an error instead of killing the writer.
    signal(SIGPIPE, SIG_IGN);
    const int port = testpeer::freeUdpPort();
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
    Server server;
    // Forked before any thread or Qt object exists, since only the calling thread lives on in the
    // child.
    server.pid = fork();
    if (server.pid < 0) return 1;
    if (server.pid == 0) {
        // Each side closes the ends it does not use. A write end left open in its own reader would
        // keep that reader from ever seeing end of file when the other process dies.
        close(toChild[1]);
        close(fromChild[0]);
        return serve(port, toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    close(fromChild[1]);
    server.commands = fdopen(toChild[1], "w");
    server.answers = fdopen(fromChild[0], "r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("flood_bench: listener on 127.0.0.1:%d, %d sessions, 32 awaiting a first frame, 8 per address\n",
                port, ClientAction::kMaxSessions);
    // serve() reads commands only once it is listening, so this answer also tells that the floods
    // can begin.
    print("before", server.ask("stats"));

    greeters(server, port);
    halfOpen(server, port, floodSeconds);
    churn(server, port, connections);

    std::this_thread::sleep_for(std::chrono::seconds(5));
    print("5 s after the floods", server.ask("stats"));
    // The bridge's reaper passes every 30 s.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    print("65 s after the floods", server.ask("stats"));
    // Last of the figures, because the trim changes the heap it measures.
    print("after a malloc_trim of its own", server.ask("trim"));
    std::fprintf(server.commands, "quit\n");
    std::fflush(server.commands);
    int status = 0;
    waitpid(server.pid, &status, 0);
    return 0;
}
