// The program's accepting side of transfer sessions: a scripted peer
// connects to the bridge's listener (on a free port), ClientAction serves
// the session and the transfer servers record the transfer and hand the
// connection over.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <udt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../peers/scripted_peer.h"
#include "app/core/textconv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/transfer_servers.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "temp_home.h"
#include "../peers/vouching_services.h"

// This program uses the bridge as the shared library the main program
// loads, so it keeps its own small helpers instead of the bridge's.
namespace {

// UDT::send may take only part of the buffer, so the loop goes on from where the last call
// stopped. False means an error or no progress; part of the data may have gone out by then.
bool sendAll(int s, const void* data, int length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const int n = UDT::send(s, p, length, 0);
        if (n == UDT::ERROR || n <= 0) return false;
        p += n;
        length -= n;
    }
    return true;
}

// A stream socket hands data over in pieces of any size, so a block or packet is complete only
// when length reaches 0. When it returns false, the buffer may be partly filled.
bool recvAll(int s, void* data, int length) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        const int n = UDT::recv(s, p, length, 0);
        if (n == UDT::ERROR || n <= 0) return false;
        p += n;
        length -= n;
    }
    return true;
}

// With linger off, UDT::close does not wait for data still to be sent, so whatever the other side
// has not received may be lost. A test therefore has to see the effect of its last block before it
// lets the socket go.
void closeSocket(int s) {
    linger off{0, 0};
    UDT::setsockopt(s, 0, UDT_LINGER, &off, sizeof off);
    UDT::close(s);
}

// Byte i is (i * 131 + seed) mod 256: seed 5 gives 5, 136, 11 and so on. The seed shifts the whole
// pattern, so files with different seeds differ in content. A failed open ends only this helper,
// not the test that called it.
void writeFile(const std::string& path, int size, int seed) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) & 0xff);
    f.write(bytes);
}

// Reads a little-endian value, so 20000 (0x4E20) lies in the packet as 20 4E 00 00. The top byte
// is made unsigned before the shift so that it cannot overflow a signed int. The caller must make
// sure that o + 3 lies within the packet.
int32_t at32(const std::vector<unsigned char>& p, size_t o) {
    return static_cast<int32_t>(p[o] | p[o + 1] << 8 | p[o + 2] << 16 | static_cast<uint32_t>(p[o + 3]) << 24);
}
// The width bounds the search for the terminating zero, so a field filled to its last byte does
// not run into the next one.
std::string textAt(const std::vector<unsigned char>& p, size_t o, size_t width) {
    const char* t = reinterpret_cast<const char*>(p.data()) + o;
    return std::string(t, strnlen(t, width));
}

constexpr int kPacket = 6144;

const std::string kMe = "owner@x.cn";
const std::string kPeer = "peer@x.cn";
const std::string kPeerCode = "@C++9|NODE0000peerxcn0";  // the peer's account is kPeer
const std::string kStranger = "@C++9|NODE0000otherxcn0";

// The listener takes a plain function pointer, which cannot carry an object, so the callback finds
// the ClientAction here. It has to be set before listening starts; a connection accepted earlier
// would get no session.
ClientAction* g_action = nullptr;
int onPeerConnected(void* handle, const char* peerCode) {
    if (g_action) g_action->startPeerSession(static_cast<HN_Cont_Objet*>(handle), peerCode);
    return 0;
}

// One hand-over as the recording functions saw it. newInList has a meaning only for a start: a
// resume stores 0 there without having been told anything.
struct Call {
    bool resume = false;
    HN_File_Transfer_Data data;
    std::string id;
    int newInList = -1;
};

// Guards g_calls, which the hand-over functions fill while the test is polling it.
std::mutex g_callsLock;
std::vector<Call> g_calls;

