/*
 * Turns calls that carry C++ strings and records into DLL_ bridge calls, and bridge replies back
 * into strings, entries and trees. Outgoing text travels in TextBuffer objects, often converted to
 * UTF-8 first. Replies land in fixed-size zeroed buffers; where they are converted to the local
 * encoding, either the raw getter or the method above it does so, not both. List replies look like
 * "1#item#item#" with ',' between an item's fields, and the parsers rely on that shape. Resume and
 * close calls run on one shared thread group, which joinTransferCalls joins.
 */
#include "app/service/facade/system_dv.h"
#include "app/service/facade/text_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/records/share_records.h"
#include "app/core/records/small_records.h"
#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/core/tools/text_functions.h"
#include "peerwire/transfer_params.h"
#include "platform/log.h"
#include "platform/thread_group.h"

namespace {

using facade::TextBuffer;

constexpr int kReplySize = 65535;

// A text the service stores or shows: converted first, then cut.
TextBuffer utf8Buffer(const std::string& local) { return TextBuffer(localToUtf8(local)); }

// A reply buffer owned by the facade, one byte more than a reply can fill.
struct ReplyBuffer {
    // All kReplySize + 1 bytes start as zero, so a reply of the full 65535 bytes still has a zero
    // behind it and can be read as a C string.
    std::vector<char> bytes = std::vector<char>(kReplySize + 1, '\0');
    char* data() { return bytes.data(); }
    void clear() { std::fill(bytes.begin(), bytes.end(), '\0'); }
};

// A reply that fills the whole buffer has no terminating zero: read no
// further than the buffer's end.
void utf8ToLocalInBuffer(char* buffer, int capacity) {
    if (!buffer || capacity < 1) return;
    const std::string local =
        utf8ToLocal(std::string(buffer, strnlen(buffer, static_cast<size_t>(capacity))));
    // The converted text goes back into the same buffer and may differ in length from the UTF-8
    // text, so the copy is bounded by the capacity.
    boundedCopy(buffer, local.c_str(), capacity);
}

// A leading '-' marks a refusal and an empty reply is no answer; both make the callers try again,
// while a reply such as "1#..." passes.
bool answered(const char* reply) { return reply[0] != '-' && reply[0] != '\0'; }

}  // namespace

// --- Service requests -------------------------------------------------------

int SYSTEM_DV::logIn(const char* email, const char* password, const char* ip,
                     const char* localIdentifier, char* machineCodeOut, char* userInfo,
                     char* friendList, char* storedMessages, char* pendingFriends,
                     char* onlineMachines) {
    OLOG(info, service, std::string("当前登录mac") + (localIdentifier ? localIdentifier : ""));
    return DLL_LOG_in(email, password, ip, localIdentifier, machineCodeOut, userInfo, friendList,
                      storedMessages, pendingFriends, onlineMachines);
}

int SYSTEM_DV::logOut(const char* user, char* buffer, int flag) {
    return DLL_userClientLogout(user, buffer, flag);
}

int SYSTEM_DV::getUserAllMac(const char* user, char* reply) {
    return DLL_getuserAllMac(user, reply);
}

// Sends to one machine only: the first code of the ',' list is the target and the rest is dropped,
// so "A,B" goes to A. A list without pieces gives an empty target.
int SYSTEM_DV::sendMessageToMac(const char* user, const std::string& machineList,
                                const std::string& message) {
    TextBuffer text = utf8Buffer(message);
    std::vector<std::string> pieces;
    splitString(machineList, ",", pieces);
    TextBuffer target(pieces.empty() ? std::string() : pieces.front());
    return DLL_sendmessagetoMac(user, target.data(), text.data());
}

