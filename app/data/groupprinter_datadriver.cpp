/*
 * Keeps two lists, the printers shared into the user's groups and the printers installed on this
 * computer, each behind its own lock. The group list is rebuilt from one service request per known
 * group, so Group_DataDriver must have its groups before refreshGroupPrinters can find anything.
 * Sharing, updating and unsharing are posted to the service without touching the cached list; the
 * methods that change several shares then refresh it and notify the groups concerned. A record
 * belongs to this user here when both its machine id and its owner id match. The last part builds
 * command lines for separate installer programs that set up print queues.
 */
#include "app/data/groupprinter_datadriver.h"

#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/data/auth_datadriver.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/jsonreply.h"
#include "app/data/local_printers.h"
#include "app/data/login_datadriver.h"
#include "replyfields.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/core/paths.h"
#include "platform/printsystem.h"
#include "platform/programs.h"
#include "platform/log.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>

namespace {

QString uni(const std::string& local) { return QString::fromStdString(localToUtf8(local)); }

bool isMine(const PrinterRecord& p, const std::string& myMid, const std::string& myUid) {
    // Without a machine id nothing counts as one's own; otherwise records with an empty mid could
    // match.
    return !myMid.empty() && p.mid == myMid && p.puid == myUid;
}

void note(std::vector<int>& groups, int gid) {
    // Each group is kept once, in order of first appearance, so it gets one notice however many of
    // its printers changed.
    if (std::find(groups.begin(), groups.end(), gid) == groups.end()) groups.push_back(gid);
}

bool readPrinter(const Json::Value& item, int gid, PrinterRecord& p) {
    using namespace replyfields;
    // The record is reset first, and the group id comes from the request, not from the reply. The
    // first field that cannot be read ends the chain and leaves p partly filled, so the caller
    // must drop it when the result is false.
    p = PrinterRecord();
    p.gid = gid;
    return item.isObject() && localText(item, "puid", p.puid) && localText(item, "name", p.name) &&
           localText(item, "code", p.code) && localText(item, "mid", p.mid) && localText(item, "remark", p.remark) &&
           localText(item, "issue", p.issue) && integer(item, "type", p.type) && integer(item, "color", p.color) &&
           integer(item, "auth", p.auth) && integer(item, "id", p.id) && integer(item, "auth_type", p.auth_type);
}

// One group's list reply added to the printers gathered so far; false (and
// nothing added) when the reply is refused or a member has the wrong type.
bool gatherGroup(const Json::Value& root, int gid, QList<PrinterRecord>& pass) {
    if (!jsonreply::statusIs(root, {1})) return false;
    // Work goes on in a copy that replaces pass only at the end, so a bad entry late in the reply
    // cannot leave half a group behind. A reply without print_list or seat_print is accepted; only
    // a wrong type refuses it.
    QList<PrinterRecord> trial = pass;
    const Json::Value* list = nullptr;
    jsonreply::Field f = jsonreply::arrayMember(root, "print_list", list);
    if (f == jsonreply::Field::Mismatch) return false;
    if (f == jsonreply::Field::Ok)
        for (const Json::Value& item : *list) {
            PrinterRecord p;
            if (!readPrinter(item, gid, p)) return false;
            trial.append(p);
        }
    const Json::Value* seats = nullptr;
    f = jsonreply::arrayMember(root, "seat_print", seats);
    if (f == jsonreply::Field::Mismatch) return false;
    if (f == jsonreply::Field::Ok)
        for (const Json::Value& seat : *seats) {
            int printerId = 0, did = 0, sid = 0, flag = 0;
            if (!seat.isObject() || !replyfields::integer(seat, "printer_id", printerId) ||
                !replyfields::integer(seat, "did", did) || !replyfields::integer(seat, "sid", sid) ||
                !replyfields::integer(seat, "flag", flag))
                return false;
            // Seat data arrives apart from the printers and is joined by printer id. The first
            // printer with that id gets it, and a seat whose printer is not in the list is passed
            // over.
            for (PrinterRecord& p : trial)
                if (p.id == printerId) {
                    p.did = did;
                    p.sid = sid;
                    p.flag = flag;
                    break;
                }
        }
    pass = trial;
    return true;
}

}  // namespace

