/*
 * Runs the SQLite settings store and the settings object on top of it against a fresh temporary
 * home. Most tests write through the driver and read back through it, while a separate raw
 * connection or the plain file shows what is really on disk. Constructing the driver creates the
 * database, and loading settings fills in missing keys, so tests that need either do them in that
 * order. The last test drives one driver from two threads at once.
 */
#include "app/core/localstore.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "platform/dataprotect.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <json/json.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <thread>

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using StoreTest = TempHomeTest;
using Map = QMap<QString, QString>;

// A connection of the test's own, to look at the file from outside the store.
class RawDb {
public:
    // Qt keeps connections in a global table by name; the object's address keeps the names of
    // living objects apart, and apart from those of the store.
    explicit RawDb(const QString& path) : name_("raw_" + QString::number(quintptr(this))) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
    }
    ~RawDb() {
        // The temporary handle is gone at the end of this statement. Qt wants no handle left when
        // a connection is removed, which is why the class stores the name and not the
        // QSqlDatabase. The argument false looks the connection up without opening it.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    std::vector<QStringList> rows(const QString& sql, int columns) {
        std::vector<QStringList> out;
        QSqlQuery q(QSqlDatabase::database(name_, false));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < columns; ++i)
                row << (q.value(i).isNull() ? QString("NULL") : q.value(i).toString());
            out.push_back(row);
        }
        return out;
    }
    // Values are bound, not pasted into the statement, so a test can store text with quotes
    // exactly as given.
    bool exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        q.prepare(sql);
        for (const auto& v : values)
            q.addBindValue(v);
        return q.exec();
    }

private:
    QString name_;
};

QString dbPath(const TempHome& home) { return home.path() + "/Orlane/Orlane.u"; }

// Compares the whole of sqlite_master, so an extra table or index fails as surely as a missing
// one. The two automatic indexes belong to the text primary keys; an "integer" primary key is
// SQLite's row id and needs none.
TEST_F(StoreTest, FreshHomeGetsExactlyTheSchema) {
    std::vector<QStringList> expected = {
        {"table", "kv_user_setting", "create table kv_user_setting(key varchar(50), value varchar(400),PRIMARY KEY (key))"},
        {"table", "lan_printer",
         "create table lan_printer(id integer not null,pid integer not null,name varchar(200) not null,mid varchar(200) "
         "not null,code varchar(200) not null,user_email varchar(100) not null,user_nick varchar(100) not null,primary "
         "key (id))"},
        {"table", "local_login",
         "create table local_login(id integer not null,email varchar(50) not null,psw varchar(50),nick varchar(200) "
         ",primary key (id))"},
        {"table", "printer_paper_source_setting",
         "create table printer_paper_source_setting(id integer not null,code varchar(200) not null,paper_type integer "
         "not null,paper_source integer not null,primary key (id))"},
        {"table", "printer_setting",
         "create table printer_setting(code varchar(200) not null,json_str varchar(1000) not null,primary key (code))"},
        {"index", "sqlite_autoindex_kv_user_setting_1", "NULL"},
        {"index", "sqlite_autoindex_printer_setting_1", "NULL"},
        {"table", "user_setting",
         "create table user_setting(id integer not null,setting_str varchar(300) not null,primary key (id))"},
    };
    // The file must not exist yet, or the test would look at an old schema instead of a newly made
    // one.
    ASSERT_FALSE(QFile::exists(dbPath(home)));
    {
        LocalStore_DataDriver driver;
        EXPECT_TRUE(driver.store()->isConnected());
        EXPECT_TRUE(driver.tableExists("user_setting"));
        EXPECT_FALSE(driver.tableExists("sqlite_master"));  // only the store's own tables are asked about
        // Pasted between quotes in a query, this name would make the condition true for every row
        // and the answer would be true.
        EXPECT_FALSE(driver.tableExists("x' OR '1'='1"));
    }
    {
        LocalStore_DataDriver again;  // a second start creates nothing
    }
    // SQLite keeps each statement as given, with its first two words in capitals.
    for (auto& row : expected)
        if (row[0] == "table")
            row[2].replace(0, int(strlen("create table")), "CREATE TABLE");
    RawDb raw(dbPath(home));
    EXPECT_EQ(raw.rows("select type,name,sql from sqlite_master order by name", 3), expected);
}

