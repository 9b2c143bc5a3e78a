/*
 * Small panels, labels and table helpers that draw themselves from pictures or style sheets and
 * turn mouse input into signals or calls to an owner. The richest is DV_MoveBox, a box the user
 * drags or resizes inside an area: the press picks a mode and stores an offset, the moves apply it
 * within the limits, and the release ends it and emits overmove(). DV_Tool_B is a two-way switch
 * that reports changes of view. NoFocusDelegate paints table cells without a focus frame and rules
 * a line below them.
 */
#include "app/earlier/controls/small_frames.h"

#include "app/core/widgetutil.h"
#include "app/earlier/controls/art.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/ui/kit/my_button.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>

#include <algorithm>

namespace {
constexpr int kWindowRole = 0;
}

// --- MQ_Show_Double ---------------------------------------------------------

MQ_Show_Double::MQ_Show_Double(QWidget* parent) : QWidget(parent) {
    earlier::initArt();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    hide();
    setWidgetBackgroundImage(this, QStringLiteral(":/images/sys_please_double_click.png"), kWindowRole, false);
    button_ = new My_button(3, this);
    button_->setImage(QStringLiteral(":/images/sys_but_iknow.png"));
    button_->setGeometry(194, 48, 48, 18);
    connect(button_, &My_button::clicked, this, &MQ_Show_Double::slot_I_Know);
}

// The panel does not hide itself; that is left to the receiver of the signal.
void MQ_Show_Double::slot_I_Know() { emit sognal_I_Know(); }

// --- Net_Worktext -----------------------------------------------------------

Net_Worktext::Net_Worktext(QWidget* owner) : QWidget(nullptr), owner_(owner) {
    earlier::initArt();
    QPalette p;
    p.setBrush(backgroundRole(), QBrush(QPixmap(QStringLiteral(":/images/middle_top_bg.png"))));
    setPalette(p);
    setAutoFillBackground(true);
    layout_ = new QHBoxLayout(this);
    title_ = new QLabel(QStringLiteral("网上邻居"), this);
    title_->setFixedHeight(12);
    layout_->addWidget(title_, 0);
}

void Net_Worktext::setTitle(const QString& text) {
    fitTitle();
    title_->setText(text);
}

// Keeps 20 pixels free, so a widget 200 wide allows a title of 180. The limit comes from the width
// at the time of the call.
void Net_Worktext::fitTitle() { title_->setMaximumWidth(width() - 20); }

// --- NoFocusDelegate --------------------------------------------------------

NoFocusDelegate::NoFocusDelegate(QTableView* view) : QStyledItemDelegate(view) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    // The style returns the grid colour as a plain integer, which is read here as an RGB value.
    const QColor colour =
        static_cast<QRgb>(view->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, view));
    // Width 0 is a cosmetic pen, one pixel wide at any scale. The pen is built once, so a later
    // change of the view's style or grid style does not reach it.
    pen_ = QPen(QBrush(colour, Qt::SolidPattern), 0, view->gridStyle(), Qt::SquareCap, Qt::BevelJoin);
}

void NoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // A copy, because option is const. Without the focus bit the base class draws no focus frame
    // on the current cell.
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    // The line follows the base painting, whose cell background would otherwise cover it. The old
    // pen is put back because the view goes on using this painter for other cells.
    const QPen previous = painter->pen();
    painter->setPen(pen_);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->setPen(previous);
}

// --- DV_DOS -----------------------------------------------------------------

DV_DOS::DV_DOS() : QWidget(nullptr), edit_(std::make_unique<QTextEdit>()) {
    layout_ = new QHBoxLayout;
    setLayout(layout_);
}

// Defined here, where QTextEdit is a complete type, as the unique_ptr needs in order to delete it.
DV_DOS::~DV_DOS() = default;

void DV_DOS::appendLine(const QString& text) {
    buffer_ += text;
    buffer_ += QLatin1Char('\n');
}

// --- DV_Label ---------------------------------------------------------------

DV_Label::DV_Label(C_IconText* owner) : QLabel(owner), owner_(owner) {}

