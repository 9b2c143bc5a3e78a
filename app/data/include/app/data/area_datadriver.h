#pragma once
// The operator search: accounts whose name matches a search word, for the
// search window; and three area look-ups that only check the reply.

#include "app/data/webdatadriver.h"

#include <QList>
#include <QMutex>
#include <QString>

struct OperatorSearchResult {
    QString email;
    QString nick;
    qint32 roleId = 0;  // 4: an operator (a print-shop owner)
};

class Area_DataDriver : public WebDataDriver, public MMSCMibSingleton<Area_DataDriver> {
public:
    using MMSCMibSingleton<Area_DataDriver>::instance;
    Area_DataDriver();  // tests make their own; the program uses instance()

    // True when the reply was read and replaced the results.
    bool searchPrinterUsers(const QString& keyword);
    void getSearchResult(QList<OperatorSearchResult>& out) const;
    void setSearchResult(const QList<OperatorSearchResult>& list);
    // True when the last search got no readable reply (no token, no
    // service, a reply that is not a list): the window then says so
    // instead of showing the results of an earlier search as this one's.
    bool lastSearchFailed() const;
    // The results stay readable after a logout.
    void reset();

    bool fetchCityList(int areaId);
    bool fetchCityAncestors(int areaId);
    bool fetchSchoolList(int areaId);

private:
    bool fetchArea(const char* path, int areaId);

    mutable QMutex resultMutex_;
    QList<OperatorSearchResult> searchResult_;
    bool lastSearchFailed_ = false;
};