// A raw peer: the bridge's code frame, then whole blocks and packets.
class RawPeer {
public:
    // code: the first frame (on the LAN the code the peer asks for; in a
    // test that plays a relayed connection, the code the service announced).
    explicit RawPeer(int port, const std::string& code = "code") {
        UDT::startup();
        s_ = UDT::socket(AF_INET, SOCK_STREAM, 0);
        int mss = 8242;
        // The packet size must be set before connect, because UDT refuses to change it on an
        // opened socket.
        UDT::setsockopt(s_, 0, UDT_MSS, &mss, sizeof mss);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        // The order is the protocol's: connect, send the code frame, then wait for the answering
        // block. The first failure skips the rest and leaves ok_ false; the destructor still
        // closes the socket.
        ok_ = UDT::connect(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != UDT::ERROR && sendText(code) &&
              nextText() == "dravinok";
    }
    ~RawPeer() { closeSocket(s_); }
    bool ok() const { return ok_; }
    // A block is 1025 bytes whatever the text's length. Longer text is cut at 1024 bytes, so the
    // last byte stays zero and ends the string.
    bool sendText(const std::string& text) {
        std::vector<char> b(1025, '\0');
        std::memcpy(b.data(), text.data(), std::min<size_t>(text.size(), 1024));
        return sendAll(s_, b.data(), 1025);
    }
    // A failed read gives "(none)", which cannot be mistaken for the expected "dravinok".
    std::string nextText() {
        char b[1025] = {};
        if (!recvAll(s_, b, sizeof b)) return "(none)";
        return std::string(b, strnlen(b, 1024));
    }
    // The buffer is zeroed first, so nothing of the previous packet can pass for part of this one.
    bool packet(std::vector<unsigned char>& p) {
        p.assign(kPacket, 0);
        return recvAll(s_, p.data(), kPacket);
    }
    // True when the other side closed within the time; false when it only
    // stayed silent.
    bool closedWithin(int ms) {
        // The timeout stays on the socket, so later reads of this peer are bounded by it as well.
        // A byte that arrives also gives false, since the connection is then plainly open.
        UDT::setsockopt(s_, 0, UDT_RCVTIMEO, &ms, sizeof ms);
        char b;
        const int n = UDT::recv(s_, &b, 1, 0);
        // The code is read before the error is cleared, and it counts only when recv failed: UDT
        // keeps an old error after a successful call. The two excluded codes mean that nothing
        // came in time.
        const int code = UDT::getlasterror().getErrorCode();
        UDT::getlasterror().clear();
        return n == UDT::ERROR && code != CUDTException::ETIMEOUT && code != CUDTException::EASYNCRCV;
    }

private:
    int s_ = -1;
    bool ok_ = false;
};

// The type selects what the next block is read as: the tests use 3000 for a new transfer, 4000 for
// a resumed one and 2000 for a file-send request.
std::string opening(int type) {
    testpeer::Msg m;
    m.i(type);
    return m.text();
}

// The parameters block in the peer's own view.
std::string parameters(int kind, const std::string& peerLocal, const std::string& peerRemote,
                       const std::string& id, const std::string& code = kPeerCode, bool folder = false) {
    // "Local" here is the peer, and the accepting side swaps the two. Kind 200 with peerLocal
    // "D:/in" and a shared file as peerRemote arrives there as kind 1200 with the shared file as
    // localPath.
    HN_File_Transfer_Data d;
    d.localPath = peerLocal;
    d.remotePath = peerRemote;
    d.localInfo = "peer-info";
    d.isFolder = folder;
    d.transferKind = kind;
    d.localAddresses = "10.0.0.9";
    d.localMachineCode = code;
    d.peerAddresses = "127.0.0.1";
    d.peerMachineCode = "@C++1|NODE0000ownerxcn0";
    textarchive::Writer w;
    // Marker, record and id carry no names in the archive, so they must be written in the order in
    // which they are read.
    w.writeString("dravin");
    w & d;
    w.writeString(id);
    return w.text();
}

class TransferServers : public TempHomeTest {
protected:
    static int port;
    static ManageNetObj* net;
    static testpeer::VouchingServices* services;