// Lets a group be shown in lists made for users: its id, as text, stands in for both the e-mail
// and the uid. Such text has no '@', the character by which shareWithGroups tells other entries
// from groups.
UserInformation_Model groupAsUserRow(const PrintGroupInfo& group) {
    UserInformation_Model row;
    row.setEmail(std::to_string(group.id));
    row.setUid(std::to_string(group.id));
    row.setNick(group.title);
    row.setHeadImage("images/printer/group_in_printer.png");
    return row;
}

// memberPrintersByGroup ends an owner text with this mark when it is an e-mail. The emptiness test
// has to come first, as back() on an empty string is undefined.
bool endsWithPercent(const std::string& text) { return !text.empty() && text.back() == '%'; }

GroupPrinter_DataDriver::GroupPrinter_DataDriver() = default;

QString GroupPrinter_DataDriver::postGroupRequest(const char* path, const QString& body) {
    return postWithToken(QLatin1String(path), body, Login_DataDriver::instance()->token());
}

bool GroupPrinter_DataDriver::refreshGroupPrinters() {
    RefreshGate::Scope scope(refreshGate_);
    // When the gate does not let the call in, it returns true at once without a request, so true
    // does not promise that the list was renewed by this call.
    if (!scope.entered()) return true;
    std::vector<int> ids;
    Group_DataDriver::instance()->groupIds(ids);
    bool anyOk = false;
    if (!ids.empty()) {
        const QString myUid = uni(account::userId());
        QList<PrinterRecord> pass;
        for (int gid : ids) {
            webreq::FormBody body;
            body.add("gid", gid).add("uid", myUid);
            Json::Value root;
            if (jsonreply::parse(postGroupRequest(webaddr::kGroupPrinters, body.text()), root) &&
                gatherGroup(root, gid, pass))
                anyOk = true;
        }
        // Only printers of groups that answered are stored: if group 5 succeeds and group 7 fails,
        // the list holds those of group 5 and the result is true. If all requests fail, the list
        // becomes empty and the result is false. With no groups known, the old list stays.
        setGroupPrinters(pass);
        if (anyOk) changed = true;
    }
    setLastUpdateTime(QDateTime::currentDateTime());
    return anyOk;
}

void GroupPrinter_DataDriver::copyGroupPrinters(QList<PrinterRecord>& out) const {
    QMutexLocker lock(&groupPrintersLock_);
    out = groupPrinters_;
}

void GroupPrinter_DataDriver::setGroupPrinters(const QList<PrinterRecord>& list) {
    QMutexLocker lock(&groupPrintersLock_);
    groupPrinters_ = list;
}

void GroupPrinter_DataDriver::clearGroupPrinters() { setGroupPrinters(QList<PrinterRecord>()); }

bool GroupPrinter_DataDriver::saveGroupPrinter(const PrinterRecord& p, bool add) {
    webreq::FormBody body;
    // The same request serves both cases, with flag 1 for a new share and 2 for a change. It
    // carries a full set of fields, so a change must start from a complete copy of the record, not
    // from one with only the new value filled in.
    body.add("flag", add ? 1 : 2)
        .add("uid", uni(p.puid))
        .add("name", uni(p.name))
        .add("code", uni(p.code))
        .add("mid", uni(p.mid))
        .add("remark", uni(p.remark))
        .add("type", p.type)
        .add("color", p.color)
        .add("gid", p.gid)
        .add("sid", p.sid);
    Json::Value root;
    return jsonreply::parse(postGroupRequest(webaddr::kShareInGroup, body.text()), root) &&
           jsonreply::statusIs(root, {1});
}

bool GroupPrinter_DataDriver::addGroupPrinter(PrinterRecord printer) { return saveGroupPrinter(printer, true); }

bool GroupPrinter_DataDriver::updateGroupPrinter(PrinterRecord printer) { return saveGroupPrinter(printer, false); }

