/*
 * Keeps the program's settings, printers and paper sources in one SQLite file. LocalStore hands
 * each thread its own named connection and runs plain or bound statements on it; the driver above
 * it takes opMutex_, builds the statement and turns rows into values. The tables are created while
 * the driver is constructed, so its other methods can count on them once the file is open. The
 * remembered password is the one value transformed on its way in and out. Failures are reported as
 * a false result, not thrown.
 */
#include "app/core/localstore.h"

#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "platform/dataprotect.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

// The primary key matters to writeKvLocked: it makes the insert of a key already stored fail,
// which leads there to the update.
const char kCreateKv[] = "create table kv_user_setting(key varchar(50), value varchar(400),PRIMARY KEY (key))";

struct TableDef {
    const char* name;
    const char* statement;
};

// In the order the driver checks them; the only names ever put into a
// statement.
const TableDef kTables[] = {
    {"kv_user_setting", kCreateKv},
    {"lan_printer",
     "create table lan_printer(id integer not null,pid integer not null,name varchar(200) not null,mid varchar(200) "
     "not null,code varchar(200) not null,user_email varchar(100) not null,user_nick varchar(100) not null,primary "
     "key (id))"},
    {"local_login",
     "create table local_login(id integer not null,email varchar(50) not null,psw varchar(50),nick varchar(200) "
     ",primary key (id))"},
    {"printer_paper_source_setting",
     "create table printer_paper_source_setting(id integer not null,code varchar(200) not null,paper_type integer "
     "not null,paper_source integer not null,primary key (id))"},
    {"printer_setting",
     "create table printer_setting(code varchar(200) not null,json_str varchar(1000) not null,primary key (code))"},
    {"user_setting",
     "create table user_setting(id integer not null,setting_str varchar(300) not null,primary key (id))"},
};

