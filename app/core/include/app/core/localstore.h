#pragma once

#include "app/core/datadriver.h"
#include "app/core/singleton.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <map>
#include <mutex>
#include <vector>

class QSqlDatabase;
class QSqlQuery;
namespace Json {
class Value;
}

// One value of a prepared statement: type 0 binds the text, 1 the text as a
// decimal integer; other types are not bound.
struct SqlBinding {
    QString value;
    int type = 0;
};

// The SQLite database "Orlane.u" of the data folder. Qt forbids using one
// connection from two threads, so each thread that touches the store gets a
// connection of its own to the same file.
class LocalStore : public QObject {
public:
    explicit LocalStore(QObject* parent = nullptr);
    ~LocalStore() override;

    bool openDatabase();
    bool isConnected() const { return connected; }
    QString databasePath() const { return path_; }

    // The calling thread's connection (opened on first use).
    QSqlDatabase database();

    bool exec(const QString& statement);
    bool ExeSql(QSqlQuery& query, const QString& statement);
    bool execBound(const QString& statement, const std::vector<SqlBinding>& bindings);
    bool execBoundOn(QSqlQuery& query, const QString& statement, const std::vector<SqlBinding>& bindings);

private:
    QString connectionName() const;
    bool openOn(QSqlDatabase& db);

    bool connected = false;
    QString path_;
    int serial_;
};

// Builds the statements of a table from its name and fields.
class BaseStoreModel {
public:
    virtual ~BaseStoreModel() = default;
    virtual void initFields() {}

    void buildInsert(QString& out);
    void buildUpdate(QString& out);
    void buildSelect(QString& out);

    QString tableName;
    int fieldCount = 0;
    std::vector<QString> fieldNames;

private:
    bool prepareFields();
};

class UserSettingStoreModel : public BaseStoreModel {
public:
    UserSettingStoreModel() { initFields(); }
    void initFields() override;
};

// One printer offered on the LAN as the store keeps it; the data layer maps
// it to and from its printer record.
struct LanPrinterRow {
    int id = 0;
    QString name, mid, code, ownerEmail, ownerNick;
};

// The process-wide driver of the local store. It is made once through
// instance(); tests may make their own against a temporary home.
class LocalStore_DataDriver : public DataDriver, public MMSCMibSingleton<LocalStore_DataDriver> {
public:
    LocalStore_DataDriver();
    ~LocalStore_DataDriver() override;

    bool tableExists(const QString& name);
    bool clearTable(const QString& name);
    bool writeKvSettings(QMap<QString, QString>& settings);
    bool readKvSettings(QMap<QString, QString>& settings);
    bool writeUserSetting(int id, const QString& text);
    bool readUserSetting(int id, QString& text);
    bool saveLanPrinter(const LanPrinterRow& printer);
    bool deleteLanPrinter(int pid);
    bool readLanPrinters(std::vector<LanPrinterRow>& printers);
    bool savePrinterSetting(const QString& code, const Json::Value& setting);
    bool readPrinterSetting(const QString& code, Json::Value& setting);
    bool readPaperSources(const QString& code, std::map<int, int>& sources);
    bool savePaperSource(const QString& code, int paperType, int paperSource);
    bool deletePaperSource(const QString& code, int paperType);
    bool readPaperSource(const QString& code, int paperType, int& paperSource);

    LocalStore* store() { return store_; }

private:
    bool writeKvLocked(QMap<QString, QString>& settings);
    bool deletePaperSourceLocked(const QString& code, int paperType);

    // Operations run one at a time in the process; concurrent writers
    // would otherwise meet SQLite's busy state.
    std::recursive_mutex opMutex_;
    UserSettingStoreModel* model_;
    LocalStore* store_;
    QString dataFolder_;
};
