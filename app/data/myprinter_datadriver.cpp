/*
 * Shares, unshares and lists the user's printers at the web service, and asks it about a
 * requester's print right. These requests carry the login token and give false at once when it is
 * empty. refreshMyPrinters replaces the cached list under printersMutex_ and getPrinters copies it
 * out under the same mutex. Adding or removing a printer leaves that cache alone, so the change
 * shows only after a refresh.
 */
#include "app/data/myprinter_datadriver.h"

#include "app/data/jsonreply.h"
#include "app/data/login_datadriver.h"
#include "replyfields.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"

#include <QMutexLocker>

namespace {

// An unparsable reply and one without an integer status count as a refusal, just like a status
// other than 1.
bool statusOne(const QString& reply) {
    Json::Value root;
    return jsonreply::parse(reply, root) && jsonreply::statusIs(root, {1});
}

}  // namespace

MyPrinter_DataDriver::MyPrinter_DataDriver() = default;

bool MyPrinter_DataDriver::addMyPrinter(const QMap<QString, QString>& printer, bool share) {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    webreq::FormBody body;
    // The flag is 1 to share and 2 otherwise. Keys absent from the map give empty strings, so an
    // incomplete printer is still posted.
    body.add("flag", share ? 1 : 2)
        .add("name", printer.value(QStringLiteral("PrinterName")))
        .add("code", printer.value(QStringLiteral("DriverName")))
        .add("mid", printer.value(QStringLiteral("mid")))
        .add("remark", printer.value(QStringLiteral("remark")))
        .add("color", printer.value(QStringLiteral("PrinterColor")));
    return statusOne(postWithToken(QLatin1String(webaddr::kShareMyPrinter), body.text(), token));
}

bool MyPrinter_DataDriver::removeMyPrinter(const QMap<QString, QString>& printer) {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    webreq::FormBody body;
    body.add("code", printer.value(QStringLiteral("DriverName"))).add("mid", printer.value(QStringLiteral("mid")));
    return statusOne(postWithToken(QLatin1String(webaddr::kUnshareMyPrinter), body.text(), token));
}

bool MyPrinter_DataDriver::refreshMyPrinters() {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    qint32 httpStatus = 0;
    const QString reply = getWithStatus(QLatin1String(webaddr::kMyPrinters), QString(), token, httpStatus, true);
    Json::Value root;
    // Success is a bare array here, with no status around it; an object such as {"status":0}
    // therefore means failure.
    if (!jsonreply::parse(reply, root) || !root.isArray()) return false;
    // Built aside so that one bad element ends the refresh with the old list still whole. An empty
    // array is a success and empties the list.
    QList<PrinterRecord> fresh;
    for (const Json::Value& item : root) {
        PrinterRecord p;
        if (!item.isObject() || !replyfields::localText(item, "print_name", p.name) ||
            !replyfields::localText(item, "print_code", p.code) || !replyfields::localText(item, "print_mid", p.mid))
            return false;
        fresh.append(p);
    }
    setPrinters(fresh);
    // Comes after setPrinters has stored the list and released the mutex, so a reader that reacts
    // to the change can call getPrinters and gets the new list.
    markChanged();
    return true;
}

// The result only tells whether an answer came; the answer itself is in status, which stays
// untouched on false.
bool MyPrinter_DataDriver::verifyPrintRight(const QString& requesterEmail, qint32& status) {
    const QString token = Login_DataDriver::instance()->token();
    if (token.isEmpty()) return false;
    webreq::FormBody body;
    body.add("email", requesterEmail);
    Json::Value root;
    int value = 0;
    if (!jsonreply::parse(postWithToken(QLatin1String(webaddr::kPrintRight), body.text(), token), root) ||
        jsonreply::intMember(root, "status", value) != jsonreply::Field::Ok)
        return false;
    status = value;
    return true;
}

void MyPrinter_DataDriver::getPrinters(QList<PrinterRecord>& out) const {
    QMutexLocker lock(&printersMutex_);
    out = printers_;
}

void MyPrinter_DataDriver::setPrinters(const QList<PrinterRecord>& list) {
    QMutexLocker lock(&printersMutex_);
    printers_ = list;
}

void MyPrinter_DataDriver::clear() { setPrinters(QList<PrinterRecord>()); }
