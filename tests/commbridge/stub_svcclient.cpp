// A scripted stand-in for libsvcclient.so. Every export records its
// arguments and answers from a script that the test sets through the
// stub_* functions; the relay calls move frames through in-memory queues.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so that dlsym finds them by their plain spelling; default
// visibility exports them even from a build that hides symbols.
#define STUB extern "C" __attribute__((visibility("default")))

namespace {

// The default, an empty reply with result 0, is also what a call without a script gets.
struct Answer {
    std::string reply;
    int result = 0;
};

// Everything the exports share, guarded by one lock because a receive may block in one thread
// while another queues bytes or closes the socket. Both of those events signal the condition
// variable.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::deque<Answer>> script;
    std::vector<std::pair<std::string, std::string>> calls;  // name, arguments
    std::vector<std::string> sentFrames;
    std::deque<char> incoming;
    // 1073741824 bytes, in effect no limit per receive.
    int recvChunk = 1 << 30;
    bool recvBlocks = false;
    // Numbers stay in here until the next reset, so a socket number once closed keeps failing to
    // receive.
    std::set<int> closedSockets;
    int holeSocket = 7;
};

State& state() {
    // Created on first use and private to the loaded library; a second build of this stub has a
    // state of its own.
    static State s;
    return s;
}

// Keeps a null argument distinguishable from an empty one in the record.
std::string text(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// Joins with '|' once something has been written: "a", "" and "b" give "a||b", but a leading empty
// part leaves no trace, so "" and "b" give "b". A '|' inside a part is not escaped, and machine
// codes contain one, so compare the whole text rather than splitting it.
template <typename... T>
std::string join(const T&... parts) {
    std::string out;
    ((out += (out.empty() ? "" : "|"), out += parts), ...);
    return out;
}

std::string num(long long v) { return std::to_string(v); }

// Records the call and takes its answer: the front of the queue, the last
// answer repeating once the queue is down to one.
Answer call(const char* name, const std::string& args) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Recorded before the script is looked up, so calls without a script are counted as well.
    s.calls.emplace_back(name, args);
    auto it = s.script.find(name);
    if (it == s.script.end() || it->second.empty()) return Answer{};
    Answer a = it->second.front();
    // With A and B scripted, successive calls get A, B, B and so on.
    if (it->second.size() > 1) it->second.pop_front();
    return a;
}

// Writes the reply with its closing zero and reports the length without it: "info" copies 5 bytes
// and reports 4. The first 16 bytes are cleared whatever the reply, so a buffer must hold at least
// 16 bytes and also the reply plus one. Null pointers are skipped.
void put(const std::string& reply, char* buffer, int* length) {
    if (buffer) {
        std::memset(buffer, 0, 16);
        std::memcpy(buffer, reply.c_str(), reply.size() + 1);
    }
    if (length) *length = static_cast<int>(reply.size());
}

// The usual body of an export: record, take the scripted answer, fill the buffer, return the
// result. The lock is already released while the caller's buffer is written, because the answer is
// a copy.
int answer(const char* name, const std::string& args, char* buffer, int* length) {
    Answer a = call(name, args);
    put(a.reply, buffer, length);
    return a.result;
}

}  // namespace

// --- Control ---------------------------------------------------------------

STUB void stub_reset() {
    // These values repeat the initialisers of State; a field added there needs its line here too,
    // or it leaks into the next test.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.script.clear();
    s.calls.clear();
    s.sentFrames.clear();
    s.incoming.clear();
    s.recvChunk = 1 << 30;
    s.recvBlocks = false;
    s.closedSockets.clear();
    s.holeSocket = 7;
}

STUB void stub_script(const char* name, const char* reply, int result) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Adds to the queue instead of replacing it, so scripting a name twice gives two answers in
    // turn.
    s.script[name].push_back(Answer{reply, result});
}

STUB int stub_calls(const char* name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    int n = 0;
    for (const auto& c : s.calls) n += (c.first == name);
    return n;
}

STUB int stub_totalCalls() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return static_cast<int>(s.calls.size());
}

// Arguments of the last call of that name, joined by '|'; empty when none.
STUB int stub_lastArgs(const char* name, char* out, int capacity) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Walks backwards, so the latest call of that name is the one found.
    for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it) {
        if (it->first != name) continue;
        // strncpy writes no closing zero when the text fills the space, hence the explicit one
        // after it. The capacity must be at least 1.
        std::strncpy(out, it->second.c_str(), capacity - 1);
        out[capacity - 1] = '\0';
        return 1;
    }
    out[0] = '\0';
    return 0;
}

