#include "app/ui/kit/tables.h"

#include "app/core/widgetutil.h"
#include "app/ui/kit/art.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QSet>
#include <QVector>
#include <QVBoxLayout>

// --- shared by both tables ---------------------------------------------------

namespace {

const char kSlimScrollBar[] =
    "QScrollBar:vertical{margin:13px 0px 13px 0px;background:rgb(238,238,238);border:0px;width:15px;}"
    "QScrollBar::handle:vertical{background:rgb(200,200,200);width:10px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:rgb(238,238,238);}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{subcontrol-origin:margin;border:0px;height:13px;}"
    "QScrollBar::up-arrow:vertical{subcontrol-origin:margin;background:rgb(238,238,238);"
    "image:url(:/images/control_common/icon_drop_down_2.png);height:13px;}"
    "QScrollBar::up-arrow:vertical:hover{background:rgb(255,255,255);}"
    "QScrollBar::down-arrow:vertical{subcontrol-origin:margin;background:rgb(238,238,238);"
    "image:url(:/images/control_common/icon_drop_down.png);height:13px;}"
    "QScrollBar::down-arrow:vertical:hover{background:rgb(255,255,255);}";

struct TableTree {
    QGridLayout* outer;
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* rowLayout;
    QWidget* tail;
};

TableTree buildTableTree(QWidget* table, bool slimScrollBar) {
    TableTree t;
    setWidgetBackgroundColor(table, 246, 246, 246, 0);
    t.scroll = new QScrollArea(table);
    t.scroll->setFrameShape(QFrame::NoFrame);
    t.scroll->setAutoFillBackground(true);
    t.scroll->setWidgetResizable(true);
    if (slimScrollBar) {
        kit::initArt();
        t.scroll->setStyleSheet(QString::fromLatin1(kSlimScrollBar));
    }
    t.content = new QWidget;
    t.outer = new QGridLayout;
    zeroGridLayoutMargins(t.outer);
    table->setLayout(t.outer);
    t.outer->addWidget(t.scroll);
    t.scroll->setWidget(t.content);
    t.rowLayout = new QVBoxLayout;
    zeroBoxLayoutMargins(t.rowLayout);
    t.content->setLayout(t.rowLayout);
    t.tail = new QWidget;
    setWidgetBackgroundColor(t.content, 248, 248, 248, 0);
    setWidgetBackgroundColor(t.tail, 248, 248, 248, 0);
    return t;
}

constexpr int kRowsPerBlock = 48;

}  // namespace

// --- shared by both tables ---------------------------------------------------

namespace kit {

RowTable::RowTable(QWidget* parent, bool slimScrollBar) : QWidget(parent) {
    const TableTree t = buildTableTree(this, slimScrollBar);
    outerLayout = t.outer;
    scrollArea = t.scroll;
    contentWidget = t.content;
    rowLayout = t.rowLayout;
    tailWidget = t.tail;
}

RowTable::~RowTable() {
    stopFetching();
    // The tail is out of the layout between a clear and the next rebuild.
    if (!tailWidget->parent())
        delete tailWidget;
}

void RowTable::reload(int arg) {
    fetchThreads.start([this, arg] { fetchData(arg); });
}

QList<QWidget*> RowTable::rowList() const {
    std::lock_guard<std::mutex> guard(rowsLock);
    return rows;
}

// Inside a rebuild the row column is hidden before rows come and go in
// numbers: a child shown inside a visible parent lays the whole column out
// again at once, so n new rows would cost n layouts of up to n rows. Shown again at the end of the rebuild, it is laid out once; both
// happen in one pass of the event loop, so nothing flickers. A rebuild that
// only binds old rows to new items leaves the column as it is.
void RowTable::quietColumn() {
    if (rebuilding && !columnQuieted && !contentWidget->isHidden()) {
        contentWidget->hide();
        columnQuieted = true;
    }
}

// Rows leave the layout and the list at once but are deleted later: a row
// may be the sender of the signal whose slot asked for this rebuild, and the
// event loop deletes it once that slot has returned.
void RowTable::clearRows() {
    if (!rowBlocks.all.isEmpty())
        quietColumn();
    {
        std::lock_guard<std::mutex> guard(rowsLock);
        QSet<QWidget*> gone;
        gone.reserve(rows.size() + rowBlocks.all.size());
        for (QWidget* row : rows)
            gone.insert(row);
        for (QWidget* block : rowBlocks.all)
            gone.insert(block);
        // From the back, so each removal shifts nothing.
        for (int i = rowLayout->count() - 1; i >= 0; --i) {
            QLayoutItem* item = rowLayout->itemAt(i);
            if (item->widget() && gone.contains(item->widget()))
                delete rowLayout->takeAt(i);
        }
        // A row in a block goes with its block; only a row that was put
        // straight into the column is hidden and deleted on its own. Fewer
        // posted deletions matter: each one wakes the event loop.
        QSet<QWidget*> blockSet(rowBlocks.all.begin(), rowBlocks.all.end());
        for (QWidget* row : rows) {
            if (!blockSet.contains(row->parentWidget())) {
                row->hide();
                row->deleteLater();
            }
        }
        rows.clear();
        for (QWidget* block : rowBlocks.all) {
            block->hide();
            block->deleteLater();
        }
        rowBlocks = RowBlocks();
        spares.clear();
        nextSpare = 0;
        reuseClosed = true;
    }
    if (tailWidget)
        rowLayout->removeWidget(tailWidget);
}

void RowTable::recycleRows() {
    // Every row in the column, in display order: those shown and those kept
    // from earlier rebuilds, wherever a rebuild that made new rows left them.
    QList<QWidget*> all;
    for (QWidget* block : rowBlocks.all) {
        QLayout* l = block->layout();
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* w = l->itemAt(i)->widget())
                all.append(w);
    }
    {
        std::lock_guard<std::mutex> guard(rowsLock);
        rows.clear();
    }
    spares = all;
    nextSpare = 0;
    reuseClosed = false;
    rowBlocks.current = nullptr;
    // Out of the row list, out of the selection, and deaf to the mouse until
    // handed back.
    for (QWidget* w : spares) {
        if (auto* row = qobject_cast<Father_Table_Row*>(w)) {
            row->spare = true;
            row->pressed = false;
            row->selected = false;
        }
    }
    if (tailWidget)
        rowLayout->removeWidget(tailWidget);
}

