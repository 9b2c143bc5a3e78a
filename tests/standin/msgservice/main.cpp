// orlane_msgservice: a stand-in for the operator's message service, for tests
// and benchmarks. It speaks the real formats over real UDT on five ports:
//
//   msg       service requests: 12-byte head + body; replies unframed, or
//             framed (12-byte head + text) after an announce head {153, n, 12}
//   nat       NAT-traversal side: machine sign-in, push channel, user list,
//             relayed connections, peer messages, group notices, logout
//   picup     picture upload: 64-byte file head + picture bytes; raw reply
//   picquery  picture query: one frame in, one frame out
//   file      file server: 64-byte file head (57 upload / 64 download), the
//             344-byte upload block, then the file's bytes until the client
//             closes
//
// Command line (every option may be left out):
//   --host ADDR             address to listen on (127.0.0.1)
//   --msg-port N            ports; 0 = any free port. Defaults: the
//   --nat-port N            platform/endpoints.h settings (ORLANE_MSG_PORT,
//   --pic-up-port N         ORLANE_NAT_PORT, ORLANE_PIC_UP_PORT,
//   --pic-query-port N      ORLANE_PIC_QUERY_PORT, ORLANE_FILE_PORT)
//   --file-port N
//   --ports-file FILE       written once every port listens:
//                           "msg=N\nnat=N\npicup=N\npicquery=N\nfile=N\n"
//   --record FILE           one line per request received (format below)
//   --reply CMD=TEXT        reply to command CMD; repeat the option to queue
//                           replies: each request takes the next, the last
//                           one stays
//   --script FILE           lines "CMD=TEXT" as --reply; ";" starts a comment
//   --group ID=MAIL,MAIL    members of group ID, for group notices
//   --heartbeat-ms N        push-channel heartbeat (3000); a machine that
//                           misses three answers and a second is gone
//   --punch-timeout-ms N    how long a relay waits for the called machine (10000)
//   --probe-ports N,M       offer direct connections: answer UDP probes on
//                           these two ports of --host (0 = any free port),
//                           name them to each machine in its channel's
//                           answer, and pair machines for UDT rendezvous
//                           (kinds 10 and 11); without it every connection
//                           is relayed
//   --password MAIL=TEXT    a login (50) of MAIL whose password field is not
//                           TEXT is refused "-2#", whatever the script says
//   --on-logout MODE        what a machine's sign-out does to its push channel:
//                           close (push "closed" "logout", then close; the
//                           default), keep (answer, then keep the channel open
//                           and silent), drop (answer, close the channel with
//                           no word), silent (never answer; channel untouched)
//
// Reply texts are sent as written, with these forms besides:
//   @close        close the connection without a reply
//   @silent       never answer (the client's receive time-out must act)
//   @hex:HEX      these bytes
//   @fill:N:C     N times the character C
//   @machines     "1#" followed by "CODE#" for every machine of the
//                 request's e-mail signed in at the NAT side (the default
//                 for 32 and 68); for 68 each entry is "CODE,LAN,SEEN#",
//                 LAN being the address text of the login that let the
//                 machine register and SEEN the address its NAT sign-in
//                 came from (empty fields at the end are left out)
//   @members      for 33 (members of a group): "1#" followed by
//                 "E-MAIL,CODE#" for every --group member of the group the
//                 request names, CODE being a machine of that e-mail signed
//                 in at the NAT side, empty when none is (an offline member)
// Other defaults: "OK" for 57 (file server), "1#" for every other command.
// Picture queries use command 12, picture uploads 53, the file server 57/64.
//
// Command 34 registers {e-mail, machine code}; a NAT sign-in is accepted
// only for a registered pair (a reply scripted to begin with "-" refuses
// the registration). A registration needs a successful login (command 50
// answered "1#" or "-3#") of the same e-mail first: on the same connection,
// or from the same client address within the last 120 s (the service client
// registers on a connection of its own right after step 1). Without one it
// is answered "-1#" and nothing is registered.
//
// Record lines, fields separated by one blank, every value in hex except
// numbers:
//   req side=SIDE conn=N head=HEX body=HEX      (SIDE msg|picup|picquery|file)
//   data side=file conn=N bytes=N sha256=HEX    file bytes after the upload block
//   nat op=OP conn=N KEY=HEX...                 login email code | channel code |
//                                                userlist code | punch from to |
//                                                relay from to | relayed from to bytes |
//                                                direct from to result why |
//                                                message from to text |
//                                                group from group email kind reached |
//                                                logout code email number
// Passwords are masked before they are recorded: every non-zero byte of the
// password fields of commands 50 and 8, and of the password in a
// "MsgOfAddGroupMember" peer message, reads as "*" (0x2a). Tickets are never
// recorded.
//
// The stand-in runs until SIGTERM or SIGINT.

#include "platform/endpoints.h"
#include "udtlink/wire.h"

#include <udt.h>

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using udtlink::toHex;

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int msgPort = orlane::endpoints::messagePort();
    int natPort = orlane::endpoints::natTraversalPort();
    int picUpPort = orlane::endpoints::pictureUploadPort();
    int picQueryPort = orlane::endpoints::pictureQueryPort();
    int filePort = orlane::endpoints::fileServerPort();
    std::string portsFile, recordFile;
    int heartbeatMs = 3000;
    int punchTimeoutMs = 10000;
    bool direct = false;
    int probePort1 = 0, probePort2 = 0;
    std::string onLogout = "close";
};

Options opts;

// ---- record ---------------------------------------------------------------

std::mutex recordMu;
FILE* recordOut = nullptr;
std::atomic<int> nextConn{1};

void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(recordMu);
    if (!recordOut) return;
    std::fputs(line.c_str(), recordOut);
    std::fputc('\n', recordOut);
    std::fflush(recordOut);
}

void maskRange(std::string& body, size_t from, size_t width) {
    for (size_t i = from; i < body.size() && i < from + width; ++i)
        if (body[i] != '\0') body[i] = '*';
}