    // Everything a session needs is in place before the port is opened, since a peer may be served
    // as soon as it connects. The listener and these objects then serve all tests of the suite, so
    // SetUp has to reset what a test can change.
    static void SetUpTestSuite() {
        services = new testpeer::VouchingServices;  // lives as long as the sessions may
        ClientAction::setServicesForTests(services);
        net = new ManageNetObj;
        g_action = new ClientAction(net, nullptr, 0);
        peers::installTransferServers();
        port = testpeer::freeUdpPort();
        commbridge::setListenAddressForTests("127.0.0.1");
        ASSERT_TRUE(DLL_Cont_listening(&onPeerConnected, port));
        // Gives the listener time to start accepting before the first peer connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    void SetUp() override {
        root = home.path().toStdString();
        ASSERT_TRUE(QDir().mkpath(home.path() + "/Orlane/LOG_TEXT"));
        ASSERT_TRUE(QDir().mkpath(home.path() + "/share/A"));
        ASSERT_TRUE(QDir().mkpath(home.path() + "/private"));
        // Each test has a home of its own, so the bridge's folder is set anew; translist.dv is
        // expected there. The path ends with a slash.
        DLL_SetAppPath((root + "/Orlane/").c_str());
        UserInformation_Model me;
        me.setEmail(kMe);
        me.setOnline(1);
        net->setCurrentUser(me);
        ShareFile s;
        DV_Files f;
        f.setName("A");
        f.setPath(root + "/share/A");
        f.setKind(1);
        s.setFile(f);
        s.setOwner(kMe);
        // kPeer has an entry on the share and kStranger's account has none, which is what the
        // refusal tests rely on.
        s.setPermissions({FilePermission(kPeer, 1), FilePermission("nobody@x.cn", 100000)});
        net->replaceShareList({s});
        // The message service lists the peer's machine at the test's address.
        services->clear();
        services->list(kPeer, "1#" + kPeerCode + ",127.0.0.1#");
        // The list belongs to the suite's shared object, so entries of the previous test would
        // otherwise be counted in this one.
        net->transfers().replace({});
        std::lock_guard<std::mutex> lock(g_callsLock);
        g_calls.clear();
    }

    // The recording functions would outlast the test, and PullFromASharedFolder needs the real
    // bridge to send the file.
    void TearDown() override { peers::setTransferHandOverForTests({}); }

    // Replaces the bridge with functions that only note what they were given. They neither serve
    // nor close the connection, so it stays open until the peer closes it.
    static void record() {
        peers::TransferHandOver h;
        h.start = [](const HN_File_Transfer_Data& d, const std::string& id, HN_Cont_Objet*, int n) {
            std::lock_guard<std::mutex> lock(g_callsLock);
            g_calls.push_back({false, d, id, n});
            // A pointer that is not null reports the transfer as taken. It points at nothing and
            // must not be followed.
            return reinterpret_cast<HN_File_Transfer*>(1);
        };
        h.resume = [](const HN_File_Transfer_Data& d, const std::string& id, HN_Cont_Objet*) {
            std::lock_guard<std::mutex> lock(g_callsLock);
            g_calls.push_back({true, d, id, 0});
        };
        peers::setTransferHandOverForTests(h);
    }

    // Returns a copy as soon as enough calls are there, or whatever has come when the time is up,
    // so the caller must check the size. To show that nothing more comes, ask for one call too
    // many with a short time: calls(1, 200) waits the full 200 ms before it returns an empty list.
    static std::vector<Call> calls(size_t atLeast, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(g_callsLock);
                if (g_calls.size() >= atLeast || std::chrono::steady_clock::now() > end) return g_calls;
            }
            // The lock is released during the sleep; otherwise the recording functions could
            // hardly get in.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static std::vector<TransferRecord> list() {
        return net->transfers().snapshot();
    }

    std::string root;
};

int TransferServers::port = 0;
ManageNetObj* TransferServers::net = nullptr;
testpeer::VouchingServices* TransferServers::services = nullptr;

