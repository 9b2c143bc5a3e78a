/*
 * Runs the operator search and the area requests against the web service and keeps the last good
 * search result. A search builds its list aside and stores it once the entire reply has been read,
 * together with a cleared failure flag. List and flag share one mutex, which is not held while a
 * request is under way, and readers get copies.
 */
#include "app/data/area_datadriver.h"

#include "app/data/jsonreply.h"
#include "app/data/login_datadriver.h"
#include "replyfields.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"

#include <QMutexLocker>

Area_DataDriver::Area_DataDriver() = default;

bool Area_DataDriver::searchPrinterUsers(const QString& keyword) {
    // Early exits go through here: the flag is raised while the previous list stays, so a caller
    // needs lastSearchFailed() to tell old rows from new ones.
    const auto failed = [this] {
        QMutexLocker lock(&resultMutex_);
        lastSearchFailed_ = true;
        return false;
    };
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return failed();
    const QString reply =
        getWithToken(QLatin1String(webaddr::kOperatorSearch), webreq::encodePathSegment(keyword), token, true);
    Json::Value root;
    if (!jsonreply::parse(reply, root) || !root.isArray()) return failed();
    QList<OperatorSearchResult> fresh;
    for (const Json::Value& item : root) {
        OperatorSearchResult r;
        // One bad element fails the reply as a whole: of three elements with the second not an
        // object, none is stored.
        if (!item.isObject() || !replyfields::text(item, "email", r.email) || !replyfields::text(item, "nick", r.nick) ||
            !replyfields::integer(item, "role_id", r.roleId))
            return failed();
        fresh.append(r);
    }
    QMutexLocker lock(&resultMutex_);
    searchResult_ = fresh;
    lastSearchFailed_ = false;
    return true;
}

bool Area_DataDriver::lastSearchFailed() const {
    QMutexLocker lock(&resultMutex_);
    return lastSearchFailed_;
}

void Area_DataDriver::getSearchResult(QList<OperatorSearchResult>& out) const {
    QMutexLocker lock(&resultMutex_);
    out = searchResult_;
}

void Area_DataDriver::setSearchResult(const QList<OperatorSearchResult>& list) {
    QMutexLocker lock(&resultMutex_);
    searchResult_ = list;
}

void Area_DataDriver::reset() { QMutexLocker lock(&resultMutex_); }

bool Area_DataDriver::fetchArea(const char* path, int areaId) {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    Json::Value root;
    // Success means that the reply parsed as JSON; its shape is not checked.
    return jsonreply::parse(getWithToken(QLatin1String(path), QString::number(areaId), token, true), root);
}

bool Area_DataDriver::fetchCityList(int areaId) { return fetchArea(webaddr::kCities, areaId); }
bool Area_DataDriver::fetchCityAncestors(int areaId) { return fetchArea(webaddr::kCityAncestors, areaId); }
bool Area_DataDriver::fetchSchoolList(int areaId) { return fetchArea(webaddr::kSchools, areaId); }
