/*
 * Shows the update's progress as two stacked rows of three picture pieces: a fixed background and
 * a foreground whose middle column is resized to match the percentage.
 * Down_loading_show::setPercent writes the label and hands the same number to the bar's setValue.
 * The window starts fading in on construction; its close button starts a fade-out that ends in
 * close(), after which the object can still take new values. Both constructors register the
 * picture resources before they load a picture.
 */
#include "updater/progress_window.h"

#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/my_button.h"

#include <QBitmap>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPropertyAnimation>

#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that has to be a global
// one.
static void registerUpdaterArt() { Q_INIT_RESOURCE(updater_art); }

namespace {

void initArt() {
    static std::once_flag once;
    std::call_once(once, registerUpdaterArt);
}

// A null picture leaves the palette as it was. The brush repeats its picture, so a narrow middle
// piece fills a column of greater width.
void setBackgroundPicture(QWidget* w, const QPixmap& picture) {
    if (picture.isNull()) return;
    QPalette palette = w->palette();
    palette.setBrush(QPalette::Window, QBrush(picture));
    w->setPalette(palette);
}

void setTransparent(QWidget* w) {
    QPalette palette = w->palette();
    palette.setBrush(QPalette::Window, QBrush(Qt::transparent));
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

}  // namespace

QWidget* DV_Schedule::piece(QWidget* parent, const char* picture) {
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    setBackgroundPicture(w, kit::artPixmap(QString::fromLatin1(picture)));
    return w;
}

DV_Schedule::DV_Schedule(QWidget* parent, int width, int height)
    : QWidget(parent), barWidth(width), barHeight(height) {
    initArt();
    bgLeft = piece(this, ":/images/jindu/sys_jindu_bg_left.png");
    bgMid = piece(this, ":/images/jindu/sys_jindu_bg_mid.png");
    bgRight = piece(this, ":/images/jindu/sys_jindu_bg_right.png");
    // Created after the background pieces, so it is stacked above them. It is not in backLayout
    // and gets its geometry by hand.
    front = new QWidget(this);
    fgLeft = piece(front, ":/images/jindu/sys_jindu_fbg_left.png");
    fgMid = piece(front, ":/images/jindu/sys_jindu_fbg_mid.png");
    fgRight = piece(front, ":/images/jindu/sys_jindu_fbg_right.png");

    setFixedHeight(height);
    setFixedWidth(width + kExtraWidth);

    backLayout = new QGridLayout(this);
    backLayout->setSpacing(0);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backLayout->addWidget(bgLeft, 0, 0);
    backLayout->addWidget(bgMid, 0, 1);
    backLayout->addWidget(bgRight, 0, 2);
    backLayout->setColumnMinimumWidth(0, 12);
    backLayout->setColumnStretch(1, 1);
    backLayout->setColumnMinimumWidth(2, 12);

    front->setGeometry(0, 0, width + kExtraWidth, height);
    frontLayout = new QGridLayout(front);
    frontLayout->setSpacing(0);
    frontLayout->setContentsMargins(0, 0, 0, 0);
    frontLayout->addWidget(fgLeft, 0, 0);
    frontLayout->addWidget(fgMid, 0, 1);
    frontLayout->addWidget(fgRight, 0, 2);
    frontLayout->setColumnMinimumWidth(0, 12);
    // The pieces take 12 + (w - 6) + 12 = w + 18 pixels, which matches kExtraWidth: for a bar of
    // 380, 12 + 374 + 12 = 398.
    frontLayout->setColumnMinimumWidth(1, barWidth - 6);
    frontLayout->setColumnStretch(1, 0);
    frontLayout->setColumnMinimumWidth(2, 12);
    // The empty fourth column takes up the spare width, which keeps the pieces at the left.
    frontLayout->setColumnStretch(3, 1);

    setTransparent(this);
    setTransparent(front);
}

// `w` is the filled length in pixels, rounded down. The end pieces stand for 6 of them and the
// middle for the rest: with a bar of 380, 1% gives 3 (left piece only), 2% gives 7 (middle 1) and
// 50% gives 190 (middle 184). A value below 0 shows an empty bar, one above 100 a full one.
void DV_Schedule::setValue(int percent) {
    const int w = percent * barWidth / 100;
    if (w <= 0) {
        fgLeft->hide();
        fgMid->hide();
        fgRight->hide();
    } else if (w >= barWidth) {
        fgLeft->show();
        fgMid->show();
        fgRight->show();
        frontLayout->setColumnMinimumWidth(1, barWidth - 6);
    } else if (w <= 3) {
        fgLeft->show();
        fgMid->hide();
        fgRight->hide();
        // Hiding a piece does not release its column's minimum width, so that is set to 0 as well.
        frontLayout->setColumnMinimumWidth(1, 0);
    } else if (w <= 6) {
        fgLeft->show();
        fgMid->hide();
        fgRight->show();
        frontLayout->setColumnMinimumWidth(1, 0);
    } else {
        fgLeft->show();
        fgMid->show();
        fgRight->show();
        frontLayout->setColumnMinimumWidth(1, w - 6);
    }
    frontLayout->invalidate();
}

// isHidden reports the piece's own state; isVisible would also be false while the window itself is
// not shown.
bool DV_Schedule::leftShown() const { return !fgLeft->isHidden(); }
bool DV_Schedule::middleShown() const { return !fgMid->isHidden(); }
bool DV_Schedule::rightShown() const { return !fgRight->isHidden(); }
int DV_Schedule::middleMinimumWidth() const { return frontLayout->columnMinimumWidth(1); }

QString Down_loading_show::percentText(int percent) {
    return QStringLiteral("<font color='#22350f' style=' font-weight:600; font-size:12px; '>") +
           QString::number(percent) + QStringLiteral("%</font>");
}

Down_loading_show::Down_loading_show(QWidget* parent) : QWidget(parent) {
    initArt();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(400, 150);
    const QString backgroundPath = QStringLiteral(":/images/bg_downloading.png");
    setBackgroundPicture(this, kit::artPixmap(backgroundPath));
    // The mask is in logical pixels: taken from the picture at its own size.
    const QPixmap shape(backgroundPath);
    if (!shape.isNull()) setMask(shape.mask());
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* fadeIn = new QPropertyAnimation(this, "windowOpacity", this);
    fadeIn->setDuration(1000);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start();

    label = new QLabel(this);
    label->setGeometry(320, 89, 200, 16);
    label->setText(percentText(0));

    bar = new DV_Schedule(this, 380, 11);
    bar->move(0, 72);

    closeBtn = new My_button(3, this);
    closeBtn->setImage(QStringLiteral(":/images/btn_back_ht.png"));
    closeBtn->move(330, 0);
    connect(closeBtn, &My_button::clicked, this, &Down_loading_show::slot_showover);
}

void Down_loading_show::setPercent(int percent) {
    label->setText(percentText(percent));
    bar->setValue(percent);
}

void Down_loading_show::slot_showover() {
    // A second click during the fade must not start another animation. `closing` is not reset
    // afterwards.
    if (closing) return;
    closing = true;
    fadeOutAnimation = new QPropertyAnimation(this, "windowOpacity", this);
    fadeOutAnimation->setDuration(500);
    fadeOutAnimation->setStartValue(1.0);
    fadeOutAnimation->setEndValue(0.0);
    connect(fadeOutAnimation, &QPropertyAnimation::finished, this, &QWidget::close);
    fadeOutAnimation->start();
}

void Down_loading_show::mousePressEvent(QMouseEvent* event) {
    windowAtPress = pos();
    mouseAtPress = event->globalPos();
    // The distance from window corner to mouse stays fixed during a drag: pressed at (150, 120)
    // with the window at (100, 100) it is (50, 20), so moving the mouse to (200, 170) puts the
    // window at (150, 150).
    offset = mouseAtPress - windowAtPress;
    dragging = true;
}

void Down_loading_show::mouseMoveEvent(QMouseEvent* event) {
    if (dragging) move(event->globalPos() - offset);
}

void Down_loading_show::mouseReleaseEvent(QMouseEvent*) {
    dragging = false;
    // A window dropped above y = 0 is brought back down, so that its top edge and close button
    // stay within reach.
    if (y() < 0) move(x(), 0);
}
