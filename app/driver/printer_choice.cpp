// The UI driver's printer choice: the print page's printer rows, this
// computer's printers with their share state, the machines that offer the
// printer the user chose, the chosen printer, leaving and unfollowing, and
// this computer's print-service place.

#include "app/driver/uidrivermanager.h"

#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/myprinter_datadriver.h"
#include "app/service/netidentity/managenetobj.h"


// Builds the rows of one kind of printer. The list is cleared first, so an unknown kind leaves it
// empty. The group id matters only for seat printers; the other two kinds ignore it.
void UiDriverManager::fillPrinterList(int groupId, int kind, QList<PrinterRow>& out) {
    out.clear();
    if (kind == kSeatPrinter) {
        QList<DormListInfo> dorms;
        Dorm_DataDriver::instance()->getDorms(dorms);
        for (const DormListInfo& d : dorms) {
            // Only dorms of this group that offer printing count, and such a dorm gives one row
            // per seat, titled with the dorm's name and the seat's.
            if (!d.isPrint() || d.groupId() != groupId) continue;
            for (const DormSeatInfo& seat : d.seats())
                out.append({{QStringLiteral("_id"), QString::number(seat.id)},
                            {QStringLiteral("_title"),
                             QStringLiteral("%1 %2").arg(fromLocal(d.name()), fromLocal(seat.name))}});
        }
        return;
    }
    if (kind != kFollowedPrinter && kind != kLanPrinter) return;
    QList<PrinterInfo_Model> printers;
    if (kind == kFollowedPrinter)
        Follow_DataDriver::instance()->getFollowedPrinters(printers);
    else
        Follow_DataDriver::instance()->getLanPrinters(printers);
    for (const PrinterInfo_Model& p : printers)
        out.append({{QStringLiteral("_id"), QString::number(p.id)},
                    {QStringLiteral("_title"),
                     QStringLiteral("%1 的打印机： %2").arg(p.owner.nick, fromLocal(p.printer.name))},
                    {QStringLiteral("_email"), p.owner.email},
                    {QStringLiteral("_p_mid"), fromLocal(p.printer.mid)},
                    {QStringLiteral("_type"), QString::number(kind)}});
}

// Marks those local printers that the user has shared personally. Both the code and the machine id
// must agree, since the same code can belong to a printer on another machine. Printers without a
// match keep the state they came with.
void UiDriverManager::getLocalPrintersWithShareState(QList<PrinterSettingRecord>& out) {
    GroupPrinter_DataDriver::instance()->getLocalPrinters(out);
    QList<PrinterRecord> shared;
    MyPrinter_DataDriver::instance()->getPrinters(shared);
    for (PrinterSettingRecord& local : out)
        for (const PrinterRecord& mine : shared)
            // An empty machine id names no machine.
            if (!mine.mid.empty() && mine.code == local.driverName() && mine.mid == local.machineId()) {
                local.setShareState(PrinterSettingRecord::kSharedPersonally);
                break;
            }
}

// Gives the local name of the personally shared printer with this code. localName is untouched
// when the result is false.
bool UiDriverManager::findLocalPrinter(const std::string& code, std::string& localName) {
    QList<PrinterSettingRecord> printers;
    getLocalPrintersWithShareState(printers);
    for (const PrinterSettingRecord& p : printers)
        if (p.driverName() == code && p.shareState() == PrinterSettingRecord::kSharedPersonally) {
            localName = p.printerName();
            return true;
        }
    return false;
}

