#pragma once
// Transport to the message service over UDT: one service connection per
// request (myudt), packet uploads and picture queries (CliPackage), and the
// machine's presence at the NAT-traversal side with peer messages, group
// notices and relayed peer connections (CClientUdpHoles).
//
// Addresses are IPv4 addresses as unsigned 32-bit values in network byte
// order (the value of in_addr::s_addr). Port texts name the service's
// well-known ports ("9013", "9012", "9014", "9015", "9016"); each maps to the
// port that platform/endpoints.h gives for it, so tests can move them.
// The exchanges on the wire are described in docs/udtlink-protocol.md.
//
// Sockets are UDT sockets (UDTSOCKET is an int); callers use the UDT calls on
// them directly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace UDT_PTP {

#pragma pack(push, 1)
// The 64-byte head of picture uploads and of the file server's requests.
struct PACKAGE_HEAD_FILE {
    int32_t command;  // 53 picture upload, 57 offline upload, 64 offline download
    int32_t count;    // 1
    int32_t length;   // picture bytes (53), 0 (57), file-name length (64)
    char name[50];    // e-mail or file name, zero padded
    char reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(PACKAGE_HEAD_FILE) == 64, "file head is 64 bytes on the wire");

// One connection to the service. The socket is the object's last member.
class myudt {
public:
    explicit myudt(const char* port);
    ~myudt();
    myudt(const myudt&) = delete;
    myudt& operator=(const myudt&) = delete;

    // Finds the service (built-in host, or ORLANE_MSG_HOST) and connects;
    // the service's address, 0 on failure.
    uint32_t UdtCliConnect();
    // Connects to the service at address; 0 = connected. Address 0 (nothing
    // known yet) fails without touching the network.
    int UdtCliConnect(uint32_t address);

    // Sends the 12-byte head, then as many body bytes as the head's third
    // integer says, each whole. 0 = sent.
    static int ConstUdtBlockSend(int sock, const char* head12, const char* body);
    // Reads one framed reply: its 12-byte head into head12, its text into
    // buf (65535 bytes), zero-terminated. A reply that would not fit, or a
    // service silent beyond the receive time-out, fails. 0 = received.
    static int UdtBlockRecv(int sock, char* head12, char* buf);

    static const int kReplyBufferSize = 65535;

    int socket() const { return m_sock; }

private:
    int m_port;
    int m_sock;  // last member: the connection's UDT socket, -1 when none
};

}  // namespace UDT_PTP

namespace MYNETWORK {

// A packet client for picture uploads ("9015") and picture queries ("9012").
// The socket is the object's first member.
class CliPackage {
public:
    int m_sock;  // first member: the UDT socket, -1 until connected

    explicit CliPackage(const char* port);
    ~CliPackage();
    CliPackage(const CliPackage&) = delete;
    CliPackage& operator=(const CliPackage&) = delete;

    // 0 = connected to the service at address (0 fails).
    int Connect(uint32_t address);
    // Sends the 64-byte head, then length bytes of data. 0 = sent.
    int sendmsg_image(const UDT_PTP::PACKAGE_HEAD_FILE* head, const char* data, int length);
    // Sends one message and reads its framed reply; *reply then shows the
    // zero-terminated reply text (owned by this object, valid until the next
    // call or its destruction; "" on failure). 0 = answered.
    int sendmsg(const std::string& message, char** reply);

private:
    int m_port;
    std::vector<char> m_reply;
};

}  // namespace MYNETWORK

namespace UDPHOLES {

// This machine's presence at the NAT-traversal side. While signed in, a
// thread keeps the service's push channel and hands what arrives to the main
// program as notices (setNoticeSink): "msg#<text>", "sock#<socket>,<peer
// code>", "offline", "networkisok".
class CClientUdpHoles {
public:
    CClientUdpHoles();
    ~CClientUdpHoles();
    CClientUdpHoles(const CClientUdpHoles&) = delete;
    CClientUdpHoles& operator=(const CClientUdpHoles&) = delete;

    bool Init(int localPort, bool reuse);
    // Replaces address with the NAT-traversal server's address and keeps it
    // (with the port) for the calls below.
    bool SelectServerIpForUDP(uint32_t& address, int port);
    // Signs the machine in at the NAT-traversal server; false = refused or
    // unreachable.
    bool Login(const char* email, const char* machineCode, uint32_t address, int port, bool keepAlive);
    // Opens the push channel through which peer messages, group notices and
    // relayed connections reach this machine.
    bool LoginForServer();
    // Fetches the machines on which the account is signed in.
    bool GetUserList();
    // Opens a connection to the peer machine through the service; nonzero =
    // connected, sock then holds the socket (the caller's to close).
    int UserNetHoles(const char* peerMachineCode, int& sock);
    bool SendPeerMessage(const char* peerMachineCode, const char* text);
    bool TellGroupMemberMessage(const char* groupId, const char* email, const char* kind);
    bool Logout(const char* email, int number);
    // 0 = connected to the file server, sock then holds the socket.
    int ConnectToFileServer(int& sock);

    // The machine codes that GetUserList fetched.
    std::vector<std::string> userList() const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};

// Where the transport's notices go: a function of this process, so that no
// other program (and no other user) can speak in the transport's name. It
// runs on the transport's threads, gets at most 1024 bytes of text and must
// not block; false means the notice was not taken. Without a sink notices
// are dropped, and a connection that nobody takes is closed. Replacing or
// clearing the sink waits for a call in progress, so the previous one is
// never called after this returns.
using NoticeSink = std::function<bool(const std::string& notice)>;
void setNoticeSink(NoticeSink sink);

// A connection is announced to the main program as the notice
// "sock#<socket>,<peer code>". The main program adopts a socket only when
// this says the transport announced exactly that socket with exactly that
// peer code; each announcement can be claimed once.
bool claimRelayedSocket(int socket, const std::string& peerCode);

}  // namespace UDPHOLES