// The label handles the event first and then passes it to its owner, which is called untested and
// so must not be null. Positions in the event are relative to the label, not to the owner.
void DV_Label::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    owner_->labelPress(event);
}

void DV_Label::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    owner_->labelRelease(event);
}

void DV_Label::enterEvent(QEvent* event) {
    QWidget::enterEvent(event);
    owner_->labelEnter(event);
}

void DV_Label::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    owner_->labelLeave(event);
}

// --- DV_MoveBox -------------------------------------------------------------

DV_MoveBox::DV_MoveBox(QWidget* parent, int, int) : QLabel(parent) {
    earlier::initArt();
    setStyleSheet(QStringLiteral(
        "border: 1px #6490b6; border-style:solid;background-image:url(:/images/information_move_dian.png);"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setRowMinimumHeight(1, 6);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
    grid->setColumnMinimumWidth(1, 6);
    // QLabel ignores plain mouse presses, so a press on the grip goes on to the box's own
    // mousePressEvent(), with its position in box coordinates.
    grip_ = new QLabel(this);
    grip_->setFixedSize(6, 6);
    grip_->setStyleSheet(
        QStringLiteral("border: 0px;background-image:url(:/images/change_head_right_bottom_dian.png);"));
    grip_->setCursor(Qt::SizeFDiagCursor);
    grid->addWidget(grip_, 1, 1);
}

// The area starts at 0,0 of the parent. A box already outside it stays there until the next drag.
void DV_MoveBox::setArea(int width, int height) {
    areaWidth_ = width;
    areaHeight_ = height;
}

// Records the size for the limits and for boxRect() but does not resize the widget, so the caller
// has to keep the two in step.
void DV_MoveBox::setBoxSize(int width, int height) {
    boxWidth_ = width;
    boxHeight_ = height;
}

// Built from the recorded numbers, not from the widget's geometry, so a setGeometry() from outside
// does not show up in it.
QRect DV_MoveBox::boxRect() {
    rect_ = QRect(boxX_, boxY_, boxWidth_, boxHeight_);
    return rect_;
}

// The spot pressed picks the mode: the grip resizes, the inside moves, and the outermost line of
// pixels does nothing. The grip is tested first, because it can touch that outermost line.
void DV_MoveBox::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->pos();
    const QRect g = grip_->geometry();
    if (at.x() >= g.x() && at.x() < g.x() + g.width() && at.y() >= g.y() && at.y() < g.y() + g.height()) {
        mode_ = Resizing;
        // Pressed at global x 500 on a box 100 wide, this stores 400; moving to 520 then gives a
        // width of 120.
        offsetX_ = event->globalPos().x() - width();
        offsetY_ = event->globalPos().y() - height();
    } else if (at.x() != 0 && at.y() != 0 && at.x() != width() - 1 && at.y() != height() - 1) {
        mode_ = Moving;
        // Global positions are used because local ones shift along with the box as it moves.
        offsetX_ = event->globalPos().x() - pos().x();
        offsetY_ = event->globalPos().y() - pos().y();
        setCursor(Qt::SizeAllCursor);
    } else {
        mode_ = None;
    }
}

void DV_MoveBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPos();
    if (mode_ == Moving) {
        // The upper bound first: a box wider than its area stays at 0.
        boxX_ = std::max(0, std::min(global.x() - offsetX_, areaWidth_ - boxWidth_));
        boxY_ = std::max(0, std::min(global.y() - offsetY_, areaHeight_ - boxHeight_));
        // In an area 300 wide, a box 100 wide dragged to 250 ends at 200, and one dragged to -20
        // ends at 0.
        setGeometry(boxX_, boxY_, width(), height());
    } else if (mode_ == Resizing) {
        int w = global.x() - offsetX_;
        int h = global.y() - offsetY_;
        if (boxX_ + w > areaWidth_) w = areaWidth_ - boxX_;
        if (boxY_ + h > areaHeight_) h = areaHeight_ - boxY_;
        // The smaller side counts for both, so the box stays square: 80 by 50 becomes 50. The
        // minimum of 10 comes last and outweighs the area: with 4 pixels left the side is still
        // 10.
        const int side = std::max(10, std::min(w, h));
        boxWidth_ = side;
        boxHeight_ = side;
        resize(side, side);
        setFixedSize(side, side);
    }
}

