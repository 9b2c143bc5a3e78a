/*
 * Forwards each CommbridgeBinding method to the export of the same name in libcommbridge.so, found
 * with dlsym at the time of the call. The module handle sits in one atomic slot, filled while the
 * program starts and replaceable through setCommbridgeModule. No function pointer is cached, so a
 * new handle takes effect from the next call. When the module or the export is missing, the method
 * returns its own failure value instead of calling; otherwise the export's result is passed on,
 * except in a few methods that only report that the call was made.
 */
#include "app/service/facade/commbridge_binding.h"
#include "sibling_library.h"

#include <dlfcn.h>

#include <atomic>

namespace facade {
namespace {

std::atomic<void*>& moduleSlot() {
    // A function-local static is set up on first use, so the slot is ready even if another file's
    // static initialiser asks for it before this file's own have run. Its initialisation happens
    // once, also with several threads.
    static std::atomic<void*> slot{openSiblingLibrary("libcommbridge.so")};
    return slot;
}

// Opened while the program starts, before anything can call the bridge.
const bool openedAtStart = (moduleSlot(), true);

}  // namespace

void* commbridgeModule() { return moduleSlot().load(); }

// The previous handle is not closed here, and a call already under way still runs in the old
// module. The new handle must stay open as long as it is in the slot, because dlsym is called on
// it each time. A null handle makes every lookup fail.
void setCommbridgeModule(void* handle) { moduleSlot().store(handle); }

}  // namespace facade