// Tries up to five times and writes the outputs only after an answered reply. With an empty user
// or after five failures the caller's old values stay, and since nothing is returned, a caller
// that must notice failure has to preset them.
void SYSTEM_DV::getUserGroupId(const std::string& user, std::string& replyOut, int& lengthOut) {
    if (user.empty()) return;
    ReplyBuffer reply;
    TextBuffer request(user);
    int length = 0;
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        OLOG(info, service, "第 " + std::to_string(attempt) + "获取");
        DLL_UserGroupID(request.data(), reply.data(), &length);
        ok = answered(reply.data());
        // Wiping a refused reply keeps its tail from showing behind a shorter reply of the next
        // attempt.
        if (!ok) reply.clear();
    }
    OLOG(info, service, "调用接口——Get_UserGroupID结束 返回结果：ret-" + std::string("-lengths") +
              std::to_string(length));
    if (!ok) return;
    replyOut = reply.data();
    lengthOut = length;
}

// Follows the same retry scheme as getUserGroupId and also leaves the outputs untouched on
// failure; an id of zero or less ends the call before the bridge is reached.
void SYSTEM_DV::getGroupMembers(int groupId, std::string& replyOut, int& lengthOut) {
    if (groupId <= 0) return;
    ReplyBuffer reply;
    int length = 0;
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        OLOG(info, service, "第 " + std::to_string(attempt) + "获取");
        DLL_GroupMembers(groupId, reply.data(), &length);
        ok = answered(reply.data());
        if (!ok) reply.clear();
    }
    if (!ok) return;
    replyOut = reply.data();
    lengthOut = length;
}

int SYSTEM_DV::addBatchFriends(const char* email, const char* emailList, int third, char* reply,
                               int* length) {
    return DLL_userAddBatchFriends(email, emailList, third, reply, length);
}

// --- Peer connections and transfers -------------------------------------------

HN_Cont_Objet* SYSTEM_DV::peerConnect(const std::string& addresses,
                                      const std::string& peerMachineCode,
                                      const std::string& openingMessage) {
    // The buffers are named locals so that their pointers stay valid until the connect call has
    // returned.
    TextBuffer a(addresses), c(peerMachineCode), m(openingMessage);
    HN_Cont_Objet* connection = DLL_Cont_connect(a.data(), c.data(), m.data());
    // Callers test the handle for null; a missing bridge must not look
    // like a connection.
    return connection == missingConnection() ? nullptr : connection;
}

// The bridge answers 0 for success, which the negation turns into true; peerRecv does the same.
bool SYSTEM_DV::peerSend(HN_Cont_Objet* connection, const char* block, int length) {
    return !DLL_Cont_send(connection, block, length);
}

bool SYSTEM_DV::peerRecv(HN_Cont_Objet* connection, char* block, int capacity, int* received) {
    return !DLL_Cont_recv(connection, block, capacity, received);
}

// Takes the handle out of the caller's variable before closing it, so a second call through the
// same variable finds null and returns true without closing twice. Unlike in peerSend, the
// bridge's result is passed on without negation.
bool SYSTEM_DV::peerClose(HN_Cont_Objet** connection) {
    if (!connection || !*connection) return true;
    HN_Cont_Objet* old = *connection;
    *connection = nullptr;
    return DLL_Cont_close(old);
}

// A null connection gives false without reaching the bridge, whereas peerClose counts it as
// already closed and gives true.
bool SYSTEM_DV::peerAbort(HN_Cont_Objet* connection) {
    return connection && DLL_Cont_abort(connection);
}

bool SYSTEM_DV::addSocketList(HN_Cont_Objet* connection) {
    return DLL_add_socket_list(connection);
}

// The address is handed out only when the bridge returns 1; for other results sourceAddress is
// emptied, so no text from an earlier call remains. strnlen stops at the 64 bytes of the array
// even if the bridge fills all of them.
int SYSTEM_DV::peerOrigin(HN_Cont_Objet* connection, std::string& sourceAddress) {
    char address[64] = {};
    const int road = DLL_Cont_origin(connection, address, sizeof address);
    sourceAddress = road == 1 ? std::string(address, strnlen(address, sizeof address)) : std::string();
    return road;
}

// Maps the missing-transfer marker to null, as peerConnect does for connections, so callers need
// only a null test.
HN_File_Transfer* SYSTEM_DV::fileSendOrRecv(const char* a1, const char* a2, const char* a3,
                                            const char* a4, const char* a5, const char* a6,
                                            const char* a7, const char* a8, char a9, char a10,
                                            int a11, const char* a12, HN_Cont_Objet* a13,
                                            int a14) {
    HN_File_Transfer* transfer =
        DLL_FileSendorRecv(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14);
    return transfer == missingTransfer() ? nullptr : transfer;
}

