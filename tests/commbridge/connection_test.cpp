// Peer connections over the relay of a scripted service client, the list of
// live connections and the idle reaper.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "commbridge/login.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <udt.h>
#include <unistd.h>
#include "stub_control.h"

namespace {

// The clock the connection code reads during these tests, in seconds, moved only by assignment. It
// is atomic because connection calls can run on other threads while a test sets it. The value
// carries over from one test to the next, so each idle test sets its own start first.
std::atomic<int64_t> g_now{100000};
int64_t fakeClock() { return g_now.load(); }

// Each test gets a new fixture, and with it a new stub whose calls and sent frames count from
// zero. The clock override is process-wide, so TearDown puts the real one back for the plain tests
// further down.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { commbridge::setClockForTests(&fakeClock); }
    void TearDown() override { commbridge::setClockForTests(nullptr); }
    StubServiceClient stub;
};

// Byte i is the letter at i % 26. A frame length of 1025 is no multiple of 26, so the frames of
// one buffer begin differently: offset 0 gives a, 1025 gives l and 2050 gives w. A swapped or
// shifted frame therefore compares unequal.
std::string pattern(int length) {
    std::string s(length, '\0');
    for (int i = 0; i < length; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST_F(ConnectionTest, RelayHandshakeThenSendsInWholeFrames) {
    // The peer's answer has to be queued first, because connect reads it before it returns.
    stub.queueIncoming(frameOf("ok"));
    testing::internal::CaptureStdout();
    HN_Cont_Objet* h = DLL_Cont_connect("", "@C++2|PEERx0", "dravin 1000");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr);
    // The first text reports that the LAN connection failed, the second that the Internet one
    // succeeded. With no address given, the failure is still reported, and ahead of the relay's
    // success.
    EXPECT_NE(out.find("局域网连接失败"), std::string::npos);
    EXPECT_LT(out.find("局域网连接失败"), out.find("互联网连接成功"));
    EXPECT_EQ(stub.lastArgs("Client_UserNetHoles"), "@C++2|PEERx0|1000");
    ASSERT_EQ(stub.sentFrameCount(), 1);
    EXPECT_EQ(stub.sentFrame(0), frameOf("dravin 1000"));

    // 3000 bytes fill two frames (2050 bytes) and leave 950, so the third is padded with 75 zero
    // bytes to reach 1025. With the handshake message that makes four frames.
    const std::string data = pattern(3000);
    EXPECT_TRUE(DLL_Cont_send(h, data.data(), 3000));
    ASSERT_EQ(stub.sentFrameCount(), 4);
    EXPECT_EQ(stub.sentFrame(1), data.substr(0, 1025));
    EXPECT_EQ(stub.sentFrame(2), data.substr(1025, 1025));
    EXPECT_EQ(stub.sentFrame(3), data.substr(2050, 950) + std::string(75, '\0'));

    EXPECT_TRUE(DLL_Cont_close(h));
    EXPECT_EQ(stub.calls("ClientCloseSock"), 1);
    // The test never passes a socket number; 7 is the one the relay handed out during connect.
    EXPECT_EQ(stub.lastArgs("ClientCloseSock"), "7");
}

TEST_F(ConnectionTest, RelayReceiveGathersAWholeFrame) {
    stub.queueIncoming(frameOf("ok"));
    HN_Cont_Objet* h = DLL_Cont_connect("", "@C++2|PEERx0", "m");
    ASSERT_NE(h, nullptr);
    const std::string block = pattern(1025);
    stub.queueIncoming(block);
    // The handshake has already used ClientRecv, so the count is taken here and only the
    // difference belongs to this receive.
    int calls = stub.calls("ClientRecv");
    char buffer[1025];
    int received = 0;
    EXPECT_TRUE(DLL_Cont_recv(h, buffer, 1025, &received));
    EXPECT_EQ(received, 1025);
    EXPECT_EQ(std::string(buffer, 1025), block);
    EXPECT_EQ(stub.calls("ClientRecv") - calls, 1);

    // The same frame in short pieces is still one frame to the caller.
    stub.setRecvChunk(300);
    // At 300 bytes a read the frame arrives as 300, 300, 300 and 125, and the receive has to keep
    // reading until all 1025 are in.
    stub.queueIncoming(block);
    // Without this reset the 1025 left from the first receive would satisfy the check below.
    received = 0;
    EXPECT_TRUE(DLL_Cont_recv(h, buffer, 1025, &received));
    EXPECT_EQ(received, 1025);
    EXPECT_EQ(std::string(buffer, 1025), block);
    DLL_Cont_close(h);
}

// The answer frame arrives but carries no text. Connect then returns null, and as the caller has
// no handle to close, it must close the relay socket itself.
TEST_F(ConnectionTest, EmptyAnswerFrameFailsAfterFirstMessageAndReleasesSocket) {
    stub.queueIncoming(frameOf(""));
    EXPECT_EQ(DLL_Cont_connect("", "@C++2|PEERx0", "dravin"), nullptr);
    EXPECT_EQ(stub.sentFrameCount(), 1) << "the first message goes out before the answer is judged";
    EXPECT_EQ(stub.calls("ClientCloseSock"), 1);
}

// Nothing is queued, so the read itself fails and no message is sent. Together with the test above
// this fixes the order: read the answer, send the first message, then judge the answer.
TEST_F(ConnectionTest, MissingAnswerFails) {
    EXPECT_EQ(DLL_Cont_connect("", "@C++2|PEERx0", "dravin"), nullptr);
    EXPECT_EQ(stub.sentFrameCount(), 0);
}

// An address is given, yet the empty code alone ends the attempt before the service client is
// asked for anything.
TEST_F(ConnectionTest, EmptyPeerCodeMakesNoTraffic) {
    EXPECT_EQ(DLL_Cont_connect("127.0.0.1", "", "dravin"), nullptr);
    EXPECT_EQ(stub.totalCalls(), 0);
}

// The empty address leaves the relay as the only way, so with no module connect has to return
// null.
TEST_F(ConnectionTest, RelayWithoutServiceClientFails) {
    commbridge::setServiceClientModule(nullptr);
    EXPECT_EQ(DLL_Cont_connect("", "@C++2|PEERx0", "dravin"), nullptr);
}

// DLL_Cont_setsocket wraps a socket number without listing the handle. Until DLL_add_socket_list
// accepts it, sends are refused and a close has no effect, which is why the same pointer can still
// be listed further down.
TEST_F(ConnectionTest, OnlyListedHandlesAreUsed) {
    HN_Cont_Objet* h = DLL_Cont_setsocket(5, 2);
    ASSERT_NE(h, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(DLL_Cont_send(h, "x", 1));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("socket已经不存在了"), std::string::npos);
    EXPECT_EQ(stub.calls("ClientSend"), 0);

    // Closing an unlisted handle neither closes nor frees it.
    EXPECT_TRUE(DLL_Cont_close(h));
    EXPECT_EQ(stub.calls("ClientCloseSock"), 0);

    EXPECT_TRUE(DLL_add_socket_list(h));
    // A duplicate and a null are both refused, so a handle is listed at most once.
    EXPECT_FALSE(DLL_add_socket_list(h));
    EXPECT_FALSE(DLL_add_socket_list(nullptr));
    // The address of a plain int stands for a stray pointer. Reading it as a connection would run
    // past the int, so the calls must refuse it without using it as an object.
    int notOurs = 0;
    EXPECT_FALSE(DLL_add_socket_list(reinterpret_cast<HN_Cont_Objet*>(&notOurs)));
    EXPECT_FALSE(DLL_Cont_send(reinterpret_cast<HN_Cont_Objet*>(&notOurs), "x", 1));
    EXPECT_FALSE(DLL_Cont_close(nullptr));

    EXPECT_TRUE(DLL_Cont_send(h, "x", 1));
    EXPECT_EQ(stub.sentFrame(0), frameOf("x"));
    EXPECT_TRUE(DLL_Cont_close(h));
    EXPECT_EQ(stub.lastArgs("ClientCloseSock"), "5");
    // The list is shared by the whole process, so this zero also relies on earlier tests having
    // closed what they listed.
    EXPECT_EQ(commbridge::liveConnectionCount(), 0u);
}

TEST_F(ConnectionTest, ReaperClosesOnlyAfterMoreThan900IdleSeconds) {
    g_now = 100000;
    HN_Cont_Objet* quiet = DLL_Cont_setsocket(11, 2);
    HN_Cont_Objet* busy = DLL_Cont_setsocket(12, 2);
    ASSERT_TRUE(DLL_add_socket_list(quiet));
    ASSERT_TRUE(DLL_add_socket_list(busy));

    g_now = 100500;
    ASSERT_TRUE(DLL_Cont_send(busy, "x", 1));  // activity moves the idle start

    // The quiet connection has been idle for exactly 900 seconds, which is still allowed; the busy
    // one, restarted at 100500, for 400.
    g_now = 100900;
    EXPECT_EQ(commbridge::reapIdleConnections(), 0u);
    EXPECT_EQ(commbridge::liveConnectionCount(), 2u);

    // One second more makes 901 for the quiet one, and it alone is closed. The send that follows
    // restarts the busy one at 100901.
    g_now = 100901;
    EXPECT_EQ(commbridge::reapIdleConnections(), 1u);
    EXPECT_EQ(stub.lastArgs("ClientCloseSock"), "11");
    EXPECT_EQ(commbridge::liveConnectionCount(), 1u);
    EXPECT_TRUE(DLL_Cont_send(busy, "y", 1));

    // This is 102302, which is 1401 seconds after the last send, so the busy connection goes too.
    g_now = 100500 + 901 + 901;
    EXPECT_EQ(commbridge::reapIdleConnections(), 1u);
    EXPECT_EQ(commbridge::liveConnectionCount(), 0u);
}

// Listing happens ten seconds after wrapping. If a new handle had an idle start of 0, it would
// look 500010 seconds idle and be closed at once.
TEST_F(ConnectionTest, FreshlyHandedOverSessionIsNotReaped) {
    g_now = 500000;
    HN_Cont_Objet* h = DLL_Cont_setsocket(21, 2);
    g_now = 500010;
    ASSERT_TRUE(DLL_add_socket_list(h));
    EXPECT_EQ(commbridge::reapIdleConnections(), 0u);
    DLL_Cont_close(h);
}

// The reaper may drop a connection while another thread is inside a receive on it. The object has
// to stay valid until that call returns, and closing the socket has to wake the call, or the join
// below would never finish.
TEST_F(ConnectionTest, ReapedConnectionOutlivesTheCallUsingIt) {
    g_now = 200000;
    stub.setRecvBlocks(true);
    HN_Cont_Objet* h = DLL_Cont_setsocket(31, 2);
    ASSERT_TRUE(DLL_add_socket_list(h));

    std::atomic<int> result{-1};
    std::thread user([&] {
        char buffer[1025];
        int received = 0;
        result = DLL_Cont_recv(h, buffer, sizeof buffer, &received) ? 1 : 0;
    });
    // The wait uses the real clock, since the fake one stands still. It ensures the receive is
    // really blocked in the stub before the reaper runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stub.calls("ClientRecv") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(stub.calls("ClientRecv"), 1);

    g_now = 200000 + 5000;
    EXPECT_EQ(commbridge::reapIdleConnections(), 1u);
    user.join();
    EXPECT_EQ(result.load(), 0) << "the receive fails on the closed connection";
    // The handle has left the list, so the send is refused by the lookup.
    EXPECT_FALSE(DLL_Cont_send(h, "x", 1));
}

// Loading again when the reaper is already running must also report success.
TEST(Reaper, StartsOnceAndReportsSuccess) {
    EXPECT_TRUE(DLL_LoadDll());
    EXPECT_TRUE(DLL_LoadDll());
}

// A free UDP port for a listener of this test alone.
int freeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so bind lets the kernel choose one and getsockname reads it back.
    // The socket is closed before returning so that the listener can bind the same port.
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

std::atomic<int> g_firstCalls{0}, g_secondCalls{0};
std::string g_requested;
std::mutex g_requestedLock;
int firstCallback(void*, const char*) { return ++g_firstCalls; }
// The requested code is stored before the counter rises, so a test that sees the count finds the
// code in place. The handle is listed before it is closed because closing an unlisted one would
// leave its socket open.
int secondCallback(void* handle, const char* code) {
    {
        std::lock_guard<std::mutex> lock(g_requestedLock);
        g_requested = code;
    }
    DLL_add_socket_list(static_cast<HN_Cont_Objet*>(handle));
    DLL_Cont_close(static_cast<HN_Cont_Objet*>(handle));
    return ++g_secondCalls;
}

// Both listen calls return true, so the second one's failure to get the port shows only in the
// printed text, which says the port is already in use. The first listener keeps the port, but
// requests go to the callback registered last.
TEST(Listener, SecondListenOnAPortGivesUpAndItsCallbackServes) {
    const int port = freeUdpPort();
    commbridge::setCurrentMachineCode("@C++9|LISTENERx0");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DLL_Cont_listening(&firstCallback, port));
    // The pause lets the first listener bind before the second tries the same port.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(DLL_Cont_listening(&secondCallback, port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("端口" + std::to_string(port) + "已经被占用"), std::string::npos) << trace;

    // A peer asking for this machine's own code is handed to the host.
    const int s = commbridge::createPeerSocket();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_NE(UDT::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), UDT::ERROR);
    // The initializer zero-fills the rest of the array, so the code travels as one whole 1025-byte
    // frame.
    char frame[1025] = "@C++9|LISTENERx0";
    ASSERT_TRUE(commbridge::udtSendAll(s, frame, sizeof frame));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The callback runs on another thread, so the test polls for it, for ten seconds at most.
    while (g_secondCalls == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    UDT::close(s);
    EXPECT_EQ(g_secondCalls.load(), 1);
    EXPECT_EQ(g_firstCalls.load(), 0);
    std::lock_guard<std::mutex> lock(g_requestedLock);
    EXPECT_EQ(g_requested, "@C++9|LISTENERx0");
}

// A request is refused only when both sides are desktop codes, meaning @C++ with more behind it,
// and they differ. If either is empty, the bare prefix or of another form, the request is
// accepted.
TEST(LegalRequest, DesktopCodesMustMatchMine) {
    struct Case {
        const char* mine;
        const char* requested;
        bool legal;
    } cases[] = {
        {"@C++1|ABx0", "@C++1|ABx0", true},
        {"@C++1|ABx0", "@C++2|CDx0", false},
        {"@C++1|ABx0", "phone-code", true},
        {"", "@C++2|CDx0", true},
        {"@C++", "@C++2|CDx0", true},  // too short to be a desktop code
        {"@C++1|ABx0", "@C++", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commbridge::isLegalRequest(c.mine, c.requested), c.legal)
            << c.mine << " / " << c.requested;
}

}  // namespace
