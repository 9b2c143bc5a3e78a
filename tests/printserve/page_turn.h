#pragma once
// Reads what a print job left behind: which pages of printed PostScript
// came out turned to landscape, and a client's print log.
#include <QByteArray>
#include <QList>
#include <QString>

#include <string>
#include <vector>

namespace printtest {

// An A4 PDF of `pages` pages (made with ps2pdf), each with a black band
// wider than high: turnedPages reads each back as not turned.
bool makeBandPdf(const QString& path, int pages);

// Renders every page of the PostScript into dir at 10 dpi (portrait, as the
// queue's paper is) and tells for each whether its black part is wider than
// high, i.e. whether the page image was turned to landscape.
QList<bool> turnedPages(const QByteArray& ps, const QString& dir);

// The print log under a client's home (the file holding marker): the text
// after each time stamp, UTF-8.
std::vector<std::string> printLogLines(const QString& home, const QString& marker);

}  // namespace printtest