namespace {

// The resume and close calls run on threads of their own, so that their
// callers never wait for the bridge. Never destroyed: a call may still end
// while static objects go.
platform::ThreadGroup& transferCalls() {
    // The initialisation of a local static is thread-safe, so first calls from several threads
    // still end up with one group.
    static platform::ThreadGroup* calls = new platform::ThreadGroup;
    return *calls;
}

// Record and id are taken by value because the thread may outlive the caller's own objects. The
// connection is copied as a pointer only, so what it points to must stay usable until
// DLL_Reconnect returns.
void runResume(HN_File_Transfer_Data data, std::string transferId, HN_Cont_Objet* connection) {
    SYSTEM_DV dv;
    // pass hands the record over as separate arguments and the lambda adds the connection as the
    // last one. The TransferArguments temporary lives until the whole expression ends, so whatever
    // it owns is still there during the bridge call.
    peerwire::TransferArguments(data, transferId).pass([&](auto... a) { dv.DLL_Reconnect(a..., connection); });
}

}  // namespace

// Packs the loose arguments into a record and then takes the path of resumeTransferRecordAsync. A
// null a12 becomes an empty id, because a std::string must not be built from a null pointer.
int SYSTEM_DV::resumeTransferAsync(const char* a1, const char* a2, const char* a3,
                                   const char* a4, const char* a5, const char* a6,
                                   const char* a7, const char* a8, char a9, char a10, int a11,
                                   const char* a12, HN_Cont_Objet* a13) {
    return resumeTransferRecordAsync(peerwire::transferDataFrom(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11),
                                     a12 ? a12 : "", a13);
}

int SYSTEM_DV::resumeTransferRecordAsync(const HN_File_Transfer_Data& data,
                                         const std::string& transferId,
                                         HN_Cont_Objet* connection) {
    // A resume that never ran shows in the transfer list.
    transferCalls().start([data, transferId, connection] { runResume(data, transferId, connection); });
    // The 0 says only that the call was handed to the thread group; the outcome of the reconnect
    // does not come back this way.
    return 0;
}

// Unpacks the record as runResume does, but on the caller's thread, so the caller waits for the
// bridge and gets the transfer, or null. The final 0 fills a14.
HN_File_Transfer* SYSTEM_DV::fileSendOrRecvRecord(const HN_File_Transfer_Data& data,
                                                  const std::string& transferId,
                                                  HN_Cont_Objet* connection) {
    return peerwire::TransferArguments(data, transferId).pass(
        [&](auto... a) { return fileSendOrRecv(a..., connection, 0); });
}

int SYSTEM_DV::closeTransferAsync(const std::string& transferId) {
    // The lambda owns its TextBuffer, so the id stays valid after this method has returned and the
    // caller's string is gone.
    transferCalls().start([id = TextBuffer(transferId)] { SYSTEM_DV().DLL_Close_socket(id.data()); });
    return 0;
}

// Call this before tearing down anything that a started call still uses, such as a connection
// given to a resume.
void SYSTEM_DV::joinTransferCalls() { transferCalls().joinAll(); }

int SYSTEM_DV::recvAddSocket(const char* transferId, HN_Cont_Objet* connection) {
    return DLL_Recv_add_socket(transferId, connection);
}

// The leading :: selects the free function; without it the method would call itself without end.
std::string SYSTEM_DV::createGuidString() { return ::createGuidString(); }

// --- Offered, not called by the program ------------------------------------------

int SYSTEM_DV::loginUser(const std::string& user) {
    TextBuffer u(user);
    TextBuffer empty;
    // The bridge answers 1 for success here, which is turned into the 0 that most methods of this
    // class use for it.
    return DLL_login_user(u.data(), empty.data(), empty.data()) == 1 ? 0 : 1;
}