// overmove() follows a plain click too, as the mode is not tested; boxRect() then simply returns
// the unchanged rectangle.
void DV_MoveBox::mouseReleaseEvent(QMouseEvent*) {
    if (mode_ == Moving) setCursor(Qt::ArrowCursor);
    mode_ = None;
    emit overmove();
}

// --- DV_tableBar ------------------------------------------------------------

namespace {
const char kBarGrey[] = "background-color: rgb(219, 219, 219);margin:0;border:0;padding:0;";
const char kBarHover[] = "background-color: rgb(219, 225, 219);margin:0;border:0;padding:0;";
}  // namespace

// Look 0 is a grey strip that changes colour under the pointer. 1 to 3 carry a fixed picture, 2
// and 3 the same one, and other values leave the label blank.
DV_tableBar::DV_tableBar(int look, int) : QLabel(nullptr), look_(look) {
    earlier::initArt();
    if (look == 0)
        setStyleSheet(QLatin1String(kBarGrey));
    else if (look == 1)
        setPixmap(QPixmap(QStringLiteral(":/images/new_share_left_A_top.png")));
    else if (look == 2 || look == 3)
        setPixmap(QPixmap(QStringLiteral(":/images/new_share_left_B_top.png")));
}

// Empty but needed: it accepts the press, so the matching release comes to this label. QLabel's
// own handler would ignore the press and pass it to the parent.
void DV_tableBar::mousePressEvent(QMouseEvent*) {}
void DV_tableBar::mouseReleaseEvent(QMouseEvent*) { emit clicked(); }

void DV_tableBar::enterEvent(QEvent*) {
    if (look_ == 0) setStyleSheet(QLatin1String(kBarHover));
}

void DV_tableBar::leaveEvent(QEvent*) {
    if (look_ == 0) setStyleSheet(QLatin1String(kBarGrey));
}

// --- DV_Tool_B --------------------------------------------------------------

DV_Tool_B::DV_Tool_B(QWidget* parent) : QWidget(parent) {
    earlier::initArt();
    buttonA_ = new My_button(1, this);
    buttonB_ = new My_button(1, this);
    pictureA_ = QPixmap(36, 18);
    pictureA_.load(QStringLiteral(":/images/sys_friendsView_merge.png"));
    pictureB_ = QPixmap(36, 18);
    pictureB_.load(QStringLiteral(":/images/sys_friendsView_group.png"));
    connect(buttonA_, &My_button::clicked, this, &DV_Tool_B::click_A);
    connect(buttonB_, &My_button::clicked, this, &DV_Tool_B::click_B);
    setView(1);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    setFixedSize(40, 18);
    grid_->setColumnStretch(0, 0);
    grid_->setColumnMinimumWidth(0, 20);
    grid_->setColumnStretch(1, 0);
    grid_->setColumnMinimumWidth(1, 20);
    grid_->addWidget(buttonA_, 0, 0);
    grid_->addWidget(buttonB_, 0, 1);
}

// Redraws without changing view_ or emitting. Each picture holds two halves of 18 pixels: view 1
// takes A from x 0 and B from 18, view 2 takes A from 18 and B from 0, so the chosen button shows
// its left half.
void DV_Tool_B::setView(int view) {
    buttonA_->setStatePixmap(pictureA_.copy(18 * ((view + 1) % 2), 0, 18, 18));
    buttonB_->setStatePixmap(pictureB_.copy(18 * (view % 2), 0, 18, 18));
}

// A click on the view already chosen is ignored, so ToolBclicked() reports changes. view_ is set
// before the signal, and receivers find the new state in place.
void DV_Tool_B::click_A() {
    if (view_ == 1) return;
    view_ = 1;
    setView(1);
    emit ToolBclicked(1);
}

void DV_Tool_B::click_B() {
    if (view_ == 2) return;
    view_ = 2;
    setView(2);
    emit ToolBclicked(2);
}

// --- DV_UIFrom --------------------------------------------------------------

DV_UIFrom::DV_UIFrom(int, int, int, QWidget* parent) : QWidget(parent) {}
