#pragma once
// Base of every web-service model: the five synchronous request functions
// (form POST with or without the login token, GET with or without the HTTP
// status, DELETE), the escaping of "+", the last answers of selected
// requests, and the bookkeeping flags.
//
// Requests go to the base address of the address table followed by the path;
// callers pass form bodies whose values are already percent-encoded
// (webreq::FormBody) and GET/DELETE arguments that are encoded path segments.

#include "app/core/datadriver.h"
#include "app/core/singleton.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <map>

struct DataDriverAnswer {
    bool ok = false;
    qint32 status = 0;
    QString detail;
};

class WebDataDriver : public DataDriver {
public:
    WebDataDriver();
    WebDataDriver(const WebDataDriver&) = delete;
    WebDataDriver& operator=(const WebDataDriver&) = delete;

    // Every "+" becomes "%2B"; nothing else changes.
    static QString escapePlus(const QString& text);
    // The "Authorization" header value: "Token" and two blanks, then the token.
    static QByteArray authorizationValue(const QString& token);

    QString postForm(const QString& path, const QString& body);
    QString postWithToken(const QString& path, const QString& body, const QString& token);
    QString getWithStatus(const QString& path, const QString& args, const QString& token, qint32& status,
                          bool withFormat);
    QString getWithToken(const QString& path, const QString& args, const QString& token, bool withFormat);
    QString deleteWithToken(const QString& path, const QString& args, const QString& token);

    DataDriverAnswer getAnswer(const QByteArray& key) const;
    void setAnswer(const QByteArray& key, const DataDriverAnswer& answer);

    // Returns the changed flag and clears it.
    bool takeChanged();

protected:
    void markChanged();

    // Guarded by the base's mutex.
    std::map<QByteArray, DataDriverAnswer> answers;
    std::atomic<bool> changed{false};
    std::atomic<bool> refreshing{false};
};

// Uploads a text of the error log on behalf of the request queue.
class Cache_DataDriver : public WebDataDriver, public MMSCMibSingleton<Cache_DataDriver> {
public:
    using MMSCMibSingleton<Cache_DataDriver>::instance;
    // Always false; the caller ignores the result.
    bool uploadErrorLog(const QString& logText);

private:
    friend class MMSCMibSingleton<Cache_DataDriver>;
    Cache_DataDriver() = default;
};
