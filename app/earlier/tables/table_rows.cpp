/*
 * Draws the rows, cells, tabs and small controls of the earlier table and turns raw mouse events
 * into signals. Whoever builds a row fills its cell and detail maps first and then has them laid
 * out; after that, hovering, clicking and deselecting change its look and height. The row, its
 * button and the tab share one click rule: a press sets pressed, a leave clears it, and a release
 * counts only while it is set. The busy mask steps its circle from a timer, and the menu strip
 * forwards its children's clicks.
 */
#include "app/earlier/tables/table_rows.h"

#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/earlier/controls/small_frames.h"
#include "app/earlier/tables/file_table.h"
#include "app/earlier/tables/tables_art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>

// --- C_Table_Button ------------------------------------------------------------

C_Table_Button::C_Table_Button(C_Table_Row* row) : QWidget(nullptr), row(row) {
    earlier::initTablesArt();
    outer = new QGridLayout(this);
    zeroGridLayoutMargins(outer);
    const char* pictures[3] = {":/images/chitchat/button/sys_button_left.png",
                               ":/images/chitchat/button/sys_button_middle.png",
                               ":/images/chitchat/button/sys_button_right.png"};
    // The end pieces keep at least 6 pixels and take no spare width, so a wider button stretches
    // the middle piece alone.
    for (int c = 0; c < 3; ++c) {
        pieces[c] = new QWidget;
        setWidgetBackgroundImage(pieces[c], QString::fromLatin1(pictures[c]), 0, false);
        outer->addWidget(pieces[c], 0, c);
        outer->setColumnStretch(c, c == 1 ? 1 : 0);
        if (c != 1)
            outer->setColumnMinimumWidth(c, 6);
    }
    setWidgetBackgroundImage(this, QString(), 0, false);

    inner = new QGridLayout(pieces[1]);
    zeroGridLayoutMargins(inner);
    inner->setColumnStretch(0, 0);
    inner->setColumnMinimumWidth(0, 22);
    inner->setColumnStretch(1, 1);
    icon = new QWidget;
    icon->setFixedSize(16, 16);
    setWidgetBackgroundImage(icon, QStringLiteral(":/images/sys_table_item_button_img_open.png"), 0, false);
    textLabel = new QLabel(QStringLiteral("打开"));
    inner->addWidget(icon, 0, 0, Qt::AlignLeft);
    inner->addWidget(textLabel, 0, 1, Qt::AlignLeft);
    setCursor(Qt::PointingHandCursor);
}

void C_Table_Button::setText(const QString& text) {
    if (textLabel)
        textLabel->setText(text);
}

void C_Table_Button::setIcon(const QString& path) { setWidgetBackgroundImage(icon, path, 0, false); }

void C_Table_Button::enterEvent(QEvent*) {
    if (clickable)
        emit mouseIn();
}

void C_Table_Button::leaveEvent(QEvent*) {
    if (!clickable)
        return;
    pressed = false;
    emit mouseOut();
}

void C_Table_Button::mousePressEvent(QMouseEvent*) {
    if (!clickable)
        return;
    pressed = true;
    emit dowm_clicked();
}

void C_Table_Button::mouseReleaseEvent(QMouseEvent*) {
    if (!clickable || !pressed)
        return;
    // This handler leaves the event accepted, so Qt does not pass the click on to the row's own
    // handlers. The row is told directly, and before clicked(), so that listeners find it already
    // selected.
    if (row)
        row->slot_thisclick();
    pressed = false;
    emit clicked();
}

// --- C_Table_Item --------------------------------------------------------------

C_Table_Item::C_Table_Item(QWidget* owner, int centring) : QWidget(nullptr), owner(owner), centring(centring) {
    grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
}