// Before the load the object already holds its version and paths; the load then writes the
// defaults for missing keys to the table. Comparing the full map also catches keys that should not
// be there.
TEST_F(StoreTest, FirstLoadSeedsEveryKeyWithItsDefault) {
    LocalStore_DataDriver driver;
    DV_Stting fresh;
    EXPECT_EQ(fresh.versionNumber, 305100);
    EXPECT_EQ(fresh.versionText, "3.0.5.1");
    EXPECT_EQ(fresh.logFolder, home.path() + "/Orlane/LOG_TEXT");
    EXPECT_EQ(fresh.errorLog, home.path() + "/Orlane/LOG_TEXT/error.dv");
    EXPECT_EQ(fresh.softLogFile, home.path() + "/Orlane/LOG_TEXT/soft_log.log");
    EXPECT_EQ(fresh.headImageFolder, home.path() + "/Orlane/HeadImage/");

    fresh.load(&driver);
    Map stored;
    ASSERT_TRUE(driver.readKvSettings(stored));
    const Map expected = {
        {"V_versionNUM", "305100"}, {"isAutoLogin", "0"},      {"s_lasteml", ""},          {"s_lastpassword", ""},
        {"isAutoAddFriend", "0"},   {"s_ipMac", ""},           {"s_IOS", ""},              {"IOS_W", "32"},
        {"isAutoStart", "0"},       {"LANmemberNumber", "1"},  {"s_filepath", ""},         {"isfrist_start", "1"},
        {"showhelp", "1"},          {"isfrist_print", "1"},    {"isfrist_int_warehouse", "1"},
        {"printer_dorm_id", "0"},   {"printer_service_dorm_id", "0"}, {"printer_service_drive_name", ""},
    };
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(stored.size(), 18);

    const QString downloads = home.path() + "/DVDownloads";
    // The folder is kept in the local encoding, so it is converted before the comparison. The load
    // also creates it on disk.
    EXPECT_EQ(fromLocal(fresh.downloadFolder), downloads);
    EXPECT_TRUE(QFileInfo(downloads).isDir());
    EXPECT_EQ(fresh.lanMemberNumber, 1);
    EXPECT_EQ(fresh.osBits(), 32);
    EXPECT_TRUE(fresh.firstStart && fresh.showHelp && fresh.firstPrint && fresh.firstWarehouse);
}

// Text that is no number, "yes", "abc" or "x1", reads as 0 and so as off, while "2" counts as on.
TEST_F(StoreTest, StoredValuesReadAsNumbersOrZero) {
    LocalStore_DataDriver driver;
    DV_Stting seed;
    // This load stores the defaults; the write below then replaces eight of them and leaves the
    // other keys alone.
    seed.load(&driver);
    const QString kept = home.path() + "/kept";
    // The folder has to exist, or the load would put the default one in its place.
    QDir().mkpath(kept);
    Map changed = {{"isAutoLogin", "yes"}, {"IOS_W", "abc"}, {"showhelp", "x1"},  {"isAutoStart", "2"},
                   {"LANmemberNumber", "7"}, {"printer_dorm_id", "12"}, {"s_filepath", kept},
                   {"s_lasteml", "用户@例子.cn"}};
    ASSERT_TRUE(driver.writeKvSettings(changed));

    DV_Stting s;
    s.load(&driver);
    EXPECT_FALSE(s.isAutoLogin());
    EXPECT_EQ(s.osBits(), 0);
    EXPECT_FALSE(s.showHelp);
    EXPECT_TRUE(s.isAutoStart());
    EXPECT_EQ(s.lanMemberNumber, 7);
    EXPECT_EQ(s.printerLocationId, 12);
    EXPECT_EQ(fromLocal(s.downloadFolder), kept);
    EXPECT_EQ(s.lastEmail(), toLocal("用户@例子.cn"));

    // A download folder that was removed falls back to the default one.
    ASSERT_TRUE(QDir(kept).removeRecursively());
    // A new object, since the earlier one still holds the removed path from its own load.
    DV_Stting t;
    t.load(&driver);
    EXPECT_EQ(fromLocal(t.downloadFolder), home.path() + "/DVDownloads");

    t.setLastEmail(std::string(2000, 'e'));
    // Longer input is cut without an error: of 2000 bytes the first 1024 stay.
    EXPECT_EQ(t.lastEmail(), std::string(1024, 'e'));
}

