// Record operations that go through the service facade and, for the friend
// list, into the network object. They live with the network identity because
// it links the facade; neither the records nor the facade depend on it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/records/share_records.h"
#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/service/facade/system_dv.h"
#include "app/service/facade/text_buffer.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/netidentity/user_model_cache.h"
#include "app/core/tools/text_functions.h"
#include "platform/log.h"

namespace {

constexpr int kReplySize = 65535;
constexpr int kFollowerTries = 3;
constexpr int kFriendListTries = 5;

// A reply buffer of the facade's size, with room for a terminating zero.
struct Reply {
    std::vector<char> bytes = std::vector<char>(kReplySize + 1, '\0');
    int length = 0;
    char* data() { return bytes.data(); }
    std::string text() const { return std::string(bytes.data(), strnlen(bytes.data(), kReplySize)); }
    void clear() {
        std::fill(bytes.begin(), bytes.end(), '\0');
        length = 0;
    }
};

int number(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// The pieces of a "1#item#item#" reply between its first and its last.
std::vector<std::string> innerItems(const std::string& reply) {
    std::vector<std::string> pieces;
    splitString(reply, "#", pieces);
    if (pieces.size() < 2) return {};
    return std::vector<std::string>(pieces.begin() + 1, pieces.end() - 1);
}

bool sendFollowers(const ShareFile& share, const std::string& followers) {
    for (int attempt = 0; attempt < kFollowerTries; ++attempt) {
        Reply reply;
        if (SYSTEM_DV().addShareFollower(share.owner(), share.shareId(), followers, reply.data(),
                                         &reply.length) == 0)
            return true;
    }
    return false;
}

int shareTypeCode(const std::string& typeText) {
    if (typeText == utf8ToLocal("文件夹")) return 1;
    if (typeText == utf8ToLocal("磁盘")) return 2;
    if (typeText == utf8ToLocal("桌面")) return 3;
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ shares

bool ShareFile::registerShare(const std::string& text) {
    Reply reply;
    if (SYSTEM_DV().uploadShare(owner_, text, shareId_, file_.path(), file_.sizeText(),
                                std::string(), shareTypeCode(file_.typeText()), reply.data(),
                                &reply.length) != 0)
        return false;
    if (permissions_.empty()) return true;
    std::string followers;
    for (const FilePermission& p : permissions_) {
        if (!followers.empty()) followers += '#';
        followers += p.who() + "," + std::to_string(p.level());
    }
    return sendFollowers(*this, followers);
}

bool ShareFile::deleteShare() {
    Reply reply;
    return SYSTEM_DV().deleteShare(owner_, shareId_, reply.data(), &reply.length) == 0;
}

bool ShareFile::refreshPermissions(const std::string& owner, const std::string& shareId) {
    owner_ = owner;
    shareId_ = shareId;
    permissions_.clear();
    Reply reply;
    SYSTEM_DV().getShareFollower(owner_, shareId_, reply.data(), &reply.length);
    for (const std::string& item : innerItems(reply.text())) {
        std::vector<std::string> fields;
        splitString(item, ",", fields);
        if (fields.size() < 3) continue;
        FilePermission p(fields[0], number(fields[1]));
        p.setExtra(number(fields[2]));
        permissions_.push_back(p);
    }
    return true;
}

bool ShareFile::syncPermissions(const ShareFile& other) {
    if (shareId_ != other.shareId_ || owner_ != other.owner_) return false;
    auto find = [](const std::vector<FilePermission>& list, const std::string& who) {
        for (const FilePermission& p : list)
            if (p.who() == who) return &p;
        return static_cast<const FilePermission*>(nullptr);
    };
    std::vector<std::string> changes;
    for (const FilePermission& now : permissions_) {
        const FilePermission* then = find(other.permissions_, now.who());
        if (!then)
            changes.push_back(now.who() + ",-1");
        else if (then->level() != now.level())
            changes.push_back(now.who() + ",+" + std::to_string(then->level()));
    }
    for (const FilePermission& added : other.permissions_)
        if (!find(permissions_, added.who()))
            changes.push_back(added.who() + ",+" + std::to_string(added.level()));
    if (changes.empty()) return false;
    std::string followers;
    for (const std::string& c : changes) {
        if (!followers.empty()) followers += '#';
        followers += c;
    }
    return sendFollowers(*this, followers);
}

// ------------------------------------------------------------- friend list

namespace {

// One friend item: e-mail, MAC text, nick, head image, department, mobile,
// LAN address, Internet address, further text, user id. Items without a
// ',' are the reply's status marks, not friends.
bool parseFriend(const std::string& item, UserInformation_Model& out) {
    std::vector<std::string> f;
    splitString(item, ",", f);
    if (f.size() < 2 || f[0].empty()) return false;
    out.setFromMemberFields(std::move(f));
    return true;
}

bool listed(const std::vector<UserInformation_Model>& list, const std::string& email) {
    for (const auto& r : list)
        if (r.email() == email) return true;
    return false;
}

}  // namespace

int SYSTEM_DV::getFriendList(const std::string& email, int listType) {
    if (email.empty()) return 1;
    ManageNetObj* net = net_;
    if (!net) return 1;

    const facade::TextBuffer request(email);
    Reply reply;
    bool ok = false;
    for (int attempt = 0; attempt < kFriendListTries && !ok; ++attempt) {
        OLOG(info, service, "第 " + std::to_string(attempt) + "获取");
        reply.clear();
        DLL_getFriendList(request.data(), listType, reply.data(), &reply.length);
        // An empty reply is no answer, like a refusal: it must not empty the list.
        ok = reply.data()[0] != '-' && reply.data()[0] != '\0';
    }
    OLOG(info, service, "调用接口——SelectUserFriendList结束 返回结果：ret-" + std::string("-lengths") +
              std::to_string(reply.length));
    if (!ok) return 1;

    std::vector<UserInformation_Model> friends;
    std::vector<std::string> items;
    splitString(utf8ToLocal(reply.text()), "#", items);
    for (const std::string& item : items) {
        UserInformation_Model record;
        if (parseFriend(item, record)) friends.push_back(record);
    }

    // The user's other machines are listed as friends under the user's own
    // e-mail, so that they are trusted like a friend's.
    {
        Reply machines;
        getUserAllMac(request.data(), machines.data());
        const std::string self = net->currentUser().mac();
        for (const std::string& piece : innerItems(machines.text())) {
            std::vector<std::string> code;
            splitString(piece, ",", code);
            if (piece.size() <= 10 || code[0] == self) continue;
            UserInformation_Model record;
            record.setEmail(email);
            record.setMac(code[0]);
            record.setOnline(1);
            friends.push_back(record);
        }
    }

    // Pending requests: "e-mail,0" not yet confirmed, "e-mail,1" not
    // registered at the service.
    {
        Reply pending;
        getUndeterminedFriends(request.data(), pending.data(), &pending.length);
        std::vector<std::string> entries;
        splitString(utf8ToLocal(pending.text()), "#", entries);
        for (const std::string& entry : entries) {
            std::vector<std::string> f;
            splitString(entry, ",", f);
            if (f.size() < 2 || f[0].empty() || listed(friends, f[0])) continue;
            const int state = number(f[1]);
            if (state != 0 && state != 1) continue;
            UserInformation_Model record;
            record.setEmail(f[0]);
            record.setFriendState(state);
            record.setNick(utf8ToLocal(state == 0 ? "未确认好友" : "未注册好友"));
            friends.push_back(record);
        }
    }

    net->peerLists().with([&](PeerLists& lists) { lists.friends = std::move(friends); });
    net->bumpListVersion();
    return 0;
}

// -------------------------------------------------------- account records

bool UserInformation_Model::fetchFromService() { return SYSTEM_DV().getUserInfo(*this) == 0; }

UserModelCache& UserModelCache::instance() {
    static UserModelCache cache;
    return cache;
}

bool UserModelCache::findOrFetch(ManageNetObj* net, const std::string& email, UserInformation_Model& out) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = records_.find(email);
        if (it != records_.end()) {
            out = it->second;
            return true;
        }
    }
    out.setEmail(email);
    const bool found = (net && net->findFriend(out)) || SYSTEM_DV().getUserInfo(out) == 0;
    // A miss is not kept: a later look-up would take the bare record for a
    // found one and never ask the service again.
    if (!found) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        records_[email] = out;
    }
    OLOG(info, service, "插入一个usermoudel:" + email);
    return true;
}
