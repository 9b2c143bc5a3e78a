/*
 * A frameless modal dialog that builds its own border, title bar and content area, and the title
 * bar that hands mouse events and the close click back to it. formType decides the behaviour: type
 * 1 has a title and closes at once, while other types have an empty bar and fade out. A fade is
 * driven by one timer that moves fadeLevel step by step and emits changeform(). The form does not
 * hide or delete itself when the fade ends, so whoever receives that signal has to act on it.
 */
#include "app/earlier/forms/frameless_form.h"

#include "app/core/softlog.h"
#include "app/core/widgetutil.h"
#include "app/earlier/forms/forms_art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"

#include <QApplication>
#include <QBitmap>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

#include <algorithm>

// --- DV_From -------------------------------------------------------------------

DV_From::DV_From(int width, int height, QWidget* parent, int type) : HeadDragWindow(parent), formType(type) {
    // Goes first, because pictures must be registered before a ":/images" path can be opened.
    earlier::initFormsArt();
    const QPixmap ground(QStringLiteral(":/images/chitchat/sys_login_bg.png"));
    setMask(ground.mask());
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(ground));
    setPalette(palette);
    setAttribute(Qt::WA_ShowModal);
    // Only the plain dialog follows its title bar; the others stay where
    // they were put while their fade runs.
    dragLocked = formType != 1;

    contentArea = new QWidget;
    // titleBar does not exist yet, so setFormSize() passes it over; buildFrame() gives the bar its
    // first size.
    setFormSize(width, height);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Harnel"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    buildFrame(width);
    // Has to follow buildFrame(), as it asks the title bar for its buttons.
    if (formType == 2)
        wireTypeTwo(parent);
}

DV_From::~DV_From() {
    ConsoleTrace() << "DV_From析构";
    // The timer's callback holds this pointer, and a tick after destruction would work on a dead
    // form.
    stopFade();
}

void DV_From::buildFrame(int width) {
    outerGrid = new QGridLayout;
    zeroGridLayoutMargins(outerGrid);
    setLayout(outerGrid);
    outerGrid->setRowStretch(0, 0);
    outerGrid->setRowMinimumHeight(0, 23);
    outerGrid->setRowStretch(1, 1);
    topLine = new QHBoxLayout;
    bodyLine = new QHBoxLayout;
    outerGrid->addLayout(topLine, 0, 0);
    outerGrid->addLayout(bodyLine, 1, 0);

    // Made without a parent and adopted through the layout, so the bar is destroyed with the form
    // and its pointer back stays valid that long.
    titleBar = new QDialogtopbar(this, formType);
    titleBar->setFixedSize(width, 30);
    topLine->addWidget(titleBar);

    bodyGrid = new QGridLayout;
    zeroGridLayoutMargins(bodyGrid);
    bodyGrid->setRowStretch(0, 1);
    bodyGrid->setRowStretch(1, 0);
    bodyGrid->setRowMinimumHeight(1, 15);
    bodyGrid->setColumnStretch(0, 0);
    bodyGrid->setColumnMinimumWidth(0, 6);
    bodyGrid->setColumnStretch(1, 1);
    bodyGrid->setColumnStretch(2, 0);
    bodyGrid->setColumnMinimumWidth(2, 6);

    middleLeftPiece = new QLabel;
    middleRightPiece = new QLabel;
    bottomLeftPiece = new QLabel;
    bottomCenterPiece = new QLabel;
    bottomRightPiece = new QLabel;
    // The pieces surround cell 0,1, which contentArea takes. Row 1 is the bottom edge of 15
    // pixels, columns 0 and 2 are the sides of 6.
    const struct {
        QLabel* piece;
        const char* picture;
        int row, column;
    } pieces[] = {
        {middleLeftPiece, "login_middle_left", 0, 0},     {middleRightPiece, "login_middle_right", 0, 2},
        {bottomLeftPiece, "login_bottom_left", 1, 0},     {bottomCenterPiece, "login_bottom_center", 1, 1},
        {bottomRightPiece, "login_bottom_right", 1, 2},
    };
    for (const auto& p : pieces) {
        p.piece->setStyleSheet(QStringLiteral("background-image:url(:/images/%1.png)").arg(QLatin1String(p.picture)));
        if (p.row == 1)
            p.piece->setFixedHeight(15);
        // A styled label asks for more than the 6-pixel edge column, and its
        // picture would tile a second line into the extra width.
        if (p.column != 1)
            p.piece->setFixedWidth(6);
        bodyGrid->addWidget(p.piece, p.row, p.column);
    }
    bodyLine->addLayout(bodyGrid, 0);
    bodyGrid->addWidget(contentArea, 0, 1);

    QPalette palette = contentArea->palette();
    // Lets the form's background picture show through the content area.
    palette.setColor(QPalette::Window, Qt::transparent);
    contentArea->setPalette(palette);
    contentArea->setAutoFillBackground(true);
}

// A type-2 form reports every fade step to a parent that lists entries and
// has the slot for it; the parent's class is not known here, so the slot is
// found by its name, and a parent without it is left alone.
void DV_From::wireTypeTwo(QWidget* parent) {
    if (parent && parent->metaObject()->indexOfSlot("m_FTPlistREF()") >= 0)
        connect(this, SIGNAL(changeform()), parent, SLOT(m_FTPlistREF()));
    if (My_button* a = titleBar->buttonForType(2))
        connect(a, &My_button::clicked, this, &DV_From::showA);
    if (My_button* b = titleBar->buttonForType(3))
        connect(b, &My_button::clicked, this, &DV_From::showB);
}