QWidget* RowTable::nextSpareRow() const {
    return reuseClosed || nextSpare >= spares.size() ? nullptr : spares[nextSpare];
}

void RowTable::takeSpareRow() {
    QWidget* w = spares[nextSpare++];
    if (auto* row = qobject_cast<Father_Table_Row*>(w)) {
        row->spare = false;
        row->interactive = true;
    }
    std::lock_guard<std::mutex> guard(rowsLock);
    rows.append(w);
}

void RowTable::appendRow(QWidget* row) {
    // No old row may come back after a new one: it would stand above it.
    reuseClosed = true;
    RowBlocks& blocks = rowBlocks;
    // New rows go into blocks of their own, after every old one.
    if (!blocks.current || blocks.filled == kRowsPerBlock) {
        blocks.current = new QWidget;
        blocks.currentLayout = new QVBoxLayout(blocks.current);
        zeroBoxLayoutMargins(blocks.currentLayout);
        blocks.filled = 0;
        blocks.all.append(blocks.current);
        if (rebuilding) {
            blocks.fresh.append(blocks.current);
            blocks.current->hide();
        }
        rowLayout->addWidget(blocks.current, 0, Qt::AlignTop);
    }
    blocks.currentLayout->addWidget(row, 0, Qt::AlignTop);
    ++blocks.filled;
    std::lock_guard<std::mutex> guard(rowsLock);
    rows.append(row);
}

// The old rows handed back are shown, those not handed back leave the
// screen and wait, and the blocks made in this rebuild appear. Rows are
// shown and hidden here, once each rebuild, block by block: a row shown in a
// visible block lays out the whole column at once, a row shown in a hidden
// block costs nothing until the block is shown.
void RowTable::settleRows() {
    reuseClosed = true;
    // Blocks of old rows, [first, end) of spares each, and whether each row
    // is in use again.
    struct Span {
        QWidget* block;
        int first, end;
    };
    QVector<Span> spans;
    for (int first = 0; first < spares.size();) {
        QWidget* block = spares[first]->parentWidget();
        int end = first + 1;
        while (end < spares.size() && spares[end]->parentWidget() == block)
            ++end;
        spans.append({block, first, end});
        first = end;
    }
    // Each show inside the visible column lays the column out at once (a
    // hide does not); past a few, the column is hidden for them all.
    int shows = rowBlocks.fresh.size();
    for (const Span& s : spans) {
        if (s.first >= nextSpare)
            continue;
        if (s.block->isHidden())
            ++shows;
        else
            for (int i = s.first; i < s.end && i < nextSpare; ++i)
                shows += spares[i]->isHidden();
    }
    if (shows > 2)
        quietColumn();
    for (const Span& s : spans) {
        if (s.first >= nextSpare) {
            // No row of it in use: hidden whole, one hide for all its rows.
            if (!s.block->isHidden())
                s.block->hide();
        } else if (s.block->isHidden()) {
            for (int i = s.first; i < s.end; ++i)
                spares[i]->setVisible(i < nextSpare);
            s.block->show();
        } else {
            for (int i = s.first; i < s.end; ++i)
                if (spares[i]->isHidden() != (i >= nextSpare))
                    spares[i]->setVisible(i < nextSpare);
        }
    }
    // Old blocks, some hidden, take no new row; one made for this rebuild
    // does.
    if (nextSpare < spares.size() && !rowBlocks.fresh.contains(rowBlocks.current))
        rowBlocks.current = nullptr;
    // The next recycleRows finds them all in the column again.
    spares.clear();
    nextSpare = 0;
    for (QWidget* block : rowBlocks.fresh)
        block->show();
    rowBlocks.fresh.clear();
}

