// Blocks over real UDT on loopback: whole sends and reads, the framed reply,
// its bounds and time-out, and what the stand-in service records.

#include "machine.h"
#include "msgservice_harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A UDT server on a free loopback port that runs `serve` on its first
// connection.
class RawServer {
public:
    // The port is bound, listening and read back before the thread starts, so port() is valid once
    // the constructor returns and a client may connect before accept runs. Whatever serve captures
    // by reference must outlive the server, because the thread uses it until the destructor has
    // joined.
    explicit RawServer(std::function<void(int)> serve) {
        listener_ = UDT::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        UDT::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        UDT::listen(listener_, 4);
        int len = sizeof sa;
        UDT::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this, serve] {
            sockaddr_in peer{};
            int plen = sizeof peer;
            int s = UDT::accept(listener_, reinterpret_cast<sockaddr*>(&peer), &plen);
            if (s != UDT::INVALID_SOCK) {
                // The connection is closed as soon as serve returns, so a serve that replies has
                // to stay until the client has read everything; the tests do this with a last
                // blocking recv.
                serve(s);
                UDT::close(s);
            }
        });
    }
    ~RawServer() {
        // Closing the listener first releases an accept that no client ever reached. If serve is
        // running, the join waits for it to return, so the client must be closed, or serve told to
        // stop, before the server goes out of scope.
        UDT::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

// Builds a 12-byte head followed by the text. The length is passed apart from the text so that a
// test can announce a size that differs from what it sends, or a negative one.
std::string frame(int32_t kind, int32_t length, const std::string& text) {
    std::string f(12, '\0');
    udtlink::putHead(&f[0], {kind, 1, length});
    return f + text;
}

// The service may hand a reply over in any pieces; the reader must join them.
TEST(UdtFraming, RequestAndFramedReplyTravelWholeThroughShortPieces) {
    std::string body(300000, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats; a lost or
    // shifted piece shows unless it is a multiple of 256 bytes long.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + 3);
    std::string reply = "1#" + std::string(40000, 'r') + "#";
    std::string got;
    // Held by pointer so that the test can end the server, and with it the thread, before it looks
    // at got.
    auto server = std::make_unique<RawServer>([&](int s) {
        char head[12];
        if (!udtlink::recvAll(s, head, 12)) return;
        // The body length stands at byte 8 of the head, here 300000.
        got.assign(static_cast<size_t>(udtlink::getLE32(head + 8)), '\0');
        if (!udtlink::recvAll(s, &got[0], static_cast<int64_t>(got.size()))) return;
        std::string f = frame(51, static_cast<int32_t>(reply.size()), reply);
        // Head and reply make 12 + 40003 = 40015 bytes, sent as nine pieces of 4099 and one of
        // 3124. The first piece carries the head together with the start of the text, so the
        // reader cannot rely on pieces ending where the head does.
        for (size_t off = 0; off < f.size(); off += 4099) {
            size_t n = std::min<size_t>(4099, f.size() - off);
            udtlink::sendAll(s, f.data() + off, static_cast<int64_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        char end;
        UDT::recv(s, &end, 1, 0);  // until the client closes
    });
    // The server's port is new on each run; this variable is how the client learns it, so it must
    // be set before the connect.
    setenv("ORLANE_MSG_PORT", std::to_string(server->port()).c_str(), 1);
    {
    // The scope closes the client before server.reset(); otherwise the server's last recv would
    // still be waiting while the reset joins its thread.
    UDT_PTP::myudt u("9013");
    ASSERT_EQ(u.UdtCliConnect(loopback()), 0);
    char head[12];
    udtlink::putHead(head, {51, 1, static_cast<int32_t>(body.size())});
    ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body.data()), 0);
    // Filled with 'z' so that the comparison below also proves the terminating zero: without it
    // the string would run on past the reply.
    std::vector<char> buf(65535, 'z');
    char rhead[12];
    ASSERT_EQ(UDT_PTP::myudt::UdtBlockRecv(u.socket(), rhead, buf.data()), 0);
    EXPECT_EQ(std::string(buf.data()), reply);
    EXPECT_EQ(udtlink::getLE32(rhead), 51);
    EXPECT_EQ(udtlink::getLE32(rhead + 8), static_cast<int32_t>(reply.size()));
    }
    // Joins the server thread, after which got can be read without a lock.
    server.reset();
    EXPECT_EQ(got, body);
}

// A reply must fit the caller's 65535-byte buffer with its terminating zero.
TEST(UdtFraming, ReplyLengthBounds) {
    struct Case {
        int32_t length;
        size_t sent;
        bool accepted;
    } cases[] = {{65534, 65534, true}, {65535, 65535, false}, {-1, 0, false}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        RawServer server([&](int s) {
            std::string f = frame(23, c.length, std::string(c.sent, 'k'));
            udtlink::sendAll(s, f.data(), static_cast<int64_t>(f.size()));
            char end;
            UDT::recv(s, &end, 1, 0);
        });
        setenv("ORLANE_MSG_PORT", std::to_string(server.port()).c_str(), 1);
        {
            UDT_PTP::myudt u("9013");
            ASSERT_EQ(u.UdtCliConnect(loopback()), 0);
            // A guard page's worth past the buffer shows any overrun.
            std::vector<char> buf(65535 + 64, 'g');
            char head[12];
            int rc = UDT_PTP::myudt::UdtBlockRecv(u.socket(), head, buf.data());
            EXPECT_EQ(rc == 0, c.accepted);
            for (size_t i = 65535; i < buf.size(); ++i) {
                ASSERT_EQ(buf[i], 'g');
            }
            if (c.accepted) {
                // For length 0 this means that the first 'g' was overwritten with the terminating
                // zero.
                EXPECT_EQ(std::strlen(buf.data()), c.sent);
            }
        }
    }
}

TEST(UdtFraming, SilentServiceGivesFailureAfterTimeout) {
    setenv("ORLANE_SVC_TIMEOUT_MS", "600", 1);
    std::atomic<bool> release{false};
    // The server holds the connection open and says nothing, so a failure in the client comes from
    // its own time-out and not from a close by the peer.
    RawServer server([&](int s) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    setenv("ORLANE_MSG_PORT", std::to_string(server.port()).c_str(), 1);
    {
        UDT_PTP::myudt u("9013");
        ASSERT_EQ(u.UdtCliConnect(loopback()), 0);
        char head[12];
        std::vector<char> buf(65535);
        auto t0 = Clock::now();
        EXPECT_NE(UDT_PTP::myudt::UdtBlockRecv(u.socket(), head, buf.data()), 0);
        auto waited = Clock::now() - t0;
        // 500 rather than 600 leaves some slack for timers; the upper bound shows that the short
        // time-out was used.
        EXPECT_GE(waited, std::chrono::milliseconds(500));
        EXPECT_LT(waited, std::chrono::seconds(5));
        // Unframed replies are read straight off the socket: same time-out.
        EXPECT_EQ(UDT::recv(u.socket(), buf.data(), 65535, 0), UDT::ERROR);
    }
    // Must come before server leaves scope, as its destructor waits for the loop that watches this
    // flag.
    release = true;
    // The environment belongs to the whole process, so the short time-out would otherwise reach
    // later tests.
    unsetenv("ORLANE_SVC_TIMEOUT_MS");
}

// UdtCliConnect with an address returns 0 on success, whereas the form without one returns the
// address it reached. A zero address handed on from the second form must therefore fail here,
// leaving no socket behind.
TEST(UdtFraming, AddressZeroIsAConnectionFailure) {
    UDT_PTP::myudt u("9013");
    EXPECT_NE(u.UdtCliConnect(0u), 0);
    EXPECT_EQ(u.socket(), -1);
    MYNETWORK::CliPackage p("9015");
    EXPECT_NE(p.Connect(0u), 0);
    EXPECT_EQ(p.m_sock, -1);
}

// Each test gets its own service, so its records hold that test's requests alone. The options pair
// a command with its reply; a command without one, such as 50 or 41 below, is answered "1#".
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against a service
        // that did not start.
        ASSERT_TRUE(svc.start());
        svc.exportEnv();
    }
    standin::MsgService svc{{"--reply", "51=user-info", "--reply", "12=pictures#a#b#", "--reply", "53=1#"}};
};

// Requests after an announce are answered framed, a lone request raw; the
// record holds every byte sent except the password.
TEST_F(StandinTest, AnnouncedAndSingleRequestsAreRecordedByteForByte) {
    UDT_PTP::myudt u("9013");
    uint32_t address = u.UdtCliConnect();
    ASSERT_EQ(address, loopback());
    char announce[12], head[12], login[150] = {}, mail[50] = {};
    udtlink::putHead(announce, {153, 2, 12});
    // The login body has three fields of 50 bytes, at 0, 50 and 100. The zero padding is sent too
    // and is part of what the record is compared with.
    std::strcpy(login, "a@x.cn");
    std::strcpy(login + 50, "secret-pw");
    std::strcpy(login + 100, "10.0.0.1");
    std::strcpy(mail, "a@x.cn");
    // The announce serves as its own body: the head states a length of 12, and the same 12 bytes
    // follow.
    ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), announce, announce), 0);
    udtlink::putHead(head, {50, 1, 150});
    ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, login), 0);
    std::vector<char> buf(65535);
    char rhead[12];
    ASSERT_EQ(UDT_PTP::myudt::UdtBlockRecv(u.socket(), rhead, buf.data()), 0);
    EXPECT_STREQ(buf.data(), "1#");
    udtlink::putHead(head, {51, 1, 50});
    ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, mail), 0);
    ASSERT_EQ(UDT_PTP::myudt::UdtBlockRecv(u.socket(), rhead, buf.data()), 0);
    EXPECT_STREQ(buf.data(), "user-info");

    UDT_PTP::myudt single("9013");
    ASSERT_EQ(single.UdtCliConnect(address), 0);
    udtlink::putHead(head, {41, 1, 50});
    ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(single.socket(), head, mail), 0);
    char raw[256] = {};
    // Two bytes, with no 12-byte head in front, show that the reply is raw. Reading at most 255
    // keeps a zero at the end of raw for the string comparison.
    ASSERT_EQ(UDT::recv(single.socket(), raw, 255, 0), 2);
    EXPECT_STREQ(raw, "1#");

    auto recs = svc.records();
    ASSERT_EQ(recs.size(), 4u);
    std::string maskedLogin(login, 150);
    // "secret-pw" has nine characters, at 50 to 58. Only these are masked; the padding after them
    // stays zero.
    for (int i = 50; i < 59; ++i) maskedLogin[i] = '*';
    EXPECT_EQ(recs[0].bytes("head"), std::string(announce, 12));
    EXPECT_EQ(recs[0].bytes("body"), std::string(announce, 12));
    EXPECT_EQ(recs[1].bytes("body"), maskedLogin);
    EXPECT_EQ(recs[2].bytes("body"), std::string(mail, 50));
    // head was last filled for command 41, so it matches the fourth record and not the earlier
    // ones.
    EXPECT_EQ(recs[3].bytes("head"), std::string(head, 12));
    std::ifstream file(svc.recordPath());
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Looks for the hex form of the password's start, so a mask that covered only its tail would
    // be noticed too.
    EXPECT_EQ(all.find(udtlink::toHex(std::string("secret"))), std::string::npos);
}