bool C_Table_Item::setContent(QWidget* widget, int kind) {
    contentKind = kind;
    // Passing the widget already held must not delete it. Content destroyed elsewhere reads as
    // null through the QPointer, and the delete then does nothing.
    if (contentWidget != widget)
        delete contentWidget;
    contentWidget = widget;
    if (!widget)
        return true;
    const Qt::Alignment alignment = centring == 0 || kind == IconText ? Qt::AlignLeft : Qt::AlignCenter;
    grid->addWidget(widget, 0, 0, alignment);
    // Keeps the unshortened text, because setWidth() overwrites the label's own. Text put on the
    // label later goes unnoticed, and the next setWidth() replaces it with this copy.
    if (kind == Label)
        if (auto* label = qobject_cast<QLabel*>(widget))
            fullText = label->text();
    return true;
}

// Elides from the full text each time, so a cell made wider again gets its letters back. In a
// 120-pixel cell the text is cut to 110 pixels.
void C_Table_Item::setWidth(int pixels) {
    setFixedWidth(pixels);
    if (contentKind == Label) {
        if (auto* label = qobject_cast<QLabel*>(contentWidget.data()))
            label->setText(QFontMetrics(QApplication::font()).elidedText(fullText, Qt::ElideRight, pixels - 10));
    } else if (contentKind == IconText) {
        if (auto* item = qobject_cast<C_IconText*>(contentWidget.data()))
            item->setItemWidth(pixels);
    }
}

// --- C_Table_Row ---------------------------------------------------------------

C_Table_Row::C_Table_Row(C_DVTable* table, int index) : QWidget(nullptr), rowIndex(index), table(table) {
    earlier::initTablesArt();
    outer = new QGridLayout(this);
    zeroGridLayoutMargins(outer);
    outer->setRowStretch(0, 0);
    outer->setRowMinimumHeight(0, kCollapsedHeight);
    outer->setRowStretch(1, 0);
    outer->setRowMinimumHeight(1, 0);
    setFixedHeight(kCollapsedHeight);
    style = table ? table->style() : 0;

    cellLine = new QHBoxLayout;
    zeroBoxLayoutMargins(cellLine);
    cellFiller = new QWidget;
    detailFiller = new QWidget;

    detailWidget = new QWidget(this);
    detailWidget->hide();
    detailLine = new QHBoxLayout(detailWidget);
    detailLine->setContentsMargins(60, 0, 0, 0);
    detailLine->setSpacing(5);
    setWidgetBackgroundImage(detailWidget, QStringLiteral(":/images/main_bg_d.png"), 0, false);

    cellLine->setContentsMargins(10, 0, 0, 0);
    outer->addLayout(cellLine, 0, 0);
    outer->addWidget(detailWidget, 1, 0);

    leaveRow();
    showRestingColour();
}

C_Table_Row::~C_Table_Row() {
    clearRow();
    // Fillers never laid out have no parent to take them along.
    if (!cellFiller->parent())
        delete cellFiller;
    if (!detailFiller->parent())
        delete detailFiller;
}

// The row owns the widgets in both maps, so one that is deleted elsewhere must be taken out of its
// map first.
void C_Table_Row::clearRow() {
    for (auto& entry : cellMap)
        delete entry.second;
    cellMap.clear();
    for (auto& entry : detailMap) {
        detailLine->removeWidget(entry.second);
        entry.second->disconnect();
        delete entry.second;
    }
    detailMap.clear();
    detailLine->removeWidget(detailFiller);
}

// Cells are laid out in the order of their keys. Once setCellWidth() has fixed their widths, the
// filler at the end takes up the rest of the line.
void C_Table_Row::addCellsToLayout() {
    for (auto& entry : cellMap)
        cellLine->addWidget(entry.second, 1);
    cellLine->addWidget(cellFiller, 1);
}

void C_Table_Row::buildDetail() {
    if (!detailWidget) {
        detailWidget = new QWidget(this);
        detailWidget->setLayout(detailLine);
    }
    for (auto& entry : detailMap)
        detailLine->addWidget(entry.second, 1);
    detailLine->addWidget(detailFiller, 1);
}

