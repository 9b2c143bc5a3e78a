// The spool-file page export: synthetic EMF spool files, the page table, the
// page files' names and bytes, and the save-path rules.

#include "printinstaller/spoolexport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace printinstaller;

namespace {

// Appends the low byte first whatever the host's byte order: 0x00010000 becomes 00 00 01 00.
void put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// One EMF page: its header record (type 1, size 108, " EMF" at 40) and an
// end-of-file record, with `fill` bytes that tell the pages apart.
QByteArray emfPage(int k, int extra) {
    QByteArray e;
    put32(e, 1);
    put32(e, 108);
    e.append(32, static_cast<char>(k));  // bounds and frame
    e.append(" EMF", 4);
    // 44 bytes are written so far (4 + 4 + 32 + 4), and 64 more complete the 108 the header
    // declares.
    e.append(108 - 44, '\x01');
    // One repeated byte per page, so the filler can never contain the " EMF" signature. Pages 50
    // apart share that byte but still differ in the bounds filled with `k`.
    e.append(extra, static_cast<char>(0x40 + k % 50));
    put32(e, 14);  // EMR_EOF
    put32(e, 20);
    e.append(12, '\0');
    return e;
}

struct Spool {
    QByteArray bytes;
    QList<qint64> pageStarts;  // offsets of the EMF data (what the scan records)
};

// Header (0x00010000, its size, the document name), then a type-12 record
// per page; `pad` puts filler records before page `padBefore`.
Spool makeSpool(int pages, int extra = 200, int padBefore = 0, int pad = 0, quint32 first = 0x00010000) {
    Spool s;
    put32(s.bytes, first);
    // The declared size covers the two numbers and the 16 name bytes, so the first record starts
    // at offset 24 and the first page's data at 32.
    put32(s.bytes, 24);
    s.bytes.append(16, 'D');
    for (int k = 1; k <= pages; ++k) {
        if (k == padBefore && pad > 0) {
            put32(s.bytes, 3);  // some other record (a devmode) in between
            put32(s.bytes, static_cast<quint32>(pad));
            s.bytes.append(pad, '\0');
        }
        const QByteArray e = emfPage(k, extra);
        put32(s.bytes, 12);
        // Counts the data alone, without the 8 bytes of type and size before it.
        put32(s.bytes, static_cast<quint32>(e.size()));
        s.pageStarts << s.bytes.size();
        s.bytes += e;
    }
    return s;
}

QString writeFile(const QString& path, const QByteArray& b) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(b);
    return path;
}

// An absent file reads as "<missing>", so a comparison can tell it from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Stands in for the save dialog and the viewer. A test sets `chosen` and `filter` before
// exporting, and an empty `chosen` is a cancelled dialog; `offeredName` and `opened` record what
// the export did. The callbacks capture `this`, so the object must not be moved.
struct ExportEnv {
    QTemporaryDir spoolDir, outDir;
    InstallerEnv env;
    QString chosen, filter;
    QStringList opened;
    QString offeredName;
    ExportEnv() {
        env.spoolDir = spoolDir.path();
        env.askSave = [this](const QString& name, const QString& f, QString* selected) {
            offeredName = name;
            EXPECT_EQ(f, QStringLiteral("EMF  files (*.emf)"));
            *selected = filter;
            return chosen;
        };
        env.openFile = [this](const QString& p) {
            opened << p;
            return true;
        };
    }
};

}  // namespace

TEST(SpoolExportTest, ThreePagesGiveTheNamedFilesWithThePagesBytes) {
    ExportEnv e;
    const Spool s = makeSpool(3);
    writeFile(e.spoolDir.path() + QStringLiteral("/00012.SPL"), s.bytes);
    // A file that is no spool file, which the search of the folder has to pass over.
    writeFile(e.spoolDir.path() + QStringLiteral("/zzz.txt"), "x");
    e.chosen = e.outDir.path() + QStringLiteral("/out.EMF");
    EXPECT_EQ(exportSpoolPages("netprinter*Quarterly report.pdf", e.env), 1);
    EXPECT_EQ(e.offeredName, QStringLiteral("Quarterly report"));
    const QStringList names{QStringLiteral("out.EMF"), QStringLiteral("out_002.EMF"), QStringLiteral("out_003.EMF")};
    EXPECT_EQ(QDir(e.outDir.path()).entryList(QDir::Files, QDir::Name), names);
    for (int k = 0; k < 3; ++k) {
        // A page's file runs up to the next page's data and so ends with the 8 header bytes of the
        // next record. Page 1 goes from 32 to 368: 328 bytes of EMF plus 8. The last page runs to
        // the end of the spool file.
        const qint64 from = s.pageStarts[k], to = k < 2 ? s.pageStarts[k + 1] : s.bytes.size();
        EXPECT_EQ(readFile(e.outDir.path() + QLatin1Char('/') + names[k]), s.bytes.mid(from, to - from)) << k;
    }
    // Only the first page's file is opened, however many were written.
    EXPECT_EQ(e.opened, QStringList{e.chosen});
    // No "*": -1 and nothing asked.
    EXPECT_EQ(exportSpoolPages("netprinter", e.env), -1);
}

