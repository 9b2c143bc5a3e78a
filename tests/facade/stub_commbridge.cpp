// A scripted stand-in for libcommbridge.so: records what the facade passes
// and answers from a script set through the stubcb_* functions.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the plain names that dlsym looks up, and default visibility exports them even
// when the build hides symbols.
#define STUB extern "C" __attribute__((visibility("default")))

namespace {

// The default values are what a function without a script answers: an empty reply and 0, which the
// handle functions turn into a null pointer and the bool functions into false.
struct Answer {
    std::string reply;
    long long result = 0;
};

// Everything here is read and written under lock, because the facade may call from a thread of its
// own while the test is asking. changed is signalled for each recorded call and whenever the gate
// is set.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::deque<Answer>> script;
    std::vector<std::pair<std::string, std::string>> calls;
    bool gateOpen = true;
};

State& state() {
    // Built at the first use and shared by all functions of the library, so it survives from one
    // test to the next until it is reset.
    static State s;
    return s;
}

// A null pointer is recorded as "(null)", so a test can tell it from an empty text, which leaves
// nothing between two separators.
std::string text(const char* s) { return s ? std::string(s) : std::string("(null)"); }
std::string num(long long v) { return std::to_string(v); }

// Joins the arguments left to right with '|': "me", "" and "x" give "me||x". A '|' inside an
// argument is kept as it is, so a machine id such as "@C++1|A0" looks like two parts in the
// record.
template <typename... T>
std::string join(const T&... parts) {
    std::string out;
    bool first = true;
    ((out += (first ? "" : "|"), out += parts, first = false), ...);
    return out;
}

// The common path of the bridge functions: note the call, wake whoever waits for it, then pick the
// answer. The call is recorded even when nothing is scripted for it.
Answer call(const char* name, const std::string& args) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.calls.emplace_back(name, args);
    s.changed.notify_all();
    auto it = s.script.find(name);
    if (it == s.script.end() || it->second.empty()) return Answer{};
    Answer a = it->second.front();
    // The last answer stays in the queue. After "-1#", "" and "1#7#", the third call and all later
    // ones get "1#7#", and a single scripted "-1#" can serve a whole series of retries.
    if (it->second.size() > 1) it->second.pop_front();
    return a;
}

// Copies the reply with its closing zero but reports the length without it: "1#7#" writes five
// bytes and sets 4. The size of the buffer is not known here, so a test must script replies that
// fit. A null buffer or length is skipped.
void put(const std::string& reply, char* buffer, int* length) {
    if (buffer) std::memcpy(buffer, reply.c_str(), reply.size() + 1);
    if (length) *length = static_cast<int>(reply.size());
}

}  // namespace

STUB void stubcb_reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.script.clear();
    s.calls.clear();
    // Opens the gate again, so that a test which left it shut does not hold up the transfers of
    // the next one.
    s.gateOpen = true;
}

STUB void stubcb_script(const char* name, const char* reply, long long result) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Adds to the queue and replaces nothing; the first script for a name creates its queue. The
    // reply must not be null, since it becomes a std::string.
    s.script[name].push_back(Answer{reply, result});
}

STUB int stubcb_calls(const char* name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Counts since the last reset, across all threads that have called so far.
    int n = 0;
    for (const auto& c : s.calls) n += c.first == name;
    return n;
}

STUB int stubcb_lastArgs(const char* name, char* out, int capacity) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Emptied first, so a name that was not called gives an empty text along with the result 0.
    out[0] = '\0';
    // Searched from the newest call back, which makes the first match the latest one.
    for (auto it = s.calls.rbegin(); it != s.calls.rend(); ++it) {
        if (it->first != name) continue;
        // strncpy writes no zero when the text fills the space, so the next line sets one. The
        // capacity must be at least 1.
        std::strncpy(out, it->second.c_str(), capacity - 1);
        out[capacity - 1] = '\0';
        return 1;
    }
    return 0;
}

// Waits up to `ms` for a call of that name; 1 when it came.
STUB int stubcb_waitFor(const char* name, int ms) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.lock);
    // The condition is tested before the first wait, so a call that came before this one counts at
    // once. It is tested again after each wake-up, because other calls and the gate signal the
    // same variable.
    return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const auto& c : s.calls)
            if (c.first == name) return true;
        return false;
    }) ? 1 : 0;
}