// Of three detail widgets, mode 1 shows the first and hides the other two, and mode 2 does the
// reverse; other modes are only remembered. A repeated mode returns at once, so the detail map has
// to be filled before the mode is set. The start value -100 keeps the first request from looking
// like a repeat.
void C_Table_Row::setDetailMode(int mode) {
    if (mode == detailModeValue)
        return;
    detailModeValue = mode;
    if (mode != 1 && mode != 2)
        return;
    bool first = true;
    for (auto& entry : detailMap) {
        entry.second->setVisible(first == (mode == 1));
        first = false;
    }
}

// Leaves the row's height alone, so isExpanded(), which compares the height, does not change with
// it.
void C_Table_Row::setDetailHidden(bool hidden) { detailWidget->setHidden(hidden); }

// The position counts cells in key order and is not the key itself: with keys 0, 3 and 7, position
// 1 is the cell under 3. Positions out of range are ignored.
void C_Table_Row::setCellWidth(int position, int pixels) {
    if (position < 0 || position >= static_cast<int>(cellMap.size()))
        return;
    auto it = cellMap.begin();
    std::advance(it, position);
    it->second->setWidth(pixels);
}

void C_Table_Row::deselect() {
    // The flag must be cleared first, because leaveRow() does not reset a selected row.
    selected = false;
    leaveRow();
}

void C_Table_Row::slot_thisclick() {
    // The table hears of the click before the flag is set, so the row ends up selected even if
    // that call deselects it. The row is not expanded here.
    if (table)
        table->slot_clickIDrow(rowIndex);
    selected = true;
}

void C_Table_Row::slot_show_deliver_info() {
    emit signal_show_deliver_info(printJob.spareText1() + QStringLiteral("(") + printJob.originEmail() +
                                      QStringLiteral(")"),
                                  printJob.spareText2(), printJob.spareText3());
}

// The name cell is the one with the lowest key. The result is null without cells or when that cell
// holds no C_IconText, so callers check it.
C_IconText* C_Table_Row::nameCell() const {
    if (cellMap.empty())
        return nullptr;
    return qobject_cast<C_IconText*>(cellMap.begin()->second->content());
}

// A storehouse entry without the address of its machine is not online.
bool C_Table_Row::isOfflineStorehouse() const {
    return fromLocal(file.typeText()) == QStringLiteral("仓库") && file.spareText2().empty();
}

void C_Table_Row::showRestingColour() {
    if (style != 0)
        setWidgetBackgroundColor(this, 248, 248, 248, 0);
    else
        setWidgetBackgroundImage(this, QString(), 0, false);
}

void C_Table_Row::collapse() {
    outer->setRowMinimumHeight(0, kCollapsedHeight);
    outer->setRowMinimumHeight(1, 0);
    setFixedHeight(kCollapsedHeight);
    detailWidget->hide();
}

void C_Table_Row::expand() {
    outer->setRowMinimumHeight(0, kCollapsedHeight);
    // The detail line gets 75 - 38 = 37 pixels. The fixed height set next is also the record of
    // the expanded state that isExpanded() reads.
    outer->setRowMinimumHeight(1, kExpandedHeight - kCollapsedHeight);
    setFixedHeight(kExpandedHeight);
    detailWidget->show();
}

void C_Table_Row::enterEvent(QEvent*) {
    if (!hoverEnabled)
        return;
    setWidgetBackgroundColor(this, 231, 231, 231, 0);
    if (C_IconText* name = nameCell()) {
        name->setUnderline(true);
        if (isOfflineStorehouse())
            name->setName(QStringLiteral("离线"));
    }
    emit mouseIn();
}

void C_Table_Row::leaveEvent(QEvent*) {
    if (hoverEnabled)
        leaveRow();
}

