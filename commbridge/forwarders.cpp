// The exports that run one service-client request (a few times where the
// service is known to refuse transiently) and turn its outcome into a result.

#include <cstring>
#include <string>
#include <vector>

#include "bridge_text.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/login.h"
#include "commbridge/svc_module.h"
#include "platform/exportguard.h"
#include "platform/log.h"

using namespace commbridge;

namespace {

// A reply buffer the caller does not supply; one byte more than a reply can
// fill, so it always stays terminated.
struct OwnReply {
    // Zero-filled, so a buffer the service never wrote to reads as an empty string; DLL_login_user
    // counts on that to tell an empty answer from a real one. The vector keeps its size, so the
    // pointer from data() holds as long as the object lives.
    std::vector<char> bytes = std::vector<char>(kReplySize + 1, '\0');
    int length = 0;
    char* data() { return bytes.data(); }
};

// Judges by the first character alone: "-3#" is a refusal, "1#" is not. A null or empty reply also
// counts as not refused, so it ends the retries and is reported as success.
bool refused(const char* reply) { return reply && reply[0] == '-'; }

// Runs a request up to `tries` times while the service answers with a
// refusal; the buffer keeps the last reply either way.
template <typename Call>
int withRetries(int tries, const char* reply, Call call) {
    // With tries at 3, the replies "-1#", "-1#", "1#" give 0 after the third call, while three
    // refusals give 1. The tries follow each other without a pause. Whatever the service function
    // itself returns is not looked at; the text left in the buffer decides, so reply must be the
    // same buffer that call fills.
    for (int i = 0; i < tries; ++i) {
        call();
        if (!refused(reply)) return 0;
    }
    return 1;
}

// For requests whose own result is the export's result. Fn is named by the caller and the argument
// types are deduced, so the arguments must stand in the service function's order. The compiler
// checks them against Fn, but it cannot check that Fn fits the function called name; change the
// two together.
template <typename Fn, typename... Args>
int forward(const char* name, Args... args) {
    auto fn = serviceFunction<Fn>(name);
    // A function that cannot be found gives -1, the same value the exports with their own lookup
    // use. A service function that itself returns -1 looks no different to the caller.
    if (!fn) return -1;
    return fn(args...);
}

}  // namespace

extern "C" {

// Turns the reply text into a number: "1#..." gives 0, "-1#" to "-4#" give 1 to 4, an empty reply
// gives -2 and text of no known form gives -3. A missing service function gives -1.
int DLL_login_user(const char* email, const char* password, const char* ip) {
    // __func__ is taken here, outside the lambda, so it is the export's name; inside the lambda it
    // would name the lambda's call operator. The other exports do the same.
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::UserLogin>("Client_UserLogin");
        if (!fn) return -1;
        OwnReply reply;
        const int result = fn(email, password, ip, reply.data(), &reply.length);
        const char* r = reply.data();
        // Either sign of emptiness is enough: a length left at 0 or a buffer that starts with the
        // terminator.
        if (reply.length == 0 || r[0] == '\0') return -2;
        if (r[0] == '1' && r[1] == '#') return 0;
        // The tests run left to right and stop at the first mismatch, so a short reply is not read
        // past its terminator. Just one digit is accepted: "-12#" has a 2 where the # must be and
        // ends as -3.
        if (r[0] == '-' && r[1] >= '0' && r[1] <= '9' && r[2] == '#') {
            // "-3#" becomes '3' - '0' = 3. The remaining digits, 0 and 5 to 9, have no number of
            // their own here, so the service function's result is passed on instead; this is the
            // one place where that result is used.
            if (r[1] >= '1' && r[1] <= '4') return r[1] - '0';
            return result;
        }
        return -3;
    });
}

// The length the service reports stays in a local and is dropped, so the caller has to find the
// end of the reply from the text itself.
int DLL_getinfor_user(const char* email, char* reply) {
    return exportguard::run(__func__, -1, [&]() -> int {
        int length = 0;
        return forward<svc::EmailReply>("Client_getuserinfo", email, reply, &length);
    });
}

