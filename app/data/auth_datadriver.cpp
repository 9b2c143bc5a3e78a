/*
 * Keeps the account's authorisation setting and two lists of requests in step with the web
 * service. A refresh posts a form, checks the reply, builds a new value and swaps it in under that
 * value's own mutex, so a failed reply leaves the old value standing. Changes go to the service
 * first; once it has accepted them, the users concerned are notified through Group_DataDriver.
 * Texts are UTF-8 towards the service and in the local encoding inside the records, and are
 * converted on the way in and out.
 */
#include "app/data/auth_datadriver.h"

#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/jsonreply.h"
#include "app/data/login_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"

#include <QMutexLocker>

namespace {

QString uni(const std::string& local) { return QString::fromStdString(localToUtf8(local)); }
std::string local(const QString& text) { return utf8ToLocal(text.toStdString()); }

QString myUid() { return uni(account::userId()); }

// Reads the listed text members of every element of "auth_list"; an absent
// list is an empty one, an element of the wrong shape fails the reply.
template <class Record, class Fill>
bool readList(const Json::Value& root, QList<Record>& out, Fill fill) {
    const Json::Value* list = nullptr;
    const jsonreply::Field f = jsonreply::arrayMember(root, "auth_list", list);
    if (f == jsonreply::Field::Mismatch) return false;
    out.clear();
    if (f == jsonreply::Field::Missing) return true;
    for (const Json::Value& item : *list) {
        Record r;
        // Elements read before a bad one are already in the output list when this returns false,
        // so callers pass a scratch list and store it on success.
        if (!fill(item, r)) return false;
        out.append(r);
    }
    return true;
}

bool text(const Json::Value& item, const char* key, std::string& out) {
    QString v;
    // An absent member passes and is no reason to reject the element; a member of the wrong type
    // is.
    if (jsonreply::textMember(item, key, v) == jsonreply::Field::Mismatch) return false;
    out = local(v);
    return true;
}

}  // namespace

Auth_DataDriver::Auth_DataDriver() = default;

QString Auth_DataDriver::post(const char* path, const QString& body) {
    // The token goes along although the service does not ask for it here.
    return postWithToken(QLatin1String(path), body, Login_DataDriver::instance()->token());
}

void Auth_DataDriver::clear() {
    {
        // This lock ends with the inner block, before setRequestsToMe() takes the other mutex, so
        // the two are not held together.
        QMutexLocker lock(&settingMutex_);
        mySetting_ = MyAuthSetting();
    }
    setRequestsToMe(QList<AuthRequest>());
}

MyAuthSetting Auth_DataDriver::mySetting() const {
    QMutexLocker lock(&settingMutex_);
    return mySetting_;
}

bool Auth_DataDriver::refreshMySetting() {
    // The setting is copied out first so that the mutex is free during the request. The read
    // request carries the held values along, and the reply then replaces them.
    const MyAuthSetting current = mySetting();
    webreq::FormBody body;
    body.add("flag", 1).add("uid", myUid()).add("auth", current.auth).add("issue", uni(current.issue));
    Json::Value root;
    if (!jsonreply::parse(post(webaddr::kMyQuestion, body.text()), root)) return false;
    MyAuthSetting s;
    // A reply may leave "auth" out, which is not a mismatch; the setting stored then has 0 here
    // instead of the earlier value.
    s.auth = 0;
    QString issue;
    if (jsonreply::intMember(root, "auth", s.auth) == jsonreply::Field::Mismatch ||
        jsonreply::textMember(root, "issue", issue) == jsonreply::Field::Mismatch)
        return false;
    s.issue = local(issue);
    QMutexLocker lock(&settingMutex_);
    mySetting_ = s;
    return true;
}

bool Auth_DataDriver::saveMySetting(const MyAuthSetting& setting) {
    webreq::FormBody body;
    body.add("flag", 2).add("uid", myUid()).add("auth", setting.auth).add("issue", uni(setting.issue));
    Json::Value root;
    if (!jsonreply::parse(post(webaddr::kMyQuestion, body.text()), root) || !jsonreply::statusIs(root, {1}))
        return false;
    // The result is ignored because the service has already accepted the setting. If this read
    // fails, the save still counts as done and the setting held in memory stays the earlier one.
    refreshMySetting();
    // The members of the groups in which my printers are shared see the
    // new setting on those printers.
    std::vector<int> groups;
    GroupPrinter_DataDriver::instance()->myPrinterGroupIds(groups);
    if (!groups.empty()) Group_DataDriver::instance()->notifyGroups(groups, "GROUP_PRINTER,20");
    return true;
}

