/*
 * Gives windows without a system frame their dragging, closing and drawn border. The title bar
 * passes its mouse events to the dialog: the press records where the window was gripped, moves
 * keep that grip under the pointer, and the release ends the drag. A move without an earlier press
 * does nothing. HeadDragWindow goes through the same steps but can be locked in place. Closing
 * announces itself by signal first and then closes the dialog, if it still exists.
 */
#include "app/ui/kit/frameless.h"

#include "app/core/widgetutil.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/my_button.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

namespace {

// The three drag steps shared by every frameless base.
void beginDragOf(QWidget* w, QMouseEvent* e, QPoint& windowPos, QPoint& pressGlobalPos, QPoint& dragOffset,
                 bool& dragging) {
    windowPos = w->pos();
    pressGlobalPos = e->globalPos();
    // The grip is the pointer's distance from the window's corner. A window at (100, 50) pressed
    // at (130, 60) gives (30, 10); with the pointer at (200, 90) it moves to (170, 80).
    dragOffset = pressGlobalPos - windowPos;
    dragging = true;
}

// Works in global coordinates, because positions relative to the window would shift with every
// move.
void dragToOf(QWidget* w, QMouseEvent* e, const QPoint& dragOffset, bool dragging) {
    if (dragging)
        w->move(e->globalPos() - dragOffset);
}

void endDragOf(QWidget* w, QPoint& windowPos, bool& dragging) {
    windowPos = w->pos();
    // A window dropped above the top edge comes back to it, so its head stays within reach: (40,
    // -12) becomes (40, 0). The other edges aren't limited, nor is the top while the drag lasts.
    if (windowPos.y() < 0)
        w->move(windowPos.x(), 0);
    dragging = false;
}

}  // namespace

// --- MoveWidget, MoveWidget_Base ---------------------------------------------

namespace kit {

void HeadDragWindow::beginDrag(QMouseEvent* e) {
    beginDragOf(this, e, windowPos, pressGlobalPos, dragOffset, dragging);
}

// The lock holds back only the moves. Press and release still run, so the dragging flag stays
// right when the lock changes in the middle of a drag.
void HeadDragWindow::dragTo(QMouseEvent* e) {
    if (dragLocked && !lockedDragAllowed)
        return;
    dragToOf(this, e, dragOffset, dragging);
}

void HeadDragWindow::endDrag(QMouseEvent*) { endDragOf(this, windowPos, dragging); }

}  // namespace kit

// --- QDialogtopbar_A ---------------------------------------------------------

