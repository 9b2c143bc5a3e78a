/*
 * Builds a table from header cells and row widgets and keeps their column widths equal. A drag on
 * a handle changes its cell's width, the cell signals the table, and the table passes the width to
 * each row. Clicks travel the other way, from a row to the table, which records the current index
 * and signals its owner. Rows must be in the list before they are laid out and connected; clearing
 * takes them out at once but deletes them later. Dropped files leave as one signal with local
 * paths.
 */
#include "app/earlier/tables/file_table.h"

#include "app/core/widgetutil.h"
#include "app/earlier/tables/table_rows.h"
#include "app/earlier/tables/tables_art.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// --- c_Move_Box ----------------------------------------------------------------

c_Move_Box::c_Move_Box(C_Box_Change* cell, int style) : QWidget(nullptr), style(style), cell(cell) {
    earlier::initTablesArt();
    setFixedWidth(3);
    setWidgetBackgroundImage(this, style != 0 ? QStringLiteral(":/images/sys_vertical_a.png")
                                              : QStringLiteral(":/images/sys_vertical.png"),
                             0, false);
    setCursor(Qt::SplitHCursor);
}

void c_Move_Box::mousePressEvent(QMouseEvent* event) {
    // Global coordinates, because the handle itself moves as its cell changes width and local ones
    // would shift with it.
    lastX = event->globalX();
    dragging = true;
}

void c_Move_Box::mouseReleaseEvent(QMouseEvent*) { dragging = false; }

void c_Move_Box::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging)
        return;
    const int dx = event->globalX() - lastX;
    // Each move counts from the previous one: from 500 to 520, a cell of 120 becomes 140. A cell
    // of 90 dragged 30 to the left stops at 80.
    lastX = event->globalX();
    cell->changeWidth(std::max(kMinimumColumnWidth, cell->width() + dx));
}

// --- C_Box_Change --------------------------------------------------------------

C_Box_Change::C_Box_Change(QWidget* owner, int index, int style)
    : QWidget(nullptr), owner(owner), columnIndex(index), style(style) {
    // Three columns: a 10-pixel margin, the title, which takes all spare width, and 3 pixels for
    // the handle, matching the handle's fixed width.
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowStretch(0, 0);
    grid->setRowMinimumHeight(0, 25);
    grid->setColumnStretch(0, 0);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 0);
    grid->setColumnMinimumWidth(2, 3);
    title = new QLabel(QStringLiteral("item"));
    grid->addWidget(title, 0, 1, style != 0 ? Qt::AlignCenter : Qt::AlignLeft);
    handleLine = new QHBoxLayout;
    handleLine->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(handleLine, 0, 2);
    moveBox = new c_Move_Box(this, style);
    handleLine->addWidget(moveBox, 2);
}

void C_Box_Change::setText(const QString& text) { title->setText(text); }
QString C_Box_Change::text() const { return title->text(); }

// Applies the width as given; the minimum is enforced by the callers, dragging and
// setColumnWidth(). The widget has its new width before the signal goes out.
void C_Box_Change::changeWidth(int width) {
    setFixedWidth(width);
    emit signalchangewidth(columnIndex, width);
}

// --- C_DVTableHead -------------------------------------------------------------

C_DVTableHead::C_DVTableHead(C_DVTable* table, int style) : QWidget(nullptr), table(table), style(style) {
    earlier::initTablesArt();
    line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    filler = new QWidget;
    setWidgetBackgroundImage(this, style == 0 ? QStringLiteral(":/images/sys_table_head_bg_a.png")
                                              : QStringLiteral(":/images/sys_table_head_bg_b.png"),
                             0, false);
}

// Cell indexes start at 0 on each call and cells are only appended, so this is for a header that
// has none yet. The widths set here reach no row by signal; connectRows() hands them on later.
void C_DVTableHead::setTitles(const QStringList& titles) {
    for (int i = 0; i < titles.size(); ++i) {
        auto* cell = new C_Box_Change(this, i, style);
        cell->setText(titles[i]);
        cell->changeWidth(120);
        addCell(cell);
    }
    addFiller();
}

