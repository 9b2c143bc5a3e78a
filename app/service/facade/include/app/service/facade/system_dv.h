#pragma once
// The main program's facade over the bridge library. It holds no state:
// callers build one on the stack around a call or a short run of calls.
// Texts inside the program are GBK; the facade converts the ones the
// service stores or shows to UTF-8 and cuts every text to the bridge's
// 1025-byte buffers.

#include <QString>
#include <string>

#include "app/service/facade/commbridge_binding.h"

#include <vector>

class HN_File_Transfer_Data;
class ManageNetObj;
class UserInformation_Model;
struct StorehouseEntry;
struct SyncFolderEntry;
struct SyncFolderFollowerRecord;
class ShareTreeNode;

class SYSTEM_DV : public CommbridgeBinding {
public:
    SYSTEM_DV() = default;
    // The network object whose lists the friend list fills.
    explicit SYSTEM_DV(ManageNetObj* net) : net_(net) {}

    // --- Service requests -------------------------------------------------
    int logIn(const char* email, const char* password, const char* ip,
              const char* localIdentifier, char* machineCodeOut, char* userInfo,
              char* friendList, char* storedMessages, char* pendingFriends,
              char* onlineMachines);
    int logOut(const char* user, char* buffer, int flag);
    int getUserAllMac(const char* user, char* reply);
    int sendMessageToMac(const char* user, const std::string& machineList,
                         const std::string& message);
    // Outputs stay untouched when every try was refused or empty.
    void getUserGroupId(const std::string& user, std::string& replyOut, int& lengthOut);
    void getGroupMembers(int groupId, std::string& replyOut, int& lengthOut);
    int addBatchFriends(const char* email, const char* emailList, int third, char* reply,
                        int* length);

    // --- Peer connections and transfers -------------------------------------
    // Null when the connect failed or the bridge is missing.
    HN_Cont_Objet* peerConnect(const std::string& addresses, const std::string& peerMachineCode,
                               const std::string& openingMessage);
    // Both return true when the operation FAILED; the caller then closes.
    bool peerSend(HN_Cont_Objet* connection, const char* block, int length);
    bool peerRecv(HN_Cont_Objet* connection, char* block, int capacity, int* received);
    // Clears the caller's variable before closing; true when it held nothing.
    bool peerClose(HN_Cont_Objet** connection);
    // Ends every wait on the connection at once, unsent data dropped; its
    // holder still closes it. False when the bridge is missing.
    bool peerAbort(HN_Cont_Objet* connection);
    bool addSocketList(HN_Cont_Objet* connection);
    // The road of a connection (DLL_Cont_origin): 1 LAN, with the peer's
    // source address; 2 relayed; 0 unknown or no bridge.
    int peerOrigin(HN_Cont_Objet* connection, std::string& sourceAddress);
    // Null when the transfer could not be started or the bridge is missing.
    HN_File_Transfer* fileSendOrRecv(const char* localAddresses, const char* localMachineCode,
                                     const char* peerAddresses, const char* peerMachineCode,
                                     const char* localPath, const char* remotePath,
                                     const char* localInfo, const char* remoteInfo, char isFolder,
                                     char spareFlag, int transferKind, const char* transferId,
                                     HN_Cont_Objet* connection, int newInList);
    // Returns 0 at once; the resume runs on the bridge's thread with copies.
    int resumeTransferAsync(const char* localAddresses, const char* localMachineCode,
                            const char* peerAddresses, const char* peerMachineCode,
                            const char* localPath, const char* remotePath,
                            const char* localInfo, const char* remoteInfo, char isFolder,
                            char spareFlag, int transferKind, const char* transferId,
                            HN_Cont_Objet* connection);

    // --- Local operations ---------------------------------------------------
    // Non-zero on success; a missing zip library is a failure (0).
    int zipExtract(const char16_t* archivePath, const char16_t* destinationFolder);
    int zipCompress(const void* source, const void* archive, char flag);
    // Start with the desktop session through the XDG autostart entry; the
    // results are the real outcome.
    bool setAutostart();
    bool removeAutostart();
    bool isAutostartSet();
    bool hasLegacyAutostartEntry();
    bool removeLegacyAutostartEntry();

    std::string createGuidString();