bool GroupPrinter_DataDriver::deleteGroupPrinter(PrinterRecord p) {
    webreq::FormBody body;
    // These four values together name the share to remove; name, type and seat are not sent.
    body.add("gid", p.gid).add("uid", uni(p.puid)).add("code", uni(p.code)).add("mid", uni(p.mid));
    Json::Value root;
    return jsonreply::parse(postGroupRequest(webaddr::kUnshareInGroup, body.text()), root) &&
           jsonreply::statusIs(root, {1});
}

bool GroupPrinter_DataDriver::verifyPrintRight(const std::string& puid, const std::string& code,
                                               const std::string& mid, const std::string& uid,
                                               std::string& resultCode, int& type, int num) {
    webreq::FormBody body;
    body.add("puid", uni(puid)).add("code", uni(code)).add("mid", uni(mid)).add("uid", uni(uid)).add("num", num);
    Json::Value root;
    bool ok = false;
    if (jsonreply::parse(postGroupRequest(webaddr::kGroupPrintRight, body.text()), root)) {
        int status = 0;
        int printerType = 0;
        const bool statusOk = jsonreply::intMember(root, "status", status) == jsonreply::Field::Ok;
        // Status 1 counts as permission only if the type can be read too; then the code is "0".
        // Status 2 gives "8", and other parsed replies give "1". type is written only on success.
        if (statusOk && status == 1 && replyfields::integer(root, "type", printerType)) {
            resultCode = "0";
            type = printerType;
            ok = true;
        } else if (statusOk && status == 2) {
            resultCode = "8";
        } else {
            resultCode = "1";
        }
    }
    // An unreadable reply sets no code above, so in that case this test sees the value the caller
    // passed in. The return value is false then.
    if (resultCode != "0")
        SoftLog::instance()->write(toLocal(QStringLiteral("群打印权限验证失败：")) + body.bytes().toStdString(), 1);
    return ok;
}

// Refreshes first, then appends the printers at the seat that belong to other machines; what out
// already holds is kept.
void GroupPrinter_DataDriver::getGroupPrinters(int seatId, QList<PrinterRecord>& out) {
    refreshGroupPrinters();
    const std::string myMid = account::machineId();
    QList<PrinterRecord> all;
    copyGroupPrinters(all);
    for (const PrinterRecord& p : all)
        if (p.sid == seatId && p.mid != myMid) out.append(p);
}

bool GroupPrinter_DataDriver::useGroupPrinter(int groupId) {
    refreshGroupPrinters();
    if (groupId == 0) return false;
    const std::string myMid = account::machineId();
    QList<PrinterRecord> all;
    copyGroupPrinters(all);
    QList<PrinterRecord> others;
    for (const PrinterRecord& p : all)
        if (p.gid == groupId && p.mid != myMid) others.append(p);
    // The group must offer exactly one printer from another machine; with none, or with two or
    // more, there is no clear choice and nothing is done.
    if (others.size() != 1) return false;
    const PrinterRecord& p = others.first();
    // Other auth values lead to no action, yet the method still returns true, so true means that a
    // single printer was found and not that it was installed.
    if (p.auth == -1 || p.auth == 1) {
        if (p.auth_type == 1)
            Auth_DataDriver::instance()->requestAuthorisation(p.puid, toLocal(QStringLiteral("请通过验证，谢谢了")));
        else
            localprinters::installGroupPrinter(p);
    }
    return true;
}

// Reads the cached list without a refresh, so the answer is as old as the last
// refreshGroupPrinters call.
QList<PrinterRecord> GroupPrinter_DataDriver::myPrinters() const {
    const std::string myMid = account::machineId();
    const std::string myUid = account::userId();
    QList<PrinterRecord> all, mine;
    copyGroupPrinters(all);
    for (const PrinterRecord& p : all)
        if (isMine(p, myMid, myUid)) mine.append(p);
    return mine;
}

void GroupPrinter_DataDriver::finishShareChange(const std::vector<int>& noted) {
    // The refresh comes before the notices, so this computer's own list is renewed by the time
    // other members hear of the change. With nothing noted, the list is still refreshed but no
    // notice goes out.
    refreshGroupPrinters();
    if (!noted.empty()) Group_DataDriver::instance()->notifyGroups(noted, "GROUP_PRINTER,20");
}