// The match is exact, case included. The result points into kTables, so it stays valid for the
// life of the process; null means the name is not one of the driver's tables.
const TableDef* knownTable(const QString& name) {
    for (const auto& t : kTables)
        if (name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

// The one settings key whose value is protected before writing and decoded after reading.
const QString kPasswordKey = QStringLiteral("s_lastpassword");

// Gives every LocalStore a number of its own, so that two stores used by one thread do not share a
// connection name.
std::atomic<int> nextSerial{0};

// Connections of the current thread, closed when it ends. The main thread's
// stay until the process ends: by then the SQL driver may be gone.
struct ThreadConnections {
    std::vector<QString> names;
    bool mainThread = false;
    // Whether this is the main thread is decided when a name joins an empty list. With no
    // application object the thread counts as the main one, and its connections are then left open
    // at its end.
    void add(const QString& name) {
        if (names.empty())
            mainThread = !QCoreApplication::instance() || QCoreApplication::instance()->thread() == QThread::currentThread();
        names.push_back(name);
    }
    ~ThreadConnections() {
        if (mainThread || !QCoreApplication::instance())
            return;
        for (const QString& n : names) {
            {
                // The handle must be gone before removeDatabase, which otherwise finds the
                // connection still in use; the inner block ends its life in time.
                QSqlDatabase db = QSqlDatabase::database(n, false);
                db.close();
            }
            QSqlDatabase::removeDatabase(n);
        }
    }
};
thread_local ThreadConnections threadConnections;

// Values go to the placeholders by position, so the order of the list must match the order of the
// question marks. For type 1 the text "12" is bound as the number 12, and text that is no number
// as 0. An entry of another type takes up no placeholder, so the next entry moves into its
// position.
void bind(QSqlQuery& query, const std::vector<SqlBinding>& bindings) {
    for (const auto& b : bindings) {
        if (b.type == 0)
            query.addBindValue(b.value);
        else if (b.type == 1)
            query.addBindValue(b.value.toLongLong());
    }
}

}  // namespace

// ---------------------------------------------------------------- LocalStore

LocalStore::LocalStore(QObject* parent)
    : QObject(parent), path_(userDataDir() + QStringLiteral("Orlane.u")), serial_(nextSerial++) {
    // exec() and the other statement methods return false until this is set, so openDatabase()
    // cannot go through them.
    connected = openDatabase();
    if (!connected)
        OLOG(debug, store, "db connect failed");
}

// Removes the connection of the destroying thread only. Those opened by other threads stay
// registered until ThreadConnections closes them as each thread ends.
LocalStore::~LocalStore() {
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Forgets the name as well, so that the end of the thread does not look up a connection
    // already removed.
    auto& names = threadConnections.names;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

// Joins the store's serial and the thread id, as in "orlane_store_0_" followed by the id. Calls
// from one thread thus find the same connection again, and another thread gets a different name.
QString LocalStore::connectionName() const {
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    return QStringLiteral("orlane_store_%1_%2").arg(serial_).arg(QString::fromStdString(tid.str()));
}

bool LocalStore::openOn(QSqlDatabase& db) {
    if (db.open())
        return true;
    OLOG(debug, store, "sqlite open failed~~~~~~~~~~~~~~~~~~~~~~~~ " + db.lastError().text().toStdString());
    return false;
}

bool LocalStore::openDatabase() {
    OLOG(debug, store, "db path: " + path_.toStdString());
    makePrivateFolder(QFileInfo(path_).absolutePath());
    // Has to be asked before database(), because opening the connection creates a missing file and
    // the answer would then be true every time.
    const bool existed = QFileInfo::exists(path_);
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    // SQLite creates the file by the umask and gives its journals the
    // file's own mode.
    makePrivateFile(path_);
    // Runs straight on the connection, as connected is still false here. The driver's constructor
    // adds the remaining tables.
    if (!existed)
        QSqlQuery(db).exec(QLatin1String(kCreateKv));
    return true;
}

// The returned connection may be closed if opening failed, so callers that depend on it check
// isOpen(). A later call from the same thread finds the name registered and tries to open it
// again.
QSqlDatabase LocalStore::database() {
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) {
        // The false keeps Qt from opening the connection by itself, so that a failure goes through
        // openOn and is logged.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen())
            openOn(db);
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path_);
    threadConnections.add(name);
    openOn(db);
    return db;
}

bool LocalStore::exec(const QString& statement) {
    if (!connected)
        return false;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    return query.exec(statement);
}

// The query belongs to the caller, who reads the rows from it afterwards. It must have been made
// on the calling thread's connection, as must the one given to execBoundOn.
bool LocalStore::ExeSql(QSqlQuery& query, const QString& statement) {
    if (!connected)
        return false;
    if (query.exec(statement))
        return true;
    const QByteArray err = query.lastError().text().toLocal8Bit();
    OLOG_F(warn, store, "LocalStore::ExeSql,_err:%s", err.constData());
    return false;
}

bool LocalStore::execBound(const QString& statement, const std::vector<SqlBinding>& bindings) {
    if (!connected)
        return false;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    return execBoundOn(query, statement, bindings);
}

bool LocalStore::execBoundOn(QSqlQuery& query, const QString& statement, const std::vector<SqlBinding>& bindings) {
    if (!connected)
        return false;
    if (!query.prepare(statement))
        return false;
    bind(query, bindings);
    return query.exec();
}

// ------------------------------------------------------------ BaseStoreModel

bool BaseStoreModel::prepareFields() {
    // Fills the fields when the list and its count disagree. A model whose initFields adds nothing
    // still has an empty list, and the builders that call this then leave out unchanged.
    if (static_cast<int>(fieldNames.size()) != fieldCount)
        initFields();
    return !fieldNames.empty();
}

// For the settings model this gives "insert into kv_user_setting (key,value) values (?,?)", to be
// bound in field order.
void BaseStoreModel::buildInsert(QString& out) {
    if (!prepareFields())
        return;
    QStringList names, marks;
    for (int i = 0; i < fieldCount && i < static_cast<int>(fieldNames.size()); ++i) {
        names << fieldNames[i];
        marks << QStringLiteral("?");
    }
    out = QStringLiteral("insert into ") + tableName + QStringLiteral(" (") + names.join(',') +
          QStringLiteral(") values (") + marks.join(',') + QStringLiteral(")");
}

// The first field is the row's key and goes into the where clause, hence the loop from 1. The
// settings model gives "update kv_user_setting set value=? where key=?", so the key is bound last,
// unlike in the insert.
void BaseStoreModel::buildUpdate(QString& out) {
    if (!prepareFields())
        return;
    QStringList sets;
    for (std::size_t i = 1; i < fieldNames.size(); ++i)
        sets << fieldNames[i] + QStringLiteral("=?");
    out = QStringLiteral("update ") + tableName + QStringLiteral(" set ") + sets.join(',') + QStringLiteral(" where ") +
          fieldNames[0] + QStringLiteral("=?");
}

// Does not fill the fields itself: the model must already have them, as UserSettingStoreModel does
// from its constructor. The columns come in field order, which readKvSettings relies on when it
// takes column 0 as key and 1 as value.
void BaseStoreModel::buildSelect(QString& out) {
    if (fieldNames.empty())
        return;
    QStringList names;
    for (const auto& n : fieldNames)
        names << n;
    out = QStringLiteral("select ") + names.join(',') + QStringLiteral(" from ") + tableName;
}

void UserSettingStoreModel::initFields() {
    tableName = QStringLiteral("kv_user_setting");
    fieldCount = 2;
    fieldNames = {QStringLiteral("key"), QStringLiteral("value")};
}

// ----------------------------------------------------- LocalStore_DataDriver

LocalStore_DataDriver::LocalStore_DataDriver()
    : model_(new UserSettingStoreModel), store_(new LocalStore), dataFolder_(userDataDir()) {
    // Without a connection tableExists returns false for each table and exec then refuses, so the
    // driver is still constructed but its operations fail.
    for (const auto& t : kTables)
        if (!tableExists(QLatin1String(t.name)))
            store_->exec(QLatin1String(t.statement));
}

LocalStore_DataDriver::~LocalStore_DataDriver() {
    delete store_;
    delete model_;
}

bool LocalStore_DataDriver::tableExists(const QString& name) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!knownTable(name) || !store_->isConnected())
        return false;
    QSqlQuery query(store_->database());
    // Here the name is a value compared with a column, so it can be bound; clearTable needs it as
    // an identifier, which a placeholder cannot stand for.
    if (!store_->execBoundOn(query, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?;"),
                             {{name, 0}}))
        return false;
    while (query.next())
        if (query.value(0).toInt() > 0)
            return true;
    return false;
}