TEST(TransferServerCodes, MachineCodeNamesItsAccount) {
    // The account is compared without its punctuation, as "peerxcn", and the character after it is
    // free: both "0" and "B" match. Spaces around the account do not count, an empty account
    // matches nothing, and the bare name is no machine code.
    EXPECT_TRUE(peers::machineCodeOfAccount("@C++9|NODE0000peerxcn0", "peer@x.cn"));
    EXPECT_TRUE(peers::machineCodeOfAccount("@C++9|NODE0000peerxcnB", " peer@x.cn"));
    EXPECT_FALSE(peers::machineCodeOfAccount("@C++9|NODE0000peerxcn0", "other@x.cn"));
    EXPECT_FALSE(peers::machineCodeOfAccount("@C++9|NODE0000peerxcn0", ""));
    EXPECT_FALSE(peers::machineCodeOfAccount("peerxcn", "peer@x.cn"));
}

// The peer pulls (its kind 200) a file of a shared folder; this side's
// bridge gets kind 1200 and sends it over the very connection.
TEST_F(TransferServers, PullFromASharedFolder) {
    const std::string file = root + "/share/A/pulled.bin";
    writeFile(file, 20000, 5);
    RawPeer peer(port);
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.sendText(opening(3000)));
    ASSERT_TRUE(peer.sendText(parameters(200, "D:/in", file, "pull-200")));

    std::vector<unsigned char> p;
    std::string content;
    // The first packet describes the file. The name has 512 bytes from offset 24, so the peer's
    // target folder follows at 24 + 512 = 536.
    ASSERT_TRUE(peer.packet(p));
    EXPECT_EQ(at32(p, 4), 1);
    EXPECT_EQ(at32(p, 12), 1);
    EXPECT_EQ(at32(p, 16), 20000);
    EXPECT_EQ(textAt(p, 24, 512), "pulled.bin");
    EXPECT_EQ(textAt(p, 536, 2560), "D:/in");
    // A packet carries up to 6144 - 32 = 6112 bytes of the file, so 20000 bytes take four: three
    // full ones (18336) and one with 1664. Byte 1 marks the last; the bound of ten only keeps a
    // missing mark from looping on.
    for (int chunks = 0; chunks < 10; ++chunks) {
        ASSERT_TRUE(peer.packet(p));
        EXPECT_EQ(at32(p, 4), 2);
        content.append(reinterpret_cast<const char*>(p.data()) + 32, at32(p, 20));
        if (p[1]) break;
    }
    ASSERT_TRUE(peer.packet(p));
    EXPECT_EQ(p[1], 1) << "the end marker";
    std::string expected(20000, '\0');
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_EQ(fread(&expected[0], 1, expected.size(), f), expected.size());
    fclose(f);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 20000-byte strings.
    EXPECT_TRUE(content == expected);

    // Recorded in this machine's view, with its start time once the bridge
    // took the transfer.
    std::vector<TransferRecord> l;
    // The entry and its start time are written by the session while the packets already flow, so
    // the test allows up to 100 x 20 ms for them.
    for (int i = 0; i < 100; ++i) {
        l = list();
        if (l.size() == 1 && !l[0].startTime().empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].transferId(), "pull-200");
    EXPECT_EQ(l[0].transferData().transferKind, 1200);
    EXPECT_EQ(l[0].transferData().localPath, file);
    EXPECT_EQ(l[0].transferData().peerMachineCode, kPeerCode);
    EXPECT_EQ(l[0].startTime().size(), 19u);
    EXPECT_TRUE(QFile::exists(home.path() + "/Orlane/translist.dv"));
}

