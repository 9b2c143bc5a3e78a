/*
 * Turns call arguments into the byte blocks exchanged with the service: a head of three 32-bit
 * numbers and a body with fields at fixed offsets. The request functions fill a Body, whose
 * writers cut or drop what does not fit, and make() wraps the result in a Request whose body size
 * becomes the length in the head. Follower lists are first parsed into entries, then laid into
 * equal slots. The functions near the end return bare blocks or strings instead. Offsets, widths
 * and body sizes are the wire format, so moving one changes what the receiver reads.
 */
#include "svcclient/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NetServCli.pb.h"

namespace svcclient {

namespace {

// Writes the lowest byte first whatever the host's byte order, and needs no alignment: 153 becomes
// 153, 0, 0, 0. It checks no bounds, so the caller guarantees four bytes.
void putI32(uint8_t* at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

Request make(int32_t command, const Body& body) {
    Request r;
    r.command = command;
    r.body = body.bytes();
    return r;
}

// A null must not reach %s or strlen, where it is undefined behaviour.
const char* orEmpty(const char* s) { return s ? s : ""; }

// Peer-message texts are formatted into 200-byte buffers.
std::string formatted200(const char* format, const char* a, const char* b, const char* c) {
    // snprintf cuts the result to 199 bytes plus the zero. Arguments beyond the format's %s fields
    // are ignored, so a two-field format may be given a third.
    char buf[200];
    std::snprintf(buf, sizeof buf, format, orEmpty(a), orEmpty(b), orEmpty(c));
    return buf;
}

}  // namespace

// A value as long as its field gets no terminating zero: 50 characters fill a 50-byte field
// completely. Shorter values leave the remaining bytes as they were, and a null leaves the whole
// field alone.
Body& Body::text(size_t offset, size_t width, const char* value) {
    if (!value || offset >= bytes_.size()) return *this;
    // Cannot wrap around, since offsets at or past the end have already returned. It guards the
    // end of the body only; keeping fields from overlapping is up to the widths passed in.
    width = std::min(width, bytes_.size() - offset);
    const size_t n = strnlen(value, width);
    std::memcpy(bytes_.data() + offset, value, n);
    return *this;
}

Body& Body::text(size_t offset, size_t width, const std::string& value) {
    return text(offset, width, value.c_str());
}

// A number that would not fit whole is dropped silently, never written in part.
Body& Body::i32(size_t offset, int32_t value) {
    if (offset + 4 <= bytes_.size()) putI32(bytes_.data() + offset, value);
    return *this;
}

Bytes makeHead(int32_t command, int32_t count, int32_t length) {
    Bytes head(kHeadSize, 0);
    putI32(head.data(), command);
    putI32(head.data() + 4, count);
    putI32(head.data() + 8, length);
    return head;
}

Bytes Request::head() const { return makeHead(command, 1, static_cast<int32_t>(body.size())); }

// Gives head and body as one run of bytes, while ServiceLink::send hands over the two parts
// separately.
Bytes Request::wire() const {
    Bytes out = head();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The head appears twice because sendAnnounce sends the first copy as head and the second as its
// body; the length field therefore holds kHeadSize.
Bytes announceBlock(int32_t count) {
    Bytes head = makeHead(cmd::Announce, count, kHeadSize);
    Bytes out = head;
    out.insert(out.end(), head.begin(), head.end());
    return out;
}

std::vector<std::string> splitNonEmpty(const char* list, char separator) {
    std::vector<std::string> pieces;
    if (!list) return pieces;
    std::string current;
    // The closing zero is handled like a separator, so the last piece is stored before the loop
    // ends. "a##b#" gives "a" and "b".
    for (const char* p = list;; ++p) {
        if (*p == separator || *p == '\0') {
            if (!current.empty()) pieces.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current.push_back(*p);
        }
    }
    return pieces;
}

std::vector<FollowerEntry> parseFollowerList(const char* list) {
    std::vector<FollowerEntry> entries;
    for (const std::string& piece : splitNonEmpty(list, '#')) {
        FollowerEntry e;
        const size_t comma = piece.find(',');
        // An entry without a comma carries only an e-mail.
        e.email = piece.substr(0, std::min<size_t>(comma, 50));
        // "ann,123" gives the number 12, and text that is not a number gives 0. Without a comma
        // the entry keeps its default number.
        if (comma != std::string::npos) {
            // The number is read from at most two characters after the comma.
            char version[3] = {0, 0, 0};
            // Copies at most two characters, so the third stays zero and ends the string for atoi.
            std::strncpy(version, piece.c_str() + comma + 1, 2);
            e.number = std::atoi(version);
        }
        entries.push_back(e);
    }
    return entries;
}

Request loginRequest(const char* email, const char* password, const char* ip) {
    Body b(150);
    b.text(0, 50, email).text(50, 50, password).text(100, 50, ip);
    return make(cmd::Login, b);
}

Request registrationRequest(const char* email, const char* machineCode) {
    Body b(150);
    b.text(0, 50, email).text(50, 100, machineCode);
    return make(cmd::RegisterMachine, b);
}

Request emailRequest(int32_t command, const char* email) {
    Body b(50);
    b.text(0, 50, email);
    return make(command, b);
}

// A null or empty e-mail is replaced by "ee", so the field is never sent blank. Flag 0 picks one
// command, any other value the second.
Request machineListRequest(const char* email, int flag) {
    const char* value = (email && *email) ? email : "ee";
    return emailRequest(flag == 0 ? cmd::MachineList : cmd::MachineListAll, value);
}

Request createGroupRequest(const char* email, const char* groupName, int32_t value) {
    Body b(104);
    b.text(0, 50, email).text(50, 50, groupName).i32(100, value);
    return make(cmd::CreateGroup, b);
}

Request addGroupMemberRequest(const char* founder, const char* password, const char* member) {
    Body b(120);
    b.text(0, 50, founder).text(50, 20, password).text(70, 50, member);
    return make(cmd::AddGroupMember, b);
}

// The e-mail ends at 50 but the number starts at 52, a multiple of four; bytes 50 and 51 are left
// unwritten. Other bodies that mix texts and numbers keep the same alignment.
Request groupIdRequest(int32_t command, const char* email, int32_t groupId) {
    Body b(56);
    b.text(0, 50, email).i32(52, groupId);
    return make(command, b);
}

Request friendRequest(int32_t command, const char* email, const char* friendEmail) {
    Body b(100);
    b.text(0, 50, email).text(50, 50, friendEmail);
    return make(command, b);
}

Request offlineFriendRequest(const char* email, const char* friendEmail, const char* note) {
    Body b(300);
    b.text(0, 50, email).text(50, 50, friendEmail).text(100, 200, note);
    return make(cmd::AddFriendOffline, b);
}

Request groupMembersRequest(int32_t groupId) {
    Body b(4);
    b.i32(0, groupId);
    return make(cmd::GroupMembers, b);
}

Request groupAddMoneyRequest(const char* email, int32_t first, int32_t second) {
    Body b(60);
    b.text(0, 50, email).i32(52, first).i32(56, second);
    return make(cmd::GroupAddMoney, b);
}

Request updateGroupInfoRequest(const char* email, int32_t groupId, const char* text) {
    Body b(108);
    b.text(0, 50, email).i32(52, groupId).text(56, 50, text);
    return make(cmd::UpdateGroupInfo, b);
}

Request updateUserInfoRequest(const char* email, const char* nick, const char* mobile, const char* department) {
    Body b(140);
    b.text(0, 50, email).text(50, 20, nick).text(70, 20, mobile).text(90, 50, department);
    return make(cmd::UpdateUserInfo, b);
}

// The 450 bytes hold the sender and eight 50-byte fields; the third address, index 2, starts at
// 150. Addresses beyond kBatchFriendSlots are left out without an error.
Request batchFriendsRequest(const char* email, const std::vector<std::string>& emails) {
    Body b(450);
    b.text(0, 50, email);
    for (size_t i = 0; i < emails.size() && i < kBatchFriendSlots; ++i) b.text(50 + 50 * i, 50, emails[i]);
    return make(cmd::BatchFriends, b);
}

// The texts end at 910 and the value starts at 912, again aligned to four bytes. An id longer than
// 45 bytes is cut, not spilled into the path.
Request shareRecordRequest(int32_t command, const ShareFields& f) {
    Body b(916);
    b.text(0, 45, f.id)
        .text(45, 260, f.path)
        .text(305, 25, f.shortText)
        .text(330, 50, f.ownerEmail)
        .text(380, 100, f.text)
        .text(480, 430, f.longText)
        .i32(912, f.value);
    return make(command, b);
}

namespace {
// Each slot takes 56 bytes: 50 for the e-mail, two unwritten, four for the number. Starting from
// 96, entry 1 has its e-mail at 152 and its number at 204. Entries beyond kFollowerSlots are
// dropped.
void putFollowers(Body& b, size_t from, const std::vector<FollowerEntry>& entries) {
    for (size_t i = 0; i < entries.size() && i < kFollowerSlots; ++i) {
        b.text(from + 56 * i, 50, entries[i].email).i32(from + 56 * i + 52, entries[i].number);
    }
}
}  // namespace

Request followerBatchRequest(int32_t command, const char* email, const char* id,
                             const std::vector<FollowerEntry>& entries) {
    Body b(376);
    b.text(0, 50, email).text(50, 45, id);
    putFollowers(b, 96, entries);
    return make(command, b);
}

// The folder ends at 355 and the slots start at 356, so their numbers stay aligned. The 280 bytes
// left hold five slots, as in followerBatchRequest.
Request syncFolderFollowerRequest(int32_t command, const char* email, const char* storehouseId,
                                  const char* folder, const std::vector<FollowerEntry>& entries) {
    Body b(636);
    b.text(0, 50, email).text(50, 45, storehouseId).text(95, 260, folder);
    putFollowers(b, 356, entries);
    return make(command, b);
}

// The second id is both passed and stored before the second folder, at 455 and 500.
Request syncFolderRequest(const char* email, const char* text, const char* storehouseId, const char* folder,
                          const char* secondId, const char* secondFolder, int32_t value) {
    Body b(764);
    b.text(0, 50, email)
        .text(50, 100, text)
        .text(150, 45, storehouseId)
        .text(195, 260, folder)
        .text(455, 45, secondId)
        .text(500, 260, secondFolder)
        .i32(760, value);
    return make(cmd::CreateSyncFolder, b);
}

Request emailValueRequest(int32_t command, const char* email, int32_t value) {
    Body b(56);
    b.text(0, 50, email).i32(52, value);
    return make(command, b);
}

Request shareCommentsRequest(const char* email, const char* shareId, int32_t a, int32_t b2, int32_t c,
                             int32_t d) {
    Body b(112);
    b.text(0, 50, email).text(50, 45, shareId).i32(96, a).i32(100, b2).i32(104, c).i32(108, d);
    return make(cmd::GetShareComments, b);
}

// The id field is 50 bytes wide here, against 45 in the neighbouring share requests.
Request shareFollowerQueryRequest(const char* email, const char* shareId) {
    Body b(112);
    b.text(0, 50, email).text(50, 50, shareId);
    return make(cmd::GetShareFollower, b);
}

Request storeHouseFollowerQueryRequest(const char* email, const char* storehouseId) {
    Body b(112);
    b.text(0, 50, email).text(50, 45, storehouseId);
    return make(cmd::SelectStoreHouseFollower, b);
}

Request shareDiscussionRequest(const char* email, const char* shareId, int32_t value) {
    Body b(100);
    b.text(0, 50, email).text(50, 45, shareId).i32(96, value);
    return make(cmd::SetShareDiscussion, b);
}

// Starts like an ordinary head with a count of 1, then adds a text at byte 12. The length comes
// from the caller and is not the size of this block.
Bytes fileHead(int32_t command, int32_t length, const char* text) {
    Body b(kFileHeadSize);
    b.i32(0, command).i32(4, 1).i32(8, length).text(12, 50, text);
    return b.bytes();
}

// The number takes the place a head uses for its count. The file length travels as decimal text;
// even the longest 64-bit value, 20 characters with its sign, just fits the field.
Bytes offlinePackageInfo(int32_t number, const char* toEmail, const char* fileName, long long fileLength) {
    char lengthText[32];
    std::snprintf(lengthText, sizeof lengthText, "%lld", fileLength);
    Body b(kPackageInfoSize);
    b.i32(0, cmd::OfflineUpload).i32(4, number).text(8, 50, toEmail).text(58, 263, fileName).text(321, 20,
                                                                                                 lengthText);
    return b.bytes();
}

// The encoded message is binary and may contain zero bytes, so senders have to use the string's
// size. Partial serialization skips the check for required fields.
std::string pictureQueryMessage(const char* email) {
    GOOGLE_PACKAGE::getuserinfo message;
    const char* e = orEmpty(email);
    message.set_email(e, std::strlen(e));
    std::string encoded;
    message.SerializePartialToString(&encoded);
    return "12#" + encoded;
}

Bytes greetingBlock(const char* text) {
    Body b(kGreetingSize);
    b.text(0, kGreetingSize, text);
    return b.bytes();
}

std::string addFriendMessage(const char* email, const char* friendEmail) {
    return formatted200("MsgOfAddFriend,%s,%s,", email, friendEmail, "");
}

// The notice goes last, so a text over the 199-byte limit loses the end of the notice first.
std::string addGroupMemberMessage(const char* password, const char* member, const char* notice) {
    return formatted200("MsgOfAddGroupMember,%s,%s,%s", password, member, notice);
}

}  // namespace svcclient
