#pragma once
// The signed-in user's relations with other users as the web service keeps
// them: the white list (who may print on the user's printers), the follows,
// the printers of the followed users, and the printers reported for the
// user's network (kept in the local store's lan_printer table as well).
// Also the machines of a user, the signed-in followers, and the
// "PERSON_PRINTER" notices to them.

#include "app/core/records/user_information_model.h"
#include "app/data/printer_record.h"
#include "app/data/webdatadriver.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <string>

class LocalStore_DataDriver;
namespace Json {
class Value;
}

struct WhiteListEntry {
    int id = 0;
    QString email;
    QString nick;
    int roleId = 0;
};

// One offered printer with its owner (whose id stays 0).
struct PrinterInfo_Model {
    std::int32_t id = 0;
    PrinterRecord printer;
    WhiteListEntry owner;
};

class Follow_DataDriver : public WebDataDriver, public MMSCMibSingleton<Follow_DataDriver> {
public:
    using MMSCMibSingleton<Follow_DataDriver>::instance;
    // The LAN printers live in `store` (the process's local store when null).
    explicit Follow_DataDriver(LocalStore_DataDriver* store = nullptr);

    // Empties the white list and the followed printers.
    void clear();

    void getWhiteList(QList<WhiteListEntry>& out) const;
    void getFollows(QList<WhiteListEntry>& out) const;
    void getFollowedPrinters(QList<PrinterInfo_Model>& out) const;
    void getLanPrinters(QList<PrinterInfo_Model>& out) const;
    void setWhiteList(const QList<WhiteListEntry>& list);
    void setFollows(const QList<WhiteListEntry>& list);
    void setFollowedPrinters(const QList<PrinterInfo_Model>& list);
    void setLanPrinters(const QList<PrinterInfo_Model>& list);

    bool follow(const QString& email);
    bool deleteFollow(int followId);
    // Stops following the owner of a followed printer.
    bool unfollowPrinter(int printerId);
    bool refreshFollows();
    bool refreshFollowedPrinters();
    bool refreshLanPrinters();
    // Needs no sign-in: only the local store changes.
    void removeLanPrinter(int printerId);

    // The answer is kept under "white" (getAnswer), for the window's warning.
    bool addWhite(const QString& email);
    bool deleteWhite(int entryId);
    bool refreshWhiteList();

    // Append e-mail, MAC, LAN and WLAN address of each machine.
    bool getUserMachines(const QString& email, QList<UserInformation_Model>& out);
    bool getLoginFollowers(QList<UserInformation_Model>& out);
    // Whether one of the user's machines carries the MAC text (never for an
    // empty one).
    bool userHasMac(const QString& email, const std::string& mac);
    // Sends the notice to every signed-in follower machine but this one.
    void notifyFollowers(const std::string& notice);

    static const char kWhiteAnswerKey[];

private:
    LocalStore_DataDriver* store() const;
    // A write reply: parses and its "status" (0 when absent) is 0, 200 or 201.
    static bool writeSucceeded(const QString& reply);
    // A list reply: HTTP 200 or 201 and a JSON array.
    bool getList(const char* path, const QString& args, Json::Value& array);

    LocalStore_DataDriver* store_;
    mutable QMutex whiteMutex_;
    QList<WhiteListEntry> white_;
    mutable QMutex followsMutex_;
    QList<WhiteListEntry> follows_;
    mutable QMutex followedMutex_;
    QList<PrinterInfo_Model> followed_;
    mutable QMutex lanMutex_;
    QList<PrinterInfo_Model> lan_;
};
