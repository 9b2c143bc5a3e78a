#pragma once
// Reads printed PostScript back: which pages came out turned to landscape.
#include <QByteArray>
#include <QList>
#include <QString>

namespace printtest {

// Renders every page of the PostScript into dir at 10 dpi (portrait, as the
// queue's paper is) and tells for each whether its black part is wider than
// high, i.e. whether the page image was turned to landscape.
QList<bool> turnedPages(const QByteArray& ps, const QString& dir);

}  // namespace printtest
