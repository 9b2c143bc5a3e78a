/*
 * Shows a clickable label whose picture is one slice of a horizontal strip, one slice per state,
 * with an optional count painted over it. setStatePixmap stores the strip, setState cuts out a
 * slice, and the mouse handlers pick the state for hover and press. A release after a press goes
 * through finishRelease to emitClickPair, where a slot may delete the button, so that call comes
 * last. Style A and Style B override the mouse handlers with ones that change no picture and
 * ignore the clickable flag.
 */
#include "app/ui/kit/my_button.h"

#include "app/ui/kit/art_pixmap.h"

#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <iostream>

My_button::My_button(int stateCount, QWidget* parent) : QLabel(parent), stateCount(stateCount) {
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

void My_button::setImage(const QString& path) { setStatePixmap(kit::artPixmap(path)); }

// The button's size is the slice's logical size; a strip drawn for a denser
// screen holds ratio × as many pixels per slice.
void My_button::setStatePixmap(const QPixmap& picture) {
    currentState = 0;
    strip = picture;
    // A count below 1, such as the -1 tested in enterEvent, makes the whole picture one slice and
    // keeps the division below from dividing by zero.
    const int slices = stateCount < 1 ? 1 : stateCount;
    const QSize whole = kit::logicalSize(picture);
    const int w = whole.width() / slices;
    const int h = whole.height();
    setPixmap(picture.isNull() ? QPixmap() : slice(0, w, h));
    setFixedSize(w, h);
}

QPixmap My_button::slice(int index, int w, int h) const {
    const qreal ratio = strip.devicePixelRatio();
    // Arguments are logical sizes, the copy is in device pixels: index 1, w 30 and ratio 2 copy 60
    // pixels starting at x = 60.
    QPixmap piece = strip.copy(qRound(index * w * ratio), 0, qRound(w * ratio), qRound(h * ratio));
    piece.setDevicePixelRatio(ratio);
    return piece;
}

void My_button::setState(int n) {
    // The raw number is remembered, and only the local n falls back to 1. With three states,
    // setState(5) stores 5 and shows the first slice.
    currentState = n;
    if (n < 1 || n > stateCount)
        n = 1;
    // A button without a strip (text mode, or a picture that did not load)
    // keeps whatever it shows.
    if (strip.isNull())
        return;
    // States count from 1 and slices from 0. The widget's own size serves as the slice size, which
    // holds because setStatePixmap fixed it so.
    QPixmap image = slice(n - 1, width(), height());
    // The badge goes on a fresh copy, so the strip keeps no trace of an earlier count.
    if (badgeCount > 0)
        paintBadge(image);
    setPixmap(image);
}

// With badgeStyle false the count sits on a small disc in the bottom right corner; with it true,
// bare digits are drawn near the top. Coordinates are logical, since the image carries its pixel
// ratio.
void My_button::paintBadge(QPixmap& image) const {
    const int w = width();
    const int h = height();
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont f = font();
    if (!badgeStyle) {
        const qreal ratio = image.devicePixelRatio();
        QPixmap badge = kit::artPixmap(QStringLiteral(":/images/circle_bg.png"), ratio);
        // Without the disc picture a transparent square takes its place, so the number still
        // appears.
        if (badge.isNull()) {
            badge = QPixmap(21, 21);
            badge.fill(Qt::transparent);
        }
        {
            // The inner block ends this painter before the badge is scaled below.
            QPainter bp(&badge);
            bp.setPen(Qt::white);
            f.setBold(true);
            if (badgeCount > 99) {
                // Three digits at 13 px are wider than the disc and were cut
                // to two; a smaller size keeps the whole count on it.
                f.setPixelSize(9);
                bp.setFont(f);
                bp.drawText(QRect(QPoint(), kit::logicalSize(badge)), Qt::AlignCenter, QString::number(badgeCount));
            } else {
                f.setPixelSize(badgeCount > 9 ? 13 : 15);
                bp.setFont(f);
                if (badgeCount > 9)
                    bp.drawText(2, 15, QString::number(badgeCount));
                else
                    bp.drawText(6, 15, QString::number(badgeCount));
            }
        }
        // Scaled in device pixels and then tagged with the ratio: at ratio 2 the badge is 36
        // pixels wide but covers 18 logical ones.
        QPixmap small = badge.scaled(qRound(18 * ratio), qRound(18 * ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        small.setDevicePixelRatio(ratio);
        painter.drawPixmap(w - 18, h - 18, small);
        return;
    }
    if (badgeCount <= 9) {
        f.setBold(true);
        f.setPixelSize(12);
        painter.setFont(f);
        painter.drawText(15, 11, QString::number(badgeCount));
    } else {
        f.setBold(false);
        f.setPixelSize(10);
        painter.setFont(f);
        // This style has room for two digits, so 150 is shown as 99.
        painter.drawText(12, 11, badgeCount <= 99 ? QString::number(badgeCount) : QStringLiteral("99"));
    }
}

void My_button::redraw() { setState(currentState); }

// A count of 0 or less removes the badge, because the redraw cuts a clean slice and paints nothing
// on it.
void My_button::setBadgeCount(int count, bool textStyle) {
    badgeCount = count;
    badgeStyle = textStyle;
    redraw();
}

void My_button::setClickable(bool on) {
    clickable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void My_button::setToolTipText(const QString& text) { setToolTip(text); }

void My_button::moveTo(int x, int y) { move(x, y); }

void My_button::emitClicked() { emit clicked(); }

// Emits Dclicked, then clicked, and returns whether the button still exists. The QPointer turns
// null if a slot deletes it.
bool My_button::emitClickPair() {
    QPointer<My_button> self(this);
    try {
        emit Dclicked(static_cast<long>(clickId));
        // The slot of the first signal may have deleted the button; emitting again would then use
        // a dead object.
        if (!self)
            return false;
        emit clicked();
    } catch (...) {
        // An exception from a slot stops here instead of passing through Qt's event loop. If it
        // came from Dclicked, clicked is not emitted.
        std::cout << "catch_error" << std::endl;
    }
    return !self.isNull();
}

void My_button::finishRelease(QMouseEvent* event) {
    // When the button is gone, accepting the event keeps Qt from passing it on from a deleted
    // widget to its parent.
    if (!emitClickPair())
        event->accept();
}

void My_button::enterEvent(QEvent*) {
    if (!clickable)
        return;
    if (stateCount >= 2)
        setState(2);
    // A count of -1 marks a button that shows hover by a frame and two more pixels of height;
    // leaveEvent undoes both.
    if (stateCount == -1) {
        setFrameShape(QFrame::StyledPanel);
        setFixedHeight(22);
    }
    emit mouseIn();
}

void My_button::leaveEvent(QEvent*) {
    if (!clickable)
        return;
    if (stateCount >= 2)
        setState(1);
    if (stateCount == -1) {
        setFrameShape(QFrame::NoFrame);
        setFixedHeight(20);
    }
    // Forgetting the press here means a release that comes after leaving is not a click.
    pressed = false;
    emit mouseOut();
}

// Press and release leave the event unaccepted, so the parent widget sees
// them too (a button on a row also presses the row).
void My_button::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (!clickable)
        return;
    if (stateCount >= 3)
        setState(3);
    pressed = true;
    emit dowm_clicked();
}

void My_button::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (!clickable)
        return;
    // Back to the hover slice, not the first one; leaveEvent restores that.
    if (stateCount >= 2)
        setState(2);
    if (pressed) {
        // Cleared before the signals go out, since the button may not exist afterwards.
        pressed = false;
        finishRelease(event);
    }
}

// --- Style B ---------------------------------------------------------------

My_button_Style_B::My_button_Style_B(int stateCount, QWidget* parent) : My_button(stateCount, parent) {}

void My_button_Style_B::setDropShadow() {
    shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(1, 3);
    shadow->setColor(Qt::gray);
    shadow->setBlurRadius(5);
    // The widget takes ownership of the effect and deletes the one set before, so a second call
    // replaces the shadow.
    setGraphicsEffect(shadow);
}

void My_button_Style_B::enterEvent(QEvent*) { emit mouseIn(); }
void My_button_Style_B::leaveEvent(QEvent*) { emit mouseOut(); }

// The base handler is not called, so the press stays accepted and does not reach the parent,
// unlike the release below.
void My_button_Style_B::mousePressEvent(QMouseEvent*) {
    pressed = true;
    emit dowm_clicked();
}

void My_button_Style_B::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (pressed) {
        pressed = false;
        finishRelease(event);
    }
}

// --- Style A ---------------------------------------------------------------

My_button_Style_A::My_button_Style_A(int stateCount, QWidget* parent)
    : My_button(stateCount, parent), notice(QStringLiteral("提示")) {
    // Connected before any outside slot can be, so directly connected slots run after the toggle.
    connect(this, &My_button::clicked, this, &My_button_Style_A::slot_clicked);
}

// Makes no connection, so a click does not toggle by itself.
My_button_Style_A::My_button_Style_A(const QString& notice, int stateCount, QWidget* parent)
    : My_button(stateCount, parent), notice(notice) {}

void My_button_Style_A::slot_clicked() {
    // Toggling works only from 2 upwards: 2 becomes 3 and 3 becomes 2, while 0 and 1 leave the
    // picture alone.
    if (toggleState > 1) {
        toggleState = toggleState == 3 ? 2 : 3;
        setState(toggleState);
    }
}

void My_button_Style_A::enterEvent(QEvent*) { emit mouseIn(); }
void My_button_Style_A::leaveEvent(QEvent*) { emit mouseOut(); }

void My_button_Style_A::mousePressEvent(QMouseEvent*) {
    pressed = true;
    emit dowm_clicked();
}

void My_button_Style_A::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (pressed) {
        pressed = false;
        finishRelease(event);
    }
}