// A service that vanishes mid-request costs the receive time-out, not UDT's
// minute-long wait for unsent data when the connection is closed.
TEST_F(StandinTest, VanishedServiceCostsOnlyTheTimeout) {
    setenv("ORLANE_SVC_TIMEOUT_MS", "500", 1);
    auto t0 = Clock::now();
    {
        UDT_PTP::myudt u("9013");
        ASSERT_EQ(u.UdtCliConnect(loopback()), 0);
        // Killed only after the connect, so the request goes out on a connection whose other end
        // has gone.
        svc.kill();
        std::string body(200000, 'b');
        char head[12];
        udtlink::putHead(head, {52, 1, static_cast<int32_t>(body.size())});
        // The result is left unchecked, because UDT can take bytes into its send buffer with
        // nobody there to receive them.
        UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body.data());
        std::vector<char> buf(65535);
        EXPECT_NE(UDT_PTP::myudt::UdtBlockRecv(u.socket(), head, buf.data()), 0);
    }
    unsetenv("ORLANE_SVC_TIMEOUT_MS");
    // Measured after the scope has ended, so the time spent closing the connection counts as well.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
}

// A restart listens on the same ports; one that another program was given
// while the service was down is waited for, not given up at once.
TEST_F(StandinTest, ARestartWaitsForAPortBusyForAMoment) {
    const int port = svc.msg;
    svc.kill();
    // A datagram socket, since UDT runs over UDP; a TCP socket on the same number would not occupy
    // the port.
    const int busy = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The port is freed from a second thread because start() is meanwhile blocking in this one.
    std::thread release([busy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::close(busy);
    });
    const bool started = svc.start();
    release.join();
    EXPECT_TRUE(started);
    // Clients were given the old port, so starting on another free one would not do.
    EXPECT_EQ(svc.msg, port);
}

