#pragma once
// Table framework: a scrolling column of row widgets. Data is fetched on a
// worker thread (fetchData) and the rows are rebuilt on the GUI thread
// (rebuildRows): Father_Table polls a ready flag every 500 ms and so
// coalesces bursts of fetches; FatherTableFastReload rebuilds once per
// queued request. A rebuild either makes new rows or binds the rows of the
// last one to new items (recycleRows, reuseRow), which for long tables
// costs a small part of making them.
//
// Threads: every reload starts one fetch thread that the table owns and
// joins, so no fetch outlives its table. A subclass whose fetchData uses its
// own members calls stopFetching() first thing in its destructor, so that a
// running fetch ends before those members go; the base destructors do it
// again for fetches that only use the base.
#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/thread_group.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QGridLayout;
class QScrollArea;
class QVBoxLayout;

// What rows need of their table, whichever of the two it is.
class FatherTableHost {
public:
    virtual bool isRebuilding() const = 0;
    virtual QList<QWidget*> rowList() const = 0;
    virtual QWidget* hostWidget() = 0;

protected:
    ~FatherTableHost() = default;
};

namespace kit {

// Rows live in blocks of a few dozen inside the column, in display order: Qt
// walks all of a widget's siblings whenever one is shown or moved, so
// thousands of rows side by side would cost time growing with the square of
// their number.
struct RowBlocks {
    QWidget* current = nullptr;
    QVBoxLayout* currentLayout = nullptr;
    int filled = 0;
    QList<QWidget*> all;
    // Blocks made in this rebuild: hidden until it ends, so their rows are
    // shown with them at once rather than one queued show per row.
    QList<QWidget*> fresh;
};

// What Father_Table and FatherTableFastReload share: the widget tree, the
// row list, the fetch threads, one rebuild run and the reuse of rows. The
// two stay apart as types (each with its own meta-object, whose base is
// QWidget's, as this class declares none).
class RowTable : public QWidget, public FatherTableHost {
public:
    // Starts one fetch on a thread of the table's own; returns at once.
    void reload(int arg);
    // Takes every row out and deletes it (later: a row may be the sender of
    // the signal whose slot asked for this), with the rows kept for reuse.
    void clearRows();
    bool isRebuilding() const override { return rebuilding; }
    QList<QWidget*> rowList() const override;
    QWidget* hostWidget() override { return this; }

protected:
    RowTable(QWidget* parent, bool slimScrollBar);
    ~RowTable() override;

    // Worker thread: gathers data under the subclass's own lock and touches
    // no widget (contract of each table class below).
    virtual void fetchData(int arg) = 0;
    // GUI thread, with rebuilding set: clearRows (or recycleRows), then one
    // row per item through appendRow (or reuseRow), then addTailWidget.
    virtual void rebuildRows() = 0;

    // Puts a new row at the end of the column and of the row list.
    void appendRow(QWidget* row);
    void addTailWidget();

    // Rebuilding with the rows of the last rebuild instead of new ones:
    // recycleRows in place of clearRows, then per item reuseRow<R>(), which
    // hands back the next old row, put back in its place and in the row
    // list, in the state of a new row (not selected, no press pending,
    // interactive), or null when none is left or the next is not an R. The
    // table then binds it to the item: everything it shows, and whatever its
    // signal handlers read. So a table that reuses rows connects a row once,
    // when it makes it, to handlers that read the row's current item, never
    // to a copy of an item taken at connect time. Where reuseRow gives null,
    // the table makes a row and appendRow adds it; no old row is handed back
    // after that in this rebuild. Old rows not handed back are hidden, left
    // out of the row list, ignore the mouse, and wait for a longer rebuild.
    void recycleRows();
    template <class R>
    R* reuseRow() {
        R* row = dynamic_cast<R*>(nextSpareRow());
        if (row)
            takeSpareRow();
        return row;
    }

    // Joins every fetch; none starts afterwards. Not from a fetch.
    void stopFetching() { fetchThreads.close(); }
    bool fetchStopping() const { return fetchThreads.closed(); }
    // Runs one rebuild: rebuildLock, rebuilding, first, rebuildRows, then
    // the column put in order. False when the table went away inside it.
    bool runRebuild(const std::function<void()>& first);

    QGridLayout* outerLayout;
    QScrollArea* scrollArea;
    QWidget* contentWidget;
    QVBoxLayout* rowLayout;
    QWidget* tailWidget;
    bool rebuilding = false;
    QList<QWidget*> rows;
    mutable std::mutex rowsLock;
    std::mutex rebuildLock;

private:
    QWidget* nextSpareRow() const;
    void takeSpareRow();
    void settleRows();
    void quietColumn();

    RowBlocks rowBlocks;
    // From recycleRows to the end of that rebuild: the rows of the column in
    // display order; those from nextSpare on are not handed back yet.
    QList<QWidget*> spares;
    int nextSpare = 0;
    bool reuseClosed = true;
    bool columnQuieted = false;
    platform::ThreadGroup fetchThreads;
};

}  // namespace kit

class Father_Table : public kit::RowTable {
    Q_OBJECT
public:
    // mode 1 gives the vertical scroll bar the slim grey style.
    explicit Father_Table(QWidget* parent = nullptr, int mode = 0);
    ~Father_Table() override;

protected:
    // Every 500 ms: one rebuild when a fetch has set dataReady since the
    // last, so bursts of fetches coalesce. A subclass's fetchData ends by
    // setting dataReady.
    void timerEvent(QTimerEvent* event) override;

    int timerId = 0;
    std::atomic<bool> dataReady{true};
};

class FatherTableFastReload : public kit::RowTable {
    Q_OBJECT
public:
    explicit FatherTableFastReload(QWidget* parent = nullptr);
    ~FatherTableFastReload() override;

    // Any thread: asks for one rebuild at the GUI thread's next event-loop
    // pass (never before this returns). A subclass's fetchData ends by
    // calling it.
    void requestRebuild();

signals:
    void signal_reload();

public slots:
    void slot_reload();
};

// Base of every row: hover, press and click signals, and single selection
// among the rows of one table. A row with no table, or whose table is
// rebuilding, or that is not interactive, or that its table keeps out of
// the row list for reuse, ignores the mouse entirely.
class Father_Table_Row : public QWidget {
    Q_OBJECT
public:
    explicit Father_Table_Row(FatherTableHost* owner);

    // Clears the selection and sends the row a real leave event, so the
    // subclass's leave handling restores its normal look.
    void deselect();
    void deselectOthers();
    bool isSelected() const { return selected; }
    void setInteractive(bool on) { interactive = on; }
    bool isInteractive() const { return interactive; }

signals:
    void clicked();
    void mouseIn();
    void mouseOut();
    void dowm_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool isLive() const;

    bool pressed = false;
    bool interactive = true;
    bool selected = false;
    FatherTableHost* owner;

private:
    friend class kit::RowTable;
    QPointer<QWidget> ownerAlive;
    bool spare = false;
};