// Asks up to four times and fills the account only after a successful call, so on failure it
// returns 1 with the record unchanged. Fields that are absent from a short reply leave the
// matching members as they were.
int SYSTEM_DV::getUserInfo(UserInformation_Model& account) {
    TextBuffer email(account.email());
    ReplyBuffer reply;
    bool ok = false;
    for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
        // Clearing before each attempt keeps parts of a failed reply out of the next one.
        reply.clear();
        ok = DLL_getinfor_user(email.data(), reply.data()) == 0;
    }
    if (!ok) return 1;
    utf8ToLocalInBuffer(reply.data(), kReplySize);
    std::vector<std::string> fields;
    splitString(reply.data(), ",", fields);
    std::vector<std::string> head;
    // The nick shares the first ',' field with the status: from "1#Ann,555,Sales" the first field
    // is "1#Ann", head[1] is "Ann", and fields[1] and fields[2] give mobile and department.
    splitString(fields.front(), "#", head);
    // "未获取到" (not fetched), in GBK like every narrow text of the program.
    account.setNick(head.size() > 1 ? head[1] : std::string("\xce\xb4\xbb\xf1\xc8\xa1\xb5\xbd"));
    // The further fields in the order the service writes them; the sixth
    // carries nothing the record keeps.
    if (fields.size() > 1) account.setMobile(fields[1]);
    if (fields.size() > 2) account.setDepartment(fields[2]);
    if (fields.size() > 3) account.setHeadImage(fields[3]);
    if (fields.size() > 4) account.setExtraInfo(fields[4]);
    if (fields.size() > 6) account.setUid(fields[6]);
    return 0;
}

// All four texts are converted to UTF-8, the counterpart of getUserInfo, which converts the reply
// to the local encoding before it splits it.
int SYSTEM_DV::setUserInfo(const UserInformation_Model& account) {
    TextBuffer e = utf8Buffer(account.email()), n = utf8Buffer(account.nick()),
               m = utf8Buffer(account.mobile()), d = utf8Buffer(account.department());
    return DLL_setinfor_user(e.data(), n.data(), m.data(), d.data());
}

bool SYSTEM_DV::uploadImageData(const std::string& bytes, const std::string& email) {
    ReplyBuffer picture;
    // At most kReplySize bytes are sent: 70000 bytes become 65535, while 100 stay 100. The buffer
    // has one byte more, so the copy fits and a zero follows it.
    const size_t n = bytes.size() < static_cast<size_t>(kReplySize) ? bytes.size() : kReplySize;
    std::memcpy(picture.data(), bytes.data(), n);
    TextBuffer e(email);
    return DLL_upimagedata(e.data(), picture.data(), static_cast<int>(n)) == 0;
}

// The conversion works in place with kReplySize as its bound, so reply must point to a buffer of
// at least that many bytes.
int SYSTEM_DV::getUserMessages(const char* email, char* reply) {
    const int result = DLL_getGetUserMsg(email, reply);
    utf8ToLocalInBuffer(reply, kReplySize);
    return result;
}

int SYSTEM_DV::getUndeterminedFriends(const char* email, char* reply, int* length) {
    return DLL_GetUserUndeterminedFriends(email, reply, length);
}

// Stops at the first 0 and otherwise returns the result of the third try. After an exception the
// last result stands, which is -1 if no bridge call had returned by then.
int SYSTEM_DV::sendAddFriend(const std::string& email, const std::string& friendEmail,
                             const std::string& note, int type) {
    int result = -1;
    try {
        TextBuffer e(email), f(friendEmail);
        TextBuffer n = utf8Buffer(note);
        for (int attempt = 0; attempt < 3; ++attempt) {
            result = DLL_sendAddfriend(e.data(), f.data(), n.data(), type);
            if (result == 0) break;
        }
    } catch (...) {
        OLOG(info, service, "好友操作出现异常");
    }
    return result;
}

int SYSTEM_DV::hasEmail(const char* email) { return DLL_isHaveThisEML(email); }

