#pragma once
// How commbridge reaches libsvcclient.so: the library is opened by its bare
// name when commbridge loads, and every call looks its function up by name
// at the moment it is made, so a missing library or a missing export is a
// result code and never a crash.

#include <dlfcn.h>

#include "svcclient/svcclient.h"

namespace commbridge {

// Signatures of the service client's exports that commbridge calls, taken
// from the library's own declarations so the two cannot drift apart.
namespace svc {
using Step1 = decltype(&::Client_UserLogin_Integrate_step1);
using Step2 = decltype(&::Client_UserLogin_Integrate_step2);
using UserLogin = decltype(&::Client_UserLogin);
using EmailReply = decltype(&::Client_getuserinfo);
using UpdateUserInfo = decltype(&::Client_updateuserinfo);
using UploadPictures = decltype(&::Client_UploadPictures);
using Logout = decltype(&::DBuserlogout);
using SelectUserMac = decltype(&::Client_SelectUserMac);
using FriendList = decltype(&::SelectUserFriendList);
using AddFriend = decltype(&::user_add_group_friend);
using GroupMembers = decltype(&::SelectGroupMembers);
using SendPeerMsg = decltype(&::Client_SendPeerMsg);
using BatchFriends = decltype(&::user_add_batch_friends);
using UploadOffline = decltype(&::Client_UploadOfflineFile);
using Test = decltype(&::Client_Test);
using NetHoles = decltype(&::Client_UserNetHoles);
using Send = decltype(&::ClientSend);
using Recv = decltype(&::ClientRecv);
using CloseSock = decltype(&::ClientCloseSock);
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
