/*
 * Raises windows and restyles widgets through palettes, layout margins and masks. Each background
 * setter starts from a fresh QPalette and replaces the widget's own, so colours set by an earlier
 * call are lost. Apart from bringWindowToFront, the functions need a non-null widget or layout.
 */
#include "app/core/widgetutil.h"

#include <QBitmap>
#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace {

// For an unknown selector *role stays unset, so callers must test the result before using it.
bool roleOf(int selector, QPalette::ColorRole* role) {
    switch (selector) {
    case 0: *role = QPalette::Window; return true;
    case 1: *role = QPalette::Base; return true;
    case 2: *role = QPalette::Dark; return true;
    default: return false;
    }
}

}  // namespace

bool bringWindowToFront(QWidget* widget) {
    if (!widget)
        return true;
    // show() alone would leave a minimized window minimized.
    if (widget->isMinimized())
        widget->showNormal();
    widget->show();
    widget->raise();
    widget->activateWindow();
    return true;
}

bool setWidgetBackgroundRgba(QWidget* widget, int red, int green, int blue, int alpha, int role) {
    QPalette palette;
    QPalette::ColorRole r;
    if (roleOf(role, &r))
        palette.setColor(r, QColor(red, green, blue, alpha));
    // Also reached with an unknown role: the widget then gets a default palette.
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return true;
}

bool setWidgetBackgroundColor(QWidget* widget, int red, int green, int blue, int role) {
    return setWidgetBackgroundRgba(widget, red, green, blue, 255, role);
}

bool setWidgetBackgroundImage(QWidget* widget, const QString& imagePath, int role, bool fitToImage) {
    QPalette palette;
    QPalette::ColorRole r;
    const bool hasRole = roleOf(role, &r);
    // An empty path removes the image by painting the role transparent; the auto-fill flag stays
    // as it was.
    if (imagePath.isEmpty()) {
        if (hasRole)
            palette.setBrush(r, QBrush(Qt::transparent));
        widget->setPalette(palette);
        return true;
    }
    QPixmap image;
    // Loaded before the widget is touched, so a failure leaves its look unchanged.
    if (!image.load(imagePath))
        return false;
    if (hasRole)
        palette.setBrush(r, QBrush(image));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    if (fitToImage)
        widget->setFixedSize(image.width(), image.height());
    return true;
}

bool setWidgetBackgroundPixmap(QWidget* widget, const QPixmap& pixmap) {
    QPalette palette;
    palette.setBrush(widget->backgroundRole(), QBrush(pixmap));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return true;
}

bool zeroGridLayoutMargins(QGridLayout* layout) {
    layout->setVerticalSpacing(0);
    layout->setHorizontalSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return true;
}

bool zeroBoxLayoutMargins(QBoxLayout* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return true;
}

void setRoundedMask(QWidget* widget, int radius) {
    // The mask has the widget's present size and does not follow a resize; call this again
    // afterwards. Pixels of color1 stay visible, those of color0 are clipped away.
    QBitmap mask(widget->size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(mask.rect(), radius, radius, Qt::AbsoluteSize);
    // Painting must end before the bitmap is used as the mask.
    painter.end();
    widget->setMask(mask);
}