bool GroupPrinter_DataDriver::saveGroupPrinters(int seatId, const std::string& code) {
    std::vector<int> noted;
    bool result = false;
    const QList<PrinterRecord> mine = myPrinters();
    auto placed = std::find_if(mine.begin(), mine.end(), [&](const PrinterRecord& p) { return p.code == code; });
    // A printer that is already shared only moves to the seat: the whole record is copied, its sid
    // changed, and the result sent as an update. Otherwise a new share is put together from the
    // local printer.
    if (placed != mine.end()) {
        PrinterRecord p = *placed;
        p.sid = seatId;
        if (updateGroupPrinter(p)) {
            note(noted, p.gid);
            result = true;
        }
    } else {
        int gid = 0;
        QList<DormListInfo> dorms;
        Dorm_DataDriver::instance()->getDorms(dorms);
        for (const DormListInfo& d : dorms) {
            const QList<DormSeatInfo> seats = d.seats();
            // The new share goes to the group of the first dorm that has a seat with this id.
            if (std::any_of(seats.begin(), seats.end(), [&](const DormSeatInfo& s) { return s.id == seatId; })) {
                gid = d.groupId();
                break;
            }
        }
        QList<PrinterSettingRecord> local;
        localprinters::list(local);
        PrinterSettingRecord printer;
        printer.setColour(0);
        for (const PrinterSettingRecord& l : local)
            if (l.driverName() == code) {
                printer = l;
                break;
            }
        PrinterRecord p;
        p.gid = gid;
        p.color = printer.colour();
        p.mid = account::machineId();
        p.name = printer.printerName();
        p.code = printer.driverName();
        p.puid = account::userId();
        p.type = 1;
        p.sid = seatId;
        if (addGroupPrinter(p)) {
            note(noted, p.gid);
            result = true;
        }
    }
    finishShareChange(noted);
    return result;
}

void GroupPrinter_DataDriver::groupsOfPrinter(const std::string& code, QList<UserInformation_Model>& allGroups,
                                              QList<UserInformation_Model>& offering,
                                              std::vector<FilePermission>& permissions) const {
    QList<PrintGroupInfo> groups;
    Group_DataDriver::instance()->getGroups(groups);
    QList<PrinterRecord> left;
    copyGroupPrinters(left);
    for (const PrintGroupInfo& g : groups) {
        // Only groups in state 1 are listed at all, whether or not they offer the printer.
        if (g.state != 1) continue;
        allGroups.append(groupAsUserRow(g));
        for (int i = 0; i < left.size(); ++i)
            if (left[i].gid == g.id && left[i].code == code) {
                // offering and permissions grow together, so, if both start empty, the permission
                // at an index belongs to the group at the same index. The first match ends the
                // search, giving a group at most one entry in each.
                offering.append(groupAsUserRow(g));
                permissions.push_back(left[i].toPermission());
                left.removeAt(i);
                break;
            }
    }
}

void GroupPrinter_DataDriver::shareWithGroups(const SharePrint& printer) {
    // The printer's second text is used as its share code here and in unshareFromGroups, and a new
    // share gets it as its name as well.
    const std::string code = printer.secondText();
    QList<PrinterRecord> mine = myPrinters();
    std::vector<int> noted;
    for (const FilePermission& entry : printer.permissions()) {
        // An entry with '@' in it does not name a group; groups are given by their number as text.
        if (entry.who().find('@') != std::string::npos) continue;
        const int gid = QString::fromStdString(entry.who()).toInt();
        int at = -1;
        for (int i = 0; i < mine.size(); ++i)
            if (mine[i].gid == gid && mine[i].code == code) {
                at = i;
                break;
            }
        if (at >= 0) {
            // Taking the record out of mine keeps it from the deletion loop at the end.
            PrinterRecord p = mine.takeAt(at);
            // An unchanged level costs neither a request nor a notice. For entry "12" with level 2
            // and a share of type 1, the type becomes 2, an update is sent, and group 12 is noted
            // if that succeeds.
            if (p.type != entry.level()) {
                p.type = entry.level();
                if (updateGroupPrinter(p)) note(noted, gid);
            }
        } else {
            PrinterRecord p;
            p.gid = gid;
            p.color = printer.tailNumber();
            p.mid = account::machineId();
            p.name = code;
            p.code = code;
            p.puid = account::userId();
            p.type = entry.level();
            if (addGroupPrinter(p)) note(noted, gid);
        }
    }
    for (const PrinterRecord& p : mine)
        if (deleteGroupPrinter(p)) note(noted, p.gid);
    finishShareChange(noted);
}

