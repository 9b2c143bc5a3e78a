#pragma once
// Fixed-layout request bodies of the message service. Every body is built
// here, away from the network, so each layout can be checked byte by byte.

#include <cstdint>
#include <string>
#include <vector>

namespace svcclient {

using Bytes = std::vector<uint8_t>;

// Command numbers of the request head.
namespace cmd {
enum : int32_t {
    CreateGroup = 7,
    AddGroupMember = 8,
    RefuseJoinGroup = 9,
    AgreeJoinGroup = 16,
    AddFriendType2 = 18,
    FriendListAll = 23,
    FriendListType1 = 24,
    UserGroupIds = 25,
    MachineList = 32,
    GroupMembers = 33,
    RegisterMachine = 34,
    AddFriendType3 = 35,
    DravinDot = 36,
    GroupAddMoney = 37,
    UpdateGroupInfo = 38,
    StoredMessages = 39,
    HaveEmail = 41,
    GroupMembersFromEmail = 48,
    DeleteGroup = 49,
    Login = 50,
    UserInfo = 51,
    UpdateUserInfo = 52,
    UploadPicture = 53,
    ActiveShareLimits = 54,
    BatchFriends = 56,
    OfflineUpload = 57,
    OfflineDownload = 64,
    PendingFriends = 66,
    AddFriendOffline = 67,
    MachineListAll = 68,
    UploadShare = 69,
    DeleteShare = 70,
    AddShareFollower = 71,
    GetShares = 72,
    GetShareComments = 73,
    GetShareFollower = 80,
    CreateStoreHouse = 81,
    UpdateStoreHouse = 82,
    AddStoreHouseFollower = 83,
    SelectStoreHouse = 84,
    SelectStoreHouseFollower = 85,
    SetShareDiscussion = 86,
    CreateSyncFolder = 87,
    AddSyncFolderFollower = 88,
    SelectSyncFolder = 89,
    SelectSyncFolderFollower = 96,
    AddSyncFolderFollowerOnce = 97,
    Announce = 153,
};
}

constexpr int kHeadSize = 12;
constexpr int kFileHeadSize = 64;
constexpr int kPackageInfoSize = 344;
constexpr int kGreetingSize = 20;
constexpr int kBatchFriendSlots = 8;
constexpr int kFollowerSlots = 5;

// A body under construction: zero-filled, fields written at fixed offsets.
class Body {
public:
    explicit Body(size_t size) : bytes_(size, 0) {}
    // Copies the text up to its zero, cut at the width; the rest stays zero.
    Body& text(size_t offset, size_t width, const char* value);
    Body& text(size_t offset, size_t width, const std::string& value);
    Body& i32(size_t offset, int32_t value);
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

struct Request {
    int32_t command = 0;
    Bytes body;
    // The 12-byte head {command, 1, body length}.
    Bytes head() const;
    Bytes wire() const;  // head followed by body
};

Bytes makeHead(int32_t command, int32_t count, int32_t length);
// The announce block: head {153, n, 12} followed by a copy of itself.
Bytes announceBlock(int32_t count);

// One follower of a share, storehouse or sync folder.
struct FollowerEntry {
    std::string email;
    int32_t number = 0;
};

// "a@x,7#b@y,12#" → entries; empty pieces are skipped.
std::vector<FollowerEntry> parseFollowerList(const char* list);
// Non-empty pieces between separators, in order.
std::vector<std::string> splitNonEmpty(const char* list, char separator);

// Login and registration.
Request loginRequest(const char* email, const char* password, const char* ip);
Request registrationRequest(const char* email, const char* machineCode);
Request emailRequest(int32_t command, const char* email);
// Command 32 (flag 0) or 68; an empty e-mail goes as "ee".
Request machineListRequest(const char* email, int flag);

// Users, friends and groups.
Request createGroupRequest(const char* email, const char* groupName, int32_t value);
Request addGroupMemberRequest(const char* founder, const char* password, const char* member);
Request groupIdRequest(int32_t command, const char* email, int32_t groupId);
Request friendRequest(int32_t command, const char* email, const char* friendEmail);
Request offlineFriendRequest(const char* email, const char* friendEmail, const char* note);
Request groupMembersRequest(int32_t groupId);
Request groupAddMoneyRequest(const char* email, int32_t first, int32_t second);
Request updateGroupInfoRequest(const char* email, int32_t groupId, const char* text);
Request updateUserInfoRequest(const char* email, const char* nick, const char* mobile, const char* department);
Request batchFriendsRequest(const char* email, const std::vector<std::string>& emails);

// Shares, storehouses and sync folders.
struct ShareFields {
    const char* id = nullptr;
    const char* path = nullptr;
    const char* shortText = nullptr;
    const char* ownerEmail = nullptr;
    const char* text = nullptr;
    const char* longText = nullptr;
    int32_t value = 0;
};
Request shareRecordRequest(int32_t command, const ShareFields& fields);
Request followerBatchRequest(int32_t command, const char* email, const char* id,
                             const std::vector<FollowerEntry>& entries);
Request syncFolderFollowerRequest(int32_t command, const char* email, const char* storehouseId,
                                  const char* folder, const std::vector<FollowerEntry>& entries);
Request syncFolderRequest(const char* email, const char* text, const char* storehouseId, const char* folder,
                          const char* secondId, const char* secondFolder, int32_t value);
Request emailValueRequest(int32_t command, const char* email, int32_t value);
Request shareCommentsRequest(const char* email, const char* shareId, int32_t a, int32_t b, int32_t c, int32_t d);
Request shareFollowerQueryRequest(const char* email, const char* shareId);
Request storeHouseFollowerQueryRequest(const char* email, const char* storehouseId);
Request shareDiscussionRequest(const char* email, const char* shareId, int32_t value);

// Offline files and pictures.
Bytes fileHead(int32_t command, int32_t length, const char* text);
Bytes offlinePackageInfo(int32_t number, const char* toEmail, const char* fileName, long long fileLength);
// "12#" followed by the encoded getuserinfo message.
std::string pictureQueryMessage(const char* email);

// The hole-punch greeting block.
Bytes greetingBlock(const char* text);

// Peer-message texts, cut at 199 characters.
std::string addFriendMessage(const char* email, const char* friendEmail);
std::string addGroupMemberMessage(const char* password, const char* member, const char* notice);

}  // namespace svcclient