std::string maskedBody(int32_t command, std::string body) {
    if (command == 50) maskRange(body, 50, 50);  // login: password
    if (command == 8) maskRange(body, 50, 20);   // group invitation: group password
    return body;
}

// "MsgOfAddGroupMember,<password>,<member>,<text>"
std::string maskedPeerText(std::string text) {
    const std::string tag = "MsgOfAddGroupMember,";
    if (text.compare(0, tag.size(), tag) != 0) return text;
    size_t end = text.find(',', tag.size());
    if (end == std::string::npos) end = text.size();
    maskRange(text, tag.size(), end - tag.size());
    return text;
}

// ---- script ---------------------------------------------------------------

std::mutex scriptMu;
std::map<int32_t, std::vector<std::string>> scripted;
std::map<std::string, std::string> passwords;  // --password: e-mail -> the only password field it signs in with
std::map<int32_t, size_t> scriptPos;

std::string nextReply(int32_t command) {
    std::lock_guard<std::mutex> lock(scriptMu);
    auto it = scripted.find(command);
    if (it == scripted.end() || it->second.empty()) {
        if (command == 32 || command == 68) return "@machines";
        if (command == 57) return "OK";
        return "1#";
    }
    size_t& pos = scriptPos[command];
    const std::string& r = it->second[std::min(pos, it->second.size() - 1)];
    if (pos < it->second.size()) ++pos;
    return r;
}

bool addReply(const std::string& script) {
    size_t eq = script.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    char* end = nullptr;
    long cmd = std::strtol(script.c_str(), &end, 10);
    if (end != script.c_str() + eq) return false;
    std::lock_guard<std::mutex> lock(scriptMu);
    scripted[static_cast<int32_t>(cmd)].push_back(script.substr(eq + 1));
    return true;
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// ---- machines -------------------------------------------------------------

// The two sockets of one relayed connection; whoever ends it first closes both.
// The two sockets of one relayed connection. The pumps look at `ended` twice
// a second; a UDT socket is never closed while a call waits on it, as such a
// close can stall until UDT gives up on a vanished peer.
struct RelayLink {
    int a = -1, b = -1;
    std::string codeA;  // the calling machine; b belongs to the called one
    std::string codeB;
    std::atomic<long long> carried{0};  // bytes relayed, both ways
    std::atomic<int> ended{-1};  // the socket whose side ended first
    void end(int sock) {
        int none = -1;
        ended.compare_exchange_strong(none, sock);
    }
};

struct Machine {
    std::string email, code, ticket;
    std::string lan;  // the address text of the login behind its registration
    std::string seen;  // the address its NAT sign-in came from, as a router in between left it
    int channel = -1;
    std::atomic<bool> quiet{false};  // no more heartbeats (kept after a sign-out)
    std::mutex sendMu;  // one push at a time on the channel; guards relays too
    std::vector<std::weak_ptr<RelayLink>> relays;
};

std::mutex regMu;
std::map<std::pair<std::string, std::string>, std::string> registered;  // {e-mail, code} -> LAN text

// Successful logins by {e-mail, client address}: when, and the address text
// the client gave. They let a registration from that client follow.
struct Login {
    std::chrono::steady_clock::time_point at;
    std::string lan;
};
std::map<std::pair<std::string, std::string>, Login> logins;
constexpr auto kRegistrationWindow = std::chrono::seconds(120);
std::map<std::string, std::shared_ptr<Machine>> byCode;
std::map<std::string, std::shared_ptr<Machine>> byTicket;
std::map<std::string, std::vector<std::string>> groups;

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string field(const std::string& body, size_t off, size_t width) {
    if (off >= body.size()) return {};
    std::string f = body.substr(off, width);
    size_t z = f.find('\0');
    return z == std::string::npos ? f : f.substr(0, z);
}

std::string randomBytes(size_t bytes) {
    std::string raw(bytes, '\0');
    std::ifstream in("/dev/urandom", std::ios::binary);
    in.read(&raw[0], static_cast<std::streamsize>(bytes));
    return raw;
}

std::string randomHex(size_t bytes) { return toHex(randomBytes(bytes)); }

// withAddresses: "CODE,LAN,SEEN" without the empty fields at the end.
std::vector<std::string> onlineCodes(const std::string& email, bool withAddresses = false) {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(regMu);
    for (const auto& kv : byCode) {
        const Machine& m = *kv.second;
        if (m.email != email || m.channel < 0) continue;
        if (!withAddresses || (m.lan.empty() && m.seen.empty())) out.push_back(kv.first);
        else if (m.seen.empty()) out.push_back(kv.first + "," + m.lan);
        else out.push_back(kv.first + "," + m.lan + "," + m.seen);
    }
    return out;
}

// The member rows of a group as the service lists them: the e-mail and the
// machine it is signed in on, if any.
std::string memberList(int32_t groupId) {
    std::string out = "1#";
    auto it = groups.find(std::to_string(groupId));
    if (it == groups.end()) return out;
    for (const std::string& mail : it->second) {
        const std::vector<std::string> codes = onlineCodes(mail);
        out += mail + "," + (codes.empty() ? std::string() : codes.front()) + "#";
    }
    return out;
}

bool push(const std::shared_ptr<Machine>& m, int32_t kind, const std::vector<std::string>& fields) {
    std::lock_guard<std::mutex> lock(m->sendMu);
    if (m->channel < 0) return false;
    return udtlink::sendFrame(m->channel, kind, udtlink::packFields(fields));
}

// Takes a machine off the register and ends its channel.
void dropMachine(const std::shared_ptr<Machine>& m, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(regMu);
        auto it = byCode.find(m->code);
        if (it != byCode.end() && it->second == m) byCode.erase(it);
        byTicket.erase(m->ticket);
    }
    if (!reason.empty()) push(m, udtlink::kPushClosed, {reason});
    std::vector<std::weak_ptr<RelayLink>> relays;
    {
        std::lock_guard<std::mutex> lock(m->sendMu);
        // A machine that is gone gets no lingering close; one that signed
        // out or in elsewhere gets the reason delivered first.
        if (m->channel >= 0) {
            if (reason.empty()) udtlink::closeNow(m->channel);
            else UDT::close(m->channel);
        }
        m->channel = -1;
        relays.swap(m->relays);
    }
    // A machine that is gone takes its relayed connections with it: the
    // other end learns at once instead of after UDT's own, much later,
    // verdict on an idle connection.
    for (auto& w : relays)
        if (auto link = w.lock()) link->end(m->code == link->codeA ? link->a : link->b);
}