void C_DVTableHead::setColumnWidth(int index, int width) {
    if (index < 0 || index >= cellList.size())
        return;
    // Going through changeWidth() lets connected rows follow, just as with a drag.
    cellList[index]->changeWidth(std::max(width, c_Move_Box::kMinimumColumnWidth));
}

void C_DVTableHead::addCell(C_Box_Change* cell) {
    cellList.append(cell);
    line->addWidget(cell, 1);
}

void C_DVTableHead::addFiller() { line->addWidget(filler, 1); }

void C_DVTableHead_Unchange::setTitles(const QStringList& titles) {
    C_DVTableHead::setTitles(titles);
    // Disabling a cell disables its child handle as well, which stops dragging; setColumnWidth()
    // still works.
    for (C_Box_Change* cell : cellList)
        cell->setEnabled(false);
}

// --- C_DVTable -----------------------------------------------------------------

C_DVTable::C_DVTable(QWidget* owner, int style) : QWidget(nullptr), ownerWidget(owner), tableStyle(style) {
    earlier::initTablesArt();
    // The header and the filler come before buildTree() and paintGrounds(), which use them.
    head = new C_DVTableHead(this, style);
    filler = new QWidget;
    buildTree();
    paintGrounds();
    setAcceptDrops(true);
}

// A filler that was never laid out has no parent and is deleted here. Once layoutRows() has placed
// it, it belongs to bodyContainer and goes with that.
C_DVTable::~C_DVTable() {
    clearRows();
    // Out of the layout, the filler has no parent of its own any more.
    if (!filler->parent())
        delete filler;
}

void C_DVTable::buildTree() {
    tableGrid = new QGridLayout(this);
    zeroGridLayoutMargins(tableGrid);
    // Two nested scroll areas: the outer one holds header and body together and moves them
    // sideways as one, the inner one holds only the rows, so the header stays in place when they
    // scroll up and down.
    outerScroll = new QScrollArea;
    outerScroll->setFrameShape(QFrame::NoFrame);
    outerScroll->setAutoFillBackground(true);
    outerScroll->setWidgetResizable(true);
    tableGrid->addWidget(outerScroll, 0, 0);

    headerContainer = new QWidget;
    headerGrid = new QGridLayout(headerContainer);
    zeroGridLayoutMargins(headerGrid);
    headerGrid->setRowStretch(0, 0);
    headerGrid->setRowMinimumHeight(0, 25);
    headerGrid->setRowStretch(1, 1);
    headerGrid->addWidget(head, 0, 0);
    bodyGrid = new QGridLayout;
    zeroGridLayoutMargins(bodyGrid);
    headerGrid->addLayout(bodyGrid, 1, 0);

    bodyScroll = new QScrollArea;
    bodyScroll->setFrameShape(QFrame::NoFrame);
    bodyScroll->setAutoFillBackground(true);
    bodyScroll->setWidgetResizable(true);
    // Sideways scrolling is left to the outer area; a bar here would move the rows out of line
    // with the header.
    bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyGrid->addWidget(bodyScroll, 0, 0);
    bodyContainer = new QWidget;
    bodyLine = new QVBoxLayout(bodyContainer);
    zeroBoxLayoutMargins(bodyLine);
    bodyScroll->setWidget(bodyContainer);
    outerScroll->setWidget(headerContainer);
}

void C_DVTable::paintGrounds() {
    if (tableStyle == 0) {
        setWidgetBackgroundImage(this, QStringLiteral(":/images/main_bg_a.png"), 0, false);
        setWidgetBackgroundImage(filler, QString(), 0, false);
        return;
    }
    for (QWidget* w : {filler, bodyContainer, static_cast<QWidget*>(this), headerContainer,
                       static_cast<QWidget*>(bodyScroll), static_cast<QWidget*>(outerScroll)})
        setWidgetBackgroundColor(w, 248, 248, 248, 0);
}

bool C_DVTable::layoutRows() {
    for (C_Table_Row* row : rowList)
        bodyLine->addWidget(row, 0);
    // The filler goes below the last row. clearRows() takes it out again, so that a refill can
    // place it after the new rows.
    bodyLine->addWidget(filler);
    return true;
}

