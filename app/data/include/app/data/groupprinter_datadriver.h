#pragma once
// The group printers: the printers that members of the user's groups offer
// to their groups through the web service. Keeps the printers of all the
// user's groups, places printers of this computer at seats, shares and
// unshares them in groups, asks whether a requester may print on one, and
// puts the one printer of a preset group to use after login.
//
// A printer is "mine" when its machine id is this machine's and its owner
// is the signed-in user.

#include "app/core/records/printer_setting_record.h"
#include "app/core/records/user_information_model.h"
#include "app/data/group_datadriver.h"
#include "app/data/printer_record.h"
#include "app/data/refresh_gate.h"
#include "app/data/webdatadriver.h"

#include <QList>
#include <QMutex>

#include <string>
#include <vector>

class SharePrint;

struct GroupMemberPrinters {
    int gid = 0;
    std::string title;
    QList<PrinterSettingRecord> printers;
};

// A group as a row of a people list: e-mail and uid are its id, the nick its
// title, the picture the group printer's.
UserInformation_Model groupAsUserRow(const PrintGroupInfo& group);

// True when the text ends with "%".
bool endsWithPercent(const std::string& text);

class GroupPrinter_DataDriver : public WebDataDriver, public MMSCMibSingleton<GroupPrinter_DataDriver> {
public:
    using MMSCMibSingleton<GroupPrinter_DataDriver>::instance;
    GroupPrinter_DataDriver();  // tests make their own; the program uses instance()

    // True when a group answered, or when called again from inside a
    // running refresh on the same thread.
    bool refreshGroupPrinters();
    void copyGroupPrinters(QList<PrinterRecord>& out) const;
    void setGroupPrinters(const QList<PrinterRecord>& list);
    void clearGroupPrinters();

    bool addGroupPrinter(PrinterRecord printer);
    bool updateGroupPrinter(PrinterRecord printer);
    bool deleteGroupPrinter(PrinterRecord printer);

    // Whether the user `uid` may print `num` pages on the group printer
    // (puid, code, mid). resultCode: "0" allowed (type then holds the
    // printer's type), "8" refused for the quota, "1" refused; an
    // unreadable reply leaves it.
    bool verifyPrintRight(const std::string& puid, const std::string& code, const std::string& mid,
                          const std::string& uid, std::string& resultCode, int& type, int num);

    // Appends the printers of other machines placed at the seat.
    void getGroupPrinters(int seatId, QList<PrinterRecord>& out);
    // After login: the one printer of another member in the group is asked
    // for or installed.
    bool useGroupPrinter(int groupId);
    // Places a printer of this computer (by its code) at a seat.
    bool saveGroupPrinters(int seatId, const std::string& code);

    void groupsOfPrinter(const std::string& code, QList<UserInformation_Model>& allGroups,
                         QList<UserInformation_Model>& offering, std::vector<FilePermission>& permissions) const;
    void shareWithGroups(const SharePrint& printer);
    void unshareFromGroups(const SharePrint& printer);
    void groupsByPrinterType(const std::string& code, QList<UserInformation_Model>& typeOne,
                             QList<UserInformation_Model>& others) const;
    void memberPrintersByGroup(QList<GroupMemberPrinters>& out) const;
    // The groups in which the user shares printers, first seen first.
    void myPrinterGroupIds(std::vector<int>& out) const;
    bool renameGroupPrinter(const std::string& code, const std::string& name);
    bool setGroupPrinterRemark(const std::string& code, const std::string& remark);

    // --- the printers of this computer ------------------------------------------
    // The print layer's printers, the virtual printer included (out cleared).
    void enumLocalPrinters(QList<PrinterSettingRecord>& out) const;
    // The cached list: this computer's printers with this machine's id,
    // without the virtual printer. Kept across logouts.
    void refreshLocalPrinters();
    void getLocalPrinters(QList<PrinterSettingRecord>& out) const;  // a copy; out cleared
    // Starts OrlanePrint for the black-and-white or the colour virtual
    // printer; false when a printer of that name is there already.
    bool installVirtualPrinter(bool colour);
    // Starts the group-printer installer for another member's printer; false
    // when the owner is unknown, a field holds a separator, or the printer is
    // installed already. `appFolder` (with its trailing "/") defaults to the
    // program's own.
    bool installGroupPrinter(const PrinterRecord& printer, const QString& appFolder = QString());
    bool installVirtualPrinter(bool colour, const QString& appFolder);

    // The installed queue's driver name for a group printer.
    static std::string groupPrinterDriverName(const std::string& ownerEmail, const std::string& code);

private:
    bool saveGroupPrinter(const PrinterRecord& printer, bool add);
    QString postGroupRequest(const char* path, const QString& body);
    QList<PrinterRecord> myPrinters() const;
    void finishShareChange(const std::vector<int>& noted);

    mutable QMutex localPrintersLock_;
    QList<PrinterSettingRecord> localPrinters_;
    mutable QMutex groupPrintersLock_;
    QList<PrinterRecord> groupPrinters_;
    RefreshGate refreshGate_;
};