// ---- reply sending --------------------------------------------------------

enum class Act { Send, Close, Silent };

Act resolveReply(const std::string& script, const std::string& email, std::string& bytes, int32_t command = 0) {
    if (script == "@close") return Act::Close;
    if (script == "@silent") return Act::Silent;
    if (script.rfind("@hex:", 0) == 0) {
        bytes = fromHex(script.substr(5));
    } else if (script.rfind("@fill:", 0) == 0) {
        size_t colon = script.find(':', 6);
        long n = std::strtol(script.c_str() + 6, nullptr, 10);
        char c = (colon != std::string::npos && colon + 1 < script.size()) ? script[colon + 1] : 'x';
        bytes.assign(static_cast<size_t>(std::max(0L, n)), c);
    } else if (script == "@machines") {
        bytes = "1#";
        for (const auto& code : onlineCodes(email, command == 68)) bytes += code + "#";
    } else {
        bytes = script;
    }
    return Act::Send;
}

// Holds the connection open without answering until the client goes away.
void waitForClose(int s) {
    char b[4096];
    udtlink::setRecvTimeout(s, -1);
    while (UDT::recv(s, b, sizeof b, 0) > 0) {
    }
}

// ---- service requests -----------------------------------------------------

// One request: its 12-byte head and a body of at most 1 MiB. False when the
// connection ended or the head is not believable.
bool readRequest(int s, char (&head)[12], udtlink::Head& h, std::string& body) {
    if (!udtlink::recvAll(s, head, 12)) return false;
    h = udtlink::getHead(head);
    if (h.length < 0 || h.length > (1 << 20)) return false;
    body.assign(static_cast<size_t>(h.length), '\0');
    return h.length == 0 || udtlink::recvAll(s, &body[0], h.length);
}