STUB int stub_sentFrameCount() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return static_cast<int>(s.sentFrames.size());
}

STUB int stub_sentFrame(int index, char* out, int capacity) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // An index that does not exist throws instead of reading past the end.
    const std::string& f = s.sentFrames.at(index);
    const int n = static_cast<int>(f.size()) < capacity ? static_cast<int>(f.size()) : capacity;
    std::memcpy(out, f.data(), n);
    // The full frame length, even when fewer bytes fitted into the buffer.
    return static_cast<int>(f.size());
}

STUB void stub_queueIncoming(const char* data, int length) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Appended as a plain byte stream: where one queued piece ends and the next begins is not
    // kept, and all sockets read from the same stream.
    s.incoming.insert(s.incoming.end(), data, data + length);
    s.changed.notify_all();
}

STUB void stub_setRecvChunk(int bytes) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Makes receives come up short: with 400, a queued frame of 1025 bytes arrives as 400, 400 and
    // 225, which forces the reader to loop.
    s.recvChunk = bytes;
}

// With nothing queued, ClientRecv waits until its socket is closed.
STUB void stub_setRecvBlocks(int blocks) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.recvBlocks = blocks != 0;
}

STUB void stub_setHoleSocket(int socket) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // A value of 0 or below makes Client_UserNetHoles report failure.
    s.holeSocket = socket;
}

// --- Login -----------------------------------------------------------------

// The step-1 reply carries "reply\nmachine list".
STUB int Client_UserLogin_Integrate_step1(const char* email, const char* password, const char* ip,
                                          char* reply, int* replyLength, char* machines,
                                          int* machinesLength) {
    Answer a = call("Client_UserLogin_Integrate_step1", join(text(email), text(password), text(ip)));
    // "1#\n1#" puts "1#" into both buffers, while "-1#\n" gives an empty machine list of length 0.
    // Without a newline the whole text is the reply, and the machine buffer and its length stay as
    // the caller left them.
    const size_t cut = a.reply.find('\n');
    put(a.reply.substr(0, cut), reply, replyLength);
    if (cut != std::string::npos) put(a.reply.substr(cut + 1), machines, machinesLength);
    return a.result;
}

#ifndef STUB_WITHOUT_STEP2
// Left out when STUB_WITHOUT_STEP2 is defined, so that a lookup of this name fails. The scripted
// reply goes to the first buffer only; the other three become empty with length 0.
STUB int Client_UserLogin_Integrate_step2(char* email, const char* code, char* info, int* l1,
                                          char* friends, int* l2, char* messages, int* l3,
                                          char* pending, int* l4) {
    Answer a = call("Client_UserLogin_Integrate_step2", join(text(email), text(code)));
    put(a.reply, info, l1);
    put("", friends, l2);
    put("", messages, l3);
    put("", pending, l4);
    return a.result;
}
#endif

STUB int Client_UserLogin(const char* email, const char* password, const char* ip, char* reply,
                          int* length) {
    return answer("Client_UserLogin", join(text(email), text(password), text(ip)), reply, length);
}

STUB int DBuserlogout(const char* email, const char* t, char* reply, int* length, int number) {
    // The number comes last in the signature, after the output pointers, but the record lists
    // inputs only, in their order.
    return answer("DBuserlogout", join(text(email), text(t), num(number)), reply, length);
}

// --- User, friends, groups -------------------------------------------------