TEST_F(StandinTest, PictureUploadAndQuery) {
    std::string picture(5000, '\0');
    // The bytes run through 0 to 255 again and again, so zeros lie inside the picture and code
    // that treated it as text would cut it short.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i);
    MYNETWORK::CliPackage up("9015");
    ASSERT_EQ(up.Connect(loopback()), 0);
    UDT_PTP::PACKAGE_HEAD_FILE fh{};
    fh.command = 53;
    fh.count = 1;
    fh.length = static_cast<int32_t>(picture.size());
    std::strcpy(fh.name, "a@x.cn");
    ASSERT_EQ(up.sendmsg_image(&fh, picture.data(), fh.length), 0);
    char reply[256] = {};
    EXPECT_EQ(UDT::recv(up.m_sock, reply, 255, 0), 2);
    EXPECT_STREQ(reply, "1#");

    MYNETWORK::CliPackage query("9012");
    ASSERT_EQ(query.Connect(loopback()), 0);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // 'a' of the address would become part of "\x06". The leading 12 selects the scripted pictures
    // reply.
    std::string message = std::string("12#") + "\x0a\x06" "a@x.cn";
    char* text = nullptr;
    ASSERT_EQ(query.sendmsg(message, &text), 0);
    EXPECT_STREQ(text, "pictures#a#b#");

    auto recs = svc.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].get("side"), "picup");
    EXPECT_EQ(recs[0].bytes("head"), std::string(reinterpret_cast<char*>(&fh), 64));
    EXPECT_EQ(recs[0].bytes("body"), picture);
    EXPECT_EQ(recs[1].get("side"), "picquery");
    EXPECT_EQ(recs[1].bytes("body"), message);
}

