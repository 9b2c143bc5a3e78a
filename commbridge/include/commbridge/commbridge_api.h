#pragma once
// The exported C interface of libcommbridge.so. The main program does not
// link against the library: it resolves these names at every call, so this
// header is the one place where both sides agree on the signatures.

#include <cstdint>

#ifdef __cplusplus
class HN_Cont_Objet;
class HN_File_Transfer;
#else
typedef struct HN_Cont_Objet HN_Cont_Objet;
typedef struct HN_File_Transfer HN_File_Transfer;
#endif

#define COMMBRIDGE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Called on the accepting thread for each LAN connection whose request is
// legal; the connection belongs to the host from then on.
typedef int (*AcceptedConnectionCallback)(void* handle, const char* peerCode);

// Host callbacks of the transfers.
typedef void (*TransferEndedCallback)(int success, int transferKind, const char* localInfo,
                                      const char* remoteInfo, const char* displayName,
                                      const char* transferId, int newInList);
typedef void (*FileReceivedCallback)(const char* transferId);
typedef void (*TransferProgressCallback)(const char* transferId, long long total,
                                         const char* speed, int percent);
typedef void (*TransferStatusCallback)(const char* transferId, int status);

// Connections and service.
COMMBRIDGE_EXPORT bool DLL_LoadDll();
COMMBRIDGE_EXPORT int DLL_LOG_in(const char* email, const char* password, const char* ip,
                                 const char* localIdentifier, char* machineCodeOut,
                                 char* userInfo, char* friendList, char* storedMessages,
                                 char* pendingFriends, char* onlineMachines);
COMMBRIDGE_EXPORT HN_Cont_Objet* DLL_Cont_connect(const char* peerAddresses,
                                                  const char* peerMachineCode,
                                                  const char* firstMessage);
COMMBRIDGE_EXPORT HN_Cont_Objet* DLL_Cont_setsocket(int socket, int mode);
COMMBRIDGE_EXPORT bool DLL_Cont_send(HN_Cont_Objet* connection, const char* data, int length);
COMMBRIDGE_EXPORT bool DLL_Cont_recv(HN_Cont_Objet* connection, char* buffer, int length,
                                     int* received);
COMMBRIDGE_EXPORT bool DLL_Cont_close(HN_Cont_Objet* connection);
COMMBRIDGE_EXPORT bool DLL_add_socket_list(HN_Cont_Objet* connection);
COMMBRIDGE_EXPORT bool DLL_Cont_listening(AcceptedConnectionCallback callback, int port);
// Which road a connection took, for the host's check of who is at the other
// end: 1 accepted or made on the LAN (address then holds the peer's IPv4
// address as text), 2 relayed through the message service, 0 not a
// connection of the library (address empty).
COMMBRIDGE_EXPORT int DLL_Cont_origin(HN_Cont_Objet* connection, char* address, int capacity);
// Stops every listener, the accepting threads and the idle reaper and joins
// them (for the program's shutdown); accepted connections stay the host's.
COMMBRIDGE_EXPORT void DLL_Cont_stopListening();
// Aborts every connection handed to the host, listed or not, without
// waiting for what is still unsent (for the program's shutdown): every send,
// receive and close under way on one ends at once. The handles stay valid
// until the host closes them.
COMMBRIDGE_EXPORT void DLL_Cont_abortAll();
// Aborts one connection handed to the host the same way (for a session given
// up for a newcomer); the handle stays valid until the host closes it.
COMMBRIDGE_EXPORT void DLL_Cont_abort(HN_Cont_Objet* connection);

// Transfers.
COMMBRIDGE_EXPORT HN_File_Transfer* DLL_FileSendorRecv(
    const char* localAddresses, const char* localMachineCode, const char* peerAddresses,
    const char* peerMachineCode, const char* localPath, const char* remotePath,
    const char* localInfo, const char* remoteInfo, char isFolder, char spareFlag,
    int transferKind, const char* transferId, HN_Cont_Objet* connection, int newInList);
COMMBRIDGE_EXPORT HN_File_Transfer* DLL_Reconnect(
    const char* localAddresses, const char* localMachineCode, const char* peerAddresses,
    const char* peerMachineCode, const char* localPath, const char* remotePath,
    const char* localInfo, const char* remoteInfo, char isFolder, char spareFlag,
    int transferKind, const char* transferId, HN_Cont_Objet* connection);
COMMBRIDGE_EXPORT int DLL_Close_socket(const char* transferId);
// Stops every transfer (its connection closed, unsent data dropped) and
// joins every transfer thread (for the program's shutdown); transfers
// started afterwards run again.
COMMBRIDGE_EXPORT void DLL_StopTransfers();
COMMBRIDGE_EXPORT int DLL_Recv_add_socket(const char* transferId, HN_Cont_Objet* connection);
COMMBRIDGE_EXPORT int DLL_Set_All_CallBack(TransferEndedCallback ended,
                                           FileReceivedCallback fileReceived,
                                           TransferProgressCallback progress,
                                           TransferStatusCallback status);
