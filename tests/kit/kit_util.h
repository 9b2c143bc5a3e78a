#pragma once
// Helpers for the kit's tests: mouse and hover events delivered the way Qt
// delivers them (through QApplication::notify, so unaccepted events travel
// to the parent), a signal log, and strips whose slices are told apart by
// colour.
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace kittest {

inline void mouse(QWidget* w, QEvent::Type type, QPoint global = QPoint(-1, -1)) {
    const QPoint local = w->rect().center();
    if (global == QPoint(-1, -1))
        global = w->mapToGlobal(local);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w) { mouse(w, QEvent::MouseButtonPress); }
inline void release(QWidget* w) { mouse(w, QEvent::MouseButtonRelease); }
inline void enter(QWidget* w) {
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
}
inline void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Appends one word per signal, in order of emission.
struct Log {
    QStringList words;
    QString text() const { return words.join(' '); }
    void clear() { words.clear(); }
};

// A strip of `states` slices of w x h, slice k (1-based) filled with
// sliceColour(k).
inline QColor sliceColour(int k) { return QColor(20 * k, 255 - 20 * k, 100); }
inline QPixmap colourStrip(int states, int w, int h) {
    QPixmap strip(states * w, h);
    QPainter p(&strip);
    for (int k = 1; k <= states; ++k)
        p.fillRect((k - 1) * w, 0, w, h, sliceColour(k));
    return strip;
}
// Which slice a label shows (0 when none matches), judged at its top-left
// pixel, away from any badge.
inline int shownSlice(const QLabel* label, int states) {
    const QPixmap pm = label->pixmap(Qt::ReturnByValue);
    if (pm.isNull())
        return 0;
    const QColor c = pm.toImage().pixelColor(0, 0);
    for (int k = 1; k <= states; ++k)
        if (c == sliceColour(k))
            return k;
    return 0;
}

// Counts the presses and releases that reach it (from unaccepted children).
class PressCounter : public QWidget {
public:
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

}  // namespace kittest