TEST_F(StandinTest, FileServerTakesUploadBlocksAndData) {
    UDPHOLES::CClientUdpHoles holes;
    int sock = -1;
    ASSERT_EQ(holes.ConnectToFileServer(sock), 0);
    ASSERT_GE(sock, 0);
    UDT_PTP::PACKAGE_HEAD_FILE fh{};
    fh.command = 57;
    fh.count = 1;
    std::strcpy(fh.name, "a@x.cn");
    // Zero-filled and sent at its full 344 bytes, with the command at 0 and the file name at 58,
    // so the record can be compared byte for byte.
    char info[344] = {};
    udtlink::putLE32(info, 57);
    std::strcpy(info + 58, "report.pdf");
    char reply[256] = {};
    ASSERT_TRUE(udtlink::sendAll(sock, &fh, 64));
    // Each of the two blocks is answered with two bytes, and the test waits for them before it
    // sends more.
    ASSERT_EQ(UDT::recv(sock, reply, 255, 0), 2);
    ASSERT_TRUE(udtlink::sendAll(sock, info, sizeof info));
    ASSERT_EQ(UDT::recv(sock, reply, 255, 0), 2);
    std::string data(100000, 'd');
    ASSERT_TRUE(udtlink::sendAll(sock, data.data(), static_cast<int64_t>(data.size())));
    UDT::close(sock);
    // The data itself gets no answer, so the test polls for the third record, at most 100 times 50
    // ms or about 5 seconds.
    for (int i = 0; i < 100 && svc.records().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto recs = svc.records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].bytes("head"), std::string(reinterpret_cast<char*>(&fh), 64));
    EXPECT_EQ(recs[1].bytes("body"), std::string(info, sizeof info));
    EXPECT_EQ(recs[2].get("bytes"), "100000");
}

}  // namespace

namespace {

// The stand-in's reply script, which the service-client tests lean on.
TEST(StandinScript, QueuedAndSpecialReplies) {
    standin::MsgService svc{{"--reply", "50=-1#", "--reply", "50=1#", "--reply", "36=@fill:5:z", "--reply",
                             "37=@hex:3123", "--reply", "38=@close", "--reply", "32=@machines"}};
    ASSERT_TRUE(svc.start());
    svc.exportEnv();
    struct Case {
        int32_t command;
        const char* expected;  // nullptr: the connection ends without a reply
    } cases[] = {{50, "-1#"}, {50, "1#"}, {50, "1#"}, {36, "zzzzz"}, {37, "1#"}, {38, nullptr}, {32, "1#"}, {99, "1#"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A new connection for each case, so the queue for 50 has to be kept by the service and
        // not by the connection.
        UDT_PTP::myudt u("9013");
        ASSERT_NE(u.UdtCliConnect(), 0u);
        char head[12], body[50] = "a@x.cn";
        udtlink::putHead(head, {c.command, 1, 50});
        ASSERT_EQ(UDT_PTP::myudt::ConstUdtBlockSend(u.socket(), head, body), 0);
        char reply[256] = {};
        int n = UDT::recv(u.socket(), reply, 255, 0);
        if (c.expected) {
            // Built from the received count, so stray bytes after the reply would fail the
            // comparison; the guard keeps a failed recv's negative count out of the string.
            EXPECT_EQ(std::string(reply, n > 0 ? n : 0), c.expected);
        } else {
            // UDT reports a connection closed by its peer as an error, not as a read of 0 bytes as
            // TCP does.
            EXPECT_EQ(n, UDT::ERROR);
        }
    }
}

}  // namespace
