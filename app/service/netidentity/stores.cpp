/*
 * Holds the share, printer and transfer lists, the identity texts and the log appenders, and ties
 * the lists to their files. Loading creates a missing file with an empty list, reads it back and
 * puts the result in memory. Changes are made inside with() and written by a separate save()
 * afterwards, because save() enters with() itself and must not be called from within it.
 */
#include "app/service/netidentity/stores.h"

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/core/version.h"
#include "app/service/netidentity/listfiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QString dataFile(const char* name) { return userDataDir() + QLatin1String(name); }

bool pathExists(const std::string& gbkPath) { return !gbkPath.empty() && QFileInfo::exists(fromLocal(gbkPath)); }

// An empty path counts as vanished too.
bool vanished(const ShareFile& f) { return !pathExists(f.file().path()); }

}  // namespace

// ------------------------------------------------------------------ shares

bool ShareStore::load() {
    // An unreadable file leaves read as constructed, and that replaces the list in memory; the
    // result is true either way.
    const QString path = dataFile("sharelist.dv");
    if (!QFileInfo::exists(path)) listfiles::replaceFile(path, listfiles::writeShareList({}));
    std::string text;
    listfiles::ShareListRead read;
    // Shares whose file no longer exists are filtered out while reading, so they never reach the
    // list.
    if (listfiles::readFile(path, text))
        read = listfiles::readShareList(text, [](const ShareFile& f) { return !vanished(f); });
    replace(std::move(read.items));
    return true;
}

bool ShareStore::save() {
    return with([](const std::vector<ShareFile>& items) {
        return listfiles::replaceFile(dataFile("sharelist.dv"), listfiles::writeShareList(items));
    });
}

// Drops vanished shares from the live list as well as from the copy returned. The file is not
// rewritten here; it catches up at the next save().
std::vector<ShareFile> ShareStore::current() {
    return with([](std::vector<ShareFile>& items) {
        items.erase(std::remove_if(items.begin(), items.end(), vanished), items.end());
        return items;
    });
}

bool ShareStore::replaceAll(const std::vector<ShareFile>& items) {
    replace(items);
    return save();
}

// Removes the user from every share of this owner, and saves even when nothing matched.
void ShareStore::removePermission(const std::string& owner, const std::string& user) {
    with([&](std::vector<ShareFile>& items) {
        for (ShareFile& f : items) {
            if (f.owner() != owner) continue;
            auto& perms = f.permissions();
            perms.erase(std::remove_if(perms.begin(), perms.end(), [&](const FilePermission& p) { return p.who() == user; }),
                        perms.end());
        }
    });
    save();
}

bool ShareStore::hasPermission(const std::string& owner, const std::string& path, const std::string& user) const {
    return with([&](const std::vector<ShareFile>& items) {
        // The search goes on after a share without the permission, since another record may have
        // the same owner and path.
        for (const ShareFile& f : items) {
            if (f.owner() != owner || f.file().path() != path) continue;
            for (const FilePermission& p : f.permissions())
                if (p.who() == user) return true;
        }
        return false;
    });
}

// ------------------------------------------------------------------ printers

bool PrinterStore::load() {
    const QString path = dataFile("printlist.dv");
    if (!QFileInfo::exists(path)) listfiles::replaceFile(path, listfiles::writePrintList({}));
    std::string text;
    listfiles::PrintListRead read;
    if (listfiles::readFile(path, text)) read = listfiles::readPrintList(text);
    // Only the printers are replaced; the rest of PrinterLists is left alone.
    with([&](PrinterLists& lists) { lists.printers = std::move(read.printers); });
    // Has to follow the assignment above, because save() writes what is in memory.
    if (read.rewrite) save();
    return true;
}

void PrinterStore::save() {
    with([](const PrinterLists& lists) {
        listfiles::replaceFile(dataFile("printlist.dv"), listfiles::writePrintList(lists.printers));
    });
}

// ------------------------------------------------------------------ transfers

void TransferStore::load() {
    const QString path = dataFile("translist.dv");
    if (!QFileInfo::exists(path)) listfiles::replaceFile(path, listfiles::writeTransferList({}, orlane::kProgramVersion));
    std::string text;
    listfiles::TransferListRead read;
    if (listfiles::readFile(path, text))
        read = listfiles::readTransferList(text);
    else
        read.error = true;
    // Keeps the stamp as read from the file. A later save() writes the program version to the file
    // but does not change this member.
    stamp_ = read.stamp;
    if (read.error) {
        OLOG(debug, store, "读取传输记录Erroe");
        // A damaged or unreadable file is overwritten at once with an empty list under its own
        // stamp, so the old records are gone from disk as well as from memory.
        listfiles::replaceFile(path, listfiles::writeTransferList({}, listfiles::kDamagedTransferStamp));
        read.transfers.clear();
    }
    replace(std::move(read.transfers));
    if (read.rewrite) save();
}

// Tries up to ten times without a pause. Each try enters with() anew, so it writes the list as it
// is at that moment. After the tenth failure the only sign is the log, since nothing is returned.
void TransferStore::save() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const bool ok = with([](const std::vector<TransferRecord>& list) {
            return listfiles::replaceFile(dataFile("translist.dv"),
                                          listfiles::writeTransferList(list, orlane::kProgramVersion));
        });
        if (ok) return;
        OLOG(debug, store, "保存传输记录Erroe" + std::to_string(attempt));
    }
}

// Replaces the first record with the same id. An unknown id adds nothing, though the file is still
// written.
void TransferStore::update(const TransferRecord& record) {
    with([&](std::vector<TransferRecord>& list) {
        for (TransferRecord& t : list)
            if (t.transferId() == record.transferId()) {
                t = record;
                break;
            }
    });
    save();
}

void TransferStore::setNumber(const std::string& id, int number) {
    with([&](std::vector<TransferRecord>& list) {
        for (TransferRecord& t : list)
            if (t.transferId() == id) {
                t.setExtraNumber1(number);
                break;
            }
    });
    save();
}

bool TransferStore::hasRunning() const {
    return with([](const std::vector<TransferRecord>& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const TransferRecord& t) { return t.state() == TransferRecord::Active; });
    });
}

int TransferStore::stamp() const { return stamp_; }

// ------------------------------------------------------------------ identity

void IdentityStore::set(std::string IdentityTexts::*field, const char* text) {
    const std::string value = cut(text ? text : "");
    with([&](IdentityTexts& t) { t.*field = value; });
}

std::string IdentityStore::get(std::string IdentityTexts::*field) const {
    return with([&](const IdentityTexts& t) { return t.*field; });
}

// The lambda returns by value, so the text is copied before with() ends.
std::string IdentityStore::restoreMachineId() {
    return with([](IdentityTexts& t) { return t.machineId = t.savedMachineId; });
}

// ------------------------------------------------------------------ logs

void LogAppender::append(const std::string& text) {
    // Held until the record is written, so appends sharing this mutex cannot mix their output.
    std::lock_guard<std::mutex> hold(mutex_);
    DV_Stting paths;
    writeRecordFile(printLog_ ? paths.printerListLog : paths.pipelineListLog, text);
}
