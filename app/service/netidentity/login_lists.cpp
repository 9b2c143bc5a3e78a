#include "app/service/netidentity/login_lists.h"

#include "app/core/textconv.h"
#include "app/core/tools/text_functions.h"

#include <deque>

namespace loginlists {

namespace {

constexpr std::size_t kFieldLimit = 1024;

std::string cut(const std::string& text) { return text.size() > kFieldLimit ? text.substr(0, kFieldLimit) : text; }

// The pieces between the first and the last "#": the list's entries.
std::vector<std::string> entriesOf(const std::string& list) {
    std::vector<std::string> pieces;
    splitString(list, "#", pieces);
    if (pieces.size() < 3) return {};
    return std::vector<std::string>(pieces.begin() + 1, pieces.end() - 1);
}

// The account's machines: others go to the front of the working list, the
// own one gives its Internet-side address.
void takeMachines(const std::string& machines, Merged& out, UserInformation_Model& own,
                  std::deque<UserInformation_Model>& working) {
    for (const std::string& entry : entriesOf(machines)) {
        if (entry.empty()) continue;
        std::vector<std::string> f;
        splitString(entry, ",", f);
        f.resize(3);
        if (f[0] == own.mac()) {
            out.ownListed = true;
            out.ownInternetIp = cut(f[2]);
            own.setWlanIp(out.ownInternetIp);
            continue;
        }
        UserInformation_Model machine(own);
        machine.setMac(cut(f[0]));
        machine.setLanIp(cut(f[1]));
        machine.setWlanIp(cut(f[2]));
        working.push_front(machine);
    }
}

// A refused list starts with "-": nothing of it is read.
void takeFriends(const std::string& friendsUtf8, std::deque<UserInformation_Model>& working) {
    const std::string text = utf8ToLocal(friendsUtf8);
    if (text.empty() || text[0] != '1') return;
    for (const std::string& entry : entriesOf(text)) {
        if (entry.empty()) continue;
        std::vector<std::string> f;
        splitString(entry, ",", f);
        for (std::string& field : f) field = cut(field);
        UserInformation_Model record;
        record.setFromMemberFields(f);
        if (record.isOnline() == 1) working.push_front(record);
        else working.push_back(record);
    }
}

// "status#X,MAIL,...#X,MAIL,...#": requests not yet confirmed, then those to
// addresses not registered at the service; the first field of each piece is
// not an entry.
std::vector<UserInformation_Model> pendingOf(const std::string& pending) {
    std::vector<UserInformation_Model> out;
    std::vector<std::string> pieces;
    splitString(pending, "#", pieces);
    if (pending.empty() || pieces.size() < 3) return out;
    const struct {
        const std::string& piece;
        int state;
        const char* nick;
    } kinds[] = {{pieces[1], 0, "未确认好友"}, {pieces[2], 1, "未注册好友"}};
    for (const auto& kind : kinds) {
        std::vector<std::string> mails;
        splitString(kind.piece, ",", mails);
        for (std::size_t i = 1; i < mails.size(); ++i) {
            if (mails[i].empty()) continue;
            UserInformation_Model record;
            record.setEmail(cut(mails[i]));
            record.setNick(utf8ToLocal(kind.nick));
            record.setFriendState(kind.state);
            out.push_back(record);
        }
    }
    return out;
}

bool anotherWithEmail(const std::deque<UserInformation_Model>& working, std::size_t at) {
    for (std::size_t i = 0; i < working.size(); ++i)
        if (i != at && working[i].email() == working[at].email()) return true;
    return false;
}

}  // namespace

Merged merge(const UserInformation_Model& me, const std::string& friendsUtf8, const std::string& machines,
             const std::string& pending) {
    Merged out;
    UserInformation_Model own(me);
    std::deque<UserInformation_Model> working;
    takeMachines(machines, out, own, working);
    takeFriends(friendsUtf8, working);

    out.friends.push_back(own);
    for (std::size_t i = 0; i < working.size(); ++i) {
        UserInformation_Model record = working[i];
        // A machine of the other kind stands for its account only when
        // nothing else does.
        if (hasQuestionMark(record.mac())) {
            if (anotherWithEmail(working, i)) continue;
            record.setOnline(0);
            record.setMac(std::string());
        }
        out.friends.push_back(record);
    }
    for (UserInformation_Model& record : pendingOf(pending)) out.friends.push_back(std::move(record));
    return out;
}

}  // namespace loginlists
