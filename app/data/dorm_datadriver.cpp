/*
 * Loads the dormitories of the account's groups with their seats, and the remaining paper count.
 * refreshDorms() sends one request for each group and, through listSeats(), another for each
 * dormitory that can print. The results gather in a local list that is stored in one step, so
 * readers see no half-filled list. The group ids come from Group_DataDriver, which must have
 * loaded them first.
 */
#include "app/data/dorm_datadriver.h"

#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/data/group_datadriver.h"
#include "app/data/jsonreply.h"
#include "app/data/login_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"

#include <QMutexLocker>

#include <vector>

namespace {

std::string local(const QString& text) { return utf8ToLocal(text.toStdString()); }

// The named array of a reply whose "status" is 1; null otherwise.
const Json::Value* listOf(const QString& reply, const char* key, Json::Value& root) {
    if (!jsonreply::parse(reply, root) || !jsonreply::statusIs(root, {1})) return nullptr;
    const Json::Value* list = nullptr;
    if (jsonreply::arrayMember(root, key, list) != jsonreply::Field::Ok) return nullptr;
    return list;
}

}  // namespace

Dorm_DataDriver::Dorm_DataDriver() = default;

QString Dorm_DataDriver::postWithLoginToken(const QString& path, const QString& body) {
    return postWithToken(path, body, Login_DataDriver::instance()->token());
}

bool Dorm_DataDriver::refreshDorms() {
    RefreshGate::Scope scope(gate_);
    if (!scope.entered()) return true;
    std::vector<int> ids;
    Group_DataDriver::instance()->groupIds(ids);
    // Without groups there is nothing to ask for; the call fails and the stored list is left
    // alone.
    if (ids.empty()) return false;
    QList<DormListInfo> fresh;
    // One group read well is enough for success. With groups 3, 5 and 8 where 5 fails, the new
    // list holds the dormitories of 3 and 8 and the result is true.
    bool result = false;
    for (int gid : ids) {
        webreq::FormBody body;
        body.add("gid", gid);
        Json::Value root;
        const Json::Value* list = listOf(postWithLoginToken(QLatin1String(webaddr::kDormitories), body.text()),
                                         "dlist", root);
        if (!list) continue;
        // Each group's dormitories are collected apart, so a bad element drops that group's whole
        // share instead of leaving part of it in the result.
        QList<DormListInfo> dorms;
        bool wellFormed = true;
        for (const Json::Value& item : *list) {
            DormListInfo d;
            int id = 0;
            QString name;
            using jsonreply::Field;
            const Json::Value* print = item.isObject() ? item.find("print", "print" + 5) : nullptr;
            // The id and a boolean "print" are required, while an absent name is accepted.
            if (jsonreply::intMember(item, "id", id) != Field::Ok ||
                jsonreply::textMember(item, "name", name) == Field::Mismatch || !print || !print->isBool()) {
                wellFormed = false;
                break;
            }
            d.setGroupId(gid);
            d.setDormId(id);
            d.setName(local(name));
            d.setPrint(print->asBool());
            // A failed seat request does not fail the dormitory; it is appended without the seats.
            if (d.isPrint()) listSeats(d);
            dorms.append(d);
        }
        if (!wellFormed) continue;
        fresh.append(dorms);
        result = true;
    }
    setDorms(fresh);
    if (result) markChanged();
    setLastUpdateTime(QDateTime::currentDateTime());
    return result;
}

// The dormitory is changed in the last line alone, so a failed request or an empty list leaves its
// seats as they were. A seat needs an id; an absent "flag" or "printer" keeps the value the record
// was constructed with.
void Dorm_DataDriver::listSeats(DormListInfo& dorm) {
    webreq::FormBody body;
    body.add("did", dorm.dormId());
    Json::Value root;
    const Json::Value* list = listOf(postWithLoginToken(QLatin1String(webaddr::kSeats), body.text()), "slist", root);
    if (!list) return;
    QList<DormSeatInfo> seats;
    for (const Json::Value& item : *list) {
        DormSeatInfo s;
        QString name;
        using jsonreply::Field;
        if (jsonreply::intMember(item, "id", s.id) != Field::Ok ||
            jsonreply::textMember(item, "name", name) == Field::Mismatch ||
            jsonreply::intMember(item, "flag", s.flag) == Field::Mismatch ||
            jsonreply::intMember(item, "printer", s.printer) == Field::Mismatch)
            return;  // a malformed list changes nothing
        s.name = local(name);
        seats.append(s);
    }
    if (!seats.isEmpty()) dorm.setSeats(seats);
}

bool Dorm_DataDriver::refreshRemainPaper() {
    webreq::FormBody body;
    body.add("uid", QString::fromStdString(localToUtf8(account::userId())));
    Json::Value root;
    const QString reply = postWithLoginToken(QLatin1String(webaddr::kRemainingPaper), body.text());
    int num = 0;
    if (!jsonreply::parse(reply, root) || !jsonreply::statusIs(root, {1}) ||
        jsonreply::intMember(root, "num", num) != jsonreply::Field::Ok)
        return false;
    remainPaper_ = num;
    return true;
}

void Dorm_DataDriver::getDorms(QList<DormListInfo>& out) const {
    QMutexLocker lock(&dormsMutex_);
    out = dorms_;
}

// The argument is both key and result: its id selects the dormitory and a match overwrites the
// whole object. Without a match it stays unchanged and the caller is not told. The search runs on
// a copy, outside the lock.
void Dorm_DataDriver::findDorm(DormListInfo& dorm) const {
    QList<DormListInfo> all;
    getDorms(all);
    for (const DormListInfo& d : all)
        if (d.dormId() == dorm.dormId()) {
            dorm = d;
            return;
        }
}

void Dorm_DataDriver::setDorms(const QList<DormListInfo>& dorms) {
    QMutexLocker lock(&dormsMutex_);
    dorms_ = dorms;
}

void Dorm_DataDriver::reset() {
    setDorms(QList<DormListInfo>());
    remainPaper_ = 0;
}