// The caller gets the service function's result; the reply text goes into a buffer of this call
// and is thrown away.
int DLL_setinfor_user(const char* email, const char* nick, const char* mobile,
                      const char* department) {
    return exportguard::run(__func__, -1, [&]() -> int {
        OwnReply reply;
        return forward<svc::UpdateUserInfo>("Client_updateuserinfo", email, nick, mobile, department,
                                            reply.data(), &reply.length);
    });
}

// Here 0 means that the request was made, not how it was answered: both the result and the reply
// are dropped. A caller that needs the outcome cannot get it from this export.
int DLL_upimagedata(const char* email, const char* bytes, int count) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::UploadPictures>("Client_UploadPictures");
        if (!fn) return -1;
        OwnReply reply;
        fn(email, bytes, count, reply.data(), &reply.length);
        return 0;
    });
}

void DLL_userClientLogout(const char* email, char* text, int number) {
    exportguard::run(__func__, [&] {
        // Emptied first, so a peer that connects from now on meets no code.
        setCurrentMachineCode(std::string());
        // Looked up after the machine code is emptied, so the code is gone even when the logout
        // function cannot be found and no request is sent.
        auto fn = serviceFunction<svc::Logout>("DBuserlogout");
        if (!fn) return;
        OwnReply reply;
        // number comes after the reply and its length here, although it directly follows text in
        // the export's own parameters.
        fn(email, text, reply.data(), &reply.length, number);
    });
}

int DLL_getuserAllMac(const char* email, char* reply) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::SelectUserMac>("Client_SelectUserMac");
        if (!fn) return -1;
        int length = 0;
        // The last argument is fixed at 1 and callers cannot choose it. The result is not kept, so
        // the caller has to read the reply to learn how the request went.
        fn(email, reply, &length, 1);
        return 0;
    });
}

// Returns 1 once the request was made, where DLL_getuserAllMac and similar exports return 0.
// Callers have to compare with -1 to notice a failure; a test for 0 would never match the value
// returned after a call.
int DLL_getGetUserMsg(const char* email, char* reply) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::EmailReply>("Client_GetUserMsg");
        if (!fn) return -1;
        int length = 0;
        fn(email, reply, &length);
        return 1;
    });
}

// Up to five requests, each writing to the caller's own reply and length. A return of 1 means the
// fifth was refused too, and that last refusal is still in reply for the caller to read.
int DLL_getFriendList(const char* email, int listType, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::FriendList>("SelectUserFriendList");
        if (!fn) return -1;
        return withRetries(5, reply, [&] { fn(email, listType, reply, length); });
    });
}

int DLL_sendAddfriend(const char* email, const char* friendEmail, const char* note, int type) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::AddFriend>("user_add_group_friend");
        if (!fn) return -1;
        OwnReply reply;
        // The service takes type before the reply buffer and note at the very end, unlike the
        // export, where note comes before type.
        fn(email, friendEmail, type, reply.data(), &reply.length, note);
        return 0;
    });
}

// Same outcome values as DLL_getFriendList, with at most three requests: 0 for an answer that is
// no refusal, 1 when all three were refused, -1 when the function is missing.
int DLL_UserGroupID(const char* email, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::EmailReply>("SelectUserGroupID");
        if (!fn) return -1;
        return withRetries(3, reply, [&] { fn(email, reply, length); });
    });
}

int DLL_GroupMembers(int groupId, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::GroupMembers>("SelectGroupMembers");
        if (!fn) return -1;
        return withRetries(3, reply, [&] { fn(groupId, reply, length); });
    });
}

// The first parameter is unnamed because it is not used; it has to stay, since callers pass three
// arguments. Nothing comes back from the peer here, so 0 says just that the call was made.
int DLL_sendmessagetoMac(const char*, const char* peerMachineCode, const char* message) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::SendPeerMsg>("Client_SendPeerMsg");
        if (!fn) return -1;
        fn(peerMachineCode, message);
        return 0;
    });
}