TEST_F(TransferServers, NewTransfersAreMirroredRecordedOnceAndHandedOver) {
    record();
    const std::string folder = root + "/share/A";
    {
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        ASSERT_TRUE(peer.sendText(parameters(100, "C:/mine/r.txt", folder, "t-100")));
        // The wait stays inside the block because the end of the scope closes the connection,
        // possibly before the session has read the parameters.
        ASSERT_EQ(calls(1).size(), 1u);
    }
    {
        // The same id again: no second entry, and the bridge is told so.
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        ASSERT_TRUE(peer.sendText(parameters(100, "C:/mine/r.txt", folder, "t-100")));
        ASSERT_EQ(calls(2).size(), 2u);
    }
    {
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        ASSERT_TRUE(peer.sendText(parameters(1200, "C:/mine/r.txt", folder, "t-1200")));
        ASSERT_EQ(calls(3).size(), 3u);
    }
    const std::vector<Call> c = calls(3);
    // Kinds are mirrored in both directions: 100 becomes 1100, and 1200 becomes 200. Paths and
    // infos change sides with them.
    EXPECT_EQ(c[0].data.transferKind, 1100);
    EXPECT_EQ(c[0].data.localPath, folder);
    EXPECT_EQ(c[0].data.remotePath, "C:/mine/r.txt");
    EXPECT_EQ(c[0].data.remoteInfo, "peer-info");
    EXPECT_EQ(c[0].data.peerAddresses, "10.0.0.9");
    EXPECT_EQ(c[0].newInList, 1);
    EXPECT_EQ(c[1].newInList, 0);
    EXPECT_EQ(c[2].data.transferKind, 200);
    // Three hand-overs but only two ids, so two entries.
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(TransferServers, OutsideTheSharesOrWithoutARightNothingIsRecorded) {
    record();
    struct Case {
        const char* what;
        std::string parameters;
    };
    // The second path begins with the share's text, but its two ".." lead to the private folder.
    // The fourth resolves to a file in "A-x", which a comparison without a closing slash would
    // take for part of "A".
    const std::vector<Case> cases = {
        {"a file outside every share", parameters(200, "D:/in", root + "/private/secret.txt", "x1")},
        {"a folder climbing out of the share", parameters(100, "C:/f", root + "/share/A/../../private", "x2")},
        {"an account without a right", parameters(200, "D:/in", root + "/share/A", "x3", kStranger)},
        {"a link to a sibling whose name begins with the share's",
         parameters(200, "D:/in", root + "/share/A/sibling", "x4")},
    };
    // The forbidden files really exist, so a refusal cannot come from a missing file.
    writeFile(root + "/private/secret.txt", 10, 1);
    ASSERT_TRUE(QDir().mkpath(home.path() + "/share/A-x"));
    writeFile(root + "/share/A-x/secret.txt", 10, 2);
    ASSERT_EQ(::symlink((root + "/share/A-x/secret.txt").c_str(), (root + "/share/A/sibling").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        ASSERT_TRUE(peer.sendText(c.parameters));
        EXPECT_TRUE(peer.closedWithin(3000));
    }
    EXPECT_TRUE(calls(1, 200).empty());
    EXPECT_TRUE(list().empty());
}

// A ".." after a link inside the share is resolved by the file system from
// the link's target; the bridge must get the path that was checked.
TEST_F(TransferServers, APathThroughALinkIsHandedOverAsChecked) {
    record();
    ASSERT_TRUE(QDir().mkpath(home.path() + "/private/deep"));
    writeFile(root + "/private/secret.txt", 10, 1);
    // For the file system "out/.." is the parent of the link's target, the private folder;
    // shortened as mere text it would be the share itself.
    ASSERT_EQ(::symlink((root + "/private/deep").c_str(), (root + "/share/A/out").c_str()), 0);
    {
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        ASSERT_TRUE(peer.sendText(parameters(200, "D:/in", root + "/share/A/out/..", "via-link", kPeerCode, true)));
        // The result does not matter here; the call only keeps the connection open while the
        // session works.
        peer.closedWithin(1000);
    }
    const QString share = QFileInfo(home.path() + "/share/A").canonicalFilePath();
    const std::vector<Call> c1 = calls(1);
    ASSERT_EQ(c1.size(), 1u);
    for (const Call& c : c1) {
        // Resolves links just as opening the path would. A path that does not exist gives an empty
        // string and fails the check below.
        const QString real = QFileInfo(QString::fromStdString(c.data.localPath)).canonicalFilePath();
        EXPECT_TRUE(real == share || real.startsWith(share + "/")) << c.data.localPath;
    }
}

// A transfer goes on only for the machine the services vouch for: the one
// listed for a permitted account at the LAN source address, or the one the
// service announced with a relayed connection. The machine code in the
// peer's own block must name it whole.
TEST_F(TransferServers, TransfersGoOnlyToTheVouchedMachine) {
    record();
    // The tail "peerxcn0" alone would pass for kPeer's account, so only a comparison of the whole
    // code can refuse it.
    const std::string evil = "@C++9|NODE0000evilpeerxcn0";  // ends as kPeer's codes do
    struct Case {
        const char* name;
        bool relayed;
        std::string announced;
        std::string list;  // the service's machine list of kPeer; "" offline
        std::string blockCode;
        bool served;
    };
    const std::vector<Case> cases = {
        {"LAN: the listed machine at the source address", false, "code", "1#" + kPeerCode + ",127.0.0.1#",
         kPeerCode, true},
        {"LAN: a block code that ends like the account's", false, "code", "1#" + kPeerCode + ",127.0.0.1#", evil,
         false},
        {"LAN: the account's machines are elsewhere", false, "code", "1#" + kPeerCode + ",10.0.0.7#", kPeerCode,
         false},
        {"LAN: offline from the services", false, "code", "", kPeerCode, false},
        {"relay: the machine the service announced", true, kPeerCode, "1#" + kPeerCode + "#", kPeerCode, true},
        {"relay: the block names another machine", true, kPeerCode, "1#" + kPeerCode + "#", evil, false},
        {"relay: an announced code that ends like the account's", true, evil, "1#" + kPeerCode + "#", evil, false},
        {"relay: offline from the services", true, kPeerCode, "", kPeerCode, false},
    };
    size_t served = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The services are prepared before the peer connects, because the session may ask them as
        // soon as it is accepted.
        services->clear();
        services->setRelayed(c.relayed);
        if (c.list.empty())
            services->setOffline(true);
        else
            services->list(kPeer, c.list);
        RawPeer peer(port, c.announced);
        ASSERT_TRUE(peer.ok());
        // n is raised only on the next line, so the first case opens with 3000 and becomes "v1",
        // the second with 4000 and becomes "v2". Refusals are thus tried on new and on resumed
        // transfers.
        ASSERT_TRUE(peer.sendText(opening(n % 2 ? 4000 : 3000)));
        const std::string id = "v" + std::to_string(++n);
        ASSERT_TRUE(peer.sendText(parameters(100, "C:/mine/r.txt", root + "/share/A", id, c.blockCode)));
        if (c.served) {
            ASSERT_EQ(calls(++served).size(), served);
        } else {
            EXPECT_TRUE(peer.closedWithin(3000));
            // Asks for one call more than were served, so the full 200 ms pass before the count is
            // taken as final.
            EXPECT_EQ(calls(served + 1, 200).size(), served);
        }
    }
    // Nothing refused reached the transfer list.
    EXPECT_EQ(list().size(), served);
}

TEST_F(TransferServers, ResumedTransferReactivatesItsEntry) {
    record();
    const std::string folder = root + "/share/A";
    TransferRecord listed(true);
    listed.setTransferId("r-1");
    listed.setState(TransferRecord::Interrupted);
    net->transfers().with([&](std::vector<TransferRecord>& l) { l.push_back(listed); });
    // "r-1" is already listed as interrupted and "r-2" is unknown. The first must be revived in
    // place, the second appended, which makes two entries in this order.
    for (const char* id : {"r-1", "r-2"}) {
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(4000)));
        ASSERT_TRUE(peer.sendText(parameters(100, "C:/mine/r.txt", folder, id)));
        ASSERT_TRUE(!calls(id == std::string("r-1") ? 1 : 2).empty());
    }
    const std::vector<Call> c = calls(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[0].resume && c[1].resume);
    EXPECT_EQ(c[0].data.transferKind, 1100);
    const std::vector<TransferRecord> l = list();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].state(), TransferRecord::Active);
    EXPECT_EQ(l[1].transferId(), "r-2");
    EXPECT_TRUE(QFile::exists(home.path() + "/Orlane/translist.dv"));
}

