/*
 * Draws a clickable label from an icon and an optional caption on a five-by-five grid, and shows
 * its state by swapping between two style sheets. Enter and leave events choose the sheet unless
 * the button is selected; selection pins the hover sheet and also blocks clicks. A click takes a
 * press and a release, both while unselected, and the release handler is written so that a slot
 * may delete the button.
 */
#include "app/ui/kit/alpha_button.h"

#include "app/core/widgetutil.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/text_controls.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPointer>

#include <iostream>

MyButtonAlphaBack::MyButtonAlphaBack(QWidget* parent, int mode)
    : QLabel(parent),
      // The caption has the button as parent even when no cell takes it, so
      // an icon-only button still owns (and hides) it.
      caption(new GN_QLabel(this)),
      iconWidget(new QWidget(this)),
      shadow(new QGraphicsDropShadowEffect(this)),
      mode(mode),
      hoverSheet(QStringLiteral(
          ".MyButtonAlphaBack{background:qlineargradient(x1:0, y1:0, x2:0, y2:1, "
          "stop:0.2 rgba(255,255,255,200), stop:1 rgba(255,255,255,1));"
          "border:1px solid white;border-radius: 3px;}")),
      normalSheet(QStringLiteral(".MyButtonAlphaBack{border:1px solid white;border-radius: 3px;}")) {
    kit::initArt();
    shadow->setOffset(1, 3);
    shadow->setColor(Qt::gray);
    shadow->setBlurRadius(5);

    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    // The outer rows and columns share the spare space, which keeps icon and caption together in
    // the middle.
    for (int i = 0; i < 5; ++i) {
        const int stretch = (i == 0 || i == 4) ? 1 : 0;
        grid->setRowStretch(i, stretch);
        grid->setColumnStretch(i, stretch);
    }
    setLayout(grid);
    grid->addWidget(iconWidget, 1, 1, Qt::AlignCenter);
    // Mode 1 puts the caption to the right of the icon, mode 2 below it; with other values the
    // button shows the icon alone.
    if (mode == 1)
        grid->addWidget(caption, 1, 3, Qt::AlignCenter);
    else if (mode == 2)
        grid->addWidget(caption, 3, 1, Qt::AlignCenter);
    else
        caption->hide();

    setStyleSheet(normalSheet);
    setGraphicsEffect(shadow);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

// The icon is the icon widget's ground, sized to the picture's logical size
// (a picture for a denser screen brings its ratio, which the brush honours).
void MyButtonAlphaBack::setImage(const QString& path) {
    const QPixmap picture = kit::artPixmap(path);
    // A picture that can't be loaded leaves the present icon and its size as they are.
    if (picture.isNull())
        return;
    setWidgetBackgroundPixmap(iconWidget, picture);
    iconWidget->setFixedSize(kit::logicalSize(picture));
}

void MyButtonAlphaBack::setText(const QString& text) { caption->setText(text); }

// The normal sheet is applied at once; the new hover sheet shows from the next enter event or
// setSelected(true).
void MyButtonAlphaBack::setStateStyleSheets(const QString& hover, const QString& normal) {
    hoverSheet = hover;
    normalSheet = normal;
    setStyleSheet(normalSheet);
}

void MyButtonAlphaBack::setTextStyleSheet(const QString& sheet) { caption->setStyleSheet(sheet); }
void MyButtonAlphaBack::setToolTipText(const QString& text) { setToolTip(text); }
void MyButtonAlphaBack::setShadowOffset(int x, int y) { shadow->setOffset(x, y); }
void MyButtonAlphaBack::setShadowBlurRadius(qreal radius) { shadow->setBlurRadius(radius); }

// Sets the sheet directly, because enter and leave events leave it alone while the button is
// selected.
void MyButtonAlphaBack::setSelected(bool on) {
    selected = on;
    setStyleSheet(on ? hoverSheet : normalSheet);
}

// Sizes the button to twice the picture's width and one and a half times its height: 40 by 20
// pixels gives 80 by 30.
void MyButtonAlphaBack::setIconPixmap(const QPixmap& picture) {
    iconPixmap = picture;
    setFixedSize(picture.width() * 2, picture.height() * 3 / 2);
}

void MyButtonAlphaBack::enterEvent(QEvent*) {
    if (!selected)
        setStyleSheet(hoverSheet);
}

void MyButtonAlphaBack::leaveEvent(QEvent*) {
    if (!selected)
        setStyleSheet(normalSheet);
}

void MyButtonAlphaBack::mousePressEvent(QMouseEvent*) {
    if (!selected)
        pressed = true;
}

void MyButtonAlphaBack::mouseReleaseEvent(QMouseEvent* event) {
    if (selected)
        return;
    // QWidget's handler leaves the event ignored, so Qt would offer it to the parent next.
    QWidget::mouseReleaseEvent(event);
    if (!pressed)
        return;
    // Cleared before the signal, since members can't be touched once a slot has deleted the
    // button; self turns null in that case.
    pressed = false;
    QPointer<MyButtonAlphaBack> self(this);
    // Qt doesn't support exceptions passing through its event delivery, so one thrown by a
    // directly called slot ends here.
    try {
        emit clicked();
    } catch (...) {
        std::cout << "catch_error" << std::endl;
    }
    // Gone with a slot's nested event loop: keep Qt from walking on to a
    // parent through the deleted button.
    if (!self)
        event->accept();
}