    // --- Offered, not called by the program ----------------------------------
    int loginUser(const std::string& user);
    // Fills the record from the user-data reply; 1 when every try failed.
    int getUserInfo(UserInformation_Model& account);
    int setUserInfo(const UserInformation_Model& account);
    bool uploadImageData(const std::string& bytes, const std::string& email);
    int getUserMessages(const char* email, char* reply);
    int getUndeterminedFriends(const char* email, char* reply, int* length);
    // Fetches the friend list into the network object's; 0 when it was
    // filled, 1 when the e-mail is empty, there is no network object or every
    // try was refused. Defined with the network identity, which links the
    // facade.
    int getFriendList(const std::string& email, int listType);
    int sendAddFriend(const std::string& email, const std::string& friendEmail,
                      const std::string& note, int type);
    int hasEmail(const char* email);
    int sendMessageToAllMachines(const char* user, const std::string& message);
    int uploadOfflineFile(const char* email, const char* toEmail, const char* fileName,
                          long long fileLength, int number, int* socketOut);
    int setAllCallbacks(TransferEndedCallback ended, FileReceivedCallback fileReceived,
                        TransferProgressCallback progress, TransferStatusCallback status);
    int test();

    int uploadShare(const std::string& email, const std::string& text, const std::string& id,
                    const std::string& path, const std::string& shortText,
                    const std::string& longText, int number, char* reply, int* length);
    int deleteShare(const std::string& email, const std::string& id, char* reply, int* length);
    int addShareFollower(const std::string& email, const std::string& id,
                         const std::string& followers, char* reply, int* length);
    int getShares(const std::string& email, char* reply, int* length, int number);
    int getShareComments(const std::string& email, const std::string& id, char* reply,
                         int* length, int a, int b, int c, int d);
    int getShareFollower(const std::string& email, const std::string& id, char* reply,
                         int* length);
    int setShareDiscussion(const std::string& email, const std::string& id, int number);
    int createStoreHouse(const std::string& email, const std::string& text,
                         const std::string& id, const std::string& path,
                         const std::string& shortText, const std::string& longText, int number,
                         char* reply, int* length);
    int updateStoreHouse(const std::string& email, const std::string& id, const std::string& path,
                         const std::string& shortText, const std::string& longText, char* reply,
                         int* length);
    int addStoreHouseFollower(const std::string& email, const std::string& id,
                              const std::string& followers, char* reply, int* length);
    int selectStoreHouseRaw(const std::string& email, char* reply, int* length, int number);
    int selectStoreHouseFollower(const std::string& email, const std::string& id, char* reply,
                                 int* length);
    int selectSyncFolderRaw(const std::string& email, char* reply, int* length, int number);
    // Operation 0 creates a sync folder, 1 removes one; 0 when the reply
    // begins "1#", else 1.
    int createStoreSyncFolder(const std::string& email, const std::string& machineText,
                              const std::string& storehouseId, const std::string& localPath,
                              const std::string& folderName, const std::string& syncFolderId,
                              int operation);
    // Empties the list, then fills it from the storehouse reply: 0 when the
    // reply began "1#", else the bridge's result with the list empty.
    int selectStoreHouse(const std::string& email, std::vector<StorehouseEntry>& list,
                         int number);
    int selectSyncFolderText(const std::string& email, int number, std::string& replyOut);
    // The same into the caller's buffer, cut to capacity - 1 bytes.
    int selectSyncFolderText(const std::string& email, int number, char* text, int capacity);
    // Empties the list, then fills it from the sync-folder reply: one entry
    // per line between the first and the last with at least seven fields. 0
    // when the reply began "1#", else the bridge's result with the list empty.
    int selectSyncFolders(const std::string& email, std::vector<SyncFolderEntry>& list, int number);
    // The followers go as "e-mail,level" entries joined by "#", the e-mails
    // in UTF-8; the bridge's result.
    int addSyncFolderFollowers(const SyncFolderFollowerRecord& record);
    // A peer's shares as a tree: one node per share line (id, path, short
    // text, owner, text, long text, type code), each naming the deepest
    // other share whose folder holds it. 0 when the reply began "1#", else
    // the bridge's result with the list empty.
    int buildShareTree(const std::string& email, std::vector<ShareTreeNode>& nodes, int number);

    HN_File_Transfer* fileSendOrRecvRecord(const HN_File_Transfer_Data& data,
                                           const std::string& transferId,
                                           HN_Cont_Objet* connection);
    int resumeTransferRecordAsync(const HN_File_Transfer_Data& data,
                                  const std::string& transferId, HN_Cont_Objet* connection);
    int closeTransferAsync(const std::string& transferId);
    // Waits for the resume and close calls above that are still running
    // (for the program's shutdown, before the bridge stops its transfers).
    static void joinTransferCalls();
    int recvAddSocket(const char* transferId, HN_Cont_Objet* connection);

private:
    ManageNetObj* net_ = nullptr;
};

// Opens a document, folder or web address with the desktop's handler
// without blocking the caller; the target is cut to 1024 characters.
int openWithShell(const QString& target);
int shellExecuteInThread(const QString& target, const QString& verb);

namespace facade {
// The zip library, opened by name before first use; tests replace it.
void* zipModule();
void setZipModule(void* handle);
// The autostart entry's path ("Orlane.desktop" in the XDG autostart folder).
QString autostartFile();
}  // namespace facade