// Serves the constructor, deselect() and the leaving pointer. A selected row loses its underline
// but keeps its colour and its detail line; mouseOut() is sent in either case.
void C_Table_Row::leaveRow() {
    C_IconText* name = nameCell();
    if (name)
        name->setUnderline(false);
    if (!selected) {
        showRestingColour();
        collapse();
        if (name && isOfflineStorehouse())
            name->setName(fromLocal(file.name()));
    }
    pressed = false;
    emit mouseOut();
}

void C_Table_Row::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (!hoverEnabled)
        return;
    pressed = true;
    emit dowm_clicked();
}

void C_Table_Row::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (!hoverEnabled || !pressed)
        return;
    // Both signals go out before the row is marked and expanded, so a directly connected slot may
    // deselect all rows without undoing this click. It must not delete the row, whose members are
    // used afterwards.
    emit Dclicked(rowIndex);
    emit clicked();
    pressed = false;
    selected = true;
    if (!detailMap.empty())
        expand();
}

// The base handler is not called, as it would count as another press. The second release therefore
// finds pressed unset and sends no second clicked().
void C_Table_Row::mouseDoubleClickEvent(QMouseEvent*) { emit double_clicked(rowIndex); }

// --- C_TableView_A -------------------------------------------------------------

C_TableView_A::C_TableView_A(QWidget* parent) : QTableView(parent) {
    setStyleSheet(QStringLiteral("background-color: rgb(238, 238, 238);margin:0;border:0;padding:0;"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setUpdatesEnabled(true);
    verticalHeader()->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* delegate = new NoFocusDelegate(this);
    // A view does not take ownership of its delegate; as a child it is deleted with the view.
    delegate->setParent(this);
    setItemDelegate(delegate);
    horizontalHeader()->setStretchLastSection(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// --- C_TBar --------------------------------------------------------------------

C_TBar::C_TBar(QWidget* owner)
    : QWidget(nullptr),
      owner(owner),
      normalPicture(QStringLiteral(":/images/transmittal_bar.png")),
      firstTabPicture(QStringLiteral(":/images/transmittal_bar_0.png")),
      statePicture(QStringLiteral(":/images/transmittal_bar_b.png")) {
    earlier::initTablesArt();
    grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    textLabel = new QLabel(QStringLiteral("标签页面"));
    grid->addWidget(textLabel, 0, 0, Qt::AlignCenter);
    setState(0);
    setClickable(true);
}

void C_TBar::setText(const QString& text) {
    if (!textLabel)
        textLabel = new QLabel;
    textLabel->setText(text);
}

void C_TBar::showPicture(const QString& path) {
    shown = path;
    setWidgetBackgroundImage(this, path, 0, false);
}

// The picture is chosen now from the index and the stored paths, whose setters do not repaint, so
// set those first. In state 2, index 0 gets the first tab's picture and index 3 the normal one.
void C_TBar::setState(int state) {
    stateValue = state;
    if (state == 0)
        showPicture(statePicture);
    else if (state == 2)
        showPicture(tabIndex == 0 ? firstTabPicture : normalPicture);
}

void C_TBar::setClickable(bool on) {
    clickable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void C_TBar::enterEvent(QEvent*) {
    if (clickable)
        emit mouseIn();
}

void C_TBar::leaveEvent(QEvent*) {
    if (!clickable)
        return;
    pressed = false;
    emit mouseOut();
}

void C_TBar::mousePressEvent(QMouseEvent*) {
    if (!clickable)
        return;
    pressed = true;
    emit dowm_clicked();
}

void C_TBar::mouseReleaseEvent(QMouseEvent*) {
    if (!clickable || !pressed)
        return;
    emit clicked();
    emit Dclicked(tabIndex);
    pressed = false;
}

// --- SyncFolder_ViewTable_ItemRow_Mask ----------------------------------------

SyncFolder_ViewTable_ItemRow_Mask::SyncFolder_ViewTable_ItemRow_Mask(QWidget* row) : QWidget(row), row(row) {
    earlier::initTablesArt();
}

SyncFolder_ViewTable_ItemRow_Mask::~SyncFolder_ViewTable_ItemRow_Mask() {
    // The timer's callback holds a bare pointer to this mask, so the timer must not outlive it.
    if (timerId != 0)
        kit::clock().stopTimer(timerId);
}

// May be called again, for instance after the row has grown from 38 to 75 pixels: the size is
// taken anew, while the circle and a running timer are kept. Showing the mask is left to
// showMask().
void SyncFolder_ViewTable_ItemRow_Mask::start() {
    if (row)
        setFixedSize(row->width(), row->height());
    setWidgetBackgroundRgba(this, 0, 0, 0, 150, 0);
    if (!grid) {
        grid = new QGridLayout(this);
        zeroGridLayoutMargins(grid);
        button = new My_button(5);
        button->setClickable(false);
        button->setImage(QStringLiteral(":/images/sys_circle.png"));
        grid->addWidget(button, 0, 0, Qt::AlignCenter);
    }
    // Comes after the button is made, because nextFrame() uses it unchecked. The stored id keeps a
    // second start() from running two timers.
    if (timerId == 0)
        timerId = kit::clock().startTimer(this, kFrameMs, true, [this] { nextFrame(); });
}

void SyncFolder_ViewTable_ItemRow_Mask::showMask() { show(); }

void SyncFolder_ViewTable_ItemRow_Mask::nextFrame() {
    // Frames 0 to 4 give states 1 to 5; the step after state 5 finds 5 here and begins again at
    // state 1. Five steps of 200 ms make a cycle of one second.
    if (frame > 4)
        frame = 0;
    button->setState(frame + 1);
    ++frame;
}

// --- CustomizeMenus_A ----------------------------------------------------------

CustomizeMenus_A::CustomizeMenus_A(QWidget* owner, QWidget* parent) : QWidget(parent), owner(owner) {
    earlier::initTablesArt();
    QPalette palette = this->palette();
    palette.setBrush(backgroundRole(), QBrush(QPixmap(QStringLiteral(":/images/middle_centre_bg.png"))));
    setPalette(palette);
    setAutoFillBackground(true);

    grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    tool = new DV_Tool_B;
    grid->addWidget(tool, 0, 3);
    refresh = new My_button(2);
    refresh->setImage(QStringLiteral(":/images/sys_btn_refresh.png"));
    refresh->setToolTipText(QStringLiteral("刷新"));
    grid->addWidget(refresh, 0, 5);
    groupLabel = new C_Icon_Label_B(QStringLiteral("创建群"), this, 1);
    grid->addWidget(groupLabel, 0, 0, Qt::AlignLeft);
    // Column 0 takes the spare width, which pushes the tool and the refresh button to the right.
    // Columns 2 and 4 hold no widget and serve as 20-pixel gaps.
    const int minimumWidths[6] = {0, 0, 20, 40, 20, 20};
    for (int c = 0; c < 6; ++c) {
        grid->setColumnStretch(c, c == 0 ? 1 : 0);
        if (c > 0)
            grid->setColumnMinimumWidth(c, minimumWidths[c]);
    }
    connect(refresh, &My_button::clicked, this, &CustomizeMenus_A::click_A);
    connect(tool, &DV_Tool_B::ToolBclicked, this, &CustomizeMenus_A::click_Tool);
    connect(groupLabel, &C_Icon_Label_B::clicked, this, &CustomizeMenus_A::click_GroupT);
}

void CustomizeMenus_A::setToolsVisible(bool on) {
    tool->setVisible(on);
    refresh->setVisible(on);
}

// The refresh button shares the tool's signal and is reported as view 0.
void CustomizeMenus_A::click_A() { emit Tclicked(0); }
void CustomizeMenus_A::click_Tool(int view) { emit Tclicked(view); }
void CustomizeMenus_A::click_GroupT(int id) { emit Groupclicked(id); }
