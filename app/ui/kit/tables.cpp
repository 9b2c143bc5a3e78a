#include "app/ui/kit/tables.h"

#include "app/core/widgetutil.h"
#include "app/ui/kit/art.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

// --- fetch threads -----------------------------------------------------------

namespace kit {

bool FetchThreads::start(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock);
    if (stopped.load())
        return false;
    // Threads that have finished are joined here, so a table that reloads
    // all day keeps only its running fetches.
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers.push_back(Worker{std::thread([job = std::move(job), done] {
                                 job();
                                 done->store(true);
                             }),
                             done});
    return true;
}

void FetchThreads::stop() {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopped.store(true);
        all.swap(workers);
    }
    for (Worker& w : all)
        if (w.thread.joinable())
            w.thread.join();
}

int FetchThreads::running() const {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const Worker& w : workers)
        if (!w.done->load())
            ++n;
    return n;
}

}  // namespace kit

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

// Rows leave the layout and the list at once but are deleted later: a row
// may be the sender of the signal whose slot asked for this rebuild, and the
// event loop deletes it once that slot has returned.
void clearTableRows(QList<QWidget*>& rows, std::mutex& rowsLock, QVBoxLayout* rowLayout, kit::RowBlocks& blocks,
                    QWidget* tail) {
    {
        std::lock_guard<std::mutex> guard(rowsLock);
        QSet<QWidget*> gone;
        gone.reserve(rows.size() + blocks.all.size());
        for (QWidget* row : rows)
            gone.insert(row);
        for (QWidget* block : blocks.all)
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
        QSet<QWidget*> blockSet(blocks.all.begin(), blocks.all.end());
        for (QWidget* row : rows) {
            if (!blockSet.contains(row->parentWidget())) {
                row->hide();
                row->deleteLater();
            }
        }
        rows.clear();
        for (QWidget* block : blocks.all) {
            block->hide();
            block->deleteLater();
        }
        blocks = kit::RowBlocks();
    }
    if (tail)
        rowLayout->removeWidget(tail);
}

constexpr int kRowsPerBlock = 48;

void appendTableRow(QList<QWidget*>& rows, std::mutex& rowsLock, QVBoxLayout* rowLayout, kit::RowBlocks& blocks,
                    QWidget* row) {
    if (!blocks.current || blocks.filled == kRowsPerBlock) {
        blocks.current = new QWidget;
        blocks.currentLayout = new QVBoxLayout(blocks.current);
        zeroBoxLayoutMargins(blocks.currentLayout);
        blocks.filled = 0;
        blocks.all.append(blocks.current);
        rowLayout->addWidget(blocks.current, 0, Qt::AlignTop);
    }
    blocks.currentLayout->addWidget(row, 0, Qt::AlignTop);
    ++blocks.filled;
    std::lock_guard<std::mutex> guard(rowsLock);
    rows.append(row);
}

}  // namespace

// --- Father_Table ------------------------------------------------------------

Father_Table::Father_Table(QWidget* parent, int mode) : QWidget(parent) {
    const TableTree t = buildTableTree(this, mode == 1);
    outerLayout = t.outer;
    scrollArea = t.scroll;
    contentWidget = t.content;
    rowLayout = t.rowLayout;
    tailWidget = t.tail;
    timerId = startTimer(500);
}

Father_Table::~Father_Table() {
    killTimer(timerId);
    stopFetching();
    // The tail is out of the layout between a clear and the next rebuild.
    if (!tailWidget->parent())
        delete tailWidget;
}

void Father_Table::reload(int arg) {
    fetchThreads.start([this, arg] { fetchData(arg); });
}

void Father_Table::clearRows() { clearTableRows(rows, rowsLock, rowLayout, rowBlocks, tailWidget); }

QList<QWidget*> Father_Table::rowList() const {
    std::lock_guard<std::mutex> guard(rowsLock);
    return rows;
}

void Father_Table::appendRow(QWidget* row) { appendTableRow(rows, rowsLock, rowLayout, rowBlocks, row); }

void Father_Table::addTailWidget() { rowLayout->addWidget(tailWidget, 0, Qt::AlignTop); }

void Father_Table::timerEvent(QTimerEvent*) {
    // A tick inside a nested event loop of rebuildRows waits for the next one.
    if (rebuilding || !dataReady.load())
        return;
    QPointer<Father_Table> self(this);
    // The row column is hidden while rows are added: a child shown inside a
    // visible parent lays the whole column out again at once, so n new rows
    // would cost n layouts of up to n rows. Shown again, it is laid out once;
    // both happen in this one pass of the event loop, so nothing flickers.
    const bool columnShown = !contentWidget->isHidden();
    rebuildLock.lock();
    dataReady.store(false);
    rebuilding = true;
    if (columnShown)
        contentWidget->hide();
    rebuildRows();
    if (!self)
        return;
    if (columnShown)
        contentWidget->show();
    rebuilding = false;
    rebuildLock.unlock();
}

// --- FatherTableFastReload ---------------------------------------------------

FatherTableFastReload::FatherTableFastReload(QWidget* parent) : QWidget(parent) {
    const TableTree t = buildTableTree(this, false);
    outerLayout = t.outer;
    scrollArea = t.scroll;
    contentWidget = t.content;
    rowLayout = t.rowLayout;
    tailWidget = t.tail;
    connect(this, &FatherTableFastReload::signal_reload, this, &FatherTableFastReload::slot_reload,
            Qt::QueuedConnection);
}

FatherTableFastReload::~FatherTableFastReload() {
    stopFetching();
    if (!tailWidget->parent())
        delete tailWidget;
}

void FatherTableFastReload::reload(int arg) {
    fetchThreads.start([this, arg] { fetchData(arg); });
}

void FatherTableFastReload::clearRows() { clearTableRows(rows, rowsLock, rowLayout, rowBlocks, tailWidget); }

void FatherTableFastReload::requestRebuild() { emit signal_reload(); }

QList<QWidget*> FatherTableFastReload::rowList() const {
    std::lock_guard<std::mutex> guard(rowsLock);
    return rows;
}

void FatherTableFastReload::appendRow(QWidget* row) { appendTableRow(rows, rowsLock, rowLayout, rowBlocks, row); }

void FatherTableFastReload::addTailWidget() { rowLayout->addWidget(tailWidget, 0, Qt::AlignTop); }

void FatherTableFastReload::slot_reload() {
    // Asked for inside a nested event loop of a running rebuild: it is not
    // lost, it is asked for again once this rebuild is over.
    if (rebuilding) {
        QMetaObject::invokeMethod(this, &FatherTableFastReload::requestRebuild, Qt::QueuedConnection);
        return;
    }
    QPointer<FatherTableFastReload> self(this);
    // The row column is hidden while rows are added: a child shown inside a
    // visible parent lays the whole column out again at once, so n new rows
    // would cost n layouts of up to n rows. Shown again, it is laid out once;
    // both happen in this one pass of the event loop, so nothing flickers.
    const bool columnShown = !contentWidget->isHidden();
    rebuildLock.lock();
    rebuilding = true;
    if (columnShown)
        contentWidget->hide();
    rebuildRows();
    if (!self)
        return;
    if (columnShown)
        contentWidget->show();
    rebuilding = false;
    rebuildLock.unlock();
}

// --- Father_Table_Row --------------------------------------------------------

Father_Table_Row::Father_Table_Row(FatherTableHost* owner)
    : QWidget(nullptr), owner(owner), ownerAlive(owner ? owner->hostWidget() : nullptr) {}

bool Father_Table_Row::isLive() const {
    return owner && ownerAlive && !owner->isRebuilding() && interactive;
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