void GroupPrinter_DataDriver::unshareFromGroups(const SharePrint& printer) {
    const std::string code = printer.secondText();
    const QList<PrinterRecord> mine = myPrinters();
    std::vector<int> noted;
    // Only the groups named in the permissions are touched; shares in other groups stay. Groups
    // are noted, and so notified, only when the service confirmed the removal.
    for (const FilePermission& entry : printer.permissions()) {
        if (entry.who().find('@') != std::string::npos) continue;
        const int gid = QString::fromStdString(entry.who()).toInt();
        for (const PrinterRecord& p : mine)
            if (p.gid == gid && p.code == code) {
                if (deleteGroupPrinter(p)) note(noted, gid);
                break;
            }
    }
    finishShareChange(noted);
}

void GroupPrinter_DataDriver::groupsByPrinterType(const std::string& code, QList<UserInformation_Model>& typeOne,
                                                  QList<UserInformation_Model>& others) const {
    QList<PrintGroupInfo> groups;
    Group_DataDriver::instance()->getGroups(groups);
    QList<PrinterRecord> left = myPrinters();
    for (const PrintGroupInfo& g : groups)
        for (int i = 0; i < left.size();) {
            if (left[i].gid == g.id && left[i].code == code) {
                (left[i].type == 1 ? typeOne : others).append(groupAsUserRow(g));
                left.removeAt(i);
            } else {
                ++i;
            }
        }
}

void GroupPrinter_DataDriver::memberPrintersByGroup(QList<GroupMemberPrinters>& out) const {
    out.clear();
    const std::string myMid = account::machineId();
    QList<PrintGroupInfo> groups;
    Group_DataDriver::instance()->getGroups(groups);
    QList<PrinterRecord> all;
    // Both lists are copied before the loops, so no lock is held while findMemberByUid reads the
    // groups again for each printer.
    copyGroupPrinters(all);
    for (const PrintGroupInfo& g : groups) {
        GroupMemberPrinters entry;
        entry.gid = g.id;
        entry.title = g.title;
        for (const PrinterRecord& p : all) {
            if (p.gid != g.id || p.mid == myMid) continue;
            PrinterSettingRecord r;
            r.setDriverName(p.code);
            r.setPrinterName(p.name);
            r.setColour(p.color);
            r.setKind(4);
            // Starts with share state 3 and the owner's uid as owner text. If the owner is found
            // with an e-mail, the text becomes that e-mail plus '%', and the state becomes 2 when
            // a machine text is known too.
            r.setShareState(3);
            r.setOwnerText(p.puid);
            r.setMachineId(p.mid);
            r.setCodeText(p.code);
            r.setOwnerId(p.puid);
            r.setRemark(p.remark);
            r.setAuthState(p.auth);
            r.setAuthType(p.auth_type);
            r.setAuthText(p.issue);
            UserInformation_Model member;
            Group_DataDriver::instance()->findMemberByUid(p.puid, member);
            if (!member.email().empty()) {
                r.setOwnerText(member.email() + "%");
                if (!member.mac().empty()) r.setShareState(2);
            }
            entry.printers.append(r);
        }
        // A group without printers from other machines is added as well, with an empty list.
        out.append(entry);
    }
}