bool LocalStore_DataDriver::clearTable(const QString& name) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    const TableDef* t = knownTable(name);
    if (!t)
        return false;
    return store_->exec(QStringLiteral("DELETE FROM '%1';").arg(QLatin1String(t->name)));
}

// Changes the caller's map: after the call its password entry holds the protected text, not the
// one passed in. An empty password is written as it is.
bool LocalStore_DataDriver::writeKvSettings(QMap<QString, QString>& settings) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    auto pw = settings.find(kPasswordKey);
    if (pw != settings.end() && !pw->isEmpty())
        *pw = platform::protectText(*pw, dataFolder_);  // empty when it cannot be protected: never stored in clear
    return writeKvLocked(settings);
}

// Expects opMutex_ to be held and the password to be protected already. An empty map counts as
// success without touching the store.
bool LocalStore_DataDriver::writeKvLocked(QMap<QString, QString>& settings) {
    if (settings.isEmpty())
        return true;
    QString insert, update;
    model_->buildInsert(insert);
    model_->buildUpdate(update);
    bool ok = false;
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        // A new key is stored by the insert; for a known one the insert fails and the update
        // replaces its value. The two bind key and value in opposite order.
        ok = store_->execBound(insert, {{it.key(), 0}, {it.value(), 0}});
        if (!ok)
            ok = store_->execBound(update, {{it.value(), 0}, {it.key(), 0}});
    }
    return ok;
}