QDialogtopbar_A::QDialogtopbar_A(DV_From_A* dialog) : QWidget(dialog), dialog(dialog) {
    kit::initArt();
    QPalette palette;
    palette.setBrush(backgroundRole(), QBrush(Qt::transparent));
    setPalette(palette);
    setAutoFillBackground(true);

    leadLabel = new QLabel;
    closeButton = new My_button(2);
    closeButton->setImage(QStringLiteral(":/images/OL/common/btn_window_close.png"));
    closeButton->setToolTipText(QStringLiteral("关闭"));
    iconButton = new My_button(1);
    // The button serves only to show the title icon.
    iconButton->setClickable(false);

    auto* grid = new QGridLayout;
    zeroGridLayoutMargins(grid);
    setLayout(grid);
    grid->setRowStretch(0, 0);
    grid->setRowMinimumHeight(0, 25);
    grid->setRowStretch(1, 1);
    // The four fixed columns need at least 110 pixels together, so a bar 400 wide leaves the title
    // at most 290.
    const int columnStretch[] = {0, 0, 1, 0, 0};
    const int columnMinimum[] = {6, 30, 0, 20, 54};
    for (int c = 0; c < 5; ++c) {
        grid->setColumnStretch(c, columnStretch[c]);
        grid->setColumnMinimumWidth(c, columnMinimum[c]);
    }
    grid->addWidget(leadLabel, 0, 0);
    titleLabel = new QLabel;
    titleLabel->hide();
    titleLabel->setFixedHeight(23);
    grid->addWidget(closeButton, 0, 4, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(titleLabel, 0, 2, Qt::AlignLeft);
    grid->addWidget(iconButton, 0, 1, Qt::AlignCenter);

    connect(closeButton, &My_button::clicked, dialog, &DV_From_A::m_close);
}

void QDialogtopbar_A::setTitle(const QString& text) { titleLabel->setText(text); }

void QDialogtopbar_A::setIcon(const QString& path) {
    QPixmap picture = kit::artPixmap(path);
    if (!picture.isNull()) {
        // The icon is to be 18 units high on screen, so at ratio 2 it is scaled to 36 pixels and
        // marked with its ratio again. A null picture can't be scaled and is passed on as it is.
        const qreal ratio = picture.devicePixelRatio();
        picture = picture.scaledToHeight(qRound(18 * ratio), Qt::FastTransformation);
        picture.setDevicePixelRatio(ratio);
    }
    iconButton->setStatePixmap(picture);
}

// The events carry the bar's own coordinates, which doesn't matter because the drag steps read
// only globalPos().
void QDialogtopbar_A::mousePressEvent(QMouseEvent* event) { dialog->beginDrag(event); }
void QDialogtopbar_A::mouseReleaseEvent(QMouseEvent* event) { dialog->endDrag(event); }
void QDialogtopbar_A::mouseMoveEvent(QMouseEvent* event) { dialog->dragTo(event); }

// --- DV_From_A ---------------------------------------------------------------

DV_From_A::DV_From_A(int width, int height, QWidget* parent) : QWidget(parent) {
    kit::initArt();
    // Qt reads this when the window is shown; set on a visible window, it would have no effect
    // until the next show.
    setAttribute(Qt::WA_ShowModal);
    contentArea = new QWidget;
    setFixedSize(width, height);
    setRoundedMask(this, 4);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("orlane"));
    // Replaces all window flags, which makes the dialog a window of its own even with a parent. Qt
    // hides a visible window on such a change, so it belongs before the first show.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    frameLayout = new QGridLayout;
    zeroGridLayoutMargins(frameLayout);
    setLayout(frameLayout);
    frameLayout->setRowMinimumHeight(0, 23);
    frameLayout->setRowStretch(0, 0);
    frameLayout->setRowStretch(1, 1);
    titleRow = new QHBoxLayout;
    frameLayout->addLayout(titleRow, 0, 0);
    bodyRow = new QHBoxLayout;
    frameLayout->addLayout(bodyRow, 1, 0);

    titleBar = new QDialogtopbar_A(this);
    titleRow->addWidget(titleBar);
    titleBar->setFixedSize(width, 30);

    // The border pictures surround the content on three sides: 6 pixels left and right and 15
    // below. The title bar above closes the frame, and the content takes the stretching cell.
    pieceGrid = new QGridLayout;
    zeroGridLayoutMargins(pieceGrid);
    pieceGrid->setRowStretch(0, 1);
    pieceGrid->setRowStretch(1, 0);
    pieceGrid->setRowMinimumHeight(1, 15);
    pieceGrid->setColumnStretch(0, 0);
    pieceGrid->setColumnMinimumWidth(0, 6);
    pieceGrid->setColumnStretch(1, 1);
    pieceGrid->setColumnStretch(2, 0);
    pieceGrid->setColumnMinimumWidth(2, 6);

    middleLeftPiece = new QLabel;
    middleRightPiece = new QLabel;
    bottomLeftPiece = new QLabel;
    bottomCenterPiece = new QLabel;
    bottomRightPiece = new QLabel;
    for (QLabel* piece : {bottomLeftPiece, bottomCenterPiece, bottomRightPiece})
        piece->setFixedHeight(15);
    const struct {
        QLabel* piece;
        const char* picture;
        int row, column;
    } pieces[] = {
        {middleLeftPiece, ":/images/login_middle_left.png", 0, 0},
        {middleRightPiece, ":/images/login_middle_right.png", 0, 2},
        {bottomLeftPiece, ":/images/login_bottom_left.png", 1, 0},
        {bottomCenterPiece, ":/images/login_bottom_center.png", 1, 1},
        {bottomRightPiece, ":/images/login_bottom_right.png", 1, 2},
    };
    for (const auto& p : pieces) {
        setWidgetBackgroundImage(p.piece, QString::fromLatin1(p.picture), 0, false);
        pieceGrid->addWidget(p.piece, p.row, p.column);
    }
    bodyRow->addLayout(pieceGrid);
    pieceGrid->addWidget(contentArea, 0, 1);

    // The transparent colour lets the dialog's own ground show through. Children of the content
    // area inherit it unless they set their own palette.
    QPalette palette = contentArea->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    contentArea->setPalette(palette);
    contentArea->setAutoFillBackground(true);
}

void DV_From_A::setTitleText(const QString& text) { titleBar->setTitle(text); }
void DV_From_A::setTitleIcon(const QString& path) { titleBar->setIcon(path); }

void DV_From_A::beginDrag(QMouseEvent* e) { beginDragOf(this, e, windowPos, pressGlobalPos, dragOffset, dragging); }
void DV_From_A::dragTo(QMouseEvent* e) { dragToOf(this, e, dragOffset, dragging); }
void DV_From_A::endDrag(QMouseEvent*) { endDragOf(this, windowPos, dragging); }

void DV_From_A::m_close() {
    // Turns null if the dialog is deleted during the signal, which goes out while the dialog is
    // still open.
    QPointer<DV_From_A> self(this);
    emit signalclose();
    // A receiver of signalclose may have deleted the dialog.
    if (self)
        close();
}