COMMBRIDGE_EXPORT int DLL_SetAppPath(const char* directory);

// Account, friends, groups and messages.
COMMBRIDGE_EXPORT int DLL_login_user(const char* email, const char* password, const char* ip);
COMMBRIDGE_EXPORT int DLL_getinfor_user(const char* email, char* reply);
COMMBRIDGE_EXPORT int DLL_setinfor_user(const char* email, const char* nick, const char* mobile,
                                        const char* department);
COMMBRIDGE_EXPORT int DLL_upimagedata(const char* email, const char* bytes, int count);
COMMBRIDGE_EXPORT void DLL_userClientLogout(const char* email, char* text, int number);
COMMBRIDGE_EXPORT int DLL_getuserAllMac(const char* email, char* reply);
COMMBRIDGE_EXPORT int DLL_getGetUserMsg(const char* email, char* reply);
COMMBRIDGE_EXPORT int DLL_getFriendList(const char* email, int listType, char* reply,
                                        int* length);
COMMBRIDGE_EXPORT int DLL_sendAddfriend(const char* email, const char* friendEmail,
                                        const char* note, int type);
COMMBRIDGE_EXPORT int DLL_UserGroupID(const char* email, char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_GroupMembers(int groupId, char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_sendmessagetoMac(const char* unused, const char* peerMachineCode,
                                           const char* message);
COMMBRIDGE_EXPORT int DLL_isHaveThisEML(const char* email);
COMMBRIDGE_EXPORT int DLL_userAddBatchFriends(const char* email, const char* emailList,
                                              int third, char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_GetUserUndeterminedFriends(const char* email, char* reply,
                                                     int* length);
COMMBRIDGE_EXPORT int DLL_ClientUploadOfflineFile(const char* email, const char* toEmail,
                                                  const char* fileName, long long fileLength,
                                                  int number, int* socketOut);
COMMBRIDGE_EXPORT int DLL_Test();

// Shares and storehouses: the arguments of the service client's calls of
// the same name without the prefix.
COMMBRIDGE_EXPORT int DLL_Client_UploadShare(const char* email, const char* text,
                                             const char* id, const char* path,
                                             const char* shortText, const char* longText,
                                             int number, char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_DeleteShare(const char* email, const char* id, char* reply,
                                             int* length);
COMMBRIDGE_EXPORT int DLL_Client_AddShareFollower(const char* email, const char* id,
                                                  const char* followers, char* reply,
                                                  int* length);
COMMBRIDGE_EXPORT int DLL_Client_GetShares(const char* email, char* reply, int* length,
                                           int number);
COMMBRIDGE_EXPORT int DLL_Client_GetShareComments(const char* email, const char* id,
                                                  char* reply, int* length, int a, int b,
                                                  int c, int d);
COMMBRIDGE_EXPORT int DLL_Client_GetShareFollower(const char* email, const char* id,
                                                  char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_SetShareDiscussion(const char* email, const char* id,
                                                    int number, char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_CreateStoreHouse(const char* email, const char* text,
                                                  const char* id, const char* path,
                                                  const char* shortText, const char* longText,
                                                  int number, char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_UpdateStoreHouse(const char* email, const char* id,
                                                  const char* path, const char* shortText,
                                                  const char* longText, char* reply,
                                                  int* length);
COMMBRIDGE_EXPORT int DLL_Client_AddStoreHouseFollower(const char* email, const char* id,
                                                       const char* followers, char* reply,
                                                       int* length);
COMMBRIDGE_EXPORT int DLL_Client_SelectStoreHouseFollower(const char* email, const char* id,
                                                          char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_CreateStoreSyncFolder(const char* email, const char* text,
                                                       const char* storeId, const char* folder,
                                                       const char* secondFolder,
                                                       const char* secondId, int number,
                                                       char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_SelectStoreHouseSyncFolderFollower(const char* email,
                                                                    const char* id,
                                                                    const char* folder,
                                                                    char* reply, int* length);
COMMBRIDGE_EXPORT int DLL_Client_SelectStoreHouse(const char* email, char* reply, int* length,
                                                  int number);
COMMBRIDGE_EXPORT int DLL_Client_SelectStoreHouseSyncFolder(const char* email, char* reply,
                                                            int* length, int number);
COMMBRIDGE_EXPORT int DLL_Client_AddStoreHouseSyncFolderFollower(const char* email,
                                                                 const char* id,
                                                                 const char* folder,
                                                                 const char* followers,
                                                                 int flag, char* reply,
                                                                 int* length);

#ifdef __cplusplus
}
#endif