// The map is emptied first, so entries from before the call are lost even when reading fails. The
// password is returned in readable form, or empty when its protected text cannot be decoded.
bool LocalStore_DataDriver::readKvSettings(QMap<QString, QString>& settings) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    settings.clear();
    if (!store_->isConnected())
        return false;
    QString select;
    model_->buildSelect(select);
    bool ok;
    {
        // The block ends the select before the password may be written back below.
        QSqlQuery query(store_->database());
        ok = store_->ExeSql(query, select);
        while (ok && query.next())
            settings.insert(query.value(0).toString(), query.value(1).toString());
    }
    auto pw = settings.find(kPasswordKey);
    if (pw != settings.end() && !pw->isEmpty()) {
        if (platform::isProtectedText(*pw)) {
            QString clear;
            *pw = platform::unprotectText(*pw, dataFolder_, &clear) ? clear : QString();
        } else {
            // Stores of earlier versions hold the interleaved form: read it
            // and keep it protected from now on.
            unscramblePassword(*pw);
            // Only the password row is rewritten. If protection fails, the stored row keeps its
            // old form and is converted again at the next read, while the caller still gets the
            // decoded password.
            const QString prot = platform::protectText(*pw, dataFolder_);
            if (!prot.isEmpty()) {
                QMap<QString, QString> resave{{kPasswordKey, prot}};
                writeKvLocked(resave);
            }
        }
    }
    return ok;
}

bool LocalStore_DataDriver::writeUserSetting(int id, const QString& text) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    const QString n = QString::number(id);
    // Removing the row first lets one insert serve both a new id and a known one; finding nothing
    // to delete is no error.
    store_->execBound(QStringLiteral("DELETE FROM user_setting WHERE id = ?"), {{n, 1}});
    return store_->execBound(QStringLiteral("insert into user_setting (id ,setting_str) values(?,?)"), {{n, 1}, {text, 0}});
}

bool LocalStore_DataDriver::readUserSetting(int id, QString& text) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!store_->isConnected())
        return false;
    QSqlQuery query(store_->database());
    if (!store_->execBoundOn(query, QStringLiteral("select setting_str from user_setting WHERE id = ?"),
                             {{QString::number(id), 1}}))
        return false;
    // A missing row still counts as success and leaves text as the caller set it, so a default can
    // be passed in.
    if (query.next())
        text = query.value(0).toString();
    return true;
}

bool LocalStore_DataDriver::saveLanPrinter(const LanPrinterRow& p) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    const QString pid = QString::number(p.id);
    store_->execBound(QStringLiteral("delete from lan_printer where pid = ?"), {{pid, 1}});
    // The same printer may come back under a new pid. Removing it by mid and code too keeps the
    // old row from staying beside the new one.
    store_->execBound(QStringLiteral("delete from lan_printer where mid = ? and code = ?"), {{p.mid, 0}, {p.code, 0}});
    // The record's id goes into the pid column. The table's own id is left out: as an integer
    // primary key it is numbered by SQLite.
    return store_->execBound(
        QStringLiteral("insert into lan_printer (pid,name,mid,code,user_email,user_nick) values (?,?,?,?,?,?)"),
        {{pid, 1}, {p.name, 0}, {p.mid, 0}, {p.code, 0}, {p.ownerEmail, 0}, {p.ownerNick, 0}});
}

bool LocalStore_DataDriver::deleteLanPrinter(int pid) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    return store_->execBound(QStringLiteral("delete from lan_printer where pid = ?"), {{QString::number(pid), 1}});
}

// Rows are added behind what the vector already holds, so a caller who wants just the stored
// printers passes an empty one.
bool LocalStore_DataDriver::readLanPrinters(std::vector<LanPrinterRow>& printers) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!store_->isConnected())
        return false;
    QSqlQuery query(store_->database());
    if (!store_->ExeSql(query, QStringLiteral("select pid,name,mid,code,user_email,user_nick from lan_printer")))
        return false;
    while (query.next()) {
        LanPrinterRow row;
        row.id = query.value(0).toInt();
        row.name = query.value(1).toString();
        row.mid = query.value(2).toString();
        row.code = query.value(3).toString();
        row.ownerEmail = query.value(4).toString();
        row.ownerNick = query.value(5).toString();
        printers.push_back(row);
    }
    return true;
}

