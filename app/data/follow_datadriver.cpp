/*
 * Handles the white list, the follows and the printers reached through them, and notifies
 * followers. A refresh fetches an array, converts it into a fresh list and swaps that in under the
 * list's own mutex; a bad status or a single bad element keeps the old list. The LAN printers take
 * a detour through the local store, whose rows then form the list in memory. Methods that change
 * something on the service report whether it accepted, and leave reading the changed list to the
 * caller.
 */
#include "app/data/follow_datadriver.h"

#include "app/core/localstore.h"
#include "app/core/textconv.h"
#include "app/data/account_services.h"
#include "app/data/jsonreply.h"
#include "app/data/login_datadriver.h"
#include "replyfields.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "platform/log.h"

#include <QMutexLocker>

#include <cstdio>

namespace {

using replyfields::integer;
using replyfields::localText;
using replyfields::text;

// The outer id belongs to the entry and not to the person, who is described under "target". It is
// the id that deleteFollow() and deleteWhite() expect.
bool readEntry(const Json::Value& item, WhiteListEntry& e) {
    Json::Value target;
    return item.isObject() && integer(item, "id", e.id) && replyfields::object(item, "target", target) &&
           text(target, "email", e.email) && text(target, "nick", e.nick) && integer(target, "role_id", e.roleId);
}

// The printer's texts are kept in the local encoding and the owner's as QString, which is why
// toRow() and fromRow() convert the first three and copy the others.
bool readPrinter(const Json::Value& item, PrinterInfo_Model& p) {
    Json::Value user;
    return item.isObject() && integer(item, "id", p.id) && localText(item, "print_name", p.printer.name) &&
           localText(item, "print_code", p.printer.code) && localText(item, "print_mid", p.printer.mid) &&
           replyfields::object(item, "user", user) && text(user, "email", p.owner.email) &&
           text(user, "nick", p.owner.nick) && integer(user, "role_id", p.owner.roleId);
}

bool readMachine(const Json::Value& item, UserInformation_Model& m) {
    // The texts go into locals first, so the machine is filled after all four have been read or
    // not at all.
    std::string email, mac, lan, wlan;
    if (!item.isObject() || !localText(item, "email", email) || !localText(item, "mac", mac) ||
        !localText(item, "lan_ip", lan) || !localText(item, "wlan_ip", wlan))
        return false;
    m.setEmail(email);
    m.setMac(mac);
    m.setLanIp(lan);
    m.setWlanIp(wlan);
    return true;
}

// Elements read before a bad one remain in the output on failure, so callers hand in a scratch
// list and use it when the result is true.
template <class Record, class Read>
bool readAll(const Json::Value& array, QList<Record>& out, Read read) {
    for (const Json::Value& item : array) {
        Record r;
        if (!read(item, r)) return false;
        out.append(r);
    }
    return true;
}

// The table's columns are all "not null", and a null QString is bound as
// NULL: an absent text is stored as an empty one.
QString nonNull(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

LanPrinterRow toRow(const PrinterInfo_Model& p) {
    LanPrinterRow row;
    row.id = p.id;
    row.name = nonNull(fromLocal(p.printer.name));
    row.mid = nonNull(fromLocal(p.printer.mid));
    row.code = nonNull(fromLocal(p.printer.code));
    row.ownerEmail = nonNull(p.owner.email);
    row.ownerNick = nonNull(p.owner.nick);
    return row;
}

// The owner's role is not carried by the row: a printer that has been through the store comes back
// with the role of a new record, whatever readPrinter() found.
PrinterInfo_Model fromRow(const LanPrinterRow& row) {
    PrinterInfo_Model p;
    p.id = row.id;
    p.printer.name = toLocal(row.name);
    p.printer.mid = toLocal(row.mid);
    p.printer.code = toLocal(row.code);
    p.owner.email = row.ownerEmail;
    p.owner.nick = row.ownerNick;
    return p;
}

QString token() { return Login_DataDriver::instance()->token(); }

}  // namespace

const char Follow_DataDriver::kWhiteAnswerKey[] = "white";

Follow_DataDriver::Follow_DataDriver(LocalStore_DataDriver* store) : store_(store) {}

// A store given to the constructor takes precedence. The shared one is looked up at each call, so
// it need not be ready when this object is built.
LocalStore_DataDriver* Follow_DataDriver::store() const { return store_ ? store_ : LocalStore_DataDriver::instance(); }

void Follow_DataDriver::clear() {
    setWhiteList(QList<WhiteListEntry>());
    setFollowedPrinters(QList<PrinterInfo_Model>());
}

// Each of the four lists has its own mutex and is copied out under it, so a caller can walk the
// copy without blocking a refresh.
void Follow_DataDriver::getWhiteList(QList<WhiteListEntry>& out) const {
    QMutexLocker lock(&whiteMutex_);
    out = white_;
}
void Follow_DataDriver::getFollows(QList<WhiteListEntry>& out) const {
    QMutexLocker lock(&followsMutex_);
    out = follows_;
}
void Follow_DataDriver::getFollowedPrinters(QList<PrinterInfo_Model>& out) const {
    QMutexLocker lock(&followedMutex_);
    out = followed_;
}
void Follow_DataDriver::getLanPrinters(QList<PrinterInfo_Model>& out) const {
    QMutexLocker lock(&lanMutex_);
    out = lan_;
}
void Follow_DataDriver::setWhiteList(const QList<WhiteListEntry>& list) {
    QMutexLocker lock(&whiteMutex_);
    white_ = list;
}
void Follow_DataDriver::setFollows(const QList<WhiteListEntry>& list) {
    QMutexLocker lock(&followsMutex_);
    follows_ = list;
}
void Follow_DataDriver::setFollowedPrinters(const QList<PrinterInfo_Model>& list) {
    QMutexLocker lock(&followedMutex_);
    followed_ = list;
}
void Follow_DataDriver::setLanPrinters(const QList<PrinterInfo_Model>& list) {
    QMutexLocker lock(&lanMutex_);
    lan_ = list;
}

bool Follow_DataDriver::writeSucceeded(const QString& reply) {
    Json::Value root;
    if (!jsonreply::parse(reply, root) || !root.isObject()) return false;
    // The status is read from the reply's body, unlike in getList(), which checks the one handed
    // back by the request. A body with status 201 is a success, one with 404 a failure.
    int status = 0;
    if (!integer(root, "status", status)) return false;
    return status == 0 || status == 200 || status == 201;
}

bool Follow_DataDriver::getList(const char* path, const QString& args, Json::Value& array) {
    // Starting from 0 makes a request that reports no status fail the check below.
    qint32 status = 0;
    const QString reply = getWithStatus(QLatin1String(path), args, token(), status, true);
    if (status != 200 && status != 201) return false;
    // An object that parses well, such as an error description, is still refused because the
    // callers loop over elements.
    return jsonreply::parse(reply, array) && array.isArray();
}

bool Follow_DataDriver::follow(const QString& email) {
    const QString t = token();
    if (t.isEmpty()) return false;
    webreq::FormBody body;
    body.add("email", email);
    return writeSucceeded(postWithToken(QLatin1String(webaddr::kFollow), body.text(), t));
}

bool Follow_DataDriver::deleteFollow(int followId) {
    const QString t = token();
    if (t.isEmpty()) return false;
    // The id becomes the last part of the path: 7 is sent as "/7" after the follow address.
    return writeSucceeded(deleteWithToken(QLatin1String(webaddr::kFollow), QLatin1Char('/') + QString::number(followId), t));
}

// The service deletes follows and not printers, so the id is translated in two steps: printer to
// owner's e-mail, then e-mail to follow entry. If printer 31 belongs to an owner whose entry has
// id 7, the call ends in deleteFollow(7).
bool Follow_DataDriver::unfollowPrinter(int printerId) {
    if (token().isEmpty()) return false;
    QList<PrinterInfo_Model> printers;
    getFollowedPrinters(printers);
    QString ownerEmail;
    for (const PrinterInfo_Model& p : printers)
        if (p.id == printerId) {
            ownerEmail = p.owner.email;
            break;
        }
    // This covers both a printer missing from the held list and one whose owner has no e-mail; an
    // empty text must not be matched against the entries.
    if (ownerEmail.isEmpty()) return false;
    // The entry's id is needed, so the follows are read anew. If that fails, the search goes on
    // with the list held from before.
    refreshFollows();
    QList<WhiteListEntry> follows;
    getFollows(follows);
    for (const WhiteListEntry& e : follows)
        if (e.email == ownerEmail) return e.id != 0 && deleteFollow(e.id);
    return false;
}

bool Follow_DataDriver::refreshFollows() {
    if (token().isEmpty()) return false;
    Json::Value array;
    QList<WhiteListEntry> fresh;
    if (!getList(webaddr::kFollowList, QString(), array) || !readAll(array, fresh, readEntry)) return false;
    setFollows(fresh);
    markChanged();
    return true;
}

bool Follow_DataDriver::refreshFollowedPrinters() {
    if (token().isEmpty()) return false;
    Json::Value array;
    QList<PrinterInfo_Model> fresh;
    if (!getList(webaddr::kFollowedPrinters, QString(), array) || !readAll(array, fresh, readPrinter)) return false;
    setFollowedPrinters(fresh);
    markChanged();
    return true;
}

bool Follow_DataDriver::refreshLanPrinters() {
    if (token().isEmpty()) return false;
    Json::Value array;
    QList<PrinterInfo_Model> reported;
    if (!getList(webaddr::kLanPrinters, QString(), array) || !readAll(array, reported, readPrinter)) return false;
    LocalStore_DataDriver* s = store();
    // The store drops the rows of the same id and of the same machine and
    // code, so the later of two such printers wins.
    for (const PrinterInfo_Model& p : reported) s->saveLanPrinter(toRow(p));
    std::vector<LanPrinterRow> rows;
    // If the rows cannot be read back, the list in memory stays as it was, although the reported
    // printers have already been handed to the store.
    if (!s->readLanPrinters(rows)) return false;
    QList<PrinterInfo_Model> all;
    for (const LanPrinterRow& row : rows) all.append(fromRow(row));
    setLanPrinters(all);
    markChanged();
    return true;
}

// The service is not told of the removal. A later refreshLanPrinters() whose reply still contains
// the printer saves it again.
void Follow_DataDriver::removeLanPrinter(int printerId) {
    LocalStore_DataDriver* s = store();
    s->deleteLanPrinter(printerId);
    std::vector<LanPrinterRow> rows;
    if (!s->readLanPrinters(rows)) return;
    QList<PrinterInfo_Model> all;
    for (const LanPrinterRow& row : rows) all.append(fromRow(row));
    setLanPrinters(all);
}

bool Follow_DataDriver::addWhite(const QString& email) {
    const QString t = token();
    if (t.isEmpty()) return false;
    webreq::FormBody body;
    body.add("email", email);
    const QString reply = postWithToken(QLatin1String(webaddr::kWhiteList), body.text(), t);
    // This does the check of writeSucceeded() by hand because status and detail have to be kept
    // for the UI. An unreadable reply stores the answer as constructed here.
    DataDriverAnswer answer;
    Json::Value root;
    if (jsonreply::parse(reply, root) && root.isObject()) {
        int status = 0;
        if (integer(root, "status", status)) {
            answer.status = status;
            answer.ok = status == 0 || status == 200 || status == 201;
            // The detail is read for a refusal only, and failing to read it does not change the
            // outcome.
            if (!answer.ok) text(root, "detail", answer.detail);
        }
    }
    setAnswer(kWhiteAnswerKey, answer);
    return answer.ok;
}

bool Follow_DataDriver::deleteWhite(int entryId) {
    const QString t = token();
    if (t.isEmpty()) return false;
    return writeSucceeded(deleteWithToken(QLatin1String(webaddr::kWhiteList), QLatin1Char('/') + QString::number(entryId), t));
}

bool Follow_DataDriver::refreshWhiteList() {
    if (token().isEmpty()) return false;
    Json::Value array;
    QList<WhiteListEntry> fresh;
    if (!getList(webaddr::kWhiteListEntries, QString(), array) || !readAll(array, fresh, readEntry)) return false;
    setWhiteList(fresh);
    markChanged();
    return true;
}

bool Follow_DataDriver::getUserMachines(const QString& email, QList<UserInformation_Model>& out) {
    if (token().isEmpty()) return false;
    Json::Value array;
    QList<UserInformation_Model> found;
    // The e-mail forms a single path segment and has to be encoded, since a slash or question mark
    // in it would otherwise alter the address requested.
    if (!getList(webaddr::kMachinesOfUser, QLatin1Char('/') + webreq::encodePathSegment(email), array) ||
        !readAll(array, found, readMachine))
        return false;
    // The machines are added to what the caller's list already holds, and on failure that list is
    // untouched. Pass an empty list to get this user's machines alone.
    out.append(found);
    return true;
}

bool Follow_DataDriver::getLoginFollowers(QList<UserInformation_Model>& out) {
    if (token().isEmpty()) return false;
    Json::Value array;
    QList<UserInformation_Model> found;
    if (!getList(webaddr::kSignedInFollowers, QString(), array) || !readAll(array, found, readMachine)) return false;
    // As in getUserMachines(), the result is appended and not assigned.
    out.append(found);
    return true;
}

bool Follow_DataDriver::userHasMac(const QString& email, const std::string& mac) {
    // An empty text would be part of every machine's.
    if (mac.empty()) return false;
    QList<UserInformation_Model> machines;
    if (!getUserMachines(email, machines)) return false;
    for (const UserInformation_Model& m : machines)
        if (m.mac().find(mac) != std::string::npos) return true;
    return false;
}

void Follow_DataDriver::notifyFollowers(const std::string& notice) {
    const std::string ownMac = account::mac();
    QList<UserInformation_Model> followers;
    // If this fails, the list stays empty and the loop sends nothing; the caller is not told.
    getLoginFollowers(followers);
    for (const UserInformation_Model& f : followers) {
        // The sending machine is left out by comparing the whole address text. A follower's other
        // machines still get the notice, because the account plays no part in the test.
        if (f.mac() == ownMac) continue;
        OLOG(info, service, "互联网发送了" + notice);
        std::fflush(stdout);
        account::notify(f.email(), f.mac(), notice);
    }
}