void GroupPrinter_DataDriver::myPrinterGroupIds(std::vector<int>& out) const {
    out.clear();
    const std::string myUid = account::userId();
    // An empty user id would match records that have no owner. Unlike myPrinters, this method
    // compares the owner only, so shares made from the user's other machines count too.
    if (myUid.empty()) return;
    QList<PrinterRecord> all;
    copyGroupPrinters(all);
    for (const PrinterRecord& p : all)
        if (p.puid == myUid) note(out, p.gid);
}

bool GroupPrinter_DataDriver::renameGroupPrinter(const std::string& code, const std::string& name) {
    const QList<PrinterRecord> mine = myPrinters();
    // The loop variable is a copy, as the record is changed before it is sent. The first record
    // with the code settles the result: an equal name returns false without a request. The cached
    // list shows the new name only after the next refreshGroupPrinters.
    for (PrinterRecord p : mine) {
        if (p.code != code) continue;
        if (p.name == name) return false;
        p.name = name;
        if (!updateGroupPrinter(p)) return false;
        bool refreshFirst = true;
        Group_DataDriver::instance()->notifyGroupMembers(p.gid, "GROUP_PRINTER,20", refreshFirst);
        return true;
    }
    return false;
}

bool GroupPrinter_DataDriver::setGroupPrinterRemark(const std::string& code, const std::string& remark) {
    const QList<PrinterRecord> mine = myPrinters();
    // Follows the same path as renameGroupPrinter; an empty remark is sent like any other text.
    for (PrinterRecord p : mine) {
        if (p.code != code) continue;
        if (p.remark == remark) return false;
        p.remark = remark;
        if (!updateGroupPrinter(p)) return false;
        bool refreshFirst = true;
        Group_DataDriver::instance()->notifyGroupMembers(p.gid, "GROUP_PRINTER,20", refreshFirst);
        return true;
    }
    return false;
}

// --- the printers of this computer ----------------------------------------------