bool C_DVTable::connectRows() {
    for (C_Box_Change* cell : head->cells()) {
        connect(cell, &C_Box_Change::signalchangewidth, this, &C_DVTable::slot_signalchangewidth);
        // Widths set before the connection were signalled to nobody, so each cell's present width
        // is handed to the rows now. Rows appended after this call do not have it.
        slot_signalchangewidth(cell->index(), cell->width());
    }
    for (C_Table_Row* row : rowList) {
        connect(row, &C_Table_Row::Dclicked, this, &C_DVTable::slot_clickIDrow);
        connect(row, &C_Table_Row::double_clicked, this, &C_DVTable::slot_doubleclick);
    }
    return true;
}

void C_DVTable::clearRows() {
    current = 0;
    // A row may ask for the refill from its own click: it goes once that
    // click has returned.
    for (C_Table_Row* row : rowList) {
        bodyLine->removeWidget(row);
        // Cuts the row's signals, so that between now and its deletion it can no longer reach the
        // table.
        row->disconnect();
        // Until the event loop deletes it, the row is still a child of the body and would stay
        // visible among the new rows.
        row->hide();
        row->deleteLater();
    }
    rowList.clear();
    bodyLine->removeWidget(filler);
}

// With duplicate indexes the earliest row in the list wins; without a match the result is null, so
// callers have to check it.
C_Table_Row* C_DVTable::firstRowOf(int index) const {
    for (C_Table_Row* row : rowList)
        if (row->index() == index)
            return row;
    return nullptr;
}

C_Table_Row* C_DVTable::currentRow() const { return firstRowOf(current); }

void C_DVTable::moveFile(const QString& path) { emit Sinal_moveFile(path); }

void C_DVTable::slot_signalchangewidth(int column, int width) {
    for (C_Table_Row* row : rowList)
        row->setCellWidth(column, width);
}

void C_DVTable::slot_clickIDrow(int index) {
    // Set before the signals go out, so that a receiver calling currentRow() already gets the
    // clicked row.
    current = index;
    // A receiver may clear the table; the rows themselves outlive the call.
    const QList<C_Table_Row*> rows = rowList;
    // With rows 0 to 3 and a click on 2, rows 0 and 1 are deselected, row 2 is signalled, then row
    // 3 is deselected. The loop runs over a copy, which a clearRows() in a receiver leaves intact.
    for (C_Table_Row* row : rows) {
        if (row->index() == index)
            emit signa_rowclick(row);
        else
            row->deselect();
    }
}

void C_DVTable::slot_doubleclick(int index) {
    current = index;
    if (C_Table_Row* row = firstRowOf(index))
        emit signa_doubleclick(row);
}

void C_DVTable::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }

namespace {

bool offersFiles(const QMimeData* data) {
    return data && (data->hasFormat(QStringLiteral("text/uri-list")) ||
                    data->hasFormat(QStringLiteral("application/x-qstandarditemmodeldatalist")));
}

}  // namespace

// The source is null for a drag from another application, which therefore counts as foreign. A
// drag begun in a row or any other widget inside the table counts as the table's own.
bool C_DVTable::fromItself(const QDropEvent* event) const {
    auto* source = qobject_cast<QWidget*>(event->source());
    return source && (source == this || isAncestorOf(source));
}

// Qt delivers move and drop events only after the enter event was accepted, so a refusal here ends
// the matter for the whole drag.
void C_DVTable::dragEnterEvent(QDragEnterEvent* event) {
    if (!fromItself(event) && offersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void C_DVTable::dragMoveEvent(QDragMoveEvent* event) {
    if (fromItself(event))
        QWidget::dragMoveEvent(event);
    else if (offersFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void C_DVTable::dropEvent(QDropEvent* event) {
    if (!offersFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // The table's own drag ends without a signal.
    if (fromItself(event))
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    QStringList paths;
    for (const QUrl& url : urls) {
        // toLocalFile() is empty for a URL that is not a file, such as a web link; those are left
        // out.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths.append(path);
    }
    // The test is on the URLs, not on the paths: a drop of web links alone still sends an empty
    // list, which receivers must cope with. Item data without URLs sends nothing.
    if (!urls.isEmpty())
        emit Sinal_moveFilelist(paths);
}
