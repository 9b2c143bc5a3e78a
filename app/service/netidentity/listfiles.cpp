/*
 * Turns the saved printer, share and transfer lists into archive text and back, and moves such
 * text to and from disk. Each reader returns a result that holds the records along with an error
 * flag, and for printers and transfers also a rewrite flag telling the caller that an earlier
 * layout was read. The parsers touch no files: readFile supplies their text, and replaceFile takes
 * what the writers return. Reader and writer of a pair must visit the same fields in the same
 * order, since the text is read strictly in sequence.
 */
#include "app/service/netidentity/listfiles.h"

#include "app/core/paths.h"
#include "app/core/version.h"
#include "textarchive/textarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace listfiles {

namespace {
// "连接中断" (connection broken) in GBK.
const char kConnectionBroken[] = "\xc1\xac\xbd\xd3\xd6\xd0\xb6\xcf";
}  // namespace

// Carries an earlier printer record into the current type. The old layout lists bare names, so
// each becomes a permission with the number 1.
SharePrint fromOld(const SharePrint_old& old) {
    SharePrint p;
    std::vector<FilePermission> perms;
    for (const std::string& who : old.oldPermissions()) perms.emplace_back(who, 1);
    p.setPermissions(perms);
    p.setFirstText(old.firstText());
    p.setSecondText(old.secondText());
    p.setFifthText(old.fifthText());
    p.setTailNumber(old.tailNumber());
    p.setLastNumber(old.lastNumber());
    p.setHasTail(old.hasTail());
    return p;
}

// Reads one of three layouts, told apart by the first integer. A count of zero or less gives an
// empty list without error.
PrintListRead readPrintList(const std::string& text) {
    PrintListRead out;
    textarchive::Reader r(text);
    std::int32_t first = 0;
    if (!r.readInt(first)) {
        out.error = true;
        return out;
    }
    const bool current = first == orlane::kProgramVersion || first >= kPrintListCurrentFrom;
    const bool old = !current && first >= kPrintListOldFrom;
    // A first integer below both thresholds is no stamp but the count itself: a plain 3 there
    // means three records follow. Stamped layouts have the count as their second integer.
    std::int32_t count = first;
    if ((current || old) && !r.readInt(count)) {
        out.error = true;
        return out;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (old) {
            SharePrint_old rec;
            rec.setHasTail(true);
            r & rec;
            if (!r.ok()) break;
            out.printers.push_back(fromOld(rec));
        } else {
            SharePrint rec;
            rec.setHasTail(current);
            r & rec;
            if (!r.ok()) break;
            out.printers.push_back(rec);
        }
        if (r.failed()) break;
    }
    // A failure that shows up with the last announced record is tolerated. With a count of 3,
    // failed() after the third record gives 3 < 3 and no error, while after the second it gives 2
    // < 3 and an error.
    out.error = !r.ok() || (r.failed() && static_cast<std::int32_t>(out.printers.size()) < count);
    // Written again in the current layout only once every record was read;
    // a damaged file keeps its bytes.
    out.rewrite = old && !out.error;
    return out;
}

std::string writePrintList(std::vector<SharePrint> printers) {
    textarchive::Writer w;
    std::int32_t stamp = orlane::kProgramVersion;
    std::int32_t count = static_cast<std::int32_t>(printers.size());
    w & stamp & count;
    for (SharePrint& p : printers) {
        // The list is stamped as current, and readPrintList sets this flag for current records, so
        // it must be on for each record written. The vector is a copy, so the caller's records
        // keep their flags.
        p.setHasTail(true);
        w & p;
    }
    return w.finish();
}

// This layout has no stamp, only the count. An empty keep function accepts every record. When a
// record cannot be read, the items before it stay in the result beside the error flag.
ShareListRead readShareList(const std::string& text, const std::function<bool(const ShareFile&)>& keep) {
    ShareListRead out;
    textarchive::Reader r(text);
    std::int32_t count = 0;
    if (!r.readInt(count)) {
        out.error = true;
        return out;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        ShareFile rec;
        r & rec;
        if (!r.ok()) break;
        if (!keep || keep(rec)) out.items.push_back(rec);
    }
    out.error = !r.ok();
    return out;
}

std::string writeShareList(std::vector<ShareFile> items) {
    textarchive::Writer w;
    std::int32_t count = static_cast<std::int32_t>(items.size());
    w & count;
    for (ShareFile& f : items) w & f;
    return w.finish();
}

// Here the count comes before the stamp, the reverse of the printer list. One unreadable record
// empties the whole result, whereas the other two readers keep what they had.
TransferListRead readTransferList(const std::string& text) {
    TransferListRead out;
    textarchive::Reader r(text);
    std::int32_t count = 0, stamp = 0;
    if (!r.readInt(count) || !r.readInt(stamp)) {
        out.error = true;
        return out;
    }
    out.stamp = stamp;
    const bool current = stamp == orlane::kProgramVersion || stamp > kTransferCurrentAbove;
    const bool previous = !current && stamp > kTransferPreviousAbove;
    // An unknown layout yields an empty list without an error, but with its stamp reported.
    if (!current && !previous) return out;
    for (std::int32_t i = 0; i < count; ++i) {
        TransferRecord rec(current);
        r & rec;
        if (!r.ok() || r.failed()) {
            out.error = true;
            out.transfers.clear();
            return out;
        }
        // A transfer that was running when the program ended was broken off.
        if (rec.state() == TransferRecord::Active) {
            rec.setState(TransferRecord::Interrupted);
            rec.setStatusText(kConnectionBroken);
        }
        // Brings a record of the previous layout up to the current one, ready for the rewrite
        // requested below.
        if (previous) {
            rec.setExtraNumber1(0);
            rec.setHasTail(true);
        }
        // Removed records are dropped only after being read, because the reader has to pass over
        // them to reach the next one.
        if (rec.state() != TransferRecord::Removed) out.transfers.push_back(rec);
    }
    out.rewrite = previous;
    return out;
}

std::string writeTransferList(std::vector<TransferRecord> transfers, int stamp) {
    textarchive::Writer w;
    std::int32_t count = static_cast<std::int32_t>(transfers.size());
    std::int32_t s = stamp;
    w & count & s;
    for (TransferRecord& t : transfers) w & t;
    return w.finish();
}

bool readFile(const QString& path, std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    text = f.readAll().toStdString();
    return true;
}

// QSaveFile writes to a temporary file and commit renames it over the target, so a failure on the
// way leaves the previous file whole. Access is narrowed before the first byte is written.
bool replaceFile(const QString& path, const std::string& text) {
    makePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    makePrivateFile(f);
    if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

}  // namespace listfiles
