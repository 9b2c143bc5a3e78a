// The local channel and the local datagram listener, with clients in child
// processes: one message of at most 1024 bytes per connection, a silent
// client never delays the next, clients of another user are refused, and
// stop() joins the thread.

#include "app/driver/local_messages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<QByteArray, Clock::time_point>> messages;

    localmsg::Handler handler() {
        return [this](const QByteArray& m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.emplace_back(m, Clock::now());
            cv.notify_all();
        };
    }
    bool waitFor(std::size_t n, int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages.size() >= n; });
    }
    std::vector<QByteArray> texts() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<QByteArray> out;
        for (const auto& m : messages) out.push_back(m.first);
        return out;
    }
};

// A client in a child process: optionally as another user, optionally
// silent for a while before it writes, then writes and closes.
pid_t client(const std::string& path, const std::string& bytes, int silentMs = 0, uid_t asUid = 0) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (asUid != 0 && ::setuid(asUid) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
    if (silentMs) ::usleep(static_cast<useconds_t>(silentMs) * 1000);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A server that refused the client or stopped reading after 1024
        // bytes may have closed already: that ends the writing, not the
        // child (no SIGPIPE).
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ::_exit(0);
}

void reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/Orlaneppp";
        server = std::make_unique<localmsg::ChannelServer>(
            localmsg::ChannelServer::Options{path, ::geteuid(), 2000, 32}, received.handler());
        ASSERT_TRUE(server->start());
    }
    QTemporaryDir dir;
    std::string path;
    Received received;
    std::unique_ptr<localmsg::ChannelServer> server;
};

TEST_F(ChannelTest, OneMessageOfAtMost1024BytesPerConnection) {
    struct Case {
        std::size_t size;
        int expected;
    };
    const Case cases[] = {{2000, 1024}, {1024, 1024}, {1025, 1024}, {10, 10}};
    std::size_t n = 0;
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        reap(client(path, bytes));
        ASSERT_TRUE(received.waitFor(++n, 3000)) << c.size;
        const QByteArray got = received.texts().back();
        EXPECT_EQ(got.size(), c.expected) << c.size;
        EXPECT_EQ(got, QByteArray::fromStdString(bytes.substr(0, static_cast<std::size_t>(c.expected)))) << c.size;
    }
    // The socket is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ChannelTest, ASilentClientDoesNotDelayTheNext) {
    const pid_t silent = client(path, "late", 4000);
    ::usleep(200 * 1000);  // connected and silent
    const auto sent = Clock::now();
    const pid_t quick = client(path, "netprinter#1");
    ASSERT_TRUE(received.waitFor(1, 3000));
    const auto first = received.messages.front();
    EXPECT_EQ(first.first, QByteArray("netprinter#1"));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(first.second - sent).count(), 500);
    reap(quick);
    // The silent client is given about 2 s; what it sends later is not read.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    reap(silent);
    EXPECT_EQ(received.texts(), std::vector<QByteArray>{QByteArray("netprinter#1")});
}

TEST_F(ChannelTest, WhatASlowClientSentWithinItsTimeIsTaken) {
    // Connects, writes part of a message and keeps the connection open.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(4);
        [[maybe_unused]] ssize_t n = ::write(fd, "msg#REMAIN", 10);
        ::sleep(4);
        ::_exit(0);
    }
    const auto start = Clock::now();
    ASSERT_TRUE(received.waitFor(1, 4000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(received.messages[0].second - start);
    EXPECT_EQ(received.texts().front(), QByteArray("msg#REMAIN"));
    EXPECT_GE(waited.count(), 1500);
    EXPECT_LE(waited.count(), 3000);
    reap(pid);
}

TEST_F(ChannelTest, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    // Open the folder and the socket so that only the server's own check stands.
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const pid_t other = client(path, "netprinter#1", 0, 65534);
    int status = 0;
    ::waitpid(other, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the client could not connect at all";
    reap(client(path, "mine"));
    ASSERT_TRUE(received.waitFor(1, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(received.texts(), std::vector<QByteArray>{QByteArray("mine")});
}

TEST_F(ChannelTest, StopJoinsAndRemovesTheSocketAndAStaleSocketIsReplaced) {
    server->stop();
    EXPECT_FALSE(server->running());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    // A socket file left behind by a program that died is replaced; one that
    // is served is not taken over.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(stale);
    localmsg::ChannelServer again({path, ::geteuid(), 2000, 32}, received.handler());
    ASSERT_TRUE(again.start());
    localmsg::ChannelServer second({path, ::geteuid(), 2000, 32}, received.handler());
    EXPECT_FALSE(second.start());
    reap(client(path, "after"));
    EXPECT_TRUE(received.waitFor(1, 3000));
}

TEST(DatagramListenerTest, TakesAtMost1024BytesFromThisMachine) {
    Received received;
    localmsg::DatagramListener listener(0, received.handler());
    ASSERT_TRUE(listener.start());
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(listener.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string big(2000, 'x');
    ::sendto(fd, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::sendto(fd, "offline", 7, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    ASSERT_TRUE(received.waitFor(2, 3000));
    EXPECT_EQ(received.texts()[0].size(), 1024);
    EXPECT_EQ(received.texts()[1], QByteArray("offline"));
    listener.stop();
    EXPECT_FALSE(listener.running());
}

}  // namespace