namespace {

const char* const kMonoDisplayName = "Orlane网络打印机";
const char* const kColourDisplayName = "Orlane网络打印机(彩色)";

// The Windows build passes the command as UTF-16 text cut to 1024 code
// units; a cut never splits a character here.
QString cutCommand(QString text) {
    if (text.size() <= 1024) return text;
    int n = 1024;
    // If the last unit kept is the first half of a surrogate pair, its second half would fall
    // beyond the cut, so the cut moves to 1023 units.
    if (text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

QString folderOrProgramDir(const QString& appFolder) {
    QString folder = appFolder.isEmpty() ? appDir() : appFolder;
    // The closing slash lets callers append a program name directly: "/opt/app" becomes
    // "/opt/app/".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// What goes into the installed queue's PPD driver name: printable ASCII
// without quotes (a PPD string) and without the command's separators.
bool fitsDriverName(const std::string& text) {
    // Space is refused too, being below 0x21, and so are bytes above 0x7e, which rules out
    // non-ASCII text. An empty text passes.
    for (unsigned char c : text)
        if (c < 0x21 || c > 0x7e || c == '"' || c == '#' || c == ':') return false;
    return true;
}

bool hasControl(const std::string& text) {
    // The bytes are read as unsigned char; with a signed char, the bytes of non-ASCII names would
    // be negative and count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

void GroupPrinter_DataDriver::enumLocalPrinters(QList<PrinterSettingRecord>& out) const { localprinters::list(out); }

void GroupPrinter_DataDriver::refreshLocalPrinters() {
    const std::string myMid = account::machineId();
    QList<PrinterSettingRecord> found;
    // The system is asked before the lock is taken, so readers of the list do not wait for the
    // enumeration.
    enumLocalPrinters(found);
    QMutexLocker lock(&localPrintersLock_);
    localPrinters_.clear();
    for (PrinterSettingRecord p : found) {
        p.setMachineId(myMid);
        // The program's own virtual printer is left out of this list, though enumLocalPrinters
        // still reports it.
        if (p.driverName() != localprinters::kVirtualPrinterDriver) localPrinters_.append(p);
    }
}

void GroupPrinter_DataDriver::getLocalPrinters(QList<PrinterSettingRecord>& out) const {
    out.clear();
    QMutexLocker lock(&localPrintersLock_);
    out = localPrinters_;
}

bool GroupPrinter_DataDriver::installVirtualPrinter(bool colour) { return installVirtualPrinter(colour, QString()); }

bool GroupPrinter_DataDriver::installVirtualPrinter(bool colour, const QString& appFolder) {
    const QString display = QString::fromUtf8(colour ? kColourDisplayName : kMonoDisplayName);
    // The queue carries the display name as printer-info and a legal form
    // of it as its name.
    const std::string asName = toLocal(display), asQueue = toLocal(platform::legalQueueName(display));
    QList<PrinterSettingRecord> present;
    // Asks the system rather than the cached list, which may predate a queue installed a moment
    // ago.
    enumLocalPrinters(present);
    for (const PrinterSettingRecord& p : present)
        if (p.printerName() == asName || p.printerName() == asQueue) {
            SoftLog::instance()->write(toLocal(QStringLiteral("群打印机已安装，无需重复安装")), 0);
            return false;
        }
    const QString folder = folderOrProgramDir(appFolder);
    // For colour and the folder "/opt/app/" the command reads INSTALL#orlane#driver#2#, then the
    // display name, a colon and /opt/app/. Name and folder are filled in by one arg call, so a '%'
    // sequence in one is not taken for a place marker.
    const QString command = QStringLiteral("INSTALL#orlane#driver#%1#%2:%3").arg(colour ? 2 : 1).arg(display, folder);
    OLOG(info, print, "#####执行安装打印参数：" + (command).toStdString());
    localprinters::startProgram(folder + platform::installedProgramName(QStringLiteral("OrlanePrint.exe")),
                                {cutCommand(command)});
    return true;
}

// Owner OWNER and code X1 give "HNprinter#OWNER%#X1". installGroupPrinter searches the installed
// queues for this exact text, so a change of format would make it miss printers that are already
// set up.
std::string GroupPrinter_DataDriver::groupPrinterDriverName(const std::string& ownerEmail, const std::string& code) {
    return "HNprinter#" + ownerEmail + "%#" + code;
}

bool GroupPrinter_DataDriver::installGroupPrinter(const PrinterRecord& printer, const QString& appFolder) {
    UserInformation_Model owner;
    Group_DataDriver::instance()->findMemberByUid(printer.puid, owner);
    const std::string email = owner.email();
    // The owner is looked up in the cached groups; without an e-mail of at least three characters
    // no driver name can be made.
    if (email.size() < 3) return false;
    // The e-mail and the code make the queue's driver name; the name becomes
    // its display name (the installer makes a legal queue name of it).
    if (!fitsDriverName(email) || !fitsDriverName(printer.code) || hasControl(printer.name) ||
        printer.name.find_first_of("#:") != std::string::npos || printer.name.empty())
        return false;
    const std::string driver = groupPrinterDriverName(email, printer.code);
    QList<PrinterSettingRecord> present;
    enumLocalPrinters(present);
    for (const PrinterSettingRecord& p : present)
        if (p.driverName() == driver) {
            SoftLog::instance()->write(toLocal(QStringLiteral("群打印机已安装，无需重复安装")), 0);
            return false;
        }
    const QString folder = folderOrProgramDir(appFolder);
    // In the command '#' separates the fields and ':' ends the name, which is why the checks above
    // refuse both: a name like "A:B" would blur where the folder starts. Code X1, colour 0 and
    // name Office give INSTALL#OWNER%#X1#0#Office:/opt/app/.
    const QString command = QStringLiteral("INSTALL#") + fromLocal(email) + QStringLiteral("%#") +
                            fromLocal(printer.code) + QLatin1Char('#') + QString::number(printer.color) +
                            QLatin1Char('#') + fromLocal(printer.name) + QLatin1Char(':') + folder;
    OLOG(info, print, "#####执行安装打印参数：" + (command).toStdString());
    // The log gets the full command, the program the one cut to length. The outcome of the start
    // is not examined, so true means that the checks passed and the installer was called.
    localprinters::startProgram(folder + platform::installedProgramName(QStringLiteral("DV_printer.exe")),
                                {cutCommand(command)});
    return true;
}
