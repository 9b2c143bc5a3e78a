/*
 * Lets a host program log in, work with users, groups, shares and storehouses, and pass messages
 * and files through plain C functions that are found at run time. A login comes first: it finds
 * the service address, and ServiceLink::connectKnown refuses to connect while that address is 0.
 * Requests then commonly name a user by e-mail and fill a reply buffer and its length. Peer
 * connections and offline files pass an int socket instead. The compiler cannot check a pointer
 * from dlsym, so a declaration, its pointer type and its callers have to change together.
 */
#pragma once
// Flat C interface of libsvcclient.so: one call per message-service request.
//
// Texts are zero-terminated byte strings (UTF-8 from our callers). Replies
// go to caller-owned buffers of SVC_REPLY_CAPACITY bytes (255 bytes where a
// call says so) and their length, the bytes before the first zero, to a
// caller-owned int. The library never writes past those capacities.
//
// Callers load the library by name and resolve each call with dlsym; the
// SvcFn_* typedefs give the matching pointer types.

#ifdef __cplusplus
extern "C" {
#endif

// Default visibility keeps these symbols in the dynamic symbol table even when the library is
// built with hidden visibility; without it dlsym would not find them. The C linkage above keeps
// their names unmangled for the same lookup.
#define SVC_EXPORT __attribute__((visibility("default")))

// The larger value equals the default capacity of singleRequest and the one announcedRequest
// passes on. A reply that fills its buffer has no room for a closing zero, so callers should go by
// the returned length, not by strlen.
enum { SVC_REPLY_CAPACITY = 65535, SVC_SHORT_REPLY_CAPACITY = 255 };

/* Login */
SVC_EXPORT int Client_UserLogin_Integrate_step1(const char* email, const char* password, const char* ip,
                                                char* reply, int* replyLen, char* machineList,
                                                int* machineListLen);
/* The e-mail buffer is lower-cased in place. */
SVC_EXPORT int Client_UserLogin_Integrate_step2(char* email, const char* machineCode, char* userInfo,
                                                int* userInfoLen, char* friends, int* friendsLen,
                                                char* messages, int* messagesLen, char* pendingFriends,
                                                int* pendingFriendsLen);
// The e-mail parameter is not const, so pass a writable buffer and not a string literal.
SVC_EXPORT int userlogin_createlist(char* email, const char* machineCode, char* reply, int* replyLen);
// Takes the same three inputs as Client_UserLogin_Integrate_step1 but has no machine list among
// its outputs.
SVC_EXPORT int Client_UserLogin(const char* email, const char* password, const char* ip, char* reply,
                                int* replyLen);
// Combines the inputs of both login steps, but its outputs lack the pending friends and come in
// another order: the machine list stands between friends and messages. All buffers have the same
// type, so swapped ones compile without a warning. None of the SvcFn_ types has this parameter
// list; a caller using dlsym has to spell it out.
SVC_EXPORT int Client_UserLogin_Integrate(char* email, const char* password, const char* ip,
                                          const char* machineCode, char* loginReply, int* loginReplyLen,
                                          char* userInfo, int* userInfoLen, char* friends, int* friendsLen,
                                          char* machineList, int* machineListLen, char* messages,
                                          int* messagesLen, void* unused1, void* unused2);
// The middle three arguments have to be passed even when they carry nothing, because number is
// expected in fifth place.
SVC_EXPORT int DBuserlogout(const char* email, const char* unusedText, char* unusedBuffer, int* unusedLen,
                            int number);

/* User data, friends, groups */
SVC_EXPORT int Client_getuserinfo(const char* email, char* reply, int* replyLen);
/* Reply buffer of SVC_SHORT_REPLY_CAPACITY bytes. */
SVC_EXPORT int Client_updateuserinfo(const char* email, const char* nick, const char* mobile,
                                     const char* department, char* reply, int* replyLen);
// This call and the two after it have the shape of SvcFn_EmailReply, so one caller-side helper can
// serve them all.
SVC_EXPORT int Client_GetUserMsg(const char* email, char* reply, int* replyLen);
SVC_EXPORT int Client_IsHaveEmail(const char* email, char* reply, int* replyLen);
SVC_EXPORT int Client_GetUserUndeterminedFriends(const char* email, char* reply, int* replyLen);
// The flag follows the reply pair here, while SelectUserFriendList takes its int before the pair.
// Calling one through the other's pointer type would pass an int where a buffer pointer is
// expected.
SVC_EXPORT int Client_SelectUserMac(const char* email, char* reply, int* replyLen, int flag);
SVC_EXPORT int SelectUserFriendList(const char* email, int type, char* reply, int* replyLen);
SVC_EXPORT int SelectUserGroupID(const char* email, char* reply, int* replyLen);
SVC_EXPORT int SelectGroupMembers(int groupId, char* reply, int* replyLen);
// The note comes after replyLen, unlike the other input texts.
SVC_EXPORT int user_add_group_friend(const char* email, const char* friendEmail, int type, char* reply,
                                     int* replyLen, const char* note);
SVC_EXPORT int user_add_batch_friends(const char* email, const char* emailList, int unused, char* reply,
                                      int* replyLen);
SVC_EXPORT int Client_SelectUserDravinDot(const char* email, char* reply, int* replyLen);
SVC_EXPORT int Client_UserActiveShareLimits(const char* email, char* reply, int* replyLen);
SVC_EXPORT int Client_SelectGroupMembersFromEmail(const char* email, char* reply, int* replyLen);
SVC_EXPORT int creategroup(const char* email, const char* groupName, int value, char* reply, int* replyLen);
// Four texts of the same type stand side by side, with the member last, so a mix-up of notice,
// password and member goes unnoticed by the compiler.
SVC_EXPORT int addgroupmember(const char* founderEmail, const char* noticeText, const char* password,
                              const char* memberEmail, char* reply, int* replyLen);
// Has exactly the parameters of refuse_join_group; only the symbol name passed to dlsym decides
// between agreeing and refusing.
SVC_EXPORT int agree_join_group(const char* email, int groupId, char* reply, int* replyLen);
SVC_EXPORT int refuse_join_group(const char* email, int groupId, char* reply, int* replyLen);
SVC_EXPORT int Client_DeleteGroup(const char* email, int groupId, char* reply, int* replyLen);
SVC_EXPORT int Client_UpdateGroupInfo(const char* email, int groupId, const char* text, char* reply,
                                      int* replyLen);
SVC_EXPORT int Client_groupaddmoney(const char* email, int first, int second, char* reply, int* replyLen);

/* Peer messages, hole punching and relay */
SVC_EXPORT int Client_SendPeerMsg(const char* peerMachineCode, const char* text);
SVC_EXPORT int Client_SendPeerEmailMsg(const char* email, const char* text, int* isOnline);
// The socket comes back through socketOut as an int, the type that ClientSend, ClientRecv and
// ClientCloseSock take.
SVC_EXPORT int Client_UserNetHoles(const char* peerMachineCode, const char* greeting, int* socketOut);
SVC_EXPORT int ClientSend(int socket, const char* data, int length);
// length bounds the read and received is a separate output, so a caller should not take the
// returned int for a byte count.
SVC_EXPORT int ClientRecv(int socket, char* buffer, int length, int* received);
SVC_EXPORT int ClientCloseSock(int socket);

/* Shares, storehouses and sync folders */
SVC_EXPORT int Client_UploadShare(const char* email, const char* text, const char* id, const char* path,
                                  const char* shortText, const char* longText, int value, char* reply,
                                  int* replyLen);
SVC_EXPORT int Client_DeleteShare(const char* email, const char* id, char* reply, int* replyLen);
// The follower list is one string in the form parseFollowerList reads: entries separated by '#',
// each an e-mail optionally followed by a comma and a number, as in "ann,1#bob".
SVC_EXPORT int Client_AddShareFollower(const char* email, const char* shareId, const char* followerList,
                                       char* reply, int* replyLen);
SVC_EXPORT int Client_GetShares(const char* email, char* reply, int* replyLen, int value);
// The four numbers follow the reply pair. shareCommentsRequest lays its own four out in argument
// order, so their order matters.
SVC_EXPORT int Client_GetShareComments(const char* email, const char* shareId, char* reply, int* replyLen,
                                       int first, int second, int third, int fourth);
SVC_EXPORT int Client_GetShareFollower(const char* email, const char* shareId, char* reply, int* replyLen);
SVC_EXPORT int Client_SetShareDiscussion(const char* email, const char* shareId, int value, char* reply,
                                         int* replyLen);
SVC_EXPORT int Client_CreateStoreHouse(const char* email, const char* text, const char* id, const char* path,
                                       const char* shortText, const char* longText, int value, char* reply,
                                       int* replyLen);
// The id is the second argument here but the third in Client_CreateStoreHouse, and there is
// neither a general text nor a value.
SVC_EXPORT int Client_UpdateStoreHouse(const char* email, const char* id, const char* path,
                                       const char* shortText, const char* longText, char* reply,
                                       int* replyLen);
SVC_EXPORT int Client_AddStoreHouseFollower(const char* email, const char* storehouseId,
                                            const char* followerList, char* reply, int* replyLen);
SVC_EXPORT int Client_SelectStoreHouse(const char* email, char* reply, int* replyLen, int value);
SVC_EXPORT int Client_SelectStoreHouseFollower(const char* email, const char* storehouseId, char* reply,
                                               int* replyLen);
// secondFolder comes before secondId, while syncFolderRequest takes the id first. Both are plain
// strings, so code joining the two has to cross them over deliberately.
SVC_EXPORT int Client_CreateStoreSyncFolder(const char* email, const char* text, const char* storehouseId,
                                            const char* folder, const char* secondFolder,
                                            const char* secondId, int value, char* reply, int* replyLen);
SVC_EXPORT int Client_AddStoreHouseSyncFolderFollower(const char* email, const char* storehouseId,
                                                      const char* folder, const char* followerList, int flag,
                                                      char* reply, int* replyLen);
SVC_EXPORT int Client_SelectStoreHouseSyncFolder(const char* email, char* reply, int* replyLen, int value);
SVC_EXPORT int Client_SelectStoreHouseSyncFolderFollower(const char* email, const char* storehouseId,
                                                         const char* folder, char* reply, int* replyLen);
SVC_EXPORT int Client_Test(void);

/* Offline files and pictures */
SVC_EXPORT int Client_UploadOfflineFile(const char* email, const char* toEmail, const char* fileName,
                                        long long fileLength, int number, int* socketOut);
SVC_EXPORT int Client_DownloadOfflineFile(const char* unused1, const char* fileName, const char* unused2,
                                          int socket);
/* Reply buffer of SVC_SHORT_REPLY_CAPACITY bytes. */
SVC_EXPORT int Client_UploadPictures(const char* email, const char* pictureBytes, int byteCount, char* reply,
                                     int* replyLen);
SVC_EXPORT int Client_GetUserPictures(const char* email, char* reply, int* replyLen);

/* Pointer types for dlsym. */
typedef int (*SvcFn_EmailReply)(const char*, char*, int*);
// dlsym returns an untyped pointer, so a wrong parameter list here compiles and fails only at the
// call. Any change to an export has to be repeated in its pointer type.
typedef int (*SvcFn_Client_UserLogin_Integrate_step1)(const char*, const char*, const char*, char*, int*, char*,
                                                      int*);
// The first parameter stays non-const because the call rewrites the e-mail buffer.
typedef int (*SvcFn_Client_UserLogin_Integrate_step2)(char*, const char*, char*, int*, char*, int*, char*, int*,
                                                      char*, int*);
typedef int (*SvcFn_Client_UserLogin)(const char*, const char*, const char*, char*, int*);
typedef int (*SvcFn_DBuserlogout)(const char*, const char*, char*, int*, int);
// The type says nothing about capacity: this reply buffer is the short one of 255 bytes, although
// addgroupmember has the same parameter list.
typedef int (*SvcFn_Client_updateuserinfo)(const char*, const char*, const char*, const char*, char*, int*);
typedef int (*SvcFn_Client_SelectUserMac)(const char*, char*, int*, int);
typedef int (*SvcFn_SelectUserFriendList)(const char*, int, char*, int*);
typedef int (*SvcFn_SelectGroupMembers)(int, char*, int*);
typedef int (*SvcFn_user_add_group_friend)(const char*, const char*, int, char*, int*, const char*);
typedef int (*SvcFn_user_add_batch_friends)(const char*, const char*, int, char*, int*);
typedef int (*SvcFn_Client_SendPeerMsg)(const char*, const char*);
typedef int (*SvcFn_Client_UserNetHoles)(const char*, const char*, int*);
typedef int (*SvcFn_ClientSend)(int, const char*, int);
typedef int (*SvcFn_ClientRecv)(int, char*, int, int*);
typedef int (*SvcFn_ClientCloseSock)(int);
// Shared by Client_UploadShare and Client_CreateStoreHouse, which both take six texts, a value and
// the reply pair.
typedef int (*SvcFn_ShareRecordCall)(const char*, const char*, const char*, const char*, const char*, const char*,
                                     int, char*, int*);
typedef int (*SvcFn_Client_DeleteShare)(const char*, const char*, char*, int*);
// Fits both calls that add followers to a share or a storehouse; their list is the third text.
typedef int (*SvcFn_FollowerCall)(const char*, const char*, const char*, char*, int*);
// Serves the e-mail queries with a number after the reply pair, such as Client_GetShares and
// Client_SelectStoreHouse.
typedef int (*SvcFn_EmailReplyValue)(const char*, char*, int*, int);
typedef int (*SvcFn_Client_GetShareComments)(const char*, const char*, char*, int*, int, int, int, int);
typedef int (*SvcFn_Client_SetShareDiscussion)(const char*, const char*, int, char*, int*);
typedef int (*SvcFn_Client_UpdateStoreHouse)(const char*, const char*, const char*, const char*, const char*,
                                             char*, int*);
typedef int (*SvcFn_Client_CreateStoreSyncFolder)(const char*, const char*, const char*, const char*, const char*,
                                                  const char*, int, char*, int*);
typedef int (*SvcFn_Client_AddStoreHouseSyncFolderFollower)(const char*, const char*, const char*, const char*,
                                                            int, char*, int*);
typedef int (*SvcFn_Client_SelectStoreHouseSyncFolderFollower)(const char*, const char*, const char*, char*,
                                                               int*);
typedef int (*SvcFn_Client_Test)(void);
// The file length is a long long; passing it through a type that says int would cut off lengths of
// 2 GiB and more.
typedef int (*SvcFn_Client_UploadOfflineFile)(const char*, const char*, const char*, long long, int, int*);
typedef int (*SvcFn_Client_UploadPictures)(const char*, const char*, int, char*, int*);

#undef SVC_EXPORT

#ifdef __cplusplus
}
#endif
