/*
 * Keeps a cached list of print groups with their shop data and members, and answers lookups and
 * sends notices from it. A refresh asks the account services for the groups, splits the '#' and
 * ',' separated replies into records, adds shop details fetched as JSON, and swaps the finished
 * list in under groupsMutex_. Lookups work on a copy of that list, so they see whatever was stored
 * last. Membership changes go out as form posts with the login token and count as done when the
 * reply has status 1. Notices go to members whose online state is 1.
 */
#include "app/data/group_datadriver.h"

#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/data/jsonreply.h"
#include "app/data/login_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "platform/log.h"

#include <QFile>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>

namespace {

// A base-10 integer, 0 when the text is not one (as the service's numbers
// were always read).
int toInt(const std::string& text) {
    bool ok = false;
    // Blanks around the number are dropped, so " 12 " reads as 12, while "12a", an empty text or a
    // value beyond int such as 2147483648 leaves ok false and gives 0.
    const int v = QString::fromStdString(text).trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

QString uni(const std::string& local) { return QString::fromStdString(localToUtf8(local)); }

}  // namespace

Group_DataDriver::Group_DataDriver() = default;

// Keeps empty pieces, because callers read fields by position: "a,,b" gives "a", "" and "b", and
// an empty text gives one empty piece. The result has one piece more than the text has separators.
std::vector<std::string> Group_DataDriver::pieces(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// An empty reply or one that starts with '-' counts as refused, and out is then left empty.
bool Group_DataDriver::items(const std::string& reply, std::vector<std::string>& out) {
    out.clear();
    if (reply.empty() || reply[0] == '-') return false;
    const std::vector<std::string> all = pieces(reply, '#');
    // The first and last pieces are not rows: "1#a,b#c,d#" splits into "1", "a,b", "c,d" and "",
    // and the middle two are taken. A reply with no middle piece still succeeds, with no rows.
    for (std::size_t i = 1; i + 1 < all.size(); ++i) out.push_back(all[i]);
    return true;
}

PrintGroupInfo Group_DataDriver::parseGroup(const std::string& item) {
    const std::vector<std::string> f = pieces(item, ',');
    PrintGroupInfo g;
    // Fields go by position. Past the end of the row this gives null, so a short row leaves the
    // remaining members at their defaults instead of reading outside f.
    auto at = [&](std::size_t i) -> const std::string* { return i < f.size() ? &f[i] : nullptr; };
    if (auto s = at(0)) g.id = toInt(*s);
    if (auto s = at(1)) g.title = *s;
    if (auto s = at(2)) g.text2 = *s;
    if (auto s = at(3)) g.number3 = toInt(*s);
    if (auto s = at(4)) g.number4 = toInt(*s);
    if (auto s = at(5)) g.number5 = toInt(*s);
    if (auto s = at(6)) g.text6 = *s;
    if (auto s = at(7)) g.text7 = *s;
    if (auto s = at(8)) g.state = toInt(*s);
    return g;
}

QList<UserInformation_Model> Group_DataDriver::parseMembers(const std::vector<std::string>& rows) {
    QList<UserInformation_Model> out;
    for (const std::string& row : rows) {
        UserInformation_Model m;
        m.setFromMemberFields(pieces(row, ','));
        // Online members come first, the latest one read at the very front: rows A (online), B
        // (offline), C (online) end up as C, A, B.
        if (m.isOnline() == 1)
            out.prepend(m);
        else
            out.append(m);
    }
    return out;
}

bool Group_DataDriver::refreshGroups() {
    std::string reply;
    int length = 0;
    if (!account::groupsOf(account::userId(), reply, length)) return false;
    std::vector<std::string> rows;
    if (!items(utf8ToLocal(reply), rows)) return false;
    // The new list is built aside and stored in one step, so readers on other threads never see a
    // half-filled one, and a failed group request leaves the old list in place.
    QList<PrintGroupInfo> fresh;
    for (const std::string& row : rows) {
        PrintGroupInfo g = parseGroup(row);
        PrintGroupOperator shop;
        // The results of this call and of refreshMembers are not tested: a group whose shop or
        // member request fails stays in the list, just without that data.
        getShopInfo(g.id, shop);
        g.shop = shop;
        refreshMembers(g);
        fresh.append(g);
    }
    setGroups(fresh);
    markChanged();
    setLastUpdateTime(QDateTime::currentDateTime());
    return true;
}

bool Group_DataDriver::refreshMembers(PrintGroupInfo& group) {
    // parseGroup turns an unreadable id into 0, so such a group is not asked for.
    if (group.id <= 0) return false;
    std::string reply;
    int length = 0;
    if (!account::membersOf(group.id, reply, length)) return false;
    std::vector<std::string> rows;
    if (!items(utf8ToLocal(reply), rows)) return false;
    group.members = parseMembers(rows);
    return true;
}

bool Group_DataDriver::getShopInfo(int groupId, PrintGroupOperator& shop) {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    const QString text = getWithToken(QLatin1String(webaddr::kPrintShop), QString::number(groupId), token, true);
    Json::Value root;
    // This service reports success as status 200, unlike the membership posts in this class, which
    // expect 1.
    if (!jsonreply::parse(text, root) || !jsonreply::statusIs(root, {200})) return false;
    PrintGroupOperator s;
    using jsonreply::Field;
    // A member of the wrong type fails the whole reply; an absent one keeps
    // its default.
    const bool ok = jsonreply::intMember(root, "id", s.id) != Field::Mismatch &&
                    jsonreply::textMember(root, "shop_name", s.shopName) != Field::Mismatch &&
                    jsonreply::intMember(root, "city", s.city) != Field::Mismatch &&
                    jsonreply::intMember(root, "school", s.school) != Field::Mismatch &&
                    jsonreply::textMember(root, "alipay", s.alipay) != Field::Mismatch &&
                    jsonreply::textMember(root, "qq", s.qq) != Field::Mismatch &&
                    jsonreply::textMember(root, "tel", s.tel) != Field::Mismatch &&
                    jsonreply::textMember(root, "service_area", s.serviceArea) != Field::Mismatch &&
                    jsonreply::intMember(root, "a4_price", s.a4Price) != Field::Mismatch &&
                    jsonreply::textMember(root, "memo", s.memo) != Field::Mismatch;
    if (!ok) return false;
    // The fields were read into a local record first, so the caller's shop changes only when the
    // whole reply was accepted.
    shop = s;
    return true;
}

// Hands out a copy, so the lock is held only for the assignment and callers can loop, or make
// network calls, without blocking a refresh.
void Group_DataDriver::getGroups(QList<PrintGroupInfo>& out) const {
    QMutexLocker lock(&groupsMutex_);
    out = groups_;
}

void Group_DataDriver::setGroups(const QList<PrintGroupInfo>& groups) {
    QMutexLocker lock(&groupsMutex_);
    groups_ = groups;
}

void Group_DataDriver::clear() { setGroups(QList<PrintGroupInfo>()); }

void Group_DataDriver::groupIds(std::vector<int>& out) const {
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    // With no groups cached, out keeps what the caller had in it; otherwise its old content is
    // replaced.
    if (groups.isEmpty()) return;
    out.clear();
    for (const PrintGroupInfo& g : groups) out.push_back(g.id);
}

// When no group has the id, out stays untouched and nothing is returned to tell so; the caller has
// to recognise its own initial value.
void Group_DataDriver::findGroup(int groupId, PrintGroupInfo& out) const {
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    for (const PrintGroupInfo& g : groups)
        if (g.id == groupId) {
            out = g;
            return;
        }
}

bool Group_DataDriver::findMember(const std::string& email, UserInformation_Model& out) const {
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    for (const PrintGroupInfo& g : groups)
        for (const UserInformation_Model& m : g.members)
            if (m.email() == email) {
                out = m;
                return true;
            }
    return false;
}

void Group_DataDriver::findMemberByUid(const std::string& uid, UserInformation_Model& out) const {
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    for (const PrintGroupInfo& g : groups)
        for (const UserInformation_Model& m : g.members)
            if (m.uid() == uid) {
                out = m;
                return;
            }
}

void Group_DataDriver::findMembersByUidAndMac(const std::string& uid, const std::string& mac,
                                              QList<UserInformation_Model>& out) const {
    // An empty machine text would be contained in every member's.
    if (mac.empty()) return;
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    for (const PrintGroupInfo& g : groups)
        for (const UserInformation_Model& m : g.members)
            if (m.uid() == uid && m.mac().find(mac) != std::string::npos) {
                out.append(m);
                // Leaves only the member loop, so each group adds at most one match, and a person
                // who belongs to two groups can appear twice.
                break;
            }
}

void Group_DataDriver::findMembersByUid(const std::string& uid, QList<UserInformation_Model>& out) {
    // Unlike the const lookups, this one asks the services first and so costs several network
    // requests. If the refresh fails, the search runs on the older list.
    refreshGroups();
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    for (const PrintGroupInfo& g : groups)
        for (const UserInformation_Model& m : g.members)
            if (m.uid() == uid) {
                out.append(m);
                break;
            }
}

bool Group_DataDriver::postStatusOne(const char* path, const QString& body) {
    const QString text = postWithToken(QLatin1String(path), body, Login_DataDriver::instance()->token());
    Json::Value root;
    return jsonreply::parse(text, root) && jsonreply::statusIs(root, {1});
}

bool Group_DataDriver::joinOrLeave(const QString& text, bool leave) {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    // The service takes different keys for the two directions: leaving sends text as the group id,
    // joining sends it as an e-mail.
    webreq::FormBody body;
    if (leave)
        body.add("gid", text).add("flag", QStringLiteral("del"));
    else
        body.add("email", text).add("flag", QStringLiteral("add"));
    const QString reply = postWithToken(QLatin1String(webaddr::kGroupMembership), body.text(), token);
    Json::Value root;
    return jsonreply::parse(reply, root) && jsonreply::statusIs(root, {1});
}

bool Group_DataDriver::addUser(int groupId, const std::string& uid) {
    webreq::FormBody body;
    body.add("gid", groupId).add("uid", uni(uid));
    if (!postStatusOne(webaddr::kJoinGroup, body.text())) return false;
    // Asks for a refresh before sending, so that the member list used for the notice is read after
    // the join.
    bool refreshFirst = true;
    notifyGroupMembers(groupId, "GROUP_PRINTER,10", refreshFirst);
    return true;
}

bool Group_DataDriver::addUserWithRemark(int groupId, const std::string& uid, const std::string& remark) {
    webreq::FormBody body;
    body.add("gid", groupId).add("uid", uni(uid)).add("rname", uni(remark));
    const bool ok = postStatusOne(webaddr::kJoinGroup, body.text());
    refreshGroups();
    return ok;
}

bool Group_DataDriver::joinPresetGroup(int& joinedId, const QString& presetFile) {
    // The check against known groups further down reads the cache, which therefore has to be
    // current.
    refreshGroups();
    QFile file(presetFile.isEmpty() ? appDir() + QStringLiteral("hn.gs") : presetFile);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QString text = QString::fromLocal8Bit(file.readAll()).trimmed();
    if (text.isEmpty()) return true;
    bool ok = false;
    const int id = text.toInt(&ok, 10);
    // Text that is no int, or a number up to 9999, is ignored without an error: 9999 ends here,
    // 10000 goes on. False is returned only for a file that exists but cannot be opened; joinedId
    // is set only after a successful join.
    if (!ok || id <= 9999) return true;
    std::vector<int> ids;
    groupIds(ids);
    for (int known : ids)
        if (known == id) return true;
    const std::string uid = account::userId();
    if (uid.empty()) return true;
    if (addUser(id, uid)) joinedId = id;
    return true;
}

void Group_DataDriver::sendTo(const UserInformation_Model& member, const std::string& notice) {
    OLOG(info, service, "互联网发送了" + notice);
    account::notify(member.email(), member.mac(), notice);
}

void Group_DataDriver::notifyGroupMembers(int groupId, const std::string& notice, bool& refreshFirst) {
    // The flag is passed by reference so that a series of calls refreshes once. After a successful
    // refresh it becomes false; after a failed one it stays true and the next call tries again.
    if (refreshFirst) refreshFirst = !refreshGroups();
    QList<PrintGroupInfo> groups;
    getGroups(groups);
    for (const PrintGroupInfo& g : groups) {
        // A groupId of -1 addresses all groups.
        if (groupId != -1 && g.id != groupId) continue;
        for (const UserInformation_Model& m : g.members)
            if (m.isOnline() == 1) sendTo(m, notice);
    }
}

void Group_DataDriver::notifyMember(const std::string& uid, const std::string& notice, bool& refreshFirst) {
    if (refreshFirst) refreshFirst = !refreshGroups();
    UserInformation_Model m;
    findMemberByUid(uid, m);
    if (m.isOnline() == 1) sendTo(m, notice);
}

void Group_DataDriver::notifyGroups(const std::vector<int>& ids, const std::string& notice) {
    // One flag serves the whole loop: for ids 5 and 7 the call for 5 refreshes, and the call for 7
    // then reuses that list.
    bool refreshFirst = true;
    for (int id : ids) notifyGroupMembers(id, notice, refreshFirst);
}

void Group_DataDriver::notifyMembers(const std::vector<std::string>& uids, const std::string& notice) {
    bool refreshFirst = true;
    for (const std::string& uid : uids) notifyMember(uid, notice, refreshFirst);
}