// Fetches the user's machine list and sends the message to each entry in turn. It returns 1 if the
// list has no entry between its first and last piece; 0 means the list was usable, not that each
// message arrived.
int SYSTEM_DV::sendMessageToAllMachines(const char* user, const std::string& message) {
    ReplyBuffer reply;
    getUserAllMac(user, reply.data());
    std::vector<std::string> pieces;
    splitString(reply.data(), "#", pieces);
    if (pieces.size() < 3) return 1;
    // The first piece is the status and the last is what follows the final '#', so with four
    // pieces only 1 and 2 are read. Pieces of ten characters or fewer are passed over, and
    // sendMessageToMac takes the code before an entry's first ','.
    for (size_t i = 1; i + 1 < pieces.size(); ++i)
        if (pieces[i].size() > 10) sendMessageToMac(user, pieces[i], message);
    return 0;
}

int SYSTEM_DV::uploadOfflineFile(const char* email, const char* toEmail, const char* fileName,
                                 long long fileLength, int number, int* socketOut) {
    return DLL_ClientUploadOfflineFile(email, toEmail, fileName, fileLength, number, socketOut);
}

int SYSTEM_DV::setAllCallbacks(TransferEndedCallback ended, FileReceivedCallback fileReceived,
                               TransferProgressCallback progress, TransferStatusCallback status) {
    return DLL_Set_All_CallBack(ended, fileReceived, progress, status);
}

int SYSTEM_DV::test() { return DLL_Test(); }

int SYSTEM_DV::uploadShare(const std::string& email, const std::string& text,
                           const std::string& id, const std::string& path,
                           const std::string& shortText, const std::string& longText, int number,
                           char* reply, int* length) {
    TextBuffer e = utf8Buffer(email), t = utf8Buffer(text), i = utf8Buffer(id),
               p = utf8Buffer(path), s = utf8Buffer(shortText), l = utf8Buffer(longText);
    return DLL_Client_UploadShare(e.data(), t.data(), i.data(), p.data(), s.data(), l.data(), number, reply,
                                  length);
}

int SYSTEM_DV::deleteShare(const std::string& email, const std::string& id, char* reply,
                           int* length) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id);
    return DLL_Client_DeleteShare(e.data(), i.data(), reply, length);
}

int SYSTEM_DV::addShareFollower(const std::string& email, const std::string& id,
                                const std::string& followers, char* reply, int* length) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id), f = utf8Buffer(followers);
    return DLL_Client_AddShareFollower(e.data(), i.data(), f.data(), reply, length);
}

// Converts the reply in place, so reply must hold at least kReplySize bytes, and callers such as
// buildShareTree must not convert it again.
int SYSTEM_DV::getShares(const std::string& email, char* reply, int* length, int number) {
    TextBuffer e = utf8Buffer(email);
    const int result = DLL_Client_GetShares(e.data(), reply, length, number);
    utf8ToLocalInBuffer(reply, kReplySize);
    return result;
}

// As in getShares, the reply is converted in place and needs a buffer of at least kReplySize
// bytes.
int SYSTEM_DV::getShareComments(const std::string& email, const std::string& id, char* reply,
                                int* length, int a, int b, int c, int d) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id);
    const int result = DLL_Client_GetShareComments(e.data(), i.data(), reply, length, a, b, c, d);
    utf8ToLocalInBuffer(reply, kReplySize);
    return result;
}

// The reply is converted in place here too, so the same buffer size applies and a caller gets
// local text.
int SYSTEM_DV::getShareFollower(const std::string& email, const std::string& id, char* reply,
                                int* length) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id);
    const int result = DLL_Client_GetShareFollower(e.data(), i.data(), reply, length);
    utf8ToLocalInBuffer(reply, kReplySize);
    return result;
}

int SYSTEM_DV::setShareDiscussion(const std::string& email, const std::string& id, int number) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id);
    ReplyBuffer reply;
    int length = 0;
    const int result = DLL_Client_SetShareDiscussion(e.data(), i.data(), number, reply.data(), &length);
    // A reply of exactly "1#" counts as success whatever the bridge returned; with other replies
    // the bridge's own result decides.
    return std::strcmp(reply.data(), "1#") == 0 ? 0 : result;
}