// Finished entries leave the transfer list when a new one comes, and the
// list keeps a bound however many transfers peers start.
TEST_F(TransferServers, FinishedEntriesArePrunedAndTheListIsBounded) {
    record();
    struct Case {
        const char* what;
        int finished;
        int interrupted;
        size_t after;  // entries once one more transfer is listed
    };
    // In the first case the 20 finished entries go and 3 interrupted ones plus the new one remain,
    // which is 4. In the second, 1500 + 1 are left after the finished ones and the bound decides.
    const std::vector<Case> cases = {
        {"finished entries go", 20, 3, 4},
        {"the oldest go beyond the bound", 5, 1500, peers::kMaxListedTransfers},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TransferRecord> old;
        for (int i = 0; i < c.finished + c.interrupted; ++i) {
            TransferRecord t(true);
            t.setTransferId("old-" + std::to_string(i));
            t.setState(i < c.finished ? TransferRecord::Stamped : TransferRecord::Interrupted);
            old.push_back(t);
        }
        net->transfers().replace(old);
        const std::string id = "fresh-" + std::to_string(++n);
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        ASSERT_TRUE(peer.sendText(parameters(100, "C:/mine/r.txt", root + "/share/A", id)));
        // The calls of the earlier case are still recorded, so the expected count is n and not 1.
        ASSERT_EQ(calls(static_cast<size_t>(n)).size(), static_cast<size_t>(n));
        const std::vector<TransferRecord> l = list();
        EXPECT_EQ(l.size(), c.after);
        ASSERT_FALSE(l.empty());
        // The new entry stands at the end and must survive the trimming that its own arrival sets
        // off.
        EXPECT_EQ(l.back().transferId(), id);
        for (const TransferRecord& t : l) EXPECT_NE(t.state(), TransferRecord::Stamped) << t.transferId();
    }
}