TEST_F(StoreTest, RememberedPasswordIsNeverStoredInClear) {
    const QString password = "Secr3t密码";
    {
        LocalStore_DataDriver driver;
        DV_Stting s;
        s.load(&driver);
        s.setLastPassword(toLocal(password));
        s.save(&driver);

        // A second object has no password of its own, so this value must have come through the
        // database.
        DV_Stting back;
        back.load(&driver);
        EXPECT_EQ(fromLocal(back.lastPassword()), password);
    }
    QFile file(dbPath(home));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searching the whole file, not just the row, also finds clear text left behind in unused
    // pages. Both encodings are tried, and the ASCII part alone in case only the Chinese
    // characters were changed.
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    EXPECT_FALSE(bytes.contains(QByteArray(toLocal(password).c_str())));
    EXPECT_FALSE(bytes.contains("Secr3t"));

    RawDb raw(dbPath(home));
    const auto rows = raw.rows("select value from kv_user_setting where key='s_lastpassword'", 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(platform::isProtectedText(rows[0][0]));
}

// Reading a row in the old form gives the plain password and rewrites that row in protected form;
// the second read then takes the protected path and must give the same text.
TEST_F(StoreTest, InterleavedPasswordOfEarlierStoresReadsBackAndIsProtectedAgain) {
    LocalStore_DataDriver driver;
    QString legacy = "old密码";
    // Puts a filler before each character, so the 5 characters of this password become 10.
    scramblePassword(legacy);
    RawDb raw(dbPath(home));
    // Goes around the driver so that the row holds the old form. The driver above must exist first
    // because it creates the table, and no settings are loaded, as their default row for this key
    // would clash with the insert.
    ASSERT_TRUE(raw.exec("insert into kv_user_setting (key,value) values (?,?)", {"s_lastpassword", legacy}));

    Map m;
    ASSERT_TRUE(driver.readKvSettings(m));
    EXPECT_EQ(m.value("s_lastpassword"), "old密码");
    const auto rows = raw.rows("select value from kv_user_setting where key='s_lastpassword'", 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(platform::isProtectedText(rows[0][0]));
    ASSERT_TRUE(driver.readKvSettings(m));
    EXPECT_EQ(m.value("s_lastpassword"), "old密码");
}

TEST_F(StoreTest, QuotesInValuesRoundTrip) {
    LocalStore_DataDriver driver;
    // Each value would break or change a statement built by joining strings; the third would even
    // drop a table.
    const QString nasty[] = {"it's", "say \"hi\"", "x'); drop table user_setting;--", "\\\"", "'\"'\"", "反斜杠\\"};
    for (const QString& v : nasty) {
        SCOPED_TRACE(v.toStdString());
        // The value is used as a key too, so both columns are tested.
        Map kv = {{"s_IOS", v}, {v, "key with quotes"}};
        ASSERT_TRUE(driver.writeKvSettings(kv));
        Map back;
        ASSERT_TRUE(driver.readKvSettings(back));
        EXPECT_EQ(back.value("s_IOS"), v);
        EXPECT_EQ(back.value(v), "key with quotes");

        ASSERT_TRUE(driver.writeUserSetting(2, v));
        QString setting;
        ASSERT_TRUE(driver.readUserSetting(2, setting));
        EXPECT_EQ(setting, v);

        LanPrinterRow p;
        p.id = 9;
        p.name = v;
        p.mid = v;
        p.code = v;
        p.ownerEmail = v;
        p.ownerNick = v;
        ASSERT_TRUE(driver.saveLanPrinter(p));
        ASSERT_TRUE(driver.saveLanPrinter(p));  // replaces, never duplicates
        std::vector<LanPrinterRow> printers;
        ASSERT_TRUE(driver.readLanPrinters(printers));
        ASSERT_EQ(printers.size(), 1u);
        EXPECT_EQ(printers[0].id, 9);
        EXPECT_EQ(printers[0].code, v);
        EXPECT_EQ(printers[0].ownerNick, v);
        ASSERT_TRUE(driver.deleteLanPrinter(9));

        Json::Value setting1(Json::objectValue);
        setting1["paper"] = v.toStdString();
        setting1["printer_core_state"] = "2";
        ASSERT_TRUE(driver.savePrinterSetting(v, setting1));
        // The code is the table's primary key, so a plain second insert would fail; saving again
        // has to replace.
        EXPECT_TRUE(driver.savePrinterSetting(v, setting1));
        Json::Value read;
        ASSERT_TRUE(driver.readPrinterSetting(v, read));
        EXPECT_EQ(read, setting1);

        ASSERT_TRUE(driver.savePaperSource(v, 9, 260));
        // The same code and paper type again: 261 must take the place of 260. The table's key is
        // only id, so SQLite itself would accept both rows and the driver has to keep the pair
        // unique.
        ASSERT_TRUE(driver.savePaperSource(v, 9, 261));
        std::map<int, int> sources;
        ASSERT_TRUE(driver.readPaperSources(v, sources));
        EXPECT_EQ(sources, (std::map<int, int>{{9, 261}}));
        ASSERT_TRUE(driver.deletePaperSource(v, 9));
    }
    RawDb raw(dbPath(home));
    // All six passes wrote id 2, so one row remains. This and the table count also show that the
    // "drop table" text was never run.
    EXPECT_EQ(raw.rows("select count(*) from user_setting", 1), std::vector<QStringList>{{"1"}});
    EXPECT_EQ(raw.rows("select count(*) from sqlite_master where type='table'", 1), std::vector<QStringList>{{"6"}});

    // Missing rows are not reported alike: paper source and printer setting return false, while a
    // user setting returns true. In all three cases the caller's variable keeps its value, so a
    // default set beforehand survives.
    int out = -77;
    EXPECT_FALSE(driver.readPaperSource("none", 1, out));
    EXPECT_EQ(out, -77);
    QString untouched = "same";
    EXPECT_TRUE(driver.readUserSetting(404, untouched));
    EXPECT_EQ(untouched, "same");
    Json::Value keep("keep");
    EXPECT_FALSE(driver.readPrinterSetting("none", keep));
    EXPECT_EQ(keep, Json::Value("keep"));
    Map empty;
    // Nothing to write counts as success.
    EXPECT_TRUE(driver.writeKvSettings(empty));
}

TEST_F(StoreTest, IpMacFileIsAnArrayWithOneObject) {
    DV_Stting s;
    EXPECT_EQ(s.readIpMacFile(), "");  // written first when missing
    s.setIpMac(toLocal("192.168.1.5|AA-BB-CC-DD-EE-FF|网卡"));
    s.writeIpMacFile();
    QFile f(home.path() + "/Orlane/setting.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(QByteArray(toLocal("网卡").c_str())));  // stored in GBK
    Json::Value root;
    // The file is in GBK but the JSON parser expects UTF-8, so the bytes are converted first.
    ASSERT_TRUE(Json::Reader().parse(localToUtf8(bytes.toStdString()), root));
    ASSERT_TRUE(root.isArray());
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].getMemberNames(), std::vector<std::string>{"ipMAC"});
    // A new object has nothing in memory, so the text must come from the file.
    EXPECT_EQ(DV_Stting().readIpMacFile(), toLocal("192.168.1.5|AA-BB-CC-DD-EE-FF|网卡"));

    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{not json");
    f.close();
    // A file that does not parse gives an empty text, the same answer as a newly created one.
    EXPECT_EQ(DV_Stting().readIpMacFile(), "");
}

// The GUI thread and a worker both use the store; each has its own
// connection and no operation may fail.
TEST_F(StoreTest, GuiThreadAndWorkerThreadShareTheStore) {
    LocalStore_DataDriver driver;
    constexpr int kOps = 1000;
    // Each thread has its own row and key, chosen by id, so neither can disturb the values the
    // other expects, though both compete for the same file.
    auto work = [&driver](int id, std::atomic<int>* failures) {
        for (int i = 0; i < kOps; ++i) {
            bool ok = true;
            QString text;
            Map kv;
            // Each write is followed by a read of the same item: i = 0 stores "0" and i = 1
            // expects i - 1 = "0"; i = 2 and i = 3 do the same for the key-value table.
            switch (i % 4) {
            case 0: ok = driver.writeUserSetting(id, QString::number(i)); break;
            case 1: ok = driver.readUserSetting(id, text) && text == QString::number(i - 1); break;
            case 2:
                kv = {{QString("key%1").arg(id), QString::number(i)}};
                ok = driver.writeKvSettings(kv);
                break;
            default: ok = driver.readKvSettings(kv) && kv.value(QString("key%1").arg(id)) == QString::number(i - 1); break;
            }
            if (!ok)
                ++*failures;
        }
    };
    std::atomic<int> workerFailures{0}, guiFailures{0};
    std::thread worker(work, 2, &workerFailures);
    work(1, &guiFailures);
    // The worker uses the driver and a counter on this stack, so it must end before they are read
    // or destroyed.
    worker.join();
    EXPECT_EQ(guiFailures.load(), 0);
    EXPECT_EQ(workerFailures.load(), 0);
}

}  // namespace
