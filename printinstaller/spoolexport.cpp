/*
 * Splits an EMF spool file into one file per page. The export finds the spool file, asks for a
 * target name, scans for page starts and then copies the bytes between neighbouring starts. The
 * scan resets and fills the PageTable that the page writer reads, so it has to run first. Numbered
 * file names are derived from the one the user chose.
 */
#include "printinstaller/spoolexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace printinstaller {

namespace {

quint32 le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened before its shift, since a value of 0x80 or more would not fit a
    // signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<quint32>(b[3]) << 24);
}

const char* const kFilter = "EMF  files (*.emf)";

}  // namespace

bool findSpoolFile(const QString& folder, QString* path) {
    if (folder.isEmpty()) return false;  // no spool folder: never the working folder
    QDir dir(folder);
    const QStringList names =
        dir.entryList(QStringList{QStringLiteral("*.SPL")}, QDir::Files | QDir::CaseSensitive | QDir::Hidden, QDir::Name);
    QStringList all = names;
    // The Windows folder search ignores case; so do we.
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (n.endsWith(QLatin1String(".spl"), Qt::CaseInsensitive) && !all.contains(n)) all << n;
    // Merges both spellings into one order: with 00007.SPL and 00003.spl, the list holds 00007.SPL
    // first until this sort puts 00003.spl in front.
    all.sort();
    if (all.isEmpty()) return false;
    *path = dir.absoluteFilePath(all.first());
    return true;
}

QString defaultSaveName(const QString& documentName) {
    QString name = documentName;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only an ending of up to four characters counts as an extension: "report.docx" becomes
    // "report", but "notes.backup" keeps its ending and turns into "notes_backup".
    if (dot >= 0 && name.size() - dot - 1 <= 4) name.truncate(dot);
    for (QChar& c : name)
        if (QStringLiteral("/\\:*?<>|\".").contains(c)) c = QLatin1Char('_');
    return name;
}

bool askSavePath(const QString& documentName, InstallerEnv& env, QString* path) {
    QString selected;
    const QString chosen = env.askSave(defaultSaveName(documentName), QString::fromLatin1(kFilter), &selected);
    if (chosen.isEmpty()) return false;
    if (QFileInfo(chosen).fileName().contains(QLatin1Char('.'))) {
        *path = chosen;
        return true;
    }
    const QString type = selected.isEmpty() ? QString::fromLatin1(kFilter) : selected;
    // Takes the extension out of the filter text: "EMF  files (*.emf)" gives ".emf)" from the
    // first dot, and dropping the bracket leaves ".emf".
    const int dot = type.indexOf(QLatin1Char('.'));
    QString ext = dot < 0 ? QString() : type.mid(dot);
    if (ext.endsWith(QLatin1Char(')'))) ext.chop(1);
    *path = chosen + ext;
    return true;
}

bool scanSpoolFile(const QString& spoolPath, PageTable* table) {
    *table = PageTable();
    QFile f(spoolPath);
    if (!f.open(QIODevice::ReadOnly)) return false;
    char head[8];
    if (f.read(head, 8) != 8 || le32(head) != 0x00010000) return false;
    const quint32 headerSize = le32(head + 4);
    char rec[14];
    // The first record after the header must be of type 12 with a non-zero size. The six bytes
    // that follow its type and size become the pattern that marks page starts.
    if (!f.seek(headerSize) || f.read(rec, 14) != 14 || le32(rec) != 12 || le32(rec + 4) == 0) return false;
    char pattern[6];
    std::memcpy(pattern, rec + 8, 6);

    if (!f.seek(0)) return false;
    QByteArray block;
    qint64 blockStart = 0;
    qint64 lastRecorded = -1;
    for (;;) {
        const QByteArray fresh = f.read(kScanBlock - block.size());
        if (fresh.isEmpty()) break;
        block += fresh;
        const char* b = block.constData();
        // A match needs 44 bytes, the pattern at 0 and " EMF" at 40, so the last 43 positions of a
        // block are left to the next one.
        for (qint64 i = 0; i + 44 <= block.size(); ++i) {
            if (std::memcmp(b + i, pattern, 6) != 0 || std::memcmp(b + i + 40, " EMF", 4) != 0) continue;
            const qint64 at = blockStart + i;
            // The 50-byte overlap exceeds those 43 positions, so a start 44 to 50 bytes before the
            // block's end is met twice and must be recorded once.
            if (at <= lastRecorded) continue;  // seen in the block before
            table->offsets.push_back(at);
            lastRecorded = at;
            if (++table->pageCount >= PageTable::kMaxPages) return true;
        }
        if (f.atEnd()) break;
        // The next block starts with the last bytes of this one, so that a
        // page header across the boundary is found there.
        blockStart += block.size() - kScanOverlap;
        block = block.right(kScanOverlap);
    }
    return table->pageCount > 0;
}

QString pageFileName(const QString& chosenPath, int page) {
    if (page <= 1) return chosenPath;
    const QFileInfo info(chosenPath);
    const int dot = info.fileName().lastIndexOf(QLatin1Char('.'));
    // The dot is looked for in the file name alone, so a dot in a folder name is ignored. Page 2
    // of "/a.b/out.emf" becomes "/a.b/out_002.emf", and without a dot the number goes at the end.
    const int cut = dot < 0 ? chosenPath.size() : chosenPath.size() - (info.fileName().size() - dot);
    return chosenPath.left(cut) + QStringLiteral("_%1").arg(page, 3, 10, QLatin1Char('0')) + chosenPath.mid(cut);
}

bool writePage(const QString& spoolPath, const QString& chosenPath, int page, PageTable* table) {
    if (page < 1 || page > table->pageCount) return false;
    QFile in(spoolPath);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const qint64 from = table->offsets[page - 1];
    // A page ends where the next begins, and the last one at the end of the file. With starts 100
    // and 5000, page 1 is 4900 bytes, copied as 2048, 2048 and 804.
    const qint64 to = page < table->pageCount ? table->offsets[page] : in.size();
    const QString name = pageFileName(chosenPath, page);
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || !in.seek(from)) return false;
    char buf[2048];
    for (qint64 left = to - from; left > 0;) {
        const qint64 n = in.read(buf, qMin<qint64>(left, sizeof buf));
        if (n <= 0 || out.write(buf, n) != n) return false;
        left -= n;
    }
    table->lastWritten = name;
    return true;
}

int exportSpoolPages(const QByteArray& commandLine, InstallerEnv& env) {
    const QByteArray text = commandLine.left(511);
    const int star = text.indexOf('*');
    if (star < 0) return -1;
    const QString document = QString::fromUtf8(text.mid(star + 1));
    QString spool;
    if (!findSpoolFile(env.spoolDir, &spool)) return 1;
    QString chosen;
    if (!askSavePath(document, env, &chosen)) return 1;
    PageTable table;
    if (!scanSpoolFile(spool, &table)) return 1;
    const QString name = QFileInfo(chosen).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Other extensions end the export before any page is written.
    if (dot < 0 || name.mid(dot).compare(QLatin1String(".emf"), Qt::CaseInsensitive) != 0) return 1;
    for (int page = 1; page <= table.pageCount; ++page) {
        // A page that fails does not stop the later ones. Only page 1 is opened, as it alone bears
        // the chosen name.
        if (writePage(spool, chosen, page, &table) && page == 1 && QFile::exists(chosen) && env.openFile)
            env.openFile(chosen);
    }
    return 1;
}

}  // namespace printinstaller