// Finds who owns the printer behind a key and which machines can serve it. Other fields may be
// filled even when nothing suitable turns up, so callers must go by found.
UiDriverManager::PrinterOwner UiDriverManager::findPrinterOwner(int key) {
    PrinterOwner r;
    // A key is kind plus id, as setMyCurrentDorm adds them up: 3000012 splits into kind 3000000
    // and id 12. An id must stay below 1000000, or it would change the kind.
    const int kind = key / 1000000 * 1000000, id = key % 1000000;
    r.seatId = id;
    if (kind == kSeatPrinter) {
        Group_DataDriver::instance()->refreshGroups();
        QList<PrinterRecord> printers;
        // For a seat printer the id in the key is used as the group id.
        GroupPrinter_DataDriver::instance()->getGroupPrinters(id, printers);
        for (const PrinterRecord& p : printers) {
            r.owner = p.puid;
            r.code = p.code;
            r.machineId = p.mid;
            r.dormId = p.did;
            Group_DataDriver::instance()->findMembersByUidAndMac(p.puid, p.mid, r.machines);
            // The first printer with at least one matching machine ends the search. If none has
            // one, the fields still describe the last printer tried.
            if (!r.machines.isEmpty()) {
                r.found = true;
                break;
            }
        }
        return r;
    }
    if (kind != kFollowedPrinter && kind != kLanPrinter) return r;
    QList<PrinterInfo_Model> printers;
    if (kind == kFollowedPrinter)
        Follow_DataDriver::instance()->getFollowedPrinters(printers);
    else
        Follow_DataDriver::instance()->getLanPrinters(printers);
    for (const PrinterInfo_Model& p : printers) {
        if (p.id != id) continue;
        r.owner = toLocal(p.owner.email);
        r.code = p.printer.code;
        if (p.printer.mid.empty()) continue;  // names no machine
        QList<UserInformation_Model> machines;
        Follow_DataDriver::instance()->getUserMachines(p.owner.email, machines);
        for (const UserInformation_Model& m : machines)
            if (m.mac().find(p.printer.mid) != std::string::npos) {
                r.machines.append(m);
                r.machineId = p.printer.mid;
                r.found = true;
                // One machine is enough: for these two kinds r.machines holds a single entry or
                // none.
                break;
            }
        if (r.found) break;
    }
    // Replaces the id stored at the top with a marker for the kind, -2 for followed and -1 for LAN
    // printers, also when no machine was found.
    r.seatId = r.dormId = kind == kFollowedPrinter ? -2 : -1;
    return r;
}

// Leaving a group and unfollowing go to the request queue as urgent requests, so 0 means handed
// on, not finished. A LAN printer is removed directly. An unknown kind is returned as it came.
int UiDriverManager::deleteFollow(int id, int kind) {
    switch (kind) {
    case kSeatPrinter:
        slot_ui_refresh_request_to_data_driver_args(12, {{QStringLiteral("_gid"), QString::number(id)}}, true);
        return 0;
    case kFollowedPrinter:
        slot_ui_refresh_request_to_data_driver_args(75, {{QStringLiteral("_pid"), QString::number(id)}}, true);
        return 0;
    case kLanPrinter:
        Follow_DataDriver::instance()->removeLanPrinter(id);
        return 0;
    default:
        return kind;
    }
}

bool UiDriverManager::useGroupPrinter(int groupId) {
    return GroupPrinter_DataDriver::instance()->useGroupPrinter(groupId);
}

void UiDriverManager::setMyCurrentDorm(int kind, int id) {
    // Read before the new key is stored, because the print page is told which choice was current
    // until now.
    const int previous = getCurrentDormId();
    setCurrentDormId(kind + id);
    if (printPage_) printPage_->refreshListBoxes(previous);
}

void UiDriverManager::getServiceDormSetting(int& seatId, QString& printerName) const {
    // Both results are reset first, so that without a network object the caller gets 0 and an
    // empty name.
    seatId = 0;
    printerName.clear();
    ManageNetObj* net = netObject();
    if (!net) return;
    std::string code;
    net->printerServiceSetting(seatId, code);
    // The setting is held in the local encoding; saveServiceDormSetting converts the other way.
    printerName = fromLocal(code);
}

void UiDriverManager::saveServiceDormSetting(int seatId, const QString& printerName) {
    if (ManageNetObj* net = netObject()) net->setPrinterServiceSetting(seatId, toLocal(printerName));
}

// Receives the outcome of each request from the queue. A successful paper count is shown through
// slot_ui_need_refresh_from_data_driver, so only its failure is handled here.
void UiDriverManager::slot_request_finished(int id, bool ok, QMap<QString, QString> args) {
    // The paper count's reload button turns until its request is over,
    // also when the request failed and no answer comes.
    if (id == 52 && !ok && printPage_) printPage_->slot_reload_paper_failed();
    // Only an account the service really added shows as added.
    if ((id == 11 || id == 74) && ok) {
        if (searchWindow_) searchWindow_->slot_follow_answered(args.value(QStringLiteral("email")));
    }
}