int SYSTEM_DV::createStoreHouse(const std::string& email, const std::string& text,
                                const std::string& id, const std::string& path,
                                const std::string& shortText, const std::string& longText,
                                int number, char* reply, int* length) {
    TextBuffer e = utf8Buffer(email), t = utf8Buffer(text), i = utf8Buffer(id),
               p = utf8Buffer(path), s = utf8Buffer(shortText), l = utf8Buffer(longText);
    return DLL_Client_CreateStoreHouse(e.data(), t.data(), i.data(), p.data(), s.data(), l.data(), number,
                                       reply, length);
}

int SYSTEM_DV::updateStoreHouse(const std::string& email, const std::string& id,
                                const std::string& path, const std::string& shortText,
                                const std::string& longText, char* reply, int* length) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id), p = utf8Buffer(path),
               s = utf8Buffer(shortText), l = utf8Buffer(longText);
    return DLL_Client_UpdateStoreHouse(e.data(), i.data(), p.data(), s.data(), l.data(), reply, length);
}

int SYSTEM_DV::addStoreHouseFollower(const std::string& email, const std::string& id,
                                     const std::string& followers, char* reply, int* length) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id), f = utf8Buffer(followers);
    return DLL_Client_AddStoreHouseFollower(e.data(), i.data(), f.data(), reply, length);
}

// Leaves the reply in the service's encoding, unlike getShares; a caller that needs local text
// converts it, as selectStoreHouse does for its own call.
int SYSTEM_DV::selectStoreHouseRaw(const std::string& email, char* reply, int* length,
                                   int number) {
    TextBuffer e = utf8Buffer(email);
    return DLL_Client_SelectStoreHouse(e.data(), reply, length, number);
}

int SYSTEM_DV::selectStoreHouseFollower(const std::string& email, const std::string& id,
                                        char* reply, int* length) {
    TextBuffer e = utf8Buffer(email), i = utf8Buffer(id);
    return DLL_Client_SelectStoreHouseFollower(e.data(), i.data(), reply, length);
}

// The reply is not converted here; selectSyncFolderText does that on top of this call.
int SYSTEM_DV::selectSyncFolderRaw(const std::string& email, char* reply, int* length,
                                   int number) {
    TextBuffer e = utf8Buffer(email);
    return DLL_Client_SelectStoreHouseSyncFolder(e.data(), reply, length, number);
}

// Only the local path and the folder name are converted to UTF-8; e-mail, machine text and the two
// ids go out as they come.
int SYSTEM_DV::createStoreSyncFolder(const std::string& email, const std::string& machineText,
                                     const std::string& storehouseId,
                                     const std::string& localPath, const std::string& folderName,
                                     const std::string& syncFolderId, int operation) {
    TextBuffer e(email), m(machineText), s(storehouseId), id(syncFolderId);
    TextBuffer p = utf8Buffer(localPath), n = utf8Buffer(folderName);
    ReplyBuffer reply;
    int length = 0;
    DLL_Client_CreateStoreSyncFolder(e.data(), m.data(), s.data(), p.data(), n.data(), id.data(), operation,
                                     reply.data(), &length);
    // Success is read from the reply and not from the bridge's return value: a reply beginning
    // "1#" gives 0, and an empty or other reply gives 1.
    return std::strncmp(reply.data(), "1#", 2) == 0 ? 0 : 1;
}

// Empties the list first, so entries of an earlier call never remain, then adds one entry for each
// complete item of the reply.
int SYSTEM_DV::selectStoreHouse(const std::string& email, std::vector<StorehouseEntry>& list,
                                int number) {
    list.clear();
    TextBuffer e = utf8Buffer(email);
    ReplyBuffer reply;
    int length = 0;
    const int result = DLL_Client_SelectStoreHouse(e.data(), reply.data(), &length, number);
    utf8ToLocalInBuffer(reply.data(), kReplySize);
    // Without the "1#" mark there is nothing to parse: the list stays empty and the caller gets
    // the bridge's result.
    if (std::strncmp(reply.data(), "1#", 2) != 0) return result;
    std::vector<std::string> lines;
    splitString(reply.data(), "#", lines);
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::vector<std::string> fields;
        splitString(lines[i], ",", fields);
        // An entry needs twelve fields, ten texts and two numbers, so index 11 must exist; shorter
        // items are skipped while the rest of the list is still read.
        if (fields.size() <= 11) continue;
        StorehouseEntry entry;
        for (int t = 0; t < 10; ++t) entry.texts[t] = fields[t];
        // atoi gives 0 for a field that does not start with a number, so such an item is still
        // listed.
        entry.number1 = std::atoi(fields[10].c_str());
        entry.number2 = std::atoi(fields[11].c_str());
        list.push_back(entry);
    }
    return 0;
}