void RowTable::addTailWidget() {
    settleRows();
    rowLayout->addWidget(tailWidget, 0, Qt::AlignTop);
}

bool RowTable::runRebuild(const std::function<void()>& first) {
    QPointer<RowTable> self(this);
    rebuildLock.lock();
    rebuilding = true;
    first();
    rebuildRows();
    if (!self)
        return false;
    settleRows();
    if (columnQuieted) {
        contentWidget->show();
        columnQuieted = false;
    }
    rebuilding = false;
    rebuildLock.unlock();
    return true;
}

}  // namespace kit

// --- Father_Table ------------------------------------------------------------

Father_Table::Father_Table(QWidget* parent, int mode) : RowTable(parent, mode == 1) { timerId = startTimer(500); }

Father_Table::~Father_Table() {
    killTimer(timerId);
    stopFetching();
}

void Father_Table::timerEvent(QTimerEvent*) {
    // A tick inside a nested event loop of rebuildRows waits for the next one.
    if (rebuilding || !dataReady.load())
        return;
    runRebuild([this] { dataReady.store(false); });
}

// --- FatherTableFastReload ---------------------------------------------------

FatherTableFastReload::FatherTableFastReload(QWidget* parent) : RowTable(parent, false) {
    connect(this, &FatherTableFastReload::signal_reload, this, &FatherTableFastReload::slot_reload,
            Qt::QueuedConnection);
}

FatherTableFastReload::~FatherTableFastReload() { stopFetching(); }

void FatherTableFastReload::requestRebuild() { emit signal_reload(); }

void FatherTableFastReload::slot_reload() {
    // Asked for inside a nested event loop of a running rebuild: it is not
    // lost, it is asked for again once this rebuild is over.
    if (rebuilding) {
        QMetaObject::invokeMethod(this, &FatherTableFastReload::requestRebuild, Qt::QueuedConnection);
        return;
    }
    runRebuild([] {});
}

// --- Father_Table_Row --------------------------------------------------------

Father_Table_Row::Father_Table_Row(FatherTableHost* owner)
    : QWidget(nullptr), owner(owner), ownerAlive(owner ? owner->hostWidget() : nullptr) {}

bool Father_Table_Row::isLive() const {
    return owner && ownerAlive && !owner->isRebuilding() && interactive && !spare;
}

void Father_Table_Row::enterEvent(QEvent*) {
    if (isLive())
        emit mouseIn();
}

void Father_Table_Row::leaveEvent(QEvent*) {
    if (!isLive())
        return;
    pressed = false;
    emit mouseOut();
}

void Father_Table_Row::mousePressEvent(QMouseEvent*) {
    if (!isLive())
        return;
    pressed = true;
    emit dowm_clicked();
}

void Father_Table_Row::mouseReleaseEvent(QMouseEvent*) {
    if (!isLive() || !pressed)
        return;
    QPointer<Father_Table_Row> self(this);
    emit clicked();
    // A slot may have run a nested event loop in which this row or its whole
    // table went away.
    if (!self)
        return;
    pressed = false;
    selected = true;
    deselectOthers();
}

void Father_Table_Row::deselect() {
    if (!selected)
        return;
    selected = false;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(this, &leave);
}

void Father_Table_Row::deselectOthers() {
    if (!owner || !ownerAlive)
        return;
    QList<QPointer<QWidget>> others;
    for (QWidget* w : owner->rowList())
        if (w != this)
            others.append(w);
    QPointer<Father_Table_Row> self(this);
    for (const QPointer<QWidget>& w : others) {
        if (auto* row = qobject_cast<Father_Table_Row*>(w.data()))
            row->deselect();
        if (!self || !ownerAlive)
            return;
    }
}