namespace {

// Fn is not checked against the library: dlsym only knows names. The type comes from the
// declaration of the export in the headers, so that declaration has to match what the library was
// built with.
template <typename Fn>
Fn lookup(const char* name) {
    // The slot is read once, so the null test and dlsym see the same handle even if another thread
    // replaces it in between.
    void* module = facade::commbridgeModule();
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

}  // namespace

// Each method: the export of the same name, looked up now; the row's
// failure value when it cannot be found.
#define CALL_EXPORT(name, missing, ...)                          \
    do {                                                         \
        auto fn = lookup<decltype(&::name)>(#name);              \
        if (!fn) return missing;                                 \
        return fn(__VA_ARGS__);                                  \
    } while (0)

// The trailing comma passes an empty argument list to the macro. Inside it, "::" is needed to name
// the global function, as the plain name would mean this method.
bool CommbridgeBinding::DLL_LoadDll() { CALL_EXPORT(DLL_LoadDll, false, ); }

bool CommbridgeBinding::DLL_add_socket_list(HN_Cont_Objet* c) {
    CALL_EXPORT(DLL_add_socket_list, false, c);
}

// missingConnection() is evaluated only in the branch where the export is not found, since the
// macro places the expression there.
HN_Cont_Objet* CommbridgeBinding::DLL_Cont_setsocket(int socket, int mode) {
    CALL_EXPORT(DLL_Cont_setsocket, missingConnection(), socket, mode);
}

HN_Cont_Objet* CommbridgeBinding::DLL_Cont_connect(const char* a, const char* c, const char* m) {
    CALL_EXPORT(DLL_Cont_connect, missingConnection(), a, c, m);
}

bool CommbridgeBinding::DLL_Cont_send(HN_Cont_Objet* c, const char* d, int n) {
    CALL_EXPORT(DLL_Cont_send, false, c, d, n);
}

bool CommbridgeBinding::DLL_Cont_recv(HN_Cont_Objet* c, char* b, int n, int* r) {
    CALL_EXPORT(DLL_Cont_recv, false, c, b, n, r);
}

bool CommbridgeBinding::DLL_Cont_close(HN_Cont_Objet* c) { CALL_EXPORT(DLL_Cont_close, false, c); }

// If the export is missing, none of the output buffers is touched, so their content means nothing
// after a -1 that comes from here. The export's own result is returned unchanged.
int CommbridgeBinding::DLL_LOG_in(const char* e, const char* p, const char* ip, const char* id,
                                  char* code, char* info, char* friends, char* messages,
                                  char* pending, char* machines) {
    CALL_EXPORT(DLL_LOG_in, -1, e, p, ip, id, code, info, friends, messages, pending, machines);
}

bool CommbridgeBinding::DLL_Cont_listening(AcceptedConnectionCallback cb, int port) {
    CALL_EXPORT(DLL_Cont_listening, false, cb, port);
}

// The failure value is 0 here, not -1, and the address buffer is then left as the caller passed
// it.
int CommbridgeBinding::DLL_Cont_origin(HN_Cont_Objet* c, char* address, int capacity) {
    CALL_EXPORT(DLL_Cont_origin, 0, c, address, capacity);
}

// Written out without CALL_EXPORT because the result tells something else: true means the export
// was found and has been called, not that it succeeded.
bool CommbridgeBinding::DLL_Cont_stopListening() {
    auto fn = lookup<decltype(&::DLL_Cont_stopListening)>("DLL_Cont_stopListening");
    if (!fn) return false;
    fn();
    return true;
}

// Like DLL_Cont_stopListening, true only says that the call was made.
bool CommbridgeBinding::DLL_Cont_abortAll() {
    auto fn = lookup<decltype(&::DLL_Cont_abortAll)>("DLL_Cont_abortAll");
    if (!fn) return false;
    fn();
    return true;
}

// The connection is handed on unchecked, and true says nothing about its state afterwards.
bool CommbridgeBinding::DLL_Cont_abort(HN_Cont_Objet* c) {
    auto fn = lookup<decltype(&::DLL_Cont_abort)>("DLL_Cont_abort");
    if (!fn) return false;
    fn(c);
    return true;
}

// False means the export was not found, so nothing was asked to stop.
bool CommbridgeBinding::DLL_StopTransfers() {
    auto fn = lookup<decltype(&::DLL_StopTransfers)>("DLL_StopTransfers");
    if (!fn) return false;
    fn();
    return true;
}

// Null pointers are not filtered here and go straight to the export, unlike in the methods that
// answer -2.
int CommbridgeBinding::DLL_login_user(const char* e, const char* p, const char* ip) {
    CALL_EXPORT(DLL_login_user, -1, e, p, ip);
}

int CommbridgeBinding::DLL_getinfor_user(const char* e, char* r) {
    CALL_EXPORT(DLL_getinfor_user, -1, e, r);
}

int CommbridgeBinding::DLL_setinfor_user(const char* e, const char* n, const char* m,
                                         const char* d) {
    CALL_EXPORT(DLL_setinfor_user, -1, e, n, m, d);
}

int CommbridgeBinding::DLL_upimagedata(const char* e, const char* b, int n) {
    CALL_EXPORT(DLL_upimagedata, -1, e, b, n);
}

// Returns 0 whenever the export was called; any outcome it reports can reach the caller only
// through the buffer t.
int CommbridgeBinding::DLL_userClientLogout(const char* e, char* t, int n) {
    auto fn = lookup<decltype(&::DLL_userClientLogout)>("DLL_userClientLogout");
    if (!fn) return -1;
    fn(e, t, n);
    return 0;
}

int CommbridgeBinding::DLL_getuserAllMac(const char* e, char* r) {
    // Tested before the lookup, so a null or empty e gives -2 even when the library is missing,
    // where other arguments would give -1.
    if (!e || !*e) return -2;
    CALL_EXPORT(DLL_getuserAllMac, -1, e, r);
}

int CommbridgeBinding::DLL_getGetUserMsg(const char* e, char* r) {
    CALL_EXPORT(DLL_getGetUserMsg, -1, e, r);
}

int CommbridgeBinding::DLL_getFriendList(const char* e, int t, char* r, int* n) {
    // On this path neither r nor n is written, so a caller must look at the result before using
    // the count.
    if (!e || !*e) return -2;
    CALL_EXPORT(DLL_getFriendList, -1, e, t, r, n);
}

int CommbridgeBinding::DLL_sendAddfriend(const char* e, const char* f, const char* note,
                                         int type) {
    CALL_EXPORT(DLL_sendAddfriend, -1, e, f, note, type);
}

int CommbridgeBinding::DLL_UserGroupID(const char* e, char* r, int* n) {
    // Same guard as in DLL_getFriendList: the export never sees a null or empty e.
    if (!e || !*e) return -2;
    CALL_EXPORT(DLL_UserGroupID, -1, e, r, n);
}

int CommbridgeBinding::DLL_GroupMembers(int g, char* r, int* n) {
    // Group numbers start at 1; zero and negative ones are answered with -2 without reaching the
    // library.
    if (g < 1) return -2;
    CALL_EXPORT(DLL_GroupMembers, -1, g, r, n);
}

int CommbridgeBinding::DLL_sendmessagetoMac(const char* u, const char* c, const char* m) {
    CALL_EXPORT(DLL_sendmessagetoMac, -1, u, c, m);
}

int CommbridgeBinding::DLL_isHaveThisEML(const char* e) { CALL_EXPORT(DLL_isHaveThisEML, -1, e); }

int CommbridgeBinding::DLL_userAddBatchFriends(const char* e, const char* l, int t, char* r,
                                               int* n) {
    CALL_EXPORT(DLL_userAddBatchFriends, -1, e, l, t, r, n);
}

int CommbridgeBinding::DLL_GetUserUndeterminedFriends(const char* e, char* r, int* n) {
    CALL_EXPORT(DLL_GetUserUndeterminedFriends, -1, e, r, n);
}

// size is long long while number is int, so swapping the two would compile and could cut a large
// size.
int CommbridgeBinding::DLL_ClientUploadOfflineFile(const char* e, const char* to, const char* f,
                                                   long long size, int number, int* s) {
    CALL_EXPORT(DLL_ClientUploadOfflineFile, -1, e, to, f, size, number, s);
}

// Of the fourteen arguments the first eight are all const char*, so the compiler cannot notice two
// of them changing places; the order has to follow the export's declaration. As with connections,
// missingTransfer() is evaluated only if the export is not found.
HN_File_Transfer* CommbridgeBinding::DLL_FileSendorRecv(
    const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
    const char* a6, const char* a7, const char* a8, char a9, char a10, int a11, const char* a12,
    HN_Cont_Objet* a13, int a14) {
    CALL_EXPORT(DLL_FileSendorRecv, missingTransfer(), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10,
                a11, a12, a13, a14);
}

int CommbridgeBinding::DLL_Recv_add_socket(const char* id, HN_Cont_Objet* c) {
    CALL_EXPORT(DLL_Recv_add_socket, -1, id, c);
}

int CommbridgeBinding::DLL_Close_socket(const char* id) { CALL_EXPORT(DLL_Close_socket, -1, id); }

// Takes the same leading thirteen parameter types as DLL_FileSendorRecv, but has no final int.
HN_File_Transfer* CommbridgeBinding::DLL_Reconnect(const char* a1, const char* a2, const char* a3,
                                                   const char* a4, const char* a5, const char* a6,
                                                   const char* a7, const char* a8, char a9,
                                                   char a10, int a11, const char* a12,
                                                   HN_Cont_Objet* a13) {
    CALL_EXPORT(DLL_Reconnect, missingTransfer(), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11,
                a12, a13);
}

// r and len are passed through untouched. No capacity for r is checked here, so the buffer must
// satisfy whatever the export writes.
int CommbridgeBinding::DLL_Client_UploadShare(const char* e, const char* t, const char* id,
                                              const char* p, const char* s, const char* l, int n,
                                              char* r, int* len) {
    CALL_EXPORT(DLL_Client_UploadShare, -1, e, t, id, p, s, l, n, r, len);
}

int CommbridgeBinding::DLL_Client_DeleteShare(const char* e, const char* id, char* r, int* len) {
    CALL_EXPORT(DLL_Client_DeleteShare, -1, e, id, r, len);
}

int CommbridgeBinding::DLL_Client_AddShareFollower(const char* e, const char* id, const char* f,
                                                   char* r, int* len) {
    CALL_EXPORT(DLL_Client_AddShareFollower, -1, e, id, f, r, len);
}

// The length pointer comes before the plain number n, the reverse of how
// DLL_Client_SetShareDiscussion places its number.
int CommbridgeBinding::DLL_Client_GetShares(const char* e, char* r, int* len, int n) {
    CALL_EXPORT(DLL_Client_GetShares, -1, e, r, len, n);
}

// The four trailing ints are forwarded in the order given, and a mix-up among them would not be
// caught by the compiler.
int CommbridgeBinding::DLL_Client_GetShareComments(const char* e, const char* id, char* r,
                                                   int* len, int a, int b, int c, int d) {
    CALL_EXPORT(DLL_Client_GetShareComments, -1, e, id, r, len, a, b, c, d);
}

int CommbridgeBinding::DLL_Client_GetShareFollower(const char* e, const char* id, char* r,
                                                   int* len) {
    CALL_EXPORT(DLL_Client_GetShareFollower, -1, e, id, r, len);
}

int CommbridgeBinding::DLL_Client_SetShareDiscussion(const char* e, const char* id, int n,
                                                     char* r, int* len) {
    CALL_EXPORT(DLL_Client_SetShareDiscussion, -1, e, id, n, r, len);
}

int CommbridgeBinding::DLL_Client_CreateStoreHouse(const char* e, const char* t, const char* id,
                                                   const char* p, const char* s, const char* l,
                                                   int n, char* r, int* len) {
    CALL_EXPORT(DLL_Client_CreateStoreHouse, -1, e, t, id, p, s, l, n, r, len);
}

// Unlike DLL_Client_CreateStoreHouse it takes neither t nor n, so the two argument lists are not
// interchangeable.
int CommbridgeBinding::DLL_Client_UpdateStoreHouse(const char* e, const char* id, const char* p,
                                                   const char* s, const char* l, char* r,
                                                   int* len) {
    CALL_EXPORT(DLL_Client_UpdateStoreHouse, -1, e, id, p, s, l, r, len);
}

int CommbridgeBinding::DLL_Client_AddStoreHouseFollower(const char* e, const char* id,
                                                        const char* f, char* r, int* len) {
    CALL_EXPORT(DLL_Client_AddStoreHouseFollower, -1, e, id, f, r, len);
}

int CommbridgeBinding::DLL_Client_SelectStoreHouseFollower(const char* e, const char* id, char* r,
                                                           int* len) {
    CALL_EXPORT(DLL_Client_SelectStoreHouseFollower, -1, e, id, r, len);
}

// Six text arguments precede n, and all have the same type, so only their position tells them
// apart.
int CommbridgeBinding::DLL_Client_CreateStoreSyncFolder(const char* e, const char* t,
                                                        const char* sid, const char* f,
                                                        const char* f2, const char* id2, int n,
                                                        char* r, int* len) {
    CALL_EXPORT(DLL_Client_CreateStoreSyncFolder, -1, e, t, sid, f, f2, id2, n, r, len);
}

int CommbridgeBinding::DLL_Client_SelectStoreHouseSyncFolderFollower(const char* e,
                                                                     const char* id,
                                                                     const char* f, char* r,
                                                                     int* len) {
    CALL_EXPORT(DLL_Client_SelectStoreHouseSyncFolderFollower, -1, e, id, f, r, len);
}

int CommbridgeBinding::DLL_Client_SelectStoreHouse(const char* e, char* r, int* len, int n) {
    CALL_EXPORT(DLL_Client_SelectStoreHouse, -1, e, r, len, n);
}

// Has the same signature as DLL_Client_SelectStoreHouse; the export name alone separates the two.
int CommbridgeBinding::DLL_Client_SelectStoreHouseSyncFolder(const char* e, char* r, int* len,
                                                             int n) {
    CALL_EXPORT(DLL_Client_SelectStoreHouseSyncFolder, -1, e, r, len, n);
}

// flag stands between the texts and the output buffer, and is passed on without a range check.
int CommbridgeBinding::DLL_Client_AddStoreHouseSyncFolderFollower(const char* e, const char* id,
                                                                  const char* f, const char* fl,
                                                                  int flag, char* r, int* len) {
    CALL_EXPORT(DLL_Client_AddStoreHouseSyncFolderFollower, -1, e, id, f, fl, flag, r, len);
}

// A result of -1 can come from the binding itself, when the library or the export is not there.
int CommbridgeBinding::DLL_Test() { CALL_EXPORT(DLL_Test, -1, ); }

// The callbacks are not kept here. If this returns -1 because no module was loaded, they have to
// be set again once setCommbridgeModule has supplied one.
int CommbridgeBinding::DLL_Set_All_CallBack(TransferEndedCallback a, FileReceivedCallback b,
                                            TransferProgressCallback c, TransferStatusCallback d) {
    CALL_EXPORT(DLL_Set_All_CallBack, -1, a, b, c, d);
}

// The directory is not remembered either, so a call that found no export has no later effect and
// must be repeated.
int CommbridgeBinding::DLL_SetAppPath(const char* directory) {
    CALL_EXPORT(DLL_SetAppPath, -1, directory);
}
