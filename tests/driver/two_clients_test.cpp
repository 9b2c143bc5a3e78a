// Two clients and the stand-in services on loopback. Client A is the
// program's core in a process of its own (core_peer); this process is
// client B, signed in as another machine of another account.
//
// - B connects to A through the message service's relay; A's transport
//   announces "sock#<socket>,<code>", A's dispatcher adopts the socket and
//   A's ClientAction answers B's listing request.
// - B sends A the notice "GROUP_PRINTER,20" through the service; A queues
//   and runs request 20.
// - B pulls a file from A's shared folder over a direct connection to A's
//   peer port; A's transfer server sends it.
// - SIGTERM ends A with an orderly shutdown.

#include "../peers/scripted_peer.h"
#include "app/core/records/share_records.h"
#include "commbridge/commbridge_api.h"
#include "peerwire/transfer_params.h"
#include "two_clients.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using testpeer::Msg;

const std::string kB = "peer@x.cn";
const std::string kPeerCode = "@C++9|NODE0000peerxcn0";  // names kB's account
constexpr int kBlock = 1025;
constexpr int kPacket = 6144;

std::vector<char> block(const std::string& text) {
    std::vector<char> b(kBlock, '\0');
    std::memcpy(b.data(), text.data(), std::min<size_t>(text.size(), kBlock - 1));
    return b;
}

std::string recvText(HN_Cont_Objet* h) {
    std::vector<char> b(kBlock + 1, '\0');
    int received = 0;
    if (!DLL_Cont_recv(h, b.data(), kBlock, &received)) return "(none)";
    return std::string(b.data(), strnlen(b.data(), kBlock));
}

// A direct peer: the bridge's code frame, then whole blocks and packets.
class DirectPeer {
public:
    // The code frame names the machine asked for.
    DirectPeer(int port, const std::string& code) {
        UDT::startup();
        s_ = UDT::socket(AF_INET, SOCK_STREAM, 0);
        int mss = 8242;
        UDT::setsockopt(s_, 0, UDT_MSS, &mss, sizeof mss);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = UDT::connect(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != UDT::ERROR && send(code) &&
              next() == "dravinok";
    }
    ~DirectPeer() {
        linger off{0, 0};
        UDT::setsockopt(s_, 0, UDT_LINGER, &off, sizeof off);
        UDT::close(s_);
    }
    bool ok() const { return ok_; }
    bool send(const std::string& text) { return all(block(text).data(), kBlock, true); }
    std::string next() {
        std::vector<char> b(kBlock, '\0');
        if (!all(b.data(), kBlock, false)) return "(none)";
        return std::string(b.data(), strnlen(b.data(), kBlock - 1));
    }
    bool packet(std::vector<unsigned char>& p) {
        p.assign(kPacket, 0);
        return all(reinterpret_cast<char*>(p.data()), kPacket, false);
    }

private:
    bool all(char* p, int n, bool sending) {
        while (n > 0) {
            const int k = sending ? UDT::send(s_, p, n, 0) : UDT::recv(s_, p, n, 0);
            if (k == UDT::ERROR || k <= 0) return false;
            p += k;
            n -= k;
        }
        return true;
    }
    UDTSOCKET s_;
    bool ok_ = false;
};

int32_t at32(const std::vector<unsigned char>& p, size_t o) {
    return static_cast<int32_t>(p[o] | p[o + 1] << 8 | p[o + 2] << 16 | static_cast<uint32_t>(p[o + 3]) << 24);
}

TEST(TwoClients, RelayedListingPushedRequestDirectTransferAndOrderlyEnd) {
    testutil::TwoClients c;
    // A's shared folder and a file in it.
    QByteArray content(20000, '\0');
    for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 5);
    {
        QFile f(c.sharedA() + "/pulled.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    standin::WebService& web = c.web();
    web.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"t0"})"));
    web.scriptDefault(standin::WebReply::json(R"({"status":1})"));
    ASSERT_TRUE(c.start());
    testutil::CorePeer& a = c.a();
    const std::string codeA = c.codeA();
    const std::string code = c.codeB();
    const QString shared = c.sharedA();
    const int aPeerPort = c.peerPortA();
    EXPECT_TRUE(web.records().size() >= 1 && web.records()[0].path == "/clogin/");

    // 1. A listing through the relay.
    HN_Cont_Objet* h = DLL_Cont_connect("", codeA.c_str(), Msg().i(1000).text().c_str());
    ASSERT_NE(h, nullptr) << a.output().constData();
    ASSERT_TRUE(DLL_Cont_send(h, block(Msg().i(1).s("x").s(kB).text()).data(), kBlock));
    const std::string head = recvText(h);
    textarchive::Reader r(head);
    std::string marker;
    std::int32_t n = -1;
    r.readString(marker);
    r.readInt(n);
    EXPECT_EQ(marker, "dravin");
    ASSERT_EQ(n, 1) << head;
    DV_Files item;
    ASSERT_TRUE(textarchive::loadArchive(recvText(h), item));
    EXPECT_EQ(item.name(), "A");
    EXPECT_EQ(item.permission(), 1);
    DLL_Cont_send(h, block("").data(), kBlock);  // ends the session
    DLL_Cont_close(h);

    // 2. A notice through the service queues request 20 at A.
    EXPECT_EQ(DLL_sendmessagetoMac("", codeA.c_str(), "GROUP_PRINTER,20"), 0);
    EXPECT_TRUE(a.waitFor("REQUEST 20", 20000)) << a.output().constData();

    // 3. A pull (kind 200 in B's view) of the shared file, directly.
    DirectPeer direct(aPeerPort, codeA);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(direct.send(Msg().i(3000).text()));
    HN_File_Transfer_Data d;
    d.localPath = "D:/in";
    d.remotePath = (shared + "/pulled.bin").toStdString();
    d.localInfo = "peer-info";
    d.transferKind = 200;
    d.localAddresses = "127.0.0.1";
    // The machine the service lists for B at this address: a transfer names
    // its own machine whole.
    d.localMachineCode = code;
    d.peerAddresses = "127.0.0.1";
    d.peerMachineCode = codeA;
    textarchive::Writer w;
    w.writeString("dravin");
    w & d;
    w.writeString("pull-1");
    ASSERT_TRUE(direct.send(w.text()));
    std::vector<unsigned char> p;
    ASSERT_TRUE(direct.packet(p));
    EXPECT_EQ(at32(p, 16), 20000);
    QByteArray got;
    for (int chunks = 0; chunks < 10; ++chunks) {
        ASSERT_TRUE(direct.packet(p));
        got.append(reinterpret_cast<const char*>(p.data()) + 32, at32(p, 20));
        if (p[1]) break;
    }
    EXPECT_TRUE(got == content);

    // 4. SIGTERM: A signs out, stops and joins its threads, and ends with 0.
    a.process().terminate();
    ASSERT_TRUE(a.process().waitForFinished(30000));
    a.waitFor("CLEAN", 1000);
    EXPECT_EQ(a.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.process().exitCode(), 0) << a.process().readAllStandardError().constData();
    EXPECT_TRUE(a.output().contains("CLEAN")) << a.output().constData();
}

}  // namespace