#define EMAIL_REPLY(name)                                                  \
    STUB int name(const char* email, char* reply, int* length) {           \
        return answer(#name, text(email), reply, length);                  \
    }
// The macro uses the function's name as the script key too, so the two cannot drift apart.
EMAIL_REPLY(Client_getuserinfo)
EMAIL_REPLY(Client_GetUserMsg)
EMAIL_REPLY(Client_IsHaveEmail)
EMAIL_REPLY(Client_GetUserUndeterminedFriends)
EMAIL_REPLY(SelectUserGroupID)

STUB int Client_updateuserinfo(const char* e, const char* n, const char* m, const char* d,
                               char* reply, int* length) {
    return answer("Client_updateuserinfo", join(text(e), text(n), text(m), text(d)), reply, length);
}

STUB int Client_UploadPictures(const char* e, const char* bytes, int count, char* reply,
                               int* length) {
    // Built with an explicit count, so zero bytes stay in the record. stub_lastArgs copies only up
    // to the first zero, which hides the rest, including the count.
    return answer("Client_UploadPictures", join(text(e), std::string(bytes, count), num(count)),
                  reply, length);
}

STUB int Client_SelectUserMac(const char* e, char* reply, int* length, int flag) {
    return answer("Client_SelectUserMac", join(text(e), num(flag)), reply, length);
}

STUB int SelectUserFriendList(const char* e, int type, char* reply, int* length) {
    return answer("SelectUserFriendList", join(text(e), num(type)), reply, length);
}

STUB int user_add_group_friend(const char* e, const char* f, int type, char* reply, int* length,
                               const char* note) {
    // The note is recorded last, where it stands in the signature, although the output pointers
    // come before it.
    return answer("user_add_group_friend", join(text(e), text(f), num(type), text(note)), reply,
                  length);
}

STUB int SelectGroupMembers(int group, char* reply, int* length) {
    return answer("SelectGroupMembers", num(group), reply, length);
}

STUB int Client_SendPeerMsg(const char* code, const char* message) {
    // There is no buffer to fill, so only the scripted result matters and a scripted reply text is
    // dropped.
    return call("Client_SendPeerMsg", join(text(code), text(message))).result;
}

STUB int user_add_batch_friends(const char* e, const char* list, int third, char* reply,
                                int* length) {
    return answer("user_add_batch_friends", join(text(e), text(list), num(third)), reply, length);
}

STUB int Client_UploadOfflineFile(const char* e, const char* to, const char* file,
                                  long long size, int number, int* socketOut) {
    Answer a = call("Client_UploadOfflineFile",
                    join(text(e), text(to), text(file), num(size), num(number)));
    // A fixed number, set whatever the scripted result is, that a test can recognise when it is
    // handed on.
    if (socketOut) *socketOut = 99;
    return a.result;
}

STUB int Client_Test() { return call("Client_Test", "").result; }

// --- Shares and storehouses --------------------------------------------------

STUB int Client_UploadShare(const char* a, const char* b, const char* c, const char* d,
                            const char* e, const char* f, int n, char* reply, int* length) {
    // The record follows the parameter order, so two arguments swapped on the way show up in
    // stub_lastArgs.
    return answer("Client_UploadShare",
                  join(text(a), text(b), text(c), text(d), text(e), text(f), num(n)), reply, length);
}
STUB int Client_CreateStoreHouse(const char* a, const char* b, const char* c, const char* d,
                                 const char* e, const char* f, int n, char* reply, int* length) {
    return answer("Client_CreateStoreHouse",
                  join(text(a), text(b), text(c), text(d), text(e), text(f), num(n)), reply, length);
}
STUB int Client_CreateStoreSyncFolder(const char* a, const char* b, const char* c, const char* d,
                                      const char* e, const char* f, int n, char* reply,
                                      int* length) {
    return answer("Client_CreateStoreSyncFolder",
                  join(text(a), text(b), text(c), text(d), text(e), text(f), num(n)), reply, length);
}
STUB int Client_UpdateStoreHouse(const char* a, const char* b, const char* c, const char* d,
                                 const char* e, char* reply, int* length) {
    // Five texts and no number, unlike the create calls above.
    return answer("Client_UpdateStoreHouse", join(text(a), text(b), text(c), text(d), text(e)),
                  reply, length);
}
STUB int Client_DeleteShare(const char* a, const char* b, char* reply, int* length) {
    return answer("Client_DeleteShare", join(text(a), text(b)), reply, length);
}
STUB int Client_GetShareFollower(const char* a, const char* b, char* reply, int* length) {
    return answer("Client_GetShareFollower", join(text(a), text(b)), reply, length);
}
STUB int Client_SelectStoreHouseFollower(const char* a, const char* b, char* reply, int* length) {
    return answer("Client_SelectStoreHouseFollower", join(text(a), text(b)), reply, length);
}
STUB int Client_AddShareFollower(const char* a, const char* b, const char* c, char* reply,
                                 int* length) {
    return answer("Client_AddShareFollower", join(text(a), text(b), text(c)), reply, length);
}
STUB int Client_AddStoreHouseFollower(const char* a, const char* b, const char* c, char* reply,
                                      int* length) {
    return answer("Client_AddStoreHouseFollower", join(text(a), text(b), text(c)), reply, length);
}
STUB int Client_SelectStoreHouseSyncFolderFollower(const char* a, const char* b, const char* c,
                                                   char* reply, int* length) {
    return answer("Client_SelectStoreHouseSyncFolderFollower", join(text(a), text(b), text(c)),
                  reply, length);
}
STUB int Client_GetShares(const char* a, char* reply, int* length, int n) {
    // The number follows the output pointers in the signature but comes straight after the text in
    // the record.
    return answer("Client_GetShares", join(text(a), num(n)), reply, length);
}
STUB int Client_SelectStoreHouse(const char* a, char* reply, int* length, int n) {
    return answer("Client_SelectStoreHouse", join(text(a), num(n)), reply, length);
}
STUB int Client_SelectStoreHouseSyncFolder(const char* a, char* reply, int* length, int n) {
    return answer("Client_SelectStoreHouseSyncFolder", join(text(a), num(n)), reply, length);
}
STUB int Client_GetShareComments(const char* a, const char* b, char* reply, int* length, int w,
                                 int x, int y, int z) {
    // The four numbers are recorded separately and in order, so a mix-up among them is visible.
    return answer("Client_GetShareComments",
                  join(text(a), text(b), num(w), num(x), num(y), num(z)), reply, length);
}
STUB int Client_SetShareDiscussion(const char* a, const char* b, int n, char* reply, int* length) {
    return answer("Client_SetShareDiscussion", join(text(a), text(b), num(n)), reply, length);
}
STUB int Client_AddStoreHouseSyncFolderFollower(const char* a, const char* b, const char* c,
                                                const char* d, int flag, char* reply,
                                                int* length) {
    return answer("Client_AddStoreHouseSyncFolderFollower",
                  join(text(a), text(b), text(c), text(d), num(flag)), reply, length);
}

// --- Hole punching and relay ------------------------------------------------

STUB int Client_UserNetHoles(const char* code, const char* greeting, int* socketOut) {
    // Recorded for counting only: a scripted answer has no effect here, as the hole socket alone
    // decides. With the default 7 the caller gets socket 7 and the return value 1. The call stands
    // before the lock because it takes the same non-recursive mutex itself.
    call("Client_UserNetHoles", join(text(code), text(greeting)));
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    if (socketOut) *socketOut = s.holeSocket;
    return s.holeSocket > 0 ? 1 : 0;
}

STUB int ClientSend(int socket, const char* data, int length) {
    // The record holds the socket alone; the bytes are read back through stub_sentFrame.
    Answer a = call("ClientSend", num(socket));
    // A scripted failure still counts as a call, but its frame is not kept among the sent ones.
    if (a.result != 0) return a.result;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Copied by length, so the zero padding of a frame is preserved.
    s.sentFrames.emplace_back(data, length);
    return 0;
}

STUB int ClientRecv(int socket, char* buffer, int length, int* count) {
    call("ClientRecv", num(socket));
    State& s = state();
    // A unique_lock, because waiting has to release the mutex; otherwise no other thread could
    // queue bytes or close the socket.
    std::unique_lock<std::mutex> lock(s.lock);
    // Without blocking enabled, an empty queue falls through to the failure below at once. The
    // condition is tested again after each wake-up, so a signal meant for another socket does not
    // end the wait.
    if (s.incoming.empty() && s.recvBlocks)
        s.changed.wait(lock, [&] { return !s.incoming.empty() || s.closedSockets.count(socket); });
    // A closed socket fails even while bytes are queued, and those bytes stay in the queue.
    // Failure is count -1 with return value 1.
    if (s.incoming.empty() || s.closedSockets.count(socket)) {
        if (count) *count = -1;
        return 1;
    }
    int n = length;
    // The smallest of three limits wins: asked for 1025 with 3000 queued and a chunk of 400, it
    // hands over 400.
    if (n > static_cast<int>(s.incoming.size())) n = static_cast<int>(s.incoming.size());
    if (n > s.recvChunk) n = s.recvChunk;
    for (int i = 0; i < n; ++i) {
        buffer[i] = s.incoming.front();
        s.incoming.pop_front();
    }
    if (count) *count = n;
    return 0;
}

STUB int ClientCloseSock(int socket) {
    Answer a = call("ClientCloseSock", num(socket));
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Marked before the signal and under the lock, so a receive blocked on this socket wakes, sees
    // the mark and returns its failure. This happens even when the scripted result reports that
    // closing failed.
    s.closedSockets.insert(socket);
    s.changed.notify_all();
    return a.result;
}
