// User data, friends and groups.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link.h"
#include "svcclient/svcclient.h"
#include "platform/exportguard.h"

using namespace svcclient;

namespace {

// A single request whose only failure result is a lost connection.
int single(const char* exportName, const Request& request, char* reply, int* replyLen, int failure,
           int capacity = SVC_REPLY_CAPACITY) {
    // The caller picks the failure value. Exports that pass 0 return the same number for a lost
    // connection as for success, so their callers must look at reply to tell the two apart. A
    // refusal by the service is not a failure here and also gives 0.
    if (!singleRequest(request, reply, replyLen, capacity)) {
        reportNoConnection(exportName);
        return failure;
    }
    return 0;
}

// Announced list requests whose failed send and failed receive both give 5.
int announcedList(const Request& request, char* reply, int* replyLen) {
    // The true asks announcedRequest to report a failed send, which the default branch then joins
    // with a failed receive as 5. No connection gives 1 and a failed announce 2.
    switch (announcedRequest(request, true, reply, replyLen)) {
    case kAnnouncedDone: return 0;
    case kAnnouncedNoConnection: return 1;
    case kAnnounceFailed: return 2;
    default: return 5;
    }
}

// Writes a reply made on the client in the form the service uses, so callers can handle both
// alike. "-5#" is stored with length 3.
void setReply(char* reply, int* replyLen, const char* text) {
    const int n = static_cast<int>(std::strlen(text));
    *replyLen = storeReply(reply, SVC_REPLY_CAPACITY, text, n);
}

// Offers the message to the peer's online machines. When it went to them
// (1#) or the peer's machine list could not be had (-1#), that is the reply
// and true; false when no machine is online and the service must keep it.
bool deliveredToPeer(const char* toEmail, const std::string& message, char* reply, int* replyLen) {
    // The call below returns 0 in every case, so the decision rests on this variable. It starts at
    // 0, the value that sends the message on to the service.
    int online = 0;
    Client_SendPeerEmailMsg(toEmail, message.c_str(), &online);
    if (online == 1) {
        setReply(reply, replyLen, "1#");
        return true;
    }
    // A failed lookup also ends the matter: the caller gets "-1#" and the request is not passed to
    // the service, because it is unknown whether a machine is online.
    if (online == -1) {
        setReply(reply, replyLen, "-1#");
        return true;
    }
    return false;
}

// The group id is sent as decimal text, so 42 becomes "42". The kinds used by the exports below
// are "1" for joining, "2" for refusing and "3" for deleting the group.
void tellGroup(int groupId, const char* email, const char* kind) {
    const std::string id = std::to_string(groupId);
    holesClient().TellGroupMemberMessage(id.c_str(), email, kind);
}

}  // namespace

extern "C" {

// A lost connection gives 1 here, while many of the similar exports below give 0. Callers depend
// on these values, so they should not be made uniform.
int Client_getuserinfo(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return single("Client_getuserinfo", emailRequest(cmd::UserInfo, email), reply, replyLen, 1);
    });
}

int Client_updateuserinfo(const char* email, const char* nick, const char* mobile, const char* department,
                          char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // This is the one call that replaces the default capacity. The caller's buffer needs
        // SVC_SHORT_REPLY_CAPACITY bytes, and raising the limit could write past the end of it.
        return single("Client_updateuserinfo", updateUserInfoRequest(email, nick, mobile, department), reply,
                      replyLen, 1, SVC_SHORT_REPLY_CAPACITY);
    });
}

// The result is 0 with or without a connection. A caller that clears reply first can recognise a
// lost connection by its staying empty.
int Client_GetUserMsg(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_GetUserMsg", emailRequest(cmd::StoredMessages, email), reply, replyLen, 0);
    });
}

int Client_IsHaveEmail(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_IsHaveEmail", emailRequest(cmd::HaveEmail, email), reply, replyLen, 0);
    });
}

int Client_GetUserUndeterminedFriends(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return single("Client_GetUserUndeterminedFriends", emailRequest(cmd::PendingFriends, email), reply,
                      replyLen, 1);
    });
}

int Client_SelectUserDravinDot(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_SelectUserDravinDot", emailRequest(cmd::DravinDot, email), reply, replyLen, 0);
    });
}

int Client_UserActiveShareLimits(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_UserActiveShareLimits", emailRequest(cmd::ActiveShareLimits, email), reply, replyLen,
                      0);
    });
}

// Client_SendPeerEmailMsg calls this with flag 0 and reads the reply as "1#" followed by machines
// that each end in '#'. A change to the reply's form here would also change who counts as online.
int Client_SelectUserMac(const char* email, char* reply, int* replyLen, int flag) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_SelectUserMac", machineListRequest(email, flag), reply, replyLen, 0);
    });
}

int SelectUserFriendList(const char* email, int type, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // Type 1 and type 2 have commands of their own; any other type is not refused but sent
        // with command 0.
        const int32_t command = type == 1 ? cmd::FriendListType1 : type == 2 ? cmd::FriendListAll : 0;
        return announcedList(emailRequest(command, email), reply, replyLen);
    });
}

int SelectUserGroupID(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("SelectUserGroupID", emailRequest(cmd::UserGroupIds, email), reply, replyLen, 0);
    });
}

int SelectGroupMembers(int groupId, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // The request carries just the group id, with no email of the person asking. Its results
        // are those of announcedList: 0, 1, 2 or 5.
        return announcedList(groupMembersRequest(groupId), reply, replyLen);
    });
}