int DLL_isHaveThisEML(const char* email) {
    return exportguard::run(__func__, -1, [&]() -> int {
        auto fn = serviceFunction<svc::EmailReply>("Client_IsHaveEmail");
        if (!fn) return -1;
        OwnReply reply;
        fn(email, reply.data(), &reply.length);
        const char* r = reply.data();
        // Three characters decide: "1#0" and anything that begins with it give 0, while every
        // other reply, an empty or refused one included, gives 1. So 1 on its own does not prove a
        // positive answer.
        return (r[0] == '1' && r[1] == '#' && r[2] == '0') ? 0 : 1;
    });
}

// Sent once, without retries: a refusal stays in reply, and the return value is the service
// function's own.
int DLL_userAddBatchFriends(const char* email, const char* emailList, int third, char* reply,
                            int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        return forward<svc::BatchFriends>("user_add_batch_friends", email, emailList, third, reply,
                                          length);
    });
}

int DLL_GetUserUndeterminedFriends(const char* email, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        return forward<svc::EmailReply>("Client_GetUserUndeterminedFriends", email, reply, length);
    });
}

// fileLength stays a long long through forward, so lengths beyond 32 bits are not cut on the way.
// socketOut is handed on untouched; nothing here reads or closes what the service may store there.
int DLL_ClientUploadOfflineFile(const char* email, const char* toEmail, const char* fileName,
                                long long fileLength, int number, int* socketOut) {
    return exportguard::run(__func__, -1, [&]() -> int {
        return forward<svc::UploadOffline>("Client_UploadOfflineFile", email, toEmail, fileName,
                                           fileLength, number, socketOut);
    });
}

int DLL_Test() {
    return exportguard::run(__func__, -1, [&]() -> int {
        const int result = forward<svc::Test>("Client_Test");
        // Also logs the -1 of a function that was not found, since forward turns that case into an
        // ordinary result.
        OLOG(info, bridge, "测试按钮44返回值：" + std::to_string(result));
        return result;
    });
}

// Shares and storehouses: everything passes through unchanged.

int DLL_Client_UploadShare(const char* email, const char* text, const char* id, const char* path,
                           const char* shortText, const char* longText, int number, char* reply,
                           int* length) {
    // The function type is taken from the declaration with decltype, which does not evaluate its
    // operand; the function itself is still looked up by name at run time. If the declaration
    // changes, the call below stops compiling instead of passing wrong arguments.
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_UploadShare);
        auto fn = serviceFunction<Fn>("Client_UploadShare");
        if (!fn) return -1;
        // Called directly rather than through forward, because the reply is logged between the
        // call and the return. When the function is missing, the early return skips the log line
        // as well.
        const int result = fn(email, text, id, path, shortText, longText, number, reply, length);
        // Adding a null pointer to a std::string is undefined, so a null reply is logged as empty
        // text. A reply that is not null must be terminated, as the whole string is read.
        OLOG(info, bridge, std::string("添加共享返回结果：") + (reply ? reply : ""));
        return result;
    });
}

int DLL_Client_DeleteShare(const char* email, const char* id, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_DeleteShare);
        auto fn = serviceFunction<Fn>("Client_DeleteShare");
        if (!fn) return -1;
        const int result = fn(email, id, reply, length);
        OLOG(info, bridge, std::string("删除共享返回结果：") + (reply ? reply : ""));
        return result;
    });
}

int DLL_Client_AddShareFollower(const char* email, const char* id, const char* followers,
                                char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_AddShareFollower);
        auto fn = serviceFunction<Fn>("Client_AddShareFollower");
        if (!fn) return -1;
        const int result = fn(email, id, followers, reply, length);
        OLOG(info, bridge, std::string("设置权限返回结果：") + (reply ? reply : ""));
        return result;
    });
}

// number follows length here, while DLL_Client_SetShareDiscussion has its number before reply. The
// order is that of each service function, so it should not be evened out between the exports.
int DLL_Client_GetShares(const char* email, char* reply, int* length, int number) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_GetShares);
        return forward<Fn>("Client_GetShares", email, reply, length, number);
    });
}

