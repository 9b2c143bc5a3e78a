/*
 * Declares a stateless class whose methods stand for the bridge's exports, plus two functions that
 * read and replace the library handle they share. The handle belongs to the process and not to an
 * object, so replacing it affects the calls of every binding. SYSTEM_DV derives publicly from the
 * class and adds text conversion, cutting to buffer size and friendlier results; code that calls
 * these methods directly has to see to that itself. Listeners and transfers run on threads of the
 * bridge, so shutdown has to stop and join them through the methods here.
 */
#pragma once
// The main program's door to libcommbridge.so. The program does not link
// against the library: it opens it by name once and looks every export up
// by name at the moment it calls it, so a missing library or export gives a
// fixed failure value instead of stopping the program.

#include <cstdint>

#include "commbridge/commbridge_api.h"

// A lookup by name checks no types, so the parameter lists here have to stay in step with the
// exports declared in commbridge_api.h.
class CommbridgeBinding {
public:
    // What DLL_Cont_connect, DLL_Cont_setsocket and the transfer starts give
    // when the export cannot be found (-1 as a pointer, not a null handle).
    static HN_Cont_Objet* missingConnection() {
        // A plain null test lets this value through, and using it as an object would be invalid.
        // Compare with this function as well as with null; SYSTEM_DV::peerConnect gives null for
        // both cases.
        return reinterpret_cast<HN_Cont_Objet*>(static_cast<intptr_t>(-1));
    }
    // The same marker for DLL_FileSendorRecv and DLL_Reconnect, typed apart so that the two kinds
    // of handle cannot be mixed up.
    static HN_File_Transfer* missingTransfer() {
        return reinterpret_cast<HN_File_Transfer*>(static_cast<intptr_t>(-1));
    }

    // A loaded library does not promise every export: each later call still does its own lookup
    // and can give its own failure value.
    bool DLL_LoadDll();
    bool DLL_add_socket_list(HN_Cont_Objet* connection);
    HN_Cont_Objet* DLL_Cont_setsocket(int socket, int mode);
    HN_Cont_Objet* DLL_Cont_connect(const char* peerAddresses, const char* peerMachineCode,
                                    const char* firstMessage);
    // The length goes along because a block may contain zero bytes. SYSTEM_DV::peerSend returns
    // true for failure, so check which sense of the result applies when moving code between the
    // two layers.
    bool DLL_Cont_send(HN_Cont_Objet* connection, const char* data, int length);
    // The count comes back through received, apart from the bool, and length is the room in the
    // buffer.
    bool DLL_Cont_recv(HN_Cont_Objet* connection, char* buffer, int length, int* received);
    // Takes the pointer by value, so the caller's variable still holds the old handle afterwards;
    // SYSTEM_DV::peerClose clears it first. An aborted connection still has to be closed by its
    // holder.
    bool DLL_Cont_close(HN_Cont_Objet* connection);
    // The last six buffers are outputs without a capacity parameter, so the caller must provide
    // each in the size the bridge expects before calling.
    int DLL_LOG_in(const char* email, const char* password, const char* ip,
                   const char* localIdentifier, char* machineCodeOut, char* userInfo,
                   char* friendList, char* storedMessages, char* pendingFriends,
                   char* onlineMachines);
    // Listeners run until DLL_Cont_stopListening has joined them, so whatever the callback uses
    // has to live at least that long.
    bool DLL_Cont_listening(AcceptedConnectionCallback callback, int port);
    // Gives 1 for a LAN connection, with the peer's address written within capacity, 2 for a
    // relayed one and 0 when unknown.
    int DLL_Cont_origin(HN_Cont_Objet* connection, char* address, int capacity);
    // Stops and joins the bridge's listeners and reaper; false when missing.
    bool DLL_Cont_stopListening();
    // Aborts every connection of the host's; false when missing.
    bool DLL_Cont_abortAll();
    // Aborts one connection of the host's; false when missing.
    bool DLL_Cont_abort(HN_Cont_Objet* connection);

    int DLL_login_user(const char* email, const char* password, const char* ip);
    // No length comes back with this reply, unlike the calls that take an int pointer, so its end
    // has to be found in the text itself.
    int DLL_getinfor_user(const char* email, char* reply);
    int DLL_setinfor_user(const char* email, const char* nick, const char* mobile,
                          const char* department);
    int DLL_upimagedata(const char* email, const char* bytes, int count);
    int DLL_userClientLogout(const char* email, char* text, int number);
    int DLL_getuserAllMac(const char* email, char* reply);
    int DLL_getGetUserMsg(const char* email, char* reply);
    int DLL_getFriendList(const char* email, int listType, char* reply, int* length);
    int DLL_sendAddfriend(const char* email, const char* friendEmail, const char* note, int type);
    int DLL_UserGroupID(const char* email, char* reply, int* length);
    int DLL_GroupMembers(int groupId, char* reply, int* length);
    // The first argument still has to be passed, since it holds the place of the export's first
    // parameter.
    int DLL_sendmessagetoMac(const char* unused, const char* peerMachineCode,
                             const char* message);
    int DLL_isHaveThisEML(const char* email);
    int DLL_userAddBatchFriends(const char* email, const char* emailList, int third, char* reply,
                                int* length);
    int DLL_GetUserUndeterminedFriends(const char* email, char* reply, int* length);
    // The socket comes back through socketOut, separate from the int result.
    int DLL_ClientUploadOfflineFile(const char* email, const char* toEmail, const char* fileName,
                                    long long fileLength, int number, int* socketOut);