bool Auth_DataDriver::refreshRequestsToMe() {
    RefreshGate::Scope scope(toMeGate_);
    // A call turned away by the gate returns true without sending anything, so true does not prove
    // that the list was read just now.
    if (!scope.entered()) return true;
    webreq::FormBody body;
    body.add("puid", myUid());
    Json::Value root;
    QList<AuthRequest> fresh;
    const bool ok = jsonreply::parse(post(webaddr::kRequestsToMe, body.text()), root) &&
                    jsonreply::statusIs(root, {1}) &&
                    readList(root, fresh, [](const Json::Value& item, AuthRequest& r) {
                        return item.isObject() && text(item, "uid", r.uid) && text(item, "email", r.email) &&
                               text(item, "nick", r.nick) && text(item, "answer", r.answer) &&
                               text(item, "time", r.time);
                    });
    if (ok) {
        setRequestsToMe(fresh);
        markChanged();
    }
    // The time is set after a failed attempt as well, whereas markChanged() runs just when the
    // list was replaced.
    setLastUpdateTime(QDateTime::currentDateTime());
    return ok;
}

bool Auth_DataDriver::refreshMyRequests() {
    RefreshGate::Scope scope(mineGate_);
    if (!scope.entered()) return true;
    webreq::FormBody body;
    // The account goes as "uid" here because it is the one asking; refreshRequestsToMe() sends the
    // same id as "puid", the one being asked.
    body.add("uid", myUid());
    Json::Value root;
    QList<MyAuthRequest> fresh;
    const bool ok = jsonreply::parse(post(webaddr::kMyRequests, body.text()), root) &&
                    jsonreply::statusIs(root, {1}) &&
                    readList(root, fresh, [](const Json::Value& item, MyAuthRequest& r) {
                        // "puid" and "verify" may both be absent without failing the list; a
                        // record lacking "verify" keeps the value it was constructed with.
                        return item.isObject() && text(item, "puid", r.puid) &&
                               jsonreply::intMember(item, "verify", r.verify) != jsonreply::Field::Mismatch;
                    });
    if (ok) {
        setMyRequests(fresh);
        markChanged();
    }
    setLastUpdateTime(QDateTime::currentDateTime());
    return ok;
}

bool Auth_DataDriver::dealRequest(const AuthRequest& request) {
    webreq::FormBody body;
    // The account is the owner being asked, so its id is "puid" and the asker's is "uid".
    // requestAuthorisation() fills the two the other way round, and swapping them would name the
    // wrong party.
    body.add("puid", myUid()).add("uid", uni(request.uid)).add("verify", request.verify);
    Json::Value root;
    if (!jsonreply::parse(post(webaddr::kAnswerRequest, body.text()), root) || !jsonreply::statusIs(root, {1}))
        return false;
    // The list is read again before the asker is notified. A failure here does not undo the
    // accepted answer, so the result is not looked at.
    refreshRequestsToMe();
    bool refreshFirst = true;
    Group_DataDriver::instance()->notifyMember(request.uid, "GROUP_PRINTER,20", refreshFirst);
    return true;
}

bool Auth_DataDriver::requestAuthorisation(const std::string& ownerUid, const std::string& answer) {
    webreq::FormBody body;
    body.add("uid", myUid()).add("puid", uni(ownerUid)).add("answer", uni(answer));
    Json::Value root;
    if (!jsonreply::parse(post(webaddr::kAskAuthorisation, body.text()), root) || !jsonreply::statusIs(root, {1}))
        return false;
    bool refreshFirst = true;
    Group_DataDriver::instance()->notifyMember(ownerUid, "GROUP_PRINTER,40", refreshFirst);
    return true;
}

// False means that no usable answer came, not that the user was refused. Status 1 sets state to 1.
// Status 0 leaves state as the caller set it and stores the dormitory: a reply with status 0 and
// "did" 12 gives dormId 12, and one without "did" gives 0.
bool Auth_DataDriver::checkUser(UserCheckResult& record) {
    webreq::FormBody body;
    body.add("email", uni(record.email));
    Json::Value root;
    if (!jsonreply::parse(post(webaddr::kUserCheck, body.text()), root)) return false;
    if (jsonreply::statusIs(root, {1})) {
        record.state = 1;
        return true;
    }
    if (jsonreply::statusIs(root, {0})) {
        int did = 0;
        if (jsonreply::intMember(root, "did", did) == jsonreply::Field::Mismatch) return false;
        record.dormId = did;
        return true;
    }
    return false;
}

void Auth_DataDriver::setRequestsToMe(const QList<AuthRequest>& list) {
    QMutexLocker lock(&toMeMutex_);
    toMe_ = list;
}

void Auth_DataDriver::setMyRequests(const QList<MyAuthRequest>& list) {
    QMutexLocker lock(&mineMutex_);
    mine_ = list;
}

void Auth_DataDriver::getRequestsToMe(QList<AuthRequest>& out) const {
    QMutexLocker lock(&toMeMutex_);
    out = toMe_;
}

void Auth_DataDriver::getMyRequests(QList<MyAuthRequest>& out) const {
    QMutexLocker lock(&mineMutex_);
    out = mine_;
}