int DLL_Client_GetShareComments(const char* email, const char* id, char* reply, int* length,
                                int a, int b, int c, int d) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_GetShareComments);
        return forward<Fn>("Client_GetShareComments", email, id, reply, length, a, b, c, d);
    });
}

int DLL_Client_GetShareFollower(const char* email, const char* id, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_GetShareFollower);
        return forward<Fn>("Client_GetShareFollower", email, id, reply, length);
    });
}

int DLL_Client_SetShareDiscussion(const char* email, const char* id, int number, char* reply,
                                  int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_SetShareDiscussion);
        return forward<Fn>("Client_SetShareDiscussion", email, id, number, reply, length);
    });
}

// Six text arguments of the same type stand in a row, so the compiler would not notice two of them
// swapped. The order has to be compared by eye with the service function's declaration.
int DLL_Client_CreateStoreHouse(const char* email, const char* text, const char* id,
                                const char* path, const char* shortText, const char* longText,
                                int number, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_CreateStoreHouse);
        return forward<Fn>("Client_CreateStoreHouse", email, text, id, path, shortText, longText,
                           number, reply, length);
    });
}

int DLL_Client_UpdateStoreHouse(const char* email, const char* id, const char* path,
                                const char* shortText, const char* longText, char* reply,
                                int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_UpdateStoreHouse);
        return forward<Fn>("Client_UpdateStoreHouse", email, id, path, shortText, longText, reply,
                           length);
    });
}

// Unlike its counterpart for shares, DLL_Client_AddShareFollower, this one writes no log line, so
// forward is enough.
int DLL_Client_AddStoreHouseFollower(const char* email, const char* id, const char* followers,
                                     char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_AddStoreHouseFollower);
        return forward<Fn>("Client_AddStoreHouseFollower", email, id, followers, reply, length);
    });
}

int DLL_Client_SelectStoreHouseFollower(const char* email, const char* id, char* reply,
                                        int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_SelectStoreHouseFollower);
        return forward<Fn>("Client_SelectStoreHouseFollower", email, id, reply, length);
    });
}

int DLL_Client_CreateStoreSyncFolder(const char* email, const char* text, const char* storeId,
                                     const char* folder, const char* secondFolder,
                                     const char* secondId, int number, char* reply,
                                     int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_CreateStoreSyncFolder);
        return forward<Fn>("Client_CreateStoreSyncFolder", email, text, storeId, folder,
                           secondFolder, secondId, number, reply, length);
    });
}

int DLL_Client_SelectStoreHouseSyncFolderFollower(const char* email, const char* id,
                                                  const char* folder, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_SelectStoreHouseSyncFolderFollower);
        return forward<Fn>("Client_SelectStoreHouseSyncFolderFollower", email, id, folder, reply,
                           length);
    });
}

int DLL_Client_SelectStoreHouse(const char* email, char* reply, int* length, int number) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_SelectStoreHouse);
        return forward<Fn>("Client_SelectStoreHouse", email, reply, length, number);
    });
}

int DLL_Client_SelectStoreHouseSyncFolder(const char* email, char* reply, int* length,
                                          int number) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_SelectStoreHouseSyncFolder);
        return forward<Fn>("Client_SelectStoreHouseSyncFolder", email, reply, length, number);
    });
}

// flag stands between followers and reply, in the export as in the service call. The result
// returned is the service function's own, and a refusal in reply is not turned into a number.
int DLL_Client_AddStoreHouseSyncFolderFollower(const char* email, const char* id,
                                               const char* folder, const char* followers,
                                               int flag, char* reply, int* length) {
    return exportguard::run(__func__, -1, [&]() -> int {
        using Fn = decltype(&::Client_AddStoreHouseSyncFolderFollower);
        return forward<Fn>("Client_AddStoreHouseSyncFolderFollower", email, id, folder, followers,
                           flag, reply, length);
    });
}

}  // extern "C"