    // Eight text pointers stand side by side, so two swapped arguments compile without complaint.
    // The order is local before peer for addresses and machine codes, then local before remote for
    // paths and infos.
    HN_File_Transfer* DLL_FileSendorRecv(const char* localAddresses, const char* localMachineCode,
                                         const char* peerAddresses, const char* peerMachineCode,
                                         const char* localPath, const char* remotePath,
                                         const char* localInfo, const char* remoteInfo,
                                         char isFolder, char spareFlag, int transferKind,
                                         const char* transferId, HN_Cont_Objet* connection,
                                         int newInList);
    // Finds the transfer by its id and not by handle, so the id given at the start has to be kept
    // for this call and for DLL_Close_socket.
    int DLL_Recv_add_socket(const char* transferId, HN_Cont_Objet* connection);
    // SYSTEM_DV::joinTransferCalls waits for closes and resumes still running; at shutdown it
    // comes before DLL_StopTransfers.
    int DLL_Close_socket(const char* transferId);
    // Stops every transfer and joins its thread; false when missing.
    bool DLL_StopTransfers();
    // Takes the arguments of DLL_FileSendorRecv in the same order, without the final newInList.
    HN_File_Transfer* DLL_Reconnect(const char* localAddresses, const char* localMachineCode,
                                    const char* peerAddresses, const char* peerMachineCode,
                                    const char* localPath, const char* remotePath,
                                    const char* localInfo, const char* remoteInfo, char isFolder,
                                    char spareFlag, int transferKind, const char* transferId,
                                    HN_Cont_Objet* connection);

    int DLL_Client_UploadShare(const char* email, const char* text, const char* id,
                               const char* path, const char* shortText, const char* longText,
                               int number, char* reply, int* length);
    int DLL_Client_DeleteShare(const char* email, const char* id, char* reply, int* length);
    int DLL_Client_AddShareFollower(const char* email, const char* id, const char* followers,
                                    char* reply, int* length);
    int DLL_Client_GetShares(const char* email, char* reply, int* length, int number);
    int DLL_Client_GetShareComments(const char* email, const char* id, char* reply, int* length,
                                    int a, int b, int c, int d);
    int DLL_Client_GetShareFollower(const char* email, const char* id, char* reply, int* length);
    int DLL_Client_SetShareDiscussion(const char* email, const char* id, int number, char* reply,
                                      int* length);
    // Same parameter list as DLL_Client_UploadShare; the update below drops text and number.
    int DLL_Client_CreateStoreHouse(const char* email, const char* text, const char* id,
                                    const char* path, const char* shortText,
                                    const char* longText, int number, char* reply, int* length);
    int DLL_Client_UpdateStoreHouse(const char* email, const char* id, const char* path,
                                    const char* shortText, const char* longText, char* reply,
                                    int* length);
    int DLL_Client_AddStoreHouseFollower(const char* email, const char* id,
                                         const char* followers, char* reply, int* length);
    int DLL_Client_SelectStoreHouseFollower(const char* email, const char* id, char* reply,
                                            int* length);
    int DLL_Client_CreateStoreSyncFolder(const char* email, const char* text, const char* storeId,
                                         const char* folder, const char* secondFolder,
                                         const char* secondId, int number, char* reply,
                                         int* length);
    int DLL_Client_SelectStoreHouseSyncFolderFollower(const char* email, const char* id,
                                                      const char* folder, char* reply,
                                                      int* length);
    // The reply carries a verdict besides the int result: SYSTEM_DV::selectStoreHouse counts only
    // one beginning "1#" as success. The number follows the outputs here, while the create calls
    // take it before them.
    int DLL_Client_SelectStoreHouse(const char* email, char* reply, int* length, int number);
    int DLL_Client_SelectStoreHouseSyncFolder(const char* email, char* reply, int* length,
                                              int number);
    int DLL_Client_AddStoreHouseSyncFolderFollower(const char* email, const char* id,
                                                   const char* folder, const char* followers,
                                                   int flag, char* reply, int* length);
    int DLL_Test();
    // Takes all four callbacks together, as there is no setter for a single one. What they use has
    // to outlast the transfers, which end when DLL_StopTransfers has joined their threads.
    int DLL_Set_All_CallBack(TransferEndedCallback ended, FileReceivedCallback fileReceived,
                             TransferProgressCallback progress, TransferStatusCallback status);
    int DLL_SetAppPath(const char* directory);
};

namespace facade {

// The handle of libcommbridge.so, opened before first use; null when the
// library is absent.
void* commbridgeModule();

// Tests point the binding at another build of the library, or at none.
void setCommbridgeModule(void* handle);

}  // namespace facade
