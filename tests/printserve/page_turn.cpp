/*
 * Makes a sample PDF for print tests and reads results back from disk. The PDF maker and the page
 * reader each write PostScript to a file, then run ps2pdf or Ghostscript on it by path. The log
 * reader runs no tool and searches a folder tree.
 */
#include "page_turn.h"

#include "app/core/textconv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>

namespace printtest {

bool makeBandPdf(const QString& path, int pages) {
    QByteArray ps = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
    // The band sits 20 points higher on each page: y 220 on page 1, 240 on page 2.
    for (int k = 1; k <= pages; ++k)
        ps += QStringLiteral("0 0 0 setrgbcolor 40 %1 515 140 rectfill showpage\n").arg(200 + 20 * k).toLatin1();
    QFile f(path + ".ps");
    if (!f.open(QIODevice::WriteOnly) || f.write(ps) != ps.size()) return false;
    // Closing flushes the buffered text, so ps2pdf reads the whole file.
    f.close();
    QProcess p;
    p.start("ps2pdf", {path + ".ps", path});
    return p.waitForFinished(30000) && p.exitCode() == 0 && QFile::exists(path);
}

QList<bool> turnedPages(const QByteArray& ps, const QString& dir) {
    QList<bool> out;
    // Page files left from an earlier run would be counted, as the loop below reads on until a
    // number is missing.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QFile f(dir + "/out.ps");
    f.open(QIODevice::WriteOnly);
    f.write(ps);
    f.close();
    QProcess gs;
    gs.start("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r10",
                    "-sOutputFile=" + dir + "/p-%d.pgm", dir + "/out.ps"});
    gs.waitForFinished(120000);
    for (int k = 1;; ++k) {
        QImage page(QString("%1/p-%2.pgm").arg(dir).arg(k));
        if (page.isNull()) break;
        int x0 = page.width(), y0 = page.height(), x1 = -1, y1 = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 64) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        // With no dark pixel x1 stays -1, so a blank page gives false.
        out << (x1 >= 0 && x1 - x0 > y1 - y0);
    }
    return out;
}

std::vector<std::string> printLogLines(const QString& home, const QString& marker) {
    QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.size() > 1 << 20 || !f.open(QIODevice::ReadOnly)) continue;
        const QString text = fromLocal(f.readAll().toStdString());
        if (!text.contains(marker)) continue;
        std::vector<std::string> lines;
        const QStringList parts = text.split("\r\n", Qt::SkipEmptyParts);
        // Stamps and texts alternate, so of four parts 1 and 3 are texts; this needs non-empty
        // texts, as the split drops empty parts.
        for (int i = 1; i < parts.size(); i += 2) lines.push_back(parts[i].toStdString());
        return lines;
    }
    return {};
}

}  // namespace printtest