std::string clientAddress(int s) {
    sockaddr_in peer{};
    int len = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (UDT::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == UDT::ERROR ||
        !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return std::string();
    return text;
}

// Whether a registration of email may follow; lan gets the address text of
// the login that allows it.
bool mayRegister(const std::string& email, const std::string& client, const std::string& loggedInAs,
                 const std::string& connectionLan, std::string& lan) {
    if (!email.empty() && email == loggedInAs) {
        lan = connectionLan;
        return true;
    }
    std::lock_guard<std::mutex> lock(regMu);
    auto it = logins.find({email, client});
    if (it == logins.end() || std::chrono::steady_clock::now() - it->second.at > kRegistrationWindow) return false;
    lan = it->second.lan;
    return true;
}

void serveRequests(int s, int conn) {
    int framedLeft = 0;
    const std::string client = clientAddress(s);
    std::string loggedInAs, connectionLan;  // the login that succeeded on this connection
    for (;;) {
        char head[12];
        udtlink::Head h;
        std::string body;
        if (!readRequest(s, head, h, body)) break;
        record("req side=msg conn=" + std::to_string(conn) + " head=" + toHex(head, 12) +
               " body=" + toHex(maskedBody(h.kind, body)));
        if (h.kind == 153) {
            framedLeft = std::max(0, h.count);
            continue;
        }
        std::string script = nextReply(h.kind);
        std::string email = lower(field(body, 0, 50));
        if (h.kind == 50) {
            auto it = passwords.find(email);
            if (it != passwords.end() && field(body, 50, 50) != it->second) script = "-2#";
        }
        if (script == "@members" && body.size() >= 4) script = memberList(udtlink::getLE32(body.data()));
        if (h.kind == 34) {
            std::string lan;
            if (!mayRegister(email, client, loggedInAs, connectionLan, lan)) {
                // Anyone may name any e-mail: without its login this would
                // hand the account's machine to whoever asks.
                script = "-1#";
            } else if (script.rfind("-", 0) != 0) {
                std::lock_guard<std::mutex> lock(regMu);
                registered[{email, field(body, 50, 100)}] = lan;
            }
        }
        std::string bytes;
        Act act = resolveReply(script, email, bytes, h.kind);
        if (h.kind == 50 && act == Act::Send && (bytes == "1#" || bytes == "-3#")) {
            loggedInAs = email;
            connectionLan = field(body, 100, 50);
            // The text becomes a field of a machine entry: it must not end one.
            if (connectionLan.find_first_of("#,") != std::string::npos) connectionLan.clear();
            std::lock_guard<std::mutex> lock(regMu);
            logins[{email, client}] = {std::chrono::steady_clock::now(), connectionLan};
        }
        if (act == Act::Close) break;
        if (act == Act::Silent) {
            waitForClose(s);
            break;
        }
        bool ok;
        if (framedLeft > 0) {
            --framedLeft;
            ok = udtlink::sendFrame(s, h.kind, bytes);
        } else {
            ok = bytes.empty() || udtlink::sendAll(s, bytes.data(), static_cast<int64_t>(bytes.size()));
        }
        if (!ok) break;
    }
}

// ---- pictures -------------------------------------------------------------

void servePictureUpload(int s, int conn) {
    char head[64];
    if (!udtlink::recvAll(s, head, 64)) return;
    int32_t len = udtlink::getLE32(head + 8);
    if (len < 0 || len > (64 << 20)) return;
    std::string data(static_cast<size_t>(len), '\0');
    if (len > 0 && !udtlink::recvAll(s, &data[0], len)) return;
    record("req side=picup conn=" + std::to_string(conn) + " head=" + toHex(head, 64) + " body=" + toHex(data));
    std::string bytes;
    if (resolveReply(nextReply(udtlink::getLE32(head)), "", bytes) != Act::Send) return;
    if (!bytes.empty()) udtlink::sendAll(s, bytes.data(), static_cast<int64_t>(bytes.size()));
}

void servePictureQuery(int s, int conn) {
    char head[12];
    udtlink::Head h;
    std::string body;
    if (!readRequest(s, head, h, body)) return;
    record("req side=picquery conn=" + std::to_string(conn) + " head=" + toHex(head, 12) + " body=" + toHex(body));
    std::string bytes;
    Act act = resolveReply(nextReply(12), "", bytes);
    if (act == Act::Silent) waitForClose(s);
    if (act != Act::Send) return;
    udtlink::sendFrame(s, h.kind, bytes);
}

// ---- file server ----------------------------------------------------------

bool sendScripted(int s, int32_t command) {
    std::string bytes;
    Act act = resolveReply(nextReply(command), "", bytes);
    if (act == Act::Silent) waitForClose(s);
    if (act != Act::Send) return false;
    return bytes.empty() || udtlink::sendAll(s, bytes.data(), static_cast<int64_t>(bytes.size()));
}

void serveFile(int s, int conn) {
    char head[64];
    if (!udtlink::recvAll(s, head, 64)) return;
    int32_t command = udtlink::getLE32(head);
    record("req side=file conn=" + std::to_string(conn) + " head=" + toHex(head, 64) + " body=");
    if (!sendScripted(s, command) || command != 57) return;
    char info[344];
    if (!udtlink::recvAll(s, info, sizeof info)) return;
    record("req side=file conn=" + std::to_string(conn) + " head= body=" + toHex(info, sizeof info));
    if (!sendScripted(s, command)) return;
    // The file's bytes follow until the client closes.
    udtlink::setRecvTimeout(s, -1);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    int64_t total = 0;
    for (;;) {
        int n = UDT::recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        if (n == UDT::ERROR || n <= 0) break;
        EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
        total += n;
    }
    unsigned char md[32];
    unsigned int mdLen = 0;
    EVP_DigestFinal_ex(ctx, md, &mdLen);
    EVP_MD_CTX_free(ctx);
    record("data side=file conn=" + std::to_string(conn) + " bytes=" + std::to_string(total) +
           " sha256=" + toHex(md, mdLen));
}

// ---- NAT-traversal side ---------------------------------------------------

struct PendingRelay {
    std::mutex mu;
    std::condition_variable cv;
    std::string target;
    int acceptor = -1;
};

std::mutex relayMu;
std::map<std::string, std::shared_ptr<PendingRelay>> pendingRelays;

bool reply(int s, int32_t kind, const std::vector<std::string>& fields) {
    return udtlink::sendFrame(s, kind, udtlink::packFields(fields));
}

std::shared_ptr<Machine> machineOf(const std::string& ticket) {
    std::lock_guard<std::mutex> lock(regMu);
    auto it = byTicket.find(ticket);
    return it == byTicket.end() ? nullptr : it->second;
}

std::shared_ptr<Machine> onlineMachine(const std::string& code) {
    std::lock_guard<std::mutex> lock(regMu);
    auto it = byCode.find(code);
    return (it == byCode.end() || it->second->channel < 0) ? nullptr : it->second;
}

bool timedOut() { return UDT::getlasterror().getErrorCode() == CUDTException::ETIMEOUT; }

// One direction of a relayed connection. Its reader takes whatever has
// arrived into a free block while its sender sends the blocks filled before,
// so the hop receives while it sends and moves large blocks, not 64 KiB
// pieces; the four blocks bound what the hop holds.
struct RelayLane {
    static constexpr size_t kBlock = 1 << 20;
    static constexpr int kBlocks = 4;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<std::vector<char>, int>> full;
    std::vector<std::vector<char>> spare;
    bool readerDone = false;
    int closedBy = -1;  // the socket whose side ended the lane's stream

    RelayLane() {
        for (int i = 0; i < kBlocks; ++i) spare.emplace_back(kBlock);
    }
};

// Waits on the lane at most half a second, so that either side ending is
// seen in time.
template <class Ready>
bool waitLane(RelayLane& lane, std::unique_lock<std::mutex>& lock, Ready ready) {
    return lane.cv.wait_for(lock, std::chrono::milliseconds(500), ready);
}

void readLane(const std::shared_ptr<RelayLink>& link, RelayLane& lane, int from) {
    while (link->ended < 0) {
        std::vector<char> block;
        {
            std::unique_lock<std::mutex> lock(lane.mu);
            if (!waitLane(lane, lock, [&] { return !lane.spare.empty(); })) continue;
            block = std::move(lane.spare.back());
            lane.spare.pop_back();
        }
        int n = UDT::recv(from, block.data(), static_cast<int>(block.size()), 0);
        const bool idle = n == UDT::ERROR && timedOut();
        std::lock_guard<std::mutex> lock(lane.mu);
        if (n > 0) lane.full.emplace_back(std::move(block), n); else lane.spare.push_back(std::move(block));
        lane.cv.notify_all();
        // What was read before the end still goes out; the lane's sender
        // ends the link once it has.
        if (!idle && n <= 0) {
            lane.closedBy = from;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(lane.mu);
    lane.readerDone = true;
    lane.cv.notify_all();
}

void sendLane(const std::shared_ptr<RelayLink>& link, RelayLane& lane, int to) {
    for (;;) {
        std::pair<std::vector<char>, int> block;
        {
            std::unique_lock<std::mutex> lock(lane.mu);
            if (!waitLane(lane, lock, [&] { return !lane.full.empty() || lane.readerDone; })) {
                if (link->ended >= 0) return;
                continue;
            }
            if (lane.full.empty()) {
                if (lane.closedBy >= 0) link->end(lane.closedBy);
                return;
            }
            block = std::move(lane.full.front());
            lane.full.pop_front();
        }
        for (int off = 0; off < block.second && link->ended < 0;) {
            int sent = UDT::send(to, block.first.data() + off, block.second - off, 0);
            if (sent == UDT::ERROR && timedOut()) continue;
            if (sent == UDT::ERROR || sent <= 0) {
                link->end(to);
                break;
            }
            off += sent;
            link->carried += sent;
        }
        std::lock_guard<std::mutex> lock(lane.mu);
        lane.spare.push_back(std::move(block.first));
        lane.cv.notify_all();
        if (link->ended >= 0) return;
    }
}

// Carries bytes both ways until either side ends or either machine is
// declared gone. Then the side that ended is closed at once and the other
// with UDT's lingering close, so what is on its way to it still arrives.
void splice(const std::shared_ptr<RelayLink>& link) {
    for (int s : {link->a, link->b}) {
        udtlink::setRecvTimeout(s, 500);
        udtlink::setSendTimeout(s, 500);
    }
    RelayLane forth, back;
    std::thread lanes[] = {std::thread(readLane, link, std::ref(forth), link->a),
                           std::thread(sendLane, link, std::ref(forth), link->b),
                           std::thread(readLane, link, std::ref(back), link->b),
                           std::thread(sendLane, link, std::ref(back), link->a)};
    for (std::thread& t : lanes) t.join();
    record("nat op=relayed from=" + toHex(link->codeA) + " to=" + toHex(link->codeB) +
           " bytes=" + std::to_string(link->carried.load()));
    int ended = link->ended;
    udtlink::closeNow(ended);
    UDT::close(ended == link->a ? link->b : link->a);
}

// Sends heartbeats on the channel while another thread reads the machine's
// answers; three missed answers and a second mean the machine is gone.
void holdChannel(int s, const std::shared_ptr<Machine>& m) {
    std::atomic<bool> gone{false};
    std::thread answers([&] {
        udtlink::setRecvTimeout(s, opts.heartbeatMs * 3 + 1000);
        int32_t kind = 0;
        std::string body;
        while (udtlink::recvFrame(s, kind, body, udtlink::kMaxNatBody)) {
        }
        gone = true;
    });
    while (!gone) {
        for (int slept = 0; slept < opts.heartbeatMs && !gone; slept += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (gone) break;
        if (!m->quiet && !push(m, udtlink::kPushHeartbeat, {})) break;
    }
    bool current;
    {
        std::lock_guard<std::mutex> lock(m->sendMu);
        current = m->channel == s;  // not replaced or logged out meanwhile
    }
    if (current) dropMachine(m, "");
    udtlink::closeNow(s);
    answers.join();
}

// ---- direct connections --------------------------------------------------

// The public endpoints that probes to the first probe port came from, by
// probe id, kept for a minute.
struct SeenProbe {
    std::string endpoint;
    std::chrono::steady_clock::time_point at;
};
std::mutex probeMu;
std::map<std::string, SeenProbe> seenProbes;
int probeFds[2] = {-1, -1};
std::atomic<bool> probesStopping{false};

std::string seenEndpoint(const std::string& probeId) {
    std::lock_guard<std::mutex> lock(probeMu);
    auto it = seenProbes.find(probeId);
    return it == seenProbes.end() ? std::string() : it->second.endpoint;
}

// Answers probes on both ports until the service stops: each answer names
// the address and port the probe came from.
void answerProbes() {
    while (!probesStopping) {
        pollfd p[2] = {{probeFds[0], POLLIN, 0}, {probeFds[1], POLLIN, 0}};
        if (::poll(p, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN)) continue;
            char probe[udtlink::kProbeLen + 1];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(probeFds[i], probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n != udtlink::kProbeLen || std::memcmp(probe, udtlink::kProbeTag, 4) != 0) continue;
            char answer[udtlink::kProbeAnswerLen];
            std::memcpy(answer, probe, udtlink::kProbeLen);
            std::memcpy(answer + udtlink::kProbeLen, &from.sin_addr.s_addr, 4);
            std::memcpy(answer + udtlink::kProbeLen + 4, &from.sin_port, 2);
            ::sendto(probeFds[i], answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), len);
            if (i != 0) continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(probeMu);
            for (auto it = seenProbes.begin(); it != seenProbes.end();)
                it = now - it->second.at > std::chrono::seconds(60) ? seenProbes.erase(it) : std::next(it);
            seenProbes[std::string(probe + 4, udtlink::kProbeIdLen)] = {
                std::string(text) + ":" + std::to_string(ntohs(from.sin_port)), now};
        }
    }
}

bool openProbePorts() {
    int* ports[2] = {&opts.probePort1, &opts.probePort2};
    for (int i = 0; i < 2; ++i) {
        probeFds[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(*ports[i]));
        if (probeFds[i] < 0 || inet_pton(AF_INET, opts.host.c_str(), &sa.sin_addr) != 1 ||
            ::bind(probeFds[i], reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            std::fprintf(stderr, "orlane_msgservice: cannot open probe port %d\n", *ports[i]);
            return false;
        }
        socklen_t len = sizeof sa;
        ::getsockname(probeFds[i], reinterpret_cast<sockaddr*>(&sa), &len);
        *ports[i] = ntohs(sa.sin_port);
    }
    return true;
}

// A machine's request for a direct connection, waiting for the called
// machine's endpoint.
struct PendingDirect {
    std::mutex mu;
    std::condition_variable cv;
    std::string target;          // the called machine
    std::string callerEndpoint;  // where the caller's probes came from
    bool answered = false, expired = false;
    std::string status, detail;  // for the caller: "ok" and the called machine's endpoint, or "relay" and why
    std::string pairing;         // given to both machines with "ok": their ready messages
};
std::mutex directMu;
std::map<std::string, std::shared_ptr<PendingDirect>> pendingDirects;

void recordDirect(int conn, const std::string& from, const std::string& to, const std::string& status,
                  const std::string& why) {
    record("nat op=direct conn=" + std::to_string(conn) + " from=" + toHex(from) + " to=" + toHex(to) +
           " result=" + toHex(status) + " why=" + toHex(why));
}

// Returns true when the socket was handed on (relay, channel) and must stay open.
bool serveNat(int s, int conn) {
    udtlink::setRecvTimeout(s, 30000);
    int32_t kind = 0;
    std::string body;
    std::vector<std::string> f;
    if (!udtlink::recvFrame(s, kind, body, udtlink::kMaxNatBody) || !udtlink::unpackFields(body, f)) return false;
    const std::string c = " conn=" + std::to_string(conn);
    auto need = [&](size_t n) { return f.size() >= n; };

    if (kind == udtlink::kNatPing) return reply(s, kind, {udtlink::kStatusOk}), false;

    if (kind == udtlink::kNatLogin && need(2)) {
        std::string email = lower(f[0]);
        record("nat op=login" + c + " email=" + toHex(email) + " code=" + toHex(f[1]));
        std::shared_ptr<Machine> old;
        auto m = std::make_shared<Machine>();
        const std::string seen = clientAddress(s);
        {
            std::lock_guard<std::mutex> lock(regMu);
            auto reg = registered.find({email, f[1]});
            if (reg == registered.end()) return reply(s, kind, {"refused"}), false;
            m->email = email;
            m->code = f[1];
            m->lan = reg->second;
            m->seen = seen;
            m->ticket = randomHex(16);
            auto it = byCode.find(m->code);
            if (it != byCode.end()) old = it->second;
            byCode[m->code] = m;
            byTicket[m->ticket] = m;
        }
        if (old) dropMachine(old, "replaced");
        reply(s, kind, {udtlink::kStatusOk, m->ticket});
        return false;
    }

    auto m = need(1) ? machineOf(f[0]) : nullptr;
    if (!m) return reply(s, kind, {"denied"}), false;

    switch (kind) {
    case udtlink::kNatChannel: {
        record("nat op=channel" + c + " code=" + toHex(m->code));
        {
            std::lock_guard<std::mutex> lock(m->sendMu);
            if (m->channel >= 0) udtlink::closeNow(m->channel);
            m->channel = s;
            udtlink::setRecvTimeout(s, -1);
            std::vector<std::string> answer{udtlink::kStatusOk, std::to_string(opts.heartbeatMs)};
            if (opts.direct) {
                answer.push_back(std::to_string(opts.probePort1));
                answer.push_back(std::to_string(opts.probePort2));
            }
            if (!udtlink::sendFrame(s, kind, udtlink::packFields(answer))) {
                m->channel = -1;
                return false;
            }
        }
        holdChannel(s, m);
        return true;
    }
    case udtlink::kNatUserList: {
        record("nat op=userlist" + c + " code=" + toHex(m->code));
        std::vector<std::string> out{udtlink::kStatusOk};
        for (const auto& code : onlineCodes(m->email)) out.push_back(code);
        reply(s, kind, out);
        return false;
    }
    case udtlink::kNatMessage: {
        if (!need(3)) break;
        record("nat op=message" + c + " from=" + toHex(m->code) + " to=" + toHex(f[1]) +
               " text=" + toHex(maskedPeerText(f[2])));
        auto target = onlineMachine(f[1]);
        bool ok = target && push(target, udtlink::kPushMessage, {m->code, f[2]});
        reply(s, kind, {ok ? udtlink::kStatusOk : "offline"});
        return false;
    }
    case udtlink::kNatGroup: {
        if (!need(4)) break;
        std::vector<std::shared_ptr<Machine>> targets;
        {
            std::lock_guard<std::mutex> lock(regMu);
            auto g = groups.find(f[1]);
            if (g != groups.end())
                for (const auto& kv : byCode)
                    if (kv.second != m && kv.second->channel >= 0 &&
                        std::find(g->second.begin(), g->second.end(), kv.second->email) != g->second.end())
                        targets.push_back(kv.second);
        }
        int reached = 0;
        for (const auto& t : targets) reached += push(t, udtlink::kPushGroup, {f[1], f[2], f[3], m->code}) ? 1 : 0;
        record("nat op=group" + c + " from=" + toHex(m->code) + " group=" + toHex(f[1]) + " email=" + toHex(f[2]) +
               " kind=" + toHex(f[3]) + " reached=" + std::to_string(reached));
        reply(s, kind, {udtlink::kStatusOk, std::to_string(reached)});
        return false;
    }
    case udtlink::kNatLogout: {
        record("nat op=logout" + c + " code=" + toHex(m->code) + " email=" + toHex(need(2) ? f[1] : "") +
               " number=" + toHex(need(3) ? f[2] : ""));
        if (opts.onLogout == "silent") {
            waitForClose(s);
            return false;
        }
        if (opts.onLogout == "keep" || opts.onLogout == "drop") {
            m->quiet = true;
            {
                std::lock_guard<std::mutex> lock(regMu);
                auto it = byCode.find(m->code);
                if (it != byCode.end() && it->second == m) byCode.erase(it);
                byTicket.erase(m->ticket);
            }
            if (opts.onLogout == "drop") {
                // Gone without a word; a plain close, as the channel's
                // reader may be waiting on it.
                std::lock_guard<std::mutex> lock(m->sendMu);
                if (m->channel >= 0) UDT::close(m->channel);
                m->channel = -1;
            }
        } else {
            dropMachine(m, "logout");
        }
        reply(s, kind, {udtlink::kStatusOk});
        return false;
    }
    case udtlink::kNatAccept: {
        if (!need(2)) break;
        std::shared_ptr<PendingRelay> p;
        {
            std::lock_guard<std::mutex> lock(relayMu);
            auto it = pendingRelays.find(f[1]);
            if (it != pendingRelays.end()) p = it->second;
        }
        if (!p || p->target != m->code) return reply(s, kind, {"unknown"}), false;
        std::lock_guard<std::mutex> lock(p->mu);
        if (p->acceptor >= 0) return reply(s, kind, {"unknown"}), false;
        p->acceptor = s;
        p->cv.notify_all();
        return true;  // the caller's thread answers both and relays
    }
    case udtlink::kNatDirect: {
        if (!need(4)) break;
        auto target = onlineMachine(f[1]);
        if (!opts.direct || !target) return reply(s, kind, {opts.direct ? "offline" : "bad"}), false;
        const std::string endpoint = seenEndpoint(f[3]);
        std::string why;
        if (f[2] != udtlink::kMappingCone) why = "the calling machine's NAT maps each destination to a port of its own";
        else if (endpoint.empty()) why = "no probe from the calling machine arrived";
        if (!why.empty()) {
            recordDirect(conn, m->code, target->code, udtlink::kStatusRelay, why);
            return reply(s, kind, {udtlink::kStatusRelay, why}), false;
        }
        auto p = std::make_shared<PendingDirect>();
        p->target = target->code;
        p->callerEndpoint = endpoint;
        p->pairing = randomBytes(32);
        const std::string id = randomHex(8);
        {
            std::lock_guard<std::mutex> lock(directMu);
            pendingDirects[id] = p;
        }
        std::string status = udtlink::kStatusRelay, detail = "the called machine is not reachable";
        if (push(target, udtlink::kPushDirect, {id, m->code})) {
            std::unique_lock<std::mutex> lock(p->mu);
            // Shorter than the caller's wait for this answer, so it hears why.
            p->cv.wait_for(lock, std::chrono::milliseconds(std::min(opts.punchTimeoutMs, 5000)), [&] { return p->answered; });
            p->expired = true;  // a late answer finds it over
            if (p->answered) {
                status = p->status;
                detail = p->detail;
            } else {
                detail = "the called machine did not answer in time";
            }
        }
        {
            std::lock_guard<std::mutex> lock(directMu);
            pendingDirects.erase(id);
        }
        recordDirect(conn, m->code, target->code, status, status == udtlink::kStatusOk ? "" : detail);
        if (status == udtlink::kStatusOk) reply(s, kind, {status, detail, p->pairing});
        else reply(s, kind, {status, detail});
        return false;
    }
    case udtlink::kNatDirectAnswer: {
        if (!need(4)) break;
        std::shared_ptr<PendingDirect> p;
        {
            std::lock_guard<std::mutex> lock(directMu);
            auto it = pendingDirects.find(f[1]);
            if (it != pendingDirects.end()) p = it->second;
        }
        if (!p || p->target != m->code) return reply(s, kind, {"unknown"}), false;
        const std::string endpoint = seenEndpoint(f[3]);
        std::vector<std::string> answer;
        {
            std::lock_guard<std::mutex> lock(p->mu);
            if (p->answered || p->expired) return reply(s, kind, {"unknown"}), false;
            p->answered = true;
            if (f[2] != udtlink::kMappingCone) {
                p->status = udtlink::kStatusRelay;
                p->detail = f[2].empty() ? "the called machine could not probe its NAT"
                                         : "the called machine's NAT maps each destination to a port of its own";
                answer = {p->status, p->detail};
            } else if (endpoint.empty()) {
                p->status = udtlink::kStatusRelay;
                p->detail = "no probe from the called machine arrived";
                answer = {p->status, p->detail};
            } else {
                // Both learn the other's endpoint now, so their connects
                // start together.
                p->status = udtlink::kStatusOk;
                p->detail = endpoint;
                answer = {udtlink::kStatusOk, p->callerEndpoint, p->pairing};
            }
        }
        p->cv.notify_all();
        reply(s, kind, answer);
        return false;
    }
    case udtlink::kNatPunch: {
        if (!need(2)) break;
        record("nat op=punch" + c + " from=" + toHex(m->code) + " to=" + toHex(f[1]));
        auto target = onlineMachine(f[1]);
        if (!target) return reply(s, kind, {"offline"}), false;
        auto p = std::make_shared<PendingRelay>();
        p->target = target->code;
        std::string id = randomHex(8);
        {
            std::lock_guard<std::mutex> lock(relayMu);
            pendingRelays[id] = p;
        }
        int acceptor = -1;
        if (push(target, udtlink::kPushIncoming, {id, m->code})) {
            std::unique_lock<std::mutex> lock(p->mu);
            p->cv.wait_for(lock, std::chrono::milliseconds(opts.punchTimeoutMs), [&] { return p->acceptor >= 0; });
            acceptor = p->acceptor;
            p->acceptor = acceptor >= 0 ? acceptor : -2;  // a late accept finds it taken
        }
        {
            std::lock_guard<std::mutex> lock(relayMu);
            pendingRelays.erase(id);
        }
        if (acceptor < 0) return reply(s, kind, {"unreachable"}), false;
        udtlink::setRecvTimeout(s, -1);
        udtlink::setRecvTimeout(acceptor, -1);
        if (!reply(acceptor, udtlink::kNatAccept, {udtlink::kStatusOk}) || !reply(s, kind, {udtlink::kStatusOk})) {
            UDT::close(acceptor);
            return false;
        }
        record("nat op=relay" + c + " from=" + toHex(m->code) + " to=" + toHex(target->code));
        auto link = std::make_shared<RelayLink>();
        link->a = s;
        link->b = acceptor;
        link->codeA = m->code;
        link->codeB = target->code;
        for (const auto& end : {m, target}) {
            std::lock_guard<std::mutex> lock(end->sendMu);
            auto& r = end->relays;
            r.erase(std::remove_if(r.begin(), r.end(), [](const auto& w) { return w.expired(); }), r.end());
            r.push_back(link);
        }
        splice(link);
        return true;
    }
    default:
        break;
    }
    reply(s, kind, {"bad"});
    return false;
}

// ---- listeners ------------------------------------------------------------

int listenOn(int& port) {
    int s = UDT::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, opts.host.c_str(), &sa.sin_addr) != 1) return -1;
    if (UDT::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == UDT::ERROR ||
        UDT::listen(s, 64) == UDT::ERROR) {
        std::fprintf(stderr, "orlane_msgservice: cannot listen on port %d: %s\n", port,
                     UDT::getlasterror().getErrorMessage());
        return -1;
    }
    int len = sizeof sa;
    UDT::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return s;
}

using Handler = void (*)(int, int);

void acceptLoop(int listener, Handler handler) {
    for (;;) {
        sockaddr_in peer{};
        int len = sizeof peer;
        int s = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
        if (s == UDT::INVALID_SOCK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::thread([s, handler] {
            handler(s, nextConn++);
        }).detach();
    }
}

void closeAfter(int s, void (*serve)(int, int), int conn) {
    udtlink::setRecvTimeout(s, 30000);
    serve(s, conn);
    UDT::close(s);
}

void onMsg(int s, int conn) {
    udtlink::setRecvTimeout(s, -1);  // a client may keep a connection open between requests
    serveRequests(s, conn);
    UDT::close(s);
}
void onPicUp(int s, int conn) { closeAfter(s, servePictureUpload, conn); }
void onPicQuery(int s, int conn) { closeAfter(s, servePictureQuery, conn); }
void onFile(int s, int conn) { closeAfter(s, serveFile, conn); }
void onNat(int s, int conn) {
    if (!serveNat(s, conn)) UDT::close(s);
}

int usage() {
    std::fprintf(stderr, "usage: orlane_msgservice [--host ADDR] [--msg-port N] [--nat-port N] [--pic-up-port N]\n"
                         "  [--pic-query-port N] [--file-port N] [--ports-file FILE] [--record FILE]\n"
                         "  [--reply CMD=TEXT]... [--script FILE] [--group ID=MAIL,MAIL]...\n"
                         "  [--heartbeat-ms N] [--punch-timeout-ms N] [--on-logout close|keep|drop|silent]\n"
                         "  [--password MAIL=TEXT]... [--probe-ports N,M]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by the main thread only.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    signal(SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        auto num = [&](int& out) { out = std::atoi(v.c_str()); };
        if (a == "--host") opts.host = v;
        else if (a == "--msg-port") num(opts.msgPort);
        else if (a == "--nat-port") num(opts.natPort);
        else if (a == "--pic-up-port") num(opts.picUpPort);
        else if (a == "--pic-query-port") num(opts.picQueryPort);
        else if (a == "--file-port") num(opts.filePort);
        else if (a == "--ports-file") opts.portsFile = v;
        else if (a == "--record") opts.recordFile = v;
        else if (a == "--heartbeat-ms") num(opts.heartbeatMs);
        else if (a == "--punch-timeout-ms") num(opts.punchTimeoutMs);
        else if (a == "--probe-ports") {
            if (std::sscanf(v.c_str(), "%d,%d", &opts.probePort1, &opts.probePort2) != 2) return usage();
            opts.direct = true;
        }
        else if (a == "--on-logout") {
            if (v != "close" && v != "keep" && v != "drop" && v != "silent") return usage();
            opts.onLogout = v;
        }
        else if (a == "--password") {
            size_t eq = v.find('=');
            if (eq == std::string::npos) return usage();
            passwords[lower(v.substr(0, eq))] = v.substr(eq + 1);
        }
        else if (a == "--reply") {
            if (!addReply(v)) return usage();
        } else if (a == "--script") {
            std::ifstream in(v);
            if (!in) return usage();
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty() || line[0] == ';') continue;
                if (!addReply(line)) return usage();
            }
        } else if (a == "--group") {
            size_t eq = v.find('=');
            if (eq == std::string::npos) return usage();
            std::vector<std::string>& members = groups[v.substr(0, eq)];
            std::stringstream list(v.substr(eq + 1));
            std::string mail;
            while (std::getline(list, mail, ','))
                if (!mail.empty()) members.push_back(lower(mail));
        } else {
            return usage();
        }
    }
    if (opts.heartbeatMs <= 0) opts.heartbeatMs = 3000;

    if (!opts.recordFile.empty()) {
        recordOut = std::fopen(opts.recordFile.c_str(), "a");
        if (!recordOut) return 1;
    }

    UDT::startup();
    std::thread probes;
    if (opts.direct) {
        if (!openProbePorts()) return 1;
        probes = std::thread(answerProbes);
    }
    struct {
        int* port;
        Handler handler;
    } sides[] = {{&opts.msgPort, onMsg},
                 {&opts.natPort, onNat},
                 {&opts.picUpPort, onPicUp},
                 {&opts.picQueryPort, onPicQuery},
                 {&opts.filePort, onFile}};
    for (auto& side : sides) {
        int s = listenOn(*side.port);
        if (s < 0) return 1;
        std::thread(acceptLoop, s, side.handler).detach();
    }

    if (!opts.portsFile.empty()) {
        std::string tmp = opts.portsFile + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "msg=%d\nnat=%d\npicup=%d\npicquery=%d\nfile=%d\n", opts.msgPort, opts.natPort,
                     opts.picUpPort, opts.picQueryPort, opts.filePort);
        if (opts.direct) std::fprintf(f, "probe1=%d\nprobe2=%d\n", opts.probePort1, opts.probePort2);
        std::fclose(f);
        if (std::rename(tmp.c_str(), opts.portsFile.c_str()) != 0) return 1;
    }

    int sig = 0;
    sigwait(&sigs, &sig);
    probesStopping = true;
    if (probes.joinable()) probes.join();
    {
        std::lock_guard<std::mutex> lock(recordMu);
        if (recordOut) std::fflush(recordOut);
    }
    _exit(0);
}