// Fetches the raw reply and converts it once. replyOut is overwritten whatever the result is, so
// callers check the text for its "1#" mark, as selectSyncFolders does.
int SYSTEM_DV::selectSyncFolderText(const std::string& email, int number, std::string& replyOut) {
    ReplyBuffer reply;
    int length = 0;
    const int result = selectSyncFolderRaw(email, reply.data(), &length, number);
    utf8ToLocalInBuffer(reply.data(), kReplySize);
    replyOut = reply.data();
    return result;
}

int SYSTEM_DV::selectSyncFolderText(const std::string& email, int number, char* text,
                                    int capacity) {
    std::string reply;
    const int result = selectSyncFolderText(email, number, reply);
    // With a null text or a capacity below one nothing is copied, but the request has been made
    // and its result is still returned.
    if (text && capacity > 0) boundedCopy(text, reply.c_str(), capacity);
    return result;
}

namespace {

// The '#'-separated lines of a "1#...#" reply between its first and its
// last, each split at ','.
std::vector<std::vector<std::string>> replyLines(const std::string& reply) {
    std::vector<std::string> lines;
    splitString(reply, "#", lines);
    std::vector<std::vector<std::string>> out;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        out.emplace_back();
        splitString(lines[i], ",", out.back());
    }
    return out;
}

}  // namespace

// Builds on selectSyncFolderText, whose reply is already in the local encoding, so the fields are
// stored without another conversion.
int SYSTEM_DV::selectSyncFolders(const std::string& email, std::vector<SyncFolderEntry>& list,
                                 int number) {
    list.clear();
    std::string reply;
    const int result = selectSyncFolderText(email, number, reply);
    // compare looks only at the first two characters and also copes with a reply shorter than
    // that, which then counts as no list.
    if (reply.compare(0, 2, "1#") != 0) return result;
    for (const std::vector<std::string>& f : replyLines(reply)) {
        // The first seven fields are required; the five extra ones may be missing.
        if (f.size() < 7) continue;
        SyncFolderEntry entry;
        // The order of these pointers is the order of the fields in the reply, so moving one sends
        // a field into another member.
        std::string* texts[] = {&entry.id,        &entry.email,      &entry.ownerField,
                                &entry.storehouseField, &entry.localPath, &entry.folderName,
                                &entry.storehouseKey, &entry.extra[0], &entry.extra[1],
                                &entry.extra[2],  &entry.extra[3],   &entry.extra[4]};
        // Bounded by both sides: an item with nine fields fills nine members and leaves three
        // empty, and fields beyond the twelfth are ignored.
        for (size_t t = 0; t < f.size() && t < 12; ++t) *texts[t] = f[t];
        entry.kind = utf8ToLocal(entry.email == email ? "文件夹" : "仓库共享文件");
        list.push_back(entry);
    }
    return 0;
}

// Joins the followers into one text, with ',' between name and level and '#' between followers:
// ann with level 2 and bob with level 3 give "ann,2#bob,3". A record without followers sends an
// empty list.
int SYSTEM_DV::addSyncFolderFollowers(const SyncFolderFollowerRecord& record) {
    std::string followers;
    for (const FilePermission& p : record.followers) {
        char level[16];
        std::snprintf(level, sizeof level, "%d", p.level());
        if (!followers.empty()) followers += '#';
        followers += localToUtf8(p.who()) + "," + level;
    }
    // The names inside the list are already UTF-8 from the loop, so it is wrapped without a second
    // conversion.
    TextBuffer e(record.email), s(record.storehouseId), f(record.folder), list(followers);
    ReplyBuffer reply;
    int length = 0;
    return DLL_Client_AddStoreHouseSyncFolderFollower(e.data(), s.data(), f.data(), list.data(),
                                                      record.flag, reply.data(), &length);
}