// While the gate is shut, DLL_Reconnect waits (at most 5 s) before it records.
STUB void stubcb_setGate(int open) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.gateOpen = open != 0;
    // Wakes a DLL_Reconnect that is waiting for the gate; otherwise it would sleep on until its
    // time limit.
    s.changed.notify_all();
}

STUB int DLL_LOG_in(const char* e, const char* p, const char* ip, const char* id, char* code,
                    char* info, char* friends, char* messages, char* pending, char* machines) {
    // Of the scripted answer only the result is used. Each output buffer receives its own name
    // instead, so a facade that swapped two of them would be found out by the text that arrives.
    const Answer a = call("DLL_LOG_in", join(text(e), text(p), text(ip), text(id)));
    put("code", code, nullptr);
    put("info", info, nullptr);
    put("friends", friends, nullptr);
    put("messages", messages, nullptr);
    put("pending", pending, nullptr);
    put("machines", machines, nullptr);
    return static_cast<int>(a.result);
}

STUB void DLL_userClientLogout(const char* e, char* t, int n) {
    // The function gives nothing back, so a script for it has no effect; whatever logOut returns
    // is the facade's own value.
    call("DLL_userClientLogout", join(text(e), text(t), num(n)));
}

// The pattern followed by most functions below: record the inputs, copy the scripted reply and its
// length out, return the scripted result. Reply and result are independent, so a test can pair a
// refusing text with a result of 0.
STUB int DLL_UserGroupID(const char* e, char* reply, int* length) {
    const Answer a = call("DLL_UserGroupID", text(e));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_GroupMembers(int group, char* reply, int* length) {
    const Answer a = call("DLL_GroupMembers", num(group));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

// There is no reply buffer here, so only the scripted result reaches the caller.
STUB int DLL_sendmessagetoMac(const char* u, const char* code, const char* message) {
    return static_cast<int>(call("DLL_sendmessagetoMac", join(text(u), text(code), text(message))).result);
}

STUB void* DLL_Cont_connect(const char* a, const char* c, const char* m) {
    // The scripted number itself becomes the handle. It points at nothing and is good only for
    // passing on and comparing.
    return reinterpret_cast<void*>(
        static_cast<intptr_t>(call("DLL_Cont_connect", join(text(a), text(c), text(m))).result));
}

STUB bool DLL_Cont_send(void* h, const char* d, int n) {
    // The data comes with a length and need not end in a zero, so exactly n bytes are recorded.
    return call("DLL_Cont_send", join(num(reinterpret_cast<intptr_t>(h)), std::string(d, n))).result != 0;
}

STUB bool DLL_Cont_recv(void* h, char* b, int n, int* r) {
    // The block size n is recorded for the test to check but does not limit the copy, so the
    // scripted text and its zero must fit the block.
    const Answer a = call("DLL_Cont_recv", join(num(reinterpret_cast<intptr_t>(h)), num(n)));
    put(a.reply, b, r);
    return a.result != 0;
}

STUB bool DLL_Cont_close(void* h) {
    return call("DLL_Cont_close", num(reinterpret_cast<intptr_t>(h))).result != 0;
}

STUB bool DLL_add_socket_list(void* h) {
    return call("DLL_add_socket_list", num(reinterpret_cast<intptr_t>(h))).result != 0;
}

STUB void* DLL_Reconnect(const char* a1, const char* a2, const char* a3, const char* a4,
                         const char* a5, const char* a6, const char* a7, const char* a8, char a9,
                         char a10, int a11, const char* a12, void* a13) {
    {
        // The inner block gives the lock up before call() takes it. The mutex is not recursive, so
        // holding it across that call would block the thread on itself.
        State& s = state();
        std::unique_lock<std::mutex> lock(s.lock);
        s.changed.wait_for(lock, std::chrono::seconds(5), [&] { return s.gateOpen; });
    }
    // The two char arguments go through num and show as digits, so a value of 1 reads "1" and not
    // as a control character. The handle is recorded in decimal: 0x40 becomes 64.
    call("DLL_Reconnect", join(text(a1), text(a2), text(a3), text(a4), text(a5), text(a6),
                               text(a7), text(a8), num(a9), num(a10), num(a11), text(a12),
                               num(reinterpret_cast<intptr_t>(a13))));
    return nullptr;
}

STUB int DLL_Client_SetShareDiscussion(const char* e, const char* id, int n, char* reply,
                                       int* length) {
    const Answer a = call("DLL_Client_SetShareDiscussion", join(text(e), text(id), num(n)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

// As the service client stores a reply: at most 65535 bytes, terminated
// only when there is room.
STUB int DLL_getGetUserMsg(const char* e, char* reply) {
    const Answer a = call("DLL_getGetUserMsg", text(e));
    // A reply of 65535 bytes or more fills the buffer and leaves no closing zero; one of 65534
    // still gets its zero in the last byte.
    const size_t n = a.reply.size() < 65535 ? a.reply.size() : 65535;
    std::memcpy(reply, a.reply.data(), n);
    if (n < 65535) reply[n] = '\0';
    return static_cast<int>(a.result);
}

STUB int DLL_getinfor_user(const char* e, char* reply) {
    const Answer a = call("DLL_getinfor_user", text(e));
    // This function has no length argument, so the caller can find the end of the reply only by
    // its closing zero.
    put(a.reply, reply, nullptr);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_SelectStoreHouse(const char* e, char* reply, int* length, int n) {
    // The record keeps the inputs alone, as account and number; the reply pointer and the length
    // pointer between and before them are left out.
    const Answer a = call("DLL_Client_SelectStoreHouse", join(text(e), num(n)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_SelectStoreHouseSyncFolder(const char* e, char* reply, int* length, int n) {
    const Answer a = call("DLL_Client_SelectStoreHouseSyncFolder", join(text(e), num(n)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_GetShares(const char* e, char* reply, int* length, int n) {
    const Answer a = call("DLL_Client_GetShares", join(text(e), num(n)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_AddStoreHouseSyncFolderFollower(const char* e, const char* id, const char* f,
                                                    const char* list, int flag, char* reply,
                                                    int* length) {
    // The follower list is recorded as the one text it came in, with the '#' and ',' inside it
    // untouched.
    const Answer a = call("DLL_Client_AddStoreHouseSyncFolderFollower",
                          join(text(e), text(id), text(f), text(list), num(flag)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_CreateStoreSyncFolder(const char* e, const char* t, const char* s,
                                          const char* f, const char* f2, const char* id, int n,
                                          char* reply, int* length) {
    const Answer a = call("DLL_Client_CreateStoreSyncFolder",
                          join(text(e), text(t), text(s), text(f), text(f2), text(id), num(n)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_getFriendList(const char* e, int type, char* reply, int* length) {
    const Answer a = call("DLL_getFriendList", join(text(e), num(type)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_getuserAllMac(const char* e, char* reply) {
    const Answer a = call("DLL_getuserAllMac", text(e));
    // Written up to its closing zero without a length, as for the user information above.
    put(a.reply, reply, nullptr);
    return static_cast<int>(a.result);
}

STUB int DLL_GetUserUndeterminedFriends(const char* e, char* reply, int* length) {
    const Answer a = call("DLL_GetUserUndeterminedFriends", text(e));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_UploadShare(const char* e, const char* t, const char* id, const char* p,
                                const char* s, const char* l, int n, char* reply, int* length) {
    // Both the texts and the final number are recorded, so a changed argument order shows in a
    // comparison of the whole line.
    const Answer a = call("DLL_Client_UploadShare",
                          join(text(e), text(t), text(id), text(p), text(s), text(l), num(n)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_DeleteShare(const char* e, const char* id, char* reply, int* length) {
    const Answer a = call("DLL_Client_DeleteShare", join(text(e), text(id)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_AddShareFollower(const char* e, const char* id, const char* f, char* reply,
                                     int* length) {
    const Answer a = call("DLL_Client_AddShareFollower", join(text(e), text(id), text(f)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}

STUB int DLL_Client_GetShareFollower(const char* e, const char* id, char* reply, int* length) {
    // Only the account and the id go in; the followers come back as the scripted reply.
    const Answer a = call("DLL_Client_GetShareFollower", join(text(e), text(id)));
    put(a.reply, reply, length);
    return static_cast<int>(a.result);
}