void DV_From::setTitle(const QString& text) { titleBar->setTitle(text); }

// The mask is renewed with the size, after setFixedSize(), because a widget mask does not scale
// along. The bar is missing during construction, hence the test.
void DV_From::setFormSize(int width, int height) {
    setFixedSize(width, height);
    setRoundedMask(this, 4);
    if (titleBar)
        titleBar->setFixedSize(width, 23);
}

// For the fading types showing is forced to true, so that the toggle turns it to false. Closing
// therefore fades out even when a fade-out is already under way, which a bare toggle would
// reverse.
void DV_From::m_close() {
    if (formType == 1) {
        close();
        return;
    }
    showing = true;
    toggleAnimation();
}

// Turns the direction round. A running timer is kept and goes on from the present fadeLevel, so
// there is one timer at most and no jump.
void DV_From::toggleAnimation() {
    showing = !showing;
    if (fadeTimer == 0)
        fadeTimer = kit::clock().startTimer(this, kFadeStepMs, true, [this] { fadeStep(); });
}

void DV_From::fadeStep() {
    const auto reachedEnd = [this] { return showing ? fadeLevel >= kFadeEnd : fadeLevel <= 0; };
    // Already at the end for this direction: nothing changes, so no changeform() is sent.
    if (reachedEnd()) {
        stopFade();
        return;
    }
    // A step is a twentieth of the way left plus 4: fading out from 100 gives 91, then 83. The 4
    // keeps the fade moving once the integer division yields 0, and the limits make it land
    // exactly on the end that reachedEnd() tests.
    if (showing)
        fadeLevel = std::min(kFadeEnd, fadeLevel + (kFadeEnd - fadeLevel) / 20 + 4);
    else
        fadeLevel = std::max(0, fadeLevel - (fadeLevel / 20 + 4));
    // Stopped before the signal: a receiver may delete the form.
    if (reachedEnd())
        stopFade();
    emit changeform();
}

// May be called with no fade running. Zero stands for "no timer", which toggleAnimation() needs to
// see before it starts a new one.
void DV_From::stopFade() {
    if (fadeTimer != 0)
        kit::clock().stopTimer(fadeTimer);
    fadeTimer = 0;
}

// The title bar passes its mouse events here, so that a drag on the bar concerns the whole form.
void DV_From::dragStart(QMouseEvent* event) { beginDrag(event); }
void DV_From::dragMove(QMouseEvent* event) { dragTo(event); }
void DV_From::dragEnd(QMouseEvent* event) { endDrag(event); }

void DV_From::deletes(long) {}
void DV_From::showA() {}
void DV_From::showB() {}

// --- QDialogtopbar -------------------------------------------------------------

QDialogtopbar::QDialogtopbar(DV_From* form, int type) : QWidget(nullptr), form(form), barType(type) {
    earlier::initFormsArt();
    QPalette palette = this->palette();
    palette.setBrush(backgroundRole(), QBrush(Qt::transparent));
    setPalette(palette);
    setAutoFillBackground(true);

    iconLabel = new QLabel(this);
    closeButton = new My_button(3, this);
    closeButton->setImage(QStringLiteral(":/images/dialog_button_min.png"));
    closeButton->setToolTipText(QStringLiteral("关闭"));
    grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    setLayout(grid);

    if (barType == 1) {
        grid->setRowStretch(0, 0);
        grid->setRowMinimumHeight(0, 25);
        grid->setRowStretch(1, 1);
        grid->setColumnStretch(0, 0);
        grid->setColumnMinimumWidth(0, 6);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 0);
        grid->setColumnMinimumWidth(2, 54);
        grid->addWidget(iconLabel, 0, 0);
        titleLabel = new QLabel(this);
        titleLabel->setFont(QApplication::font());
        grid->addWidget(closeButton, 0, 2, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(titleLabel, 0, 1, Qt::AlignLeft);
    } else {
        // Kept (and owned) but not laid out: nothing shows on this bar.
        iconLabel->hide();
        closeButton->hide();
    }
    // Connected for every type, but a hidden button gets no clicks: on bars other than type 1,
    // m_close() has to be called from elsewhere.
    connect(closeButton, &My_button::clicked, form, &DV_From::m_close);
}

// Types 1 to 3 map to entries 0 to 2, which may be null, so callers test the result. Another type
// yields a new button without a parent, which then belongs to the caller.
My_button* QDialogtopbar::buttonForType(int type) {
    if (type >= 1 && type <= 3)
        return typeButtons[type - 1];
    return new My_button(3);
}

// The label is created for type 1 alone; on other bars the title is dropped silently.
void QDialogtopbar::setTitle(const QString& text) {
    if (titleLabel)
        titleLabel->setText(text);
}

void QDialogtopbar::mousePressEvent(QMouseEvent* event) { form->dragStart(event); }
void QDialogtopbar::mouseReleaseEvent(QMouseEvent* event) { form->dragEnd(event); }
void QDialogtopbar::mouseMoveEvent(QMouseEvent* event) { form->dragMove(event); }