TEST(SpoolExportTest, BlockBoundaryWrongStartThousandPagesAndPathRules) {
    // A page header beginning 20 bytes before the end of the first block.
    for (int shift : {-20, -44, -3, 0}) {
        // Without padding the second page's data starts at 368. The probe supplies that number,
        // and the filler makes up the distance to the wanted offset.
        Spool probe = makeSpool(2);
        // -20 and -3 cut the page header at the block's end, -3 even inside its first number. With
        // -44 the block ends just after the signature, and with 0 the page begins the next block.
        const qint64 want = kScanBlock + shift;
        // The 8 is the filler record's own type and size, which move the page as well.
        const int pad = static_cast<int>(want - probe.pageStarts[1] - 8);
        const Spool s = makeSpool(3, 200, 2, pad);
        ASSERT_EQ(s.pageStarts[1], want);
        QTemporaryDir d;
        const QString path = writeFile(d.path() + QStringLiteral("/b.SPL"), s.bytes);
        PageTable t;
        ASSERT_TRUE(scanSpoolFile(path, &t)) << shift;
        EXPECT_EQ(t.pageCount, 3) << shift;
        EXPECT_EQ(t.offsets, (std::vector<qint64>{s.pageStarts[0], s.pageStarts[1], s.pageStarts[2]})) << shift;
    }
    {
        QTemporaryDir d;
        PageTable t;
        EXPECT_FALSE(scanSpoolFile(writeFile(d.path() + QStringLiteral("/w.SPL"), makeSpool(3, 200, 0, 0, 0x00010001).bytes), &t));
        QByteArray notPage = makeSpool(3).bytes;
        // Offset 24 is the low byte of the first record's type, right behind the file header.
        notPage[24] = 13;  // first record is not type 12
        EXPECT_FALSE(scanSpoolFile(writeFile(d.path() + QStringLiteral("/x.SPL"), notPage), &t));
        EXPECT_EQ(t.pageCount, 0);
    }
    {
        ExportEnv e;
        const Spool s = makeSpool(1000, 40);
        writeFile(e.spoolDir.path() + QStringLiteral("/big.spl"), s.bytes);
        e.chosen = e.outDir.path() + QStringLiteral("/job");  // typed without extension
        // The typed name has no extension, so the chosen filter supplies ".emf".
        e.filter = QStringLiteral("EMF  files (*.emf)");
        exportSpoolPages("netprinter*a/b:c.d.txt", e.env);
        // The last extension is dropped first, then "/", ":" and the remaining dot each become
        // "_".
        EXPECT_EQ(e.offeredName, QStringLiteral("a_b_c_d"));
        const QStringList files = QDir(e.outDir.path()).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(files.size(), 1000);
        EXPECT_TRUE(files.contains(QStringLiteral("job.emf")));
        EXPECT_TRUE(files.contains(QStringLiteral("job_999.emf")));
        // Page numbers are padded to three digits but not cut to them.
        EXPECT_TRUE(files.contains(QStringLiteral("job_1000.emf")));
        EXPECT_EQ(readFile(e.outDir.path() + QStringLiteral("/job_1000.emf")), s.bytes.mid(s.pageStarts[999]));
    }
    {
        // Another extension exports nothing; a cancelled dialog neither.
        ExportEnv e;
        writeFile(e.spoolDir.path() + QStringLiteral("/a.SPL"), makeSpool(2).bytes);
        e.chosen = e.outDir.path() + QStringLiteral("/x.png");
        // Still 1 with nothing written: the result does not tell whether pages were saved.
        EXPECT_EQ(exportSpoolPages("netprinter*d", e.env), 1);
        e.chosen.clear();
        EXPECT_EQ(exportSpoolPages("netprinter*d", e.env), 1);
        EXPECT_TRUE(QDir(e.outDir.path()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(e.opened.isEmpty());
    }
    // An ending as long as ".markdown" is kept as part of the name, unlike ".docx" below.
    EXPECT_EQ(defaultSaveName(QStringLiteral("notes.final.markdown")), QStringLiteral("notes_final_markdown"));
    EXPECT_EQ(defaultSaveName(QStringLiteral("x<y>|\"z\".docx")), QStringLiteral("x_y___z_"));
    // The number goes before the extension of the file name. The dot in the folder "a.b" is not
    // taken for one, as the next line shows for a name without an extension.
    EXPECT_EQ(pageFileName(QStringLiteral("/t/a.b/c.emf"), 12), QStringLiteral("/t/a.b/c_012.emf"));
    EXPECT_EQ(pageFileName(QStringLiteral("/t/a.b/c"), 2), QStringLiteral("/t/a.b/c_002"));
}
