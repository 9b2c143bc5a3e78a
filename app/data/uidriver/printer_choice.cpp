// The UI driver's services to the print page, the printing-place page and
// the operator search: the rows of the printer boxes, the chosen printer,
// leaving and unfollowing, this computer's print-service place, and the
// windows it opens on demand.

#include "app/core/textconv.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/uidriver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"

#include <QMetaObject>

namespace {

// The kinds are also the base of the printer key: setMyCurrentDorm stores kind + id, so LAN
// printer 42 becomes 3000042. findPrinterOwner takes the key apart by dividing by 1000000, so an
// id must stay below that or it would read as another kind.
constexpr int kGroupBox = 1000000, kFollowedBox = 2000000, kLanBox = 3000000;

// The printer's name and mid are in the local code page and need fromLocal; the owner's nick and
// email are QStrings already.
void appendPrinterRows(const QList<PrinterInfo_Model>& printers, int kind, QList<QMap<QString, QString>>& out) {
    for (const PrinterInfo_Model& p : printers) {
        QMap<QString, QString> row;
        row.insert(QStringLiteral("_id"), QString::number(p.id));
        row.insert(QStringLiteral("_title"),
                   QStringLiteral("%1 的打印机： %2").arg(p.owner.nick, fromLocal(p.printer.name)));
        row.insert(QStringLiteral("_email"), p.owner.email);
        row.insert(QStringLiteral("_p_mid"), fromLocal(p.printer.mid));
        row.insert(QStringLiteral("_type"), QString::number(kind));
        out.append(row);
    }
}

}  // namespace

// The list is cleared first, so an unknown kind gives an empty box. groupId matters only for the
// group box.
void UiDriverManager::fillPrinterList(int groupId, int kind, QList<QMap<QString, QString>>& out) {
    out.clear();
    if (kind == kGroupBox) {
        QList<DormListInfo> dorms;
        Dorm_DataDriver::instance()->getDorms(dorms);
        for (const DormListInfo& d : dorms) {
            // Each seat of a printing dorm in this group becomes a row, so a dorm without seats
            // adds none. These rows carry no _type, _email or _p_mid.
            if (!d.isPrint() || d.groupId() != groupId) continue;
            for (const DormSeatInfo& seat : d.seats()) {
                QMap<QString, QString> row;
                row.insert(QStringLiteral("_id"), QString::number(seat.id));
                row.insert(QStringLiteral("_title"),
                           QStringLiteral("%1 %2").arg(fromLocal(d.name()), fromLocal(seat.name)));
                out.append(row);
            }
        }
    } else if (kind == kFollowedBox || kind == kLanBox) {
        QList<PrinterInfo_Model> printers;
        if (kind == kFollowedBox)
            Follow_DataDriver::instance()->getFollowedPrinters(printers);
        else
            Follow_DataDriver::instance()->getLanPrinters(printers);
        appendPrinterRows(printers, kind, out);
    }
}

// For a group or a followed printer, 0 means only that an urgent request was handed over, not that
// the service has answered. A LAN printer is removed by a direct call. An unknown kind comes back
// unchanged.
int UiDriverManager::deleteFollow(int id, int kind) {
    switch (kind) {
    case kGroupBox:
        slot_ui_refresh_request_to_data_driver_args(12, {{QStringLiteral("_gid"), QString::number(id)}}, true);
        return 0;
    case kFollowedBox:
        slot_ui_refresh_request_to_data_driver_args(75, {{QStringLiteral("_pid"), QString::number(id)}}, true);
        return 0;
    case kLanBox:
        Follow_DataDriver::instance()->removeLanPrinter(id);
        return 0;
    default: return kind;
    }
}

// The old key is read before it is overwritten, because the page's slot receives it. The direct
// call runs the slot before this method returns, when the new key is already in place.
void UiDriverManager::setMyCurrentDorm(int kind, int id) {
    const int previous = getCurrentDormId();
    setCurrentDormId(kind + id);
    if (QWidget* page = window(kPrintPage))
        QMetaObject::invokeMethod(page, "refreshListBoxes", Qt::DirectConnection, Q_ARG(int, previous));
}

// Without a net object the caller gets seat 0 and an empty name, not its own earlier values.
void UiDriverManager::getServiceDormSetting(int& seatId, QString& printerName) const {
    seatId = 0;
    printerName.clear();
    ManageNetObj* net = netObject();
    if (!net) return;
    std::string code;
    net->printerServiceSetting(seatId, code);
    printerName = fromLocal(code);
}

void UiDriverManager::saveServiceDormSetting(int seatId, const QString& printerName) {
    // Without a net object the setting is dropped and the caller is not told.
    if (ManageNetObj* net = netObject()) net->setPrinterServiceSetting(seatId, toLocal(printerName));
}

void UiDriverManager::slot_request_finished(int id, bool ok, QMap<QString, QString> args) {
    // The paper count's reload button turns until its request is over,
    // also when the request failed and no answer comes.
    if (id == 52 && !ok) callWindow(kPrintPage, "slot_reload_paper_failed");
    // Only an account the service really added shows as added.
    if ((id == 11 || id == 74) && ok) {
        // The window is known here only as a QWidget, so its slot is called by name. A request
        // without an "email" argument passes an empty text.
        if (QWidget* w = window(kSearchWindow))
            QMetaObject::invokeMethod(w, "slot_follow_answered", Qt::DirectConnection,
                                      Q_ARG(QString, args.value(QStringLiteral("email"))));
    }
}