bool LocalStore_DataDriver::savePrinterSetting(const QString& code, const Json::Value& setting) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!store_->isConnected())
        return false;
    Json::StyledWriter writer;
    QString text = QString::fromStdString(writer.write(setting));
    // Each quote is stored with a backslash before it, so {"a":1} becomes {\"a\":1}.
    // readPrinterSetting undoes exactly this, and the two must change together.
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    bool exists = false;
    {
        QSqlQuery query(store_->database());
        if (store_->execBoundOn(query, QStringLiteral("select json_str from printer_setting where code = ?"), {{code, 0}}) &&
            query.next()) {
            exists = true;
            // Both sides are in the escaped form, so an unchanged setting compares equal and costs
            // no write.
            if (query.value(0).toString() == text)
                return true;
        }
    }
    if (exists)
        return store_->execBound(QStringLiteral("update printer_setting set json_str = ? where code = ?"), {{text, 0}, {code, 0}});
    return store_->execBound(QStringLiteral("insert into printer_setting (code,json_str) values (?,?)"), {{code, 0}, {text, 0}});
}

// True means that a row was found. The setting is replaced only if the stored text parses;
// otherwise it keeps the caller's value.
bool LocalStore_DataDriver::readPrinterSetting(const QString& code, Json::Value& setting) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!store_->isConnected())
        return false;
    QString text;
    {
        QSqlQuery query(store_->database());
        if (!store_->execBoundOn(query, QStringLiteral("select json_str from printer_setting where code = ?"), {{code, 0}}) ||
            !query.next())
            return false;
        text = query.value(0).toString();
    }
    text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    Json::Value parsed;
    Json::Reader reader;
    if (reader.parse(text.toStdString(), parsed, false))
        setting = parsed;
    return true;
}

// Entries already in the map stay unless a row has the same paper type; of several rows for one
// type the last one read wins. A code without rows gives false, as a failed query does.
bool LocalStore_DataDriver::readPaperSources(const QString& code, std::map<int, int>& sources) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!store_->isConnected())
        return false;
    QSqlQuery query(store_->database());
    if (!store_->execBoundOn(query,
                             QStringLiteral("select paper_type,paper_source from printer_paper_source_setting where code = ?"),
                             {{code, 0}}))
        return false;
    bool any = false;
    while (query.next()) {
        sources[query.value(0).toInt()] = query.value(1).toInt();
        any = true;
    }
    return any;
}

bool LocalStore_DataDriver::savePaperSource(const QString& code, int paperType, int paperSource) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    // The table has no unique key on code and paper type, so this delete is what keeps a single
    // row for the pair. The result comes from the insert alone.
    deletePaperSourceLocked(code, paperType);
    return store_->execBound(
        QStringLiteral("insert into printer_paper_source_setting (code,paper_type,paper_source) values (?,?,?)"),
        {{code, 0}, {QString::number(paperType), 1}, {QString::number(paperSource), 1}});
}

bool LocalStore_DataDriver::deletePaperSource(const QString& code, int paperType) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    return deletePaperSourceLocked(code, paperType);
}

// Shared by the public delete and by savePaperSource, both of which hold opMutex_ already.
// Deleting a pair that is not stored succeeds too.
bool LocalStore_DataDriver::deletePaperSourceLocked(const QString& code, int paperType) {
    return store_->execBound(QStringLiteral("delete from printer_paper_source_setting where code = ? and paper_type = ?"),
                             {{code, 0}, {QString::number(paperType), 1}});
}

// Unlike readUserSetting, a missing row gives false here; paperSource is then left unchanged.
bool LocalStore_DataDriver::readPaperSource(const QString& code, int paperType, int& paperSource) {
    std::lock_guard<std::recursive_mutex> lock(opMutex_);
    if (!store_->isConnected())
        return false;
    QSqlQuery query(store_->database());
    if (!store_->execBoundOn(query,
                             QStringLiteral("select paper_source from printer_paper_source_setting where code = ? and paper_type = ?"),
                             {{code, 0}, {QString::number(paperType), 1}}) ||
        !query.next())
        return false;
    paperSource = query.value(0).toInt();
    return true;
}