TEST_F(TransferServers, UnreadableOrForeignBlocks) {
    record();
    {
        // Cut or not an archive: closed.
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        // Only the text is cut to 60 characters; sendText still fills the block to 1025 bytes. The
        // other side thus gets a whole block with a broken archive, not a short read.
        ASSERT_TRUE(peer.sendText(parameters(100, "C:/x", root + "/share/A", "u1").substr(0, 60)));
        EXPECT_TRUE(peer.closedWithin(3000));
    }
    {
        // Another marker: nothing recorded, the connection stays.
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(3000)));
        std::string text = parameters(100, "C:/x", root + "/share/A", "u2");
        // The 6 is the length of the string. The new marker is as long, so the archive stays
        // readable and differs in nothing but the marker.
        text.replace(text.find("6 dravin"), 8, "6 nivard");
        ASSERT_TRUE(peer.sendText(text));
        EXPECT_FALSE(peer.closedWithin(700));
    }
    {
        // A file-send request of form 4 has no effect and no answer.
        RawPeer peer(port);
        ASSERT_TRUE(peer.sendText(opening(2000)));
        testpeer::Msg m;
        m.i(4).s("a").s("b").s("c").i(7).s("e");
        m.w.writeBool(true);
        ASSERT_TRUE(peer.sendText(m.text()));
        EXPECT_FALSE(peer.closedWithin(700));
    }
    // Covers all three peers above: none of them may have led to a hand-over or an entry.
    EXPECT_TRUE(calls(1, 200).empty());
    EXPECT_TRUE(list().empty());
}

}  // namespace