// Works in three passes: it reads the shares into nodes, links each node to its parent, then
// counts depths. The links are positions in the vector, so nodes must not be sorted or erased
// afterwards without renumbering them.
int SYSTEM_DV::buildShareTree(const std::string& email, std::vector<ShareTreeNode>& nodes,
                              int number) {
    nodes.clear();
    ReplyBuffer buffer;
    int length = 0;
    const int result = getShares(email, buffer.data(), &length, number);
    // getShares has already converted the buffer to local text; strnlen keeps the read within
    // kReplySize.
    const std::string reply(buffer.data(), strnlen(buffer.data(), kReplySize));
    if (reply.compare(0, 2, "1#") != 0) return result;
    for (const std::vector<std::string>& f : replyLines(reply)) {
        if (f.size() < 7) continue;
        ShareTreeNode node;
        node.setShareId(f[0]);
        node.setOwner(f[3]);
        node.text = f[4];
        node.longText = f[5];
        node.typeCode = std::atoi(f[6].c_str());
        DV_Files& file = node.file();
        file.setPath(f[1]);
        file.setSizeText(f[2]);
        std::vector<std::string> segments;
        splitString(toForwardSlashesText(f[1]), "/", segments);
        std::string name;
        // Takes the last segment that is not empty, so a path with a trailing '/' still gets a
        // name. Disks and desktops replace that name in the switch below.
        for (auto it = segments.rbegin(); it != segments.rend() && name.empty(); ++it) name = *it;
        switch (node.typeCode) {
        case 1: file.setTypeText(utf8ToLocal("文件夹")); break;
        case 2:
            // A disk is named by where it is mounted.
            file.setTypeText(utf8ToLocal("磁盘"));
            name = utf8ToLocal("本地磁盘（") + f[1] + utf8ToLocal("）");
            break;
        case 3:
            file.setTypeText(utf8ToLocal("桌面"));
            name = utf8ToLocal("桌面");
            break;
        default: file.setTypeText(utf8ToLocal("共享文件")); break;
        }
        file.setName(name);
        nodes.push_back(node);
    }
    // Each node hangs under the share with the most path segments that
    // holds it; such a share has fewer segments, so no node is its own
    // ancestor.
    std::vector<size_t> segmentCount(nodes.size());
    // Counting segments once for each node saves splitting the paths again for each pair in the
    // next loop.
    for (size_t i = 0; i < nodes.size(); ++i) {
        std::vector<std::string> segments;
        splitString(toForwardSlashesText(nodes[i].file().path()), "/", segments);
        segmentCount[i] = segments.size();
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        // For "C:/a", "C:/a/b" and "C:/a/b/c" the counts are 2, 3 and 4. The third node first
        // takes best = 1, then 2 because 3 segments beat 2, so it hangs under "C:/a/b" whatever
        // the order of the shares.
        size_t best = 0;  // 1-based; 0 none
        for (size_t j = 0; j < nodes.size(); ++j) {
            // Skipping equal counts also rules out the node itself and a second share of the same
            // path, so neither can become its own or the other's parent.
            if (segmentCount[j] >= segmentCount[i]) continue;
            if (!isSubPath(nodes[j].file().path(), nodes[i].file().path())) continue;
            // The strict comparison keeps the first match when two candidates have equally many
            // segments, as with a folder shared twice.
            if (best == 0 || segmentCount[j] > segmentCount[best - 1]) best = j + 1;
        }
        nodes[i].parent = static_cast<std::int32_t>(best);
        if (best) nodes[i].parentPath = nodes[best - 1].file().path();
    }
    for (ShareTreeNode& node : nodes) {
        std::int32_t depth = 0;
        // Walks up the 1-based links until 0. It ends because each parent has fewer segments than
        // its child; in the example above the depths are 0, 1 and 2.
        for (std::int32_t up = node.parent; up; up = nodes[up - 1].parent) ++depth;
        node.depth = depth;
    }
    return 0;
}