int Client_SelectGroupMembersFromEmail(const char* email, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_SelectGroupMembersFromEmail", emailRequest(cmd::GroupMembersFromEmail, email), reply,
                      replyLen, 0);
    });
}

// Type 1 first tries the friend's online machines and turns to the service only when none is
// online. Types 2 and 3 go straight to the service. The result is 0 throughout, so the outcome is
// in reply.
int user_add_group_friend(const char* email, const char* friendEmail, int type, char* reply, int* replyLen,
                          const char* note) {
    return exportguard::run(__func__, 0, [&]() -> int {
        if (type == 1) {
            if (deliveredToPeer(friendEmail, addFriendMessage(email, friendEmail), reply, replyLen)) return 0;
            // Reached only when the peer has no machine online. The note is part of this stored
            // request alone; the direct message and the other types go without it.
            single("user_add_group_friend", offlineFriendRequest(email, friendEmail, note), reply, replyLen, 0);
            return 0;
        }
        // Type 2 and type 3 choose their own commands, and any remaining type goes out with
        // command 0.
        const int32_t command = type == 2 ? cmd::AddFriendType2 : type == 3 ? cmd::AddFriendType3 : 0;
        single("user_add_group_friend", friendRequest(command, email, friendEmail), reply, replyLen, 0);
        return 0;
    });
}

int user_add_batch_friends(const char* email, const char* emailList, int, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        *replyLen = 0;
        // Emptied first because the answers are added one after another at *replyLen. If the list
        // has no entries, this empty reply is what the caller gets.
        reply[0] = '\0';
        const std::vector<std::string> entries = splitNonEmpty(emailList, ',');
        std::vector<char> answer(SVC_REPLY_CAPACITY, 0);
        // Each group holds at most kBatchFriendSlots entries, the number one request has room for,
        // and the min shortens the last group to what is left.
        for (size_t from = 0; from < entries.size(); from += kBatchFriendSlots) {
            const size_t to = std::min(entries.size(), from + kBatchFriendSlots);
            const std::vector<std::string> group(entries.begin() + from, entries.begin() + to);
            int answerLen = 0;
            // A lost connection stops the run, but the result is still 0. Earlier groups have been
            // sent and their answers stay in reply, so a short reply may mean that only part of
            // the list was handled.
            if (!singleRequest(batchFriendsRequest(email, group), answer.data(), &answerLen)) {
                reportNoConnection("user_add_batch_friends");
                return 0;
            }
            // Answers "1#x#" and "1#y#" are joined as "x#y#", because the first two bytes of each
            // are dropped.
            appendBatchReply(reply, replyLen, SVC_REPLY_CAPACITY, answer.data(), answerLen);
        }
        return 0;
    });
}

int creategroup(const char* email, const char* groupName, int value, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        // The service separates list fields with these two characters.
        if (groupName && (std::strchr(groupName, ',') || std::strchr(groupName, '#'))) {
            setReply(reply, replyLen, "-5#");
            return 0;
        }
        return single("creategroup", createGroupRequest(email, groupName, value), reply, replyLen, 0);
    });
}

int addgroupmember(const char* founderEmail, const char* noticeText, const char* password,
                   const char* memberEmail, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        // The invitation goes to the member's online machines first, and the service is asked only
        // when there are none. The notice text travels in the direct message alone; the request
        // below does not carry it.
        if (deliveredToPeer(memberEmail, addGroupMemberMessage(password, memberEmail, noticeText), reply, replyLen))
            return 0;
        return single("addgroupmember", addGroupMemberRequest(founderEmail, password, memberEmail), reply, replyLen,
                      0);
    });
}

// The service is asked before the group is told, the reverse of the refusal and the deletion
// below, because members should hear of the new member only once the service has accepted.
int agree_join_group(const char* email, int groupId, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        if (!singleRequest(groupIdRequest(cmd::AgreeJoinGroup, email, groupId), reply, replyLen)) {
            reportNoConnection("agree_join_group");
            return 0;
        }
        // The reply must be exactly "1#". Checking the length first keeps longer answers that
        // begin the same way, such as "1#x", from sending the notice.
        if (*replyLen == 2 && std::memcmp(reply, "1#", 2) == 0) tellGroup(groupId, email, "1");
        return 0;
    });
}

int refuse_join_group(const char* email, int groupId, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        // The notice goes out before the request and does not depend on it, so the group is told
        // of the refusal even if the service cannot be reached afterwards.
        tellGroup(groupId, email, "2");
        return single("refuse_join_group", groupIdRequest(cmd::RefuseJoinGroup, email, groupId), reply, replyLen, 0);
    });
}

int Client_DeleteGroup(const char* email, int groupId, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        // Members are told before the service is asked to delete the group, so they get the notice
        // whatever the service then answers.
        tellGroup(groupId, email, "3");
        return single("Client_DeleteGroup", groupIdRequest(cmd::DeleteGroup, email, groupId), reply, replyLen, 0);
    });
}

int Client_UpdateGroupInfo(const char* email, int groupId, const char* text, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_UpdateGroupInfo", updateGroupInfoRequest(email, groupId, text), reply, replyLen, 0);
    });
}

int Client_groupaddmoney(const char* email, int first, int second, char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        return single("Client_groupaddmoney", groupAddMoneyRequest(email, first, second), reply, replyLen, 0);
    });
}

}  // extern "C"
