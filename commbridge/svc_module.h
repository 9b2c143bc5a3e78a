#pragma once
// How commbridge reaches libsvcclient.so: the library is opened by its bare
// name when commbridge loads, and every call looks its function up by name
// at the moment it is made, so a missing library or a missing export is a
// result code and never a crash.

#include <dlfcn.h>

namespace commbridge {

// Signatures of the service client's exports that commbridge calls.
namespace svc {
using Step1 = int (*)(const char* email, const char* password, const char* ip, char* reply,
                      int* replyLength, char* machineList, int* machineListLength);
using Step2 = int (*)(char* email, const char* machineCode, char* userInfo, int* userInfoLength,
                      char* friendList, int* friendListLength, char* messages,
                      int* messagesLength, char* pending, int* pendingLength);
using UserLogin = int (*)(const char* email, const char* password, const char* ip, char* reply,
                          int* length);
using EmailReply = int (*)(const char* email, char* reply, int* length);
using UpdateUserInfo = int (*)(const char* email, const char* nick, const char* mobile,
                               const char* department, char* reply, int* length);
using UploadPictures = int (*)(const char* email, const char* bytes, int count, char* reply,
                               int* length);
using Logout = int (*)(const char* email, const char* text, char* reply, int* length, int number);
using SelectUserMac = int (*)(const char* email, char* reply, int* length, int flag);
using FriendList = int (*)(const char* email, int type, char* reply, int* length);
using AddFriend = int (*)(const char* email, const char* friendEmail, int type, char* reply,
                          int* length, const char* note);
using GroupMembers = int (*)(int groupId, char* reply, int* length);
using SendPeerMsg = int (*)(const char* machineCode, const char* text);
using BatchFriends = int (*)(const char* email, const char* list, int third, char* reply,
                             int* length);
using UploadOffline = int (*)(const char* email, const char* toEmail, const char* fileName,
                              long long fileLength, int number, int* socketOut);
using Test = int (*)();
using NetHoles = int (*)(const char* machineCode, const char* greeting, int* socketOut);
using Send = int (*)(int socket, const char* data, int length);
using Recv = int (*)(int socket, char* buffer, int length, int* count);
using CloseSock = int (*)(int socket);
}  // namespace svc

// The handle of libsvcclient.so; null when it could not be opened.
void* serviceClientModule();

// Tests point commbridge at a scripted service client (or at none).
void setServiceClientModule(void* handle);

// Looks a service-client export up by name, now; null when it is missing.
template <typename Fn>
Fn serviceFunction(const char* name) {
    void* module = serviceClientModule();
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace commbridge
