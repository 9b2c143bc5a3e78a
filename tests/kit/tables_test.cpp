// The table framework: when rebuilds happen, how rows select and deselect,
// and that fetch threads, nested event loops and destruction cannot meet a
// table or row that is gone (ASan and, in the ThreadSanitizer build, TSan
// judge the last group).
#include "app/ui/kit/tables.h"
#include "kit_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kittest;

using testutil::waitUntil;

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class Row : public Father_Table_Row {
public:
    explicit Row(FatherTableHost* owner, int value = 0) : Father_Table_Row(owner), value(value) {
        setFixedHeight(10);
    }
    int value;
};

// What both test tables share: data filled by fetches under its own lock,
// rows rebuilt from it, and counts of both.
struct TableData {
    std::mutex lock;
    std::vector<int> values;
    std::atomic<int> fetches{0};
    std::atomic<int> rebuilds{0};
    std::function<void(int)> fetchHook;  // runs first in every fetch
    int rowsPerFetch = 3;

    void fill(int arg) {
        if (fetchHook)
            fetchHook(arg);
        std::lock_guard<std::mutex> g(lock);
        values.assign(static_cast<size_t>(rowsPerFetch), arg);
    }
    std::vector<int> copy() {
        std::lock_guard<std::mutex> g(lock);
        return values;
    }
};

class PollTable : public Father_Table {
public:
    PollTable() : Father_Table(nullptr, 0) {}
    ~PollTable() override { stopFetching(); }
    TableData d;
    QVBoxLayout* layout() const { return rowLayout; }
    QWidget* tail() const { return tailWidget; }
    // Data fetched and not yet shown by a rebuild.
    bool pending() const { return dataReady.load(); }

protected:
    void fetchData(int arg) override {
        d.fill(arg);
        dataReady = true;
        ++d.fetches;
    }
    void rebuildRows() override {
        ++d.rebuilds;
        clearRows();
        for (int v : d.copy())
            appendRow(new Row(this, v));
        addTailWidget();
    }
};

class FastTable : public FatherTableFastReload {
public:
    FastTable() = default;
    ~FastTable() override { stopFetching(); }
    TableData d;
    std::function<void(Row*)> onRow;  // connects a new row
    QVBoxLayout* layout() const { return rowLayout; }

protected:
    void fetchData(int arg) override {
        d.fill(arg);
        ++d.fetches;
        requestRebuild();
    }
    void rebuildRows() override {
        ++d.rebuilds;
        clearRows();
        for (int v : d.copy()) {
            auto* row = new Row(this, v);
            appendRow(row);
            if (onRow)
                onRow(row);
        }
        addTailWidget();
    }
};

}  // namespace

TEST(FatherTable, OneRebuildAfterConstructionAndFetchesCoalesce) {
    PollTable table;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return table.d.rebuilds == 1; }, 1500));
    EXPECT_GE(clock.elapsed(), 400);  // the first tick, not earlier
    EXPECT_TRUE(table.rowList().isEmpty());

    // Three fetches that all end within one period give one rebuild.
    for (int i = 1; i <= 3; ++i)
        table.reload(i);
    ASSERT_TRUE(waitUntil([&] { return table.d.fetches == 3; }, 400));
    ASSERT_TRUE(waitUntil([&] { return table.d.rebuilds == 2; }, 1000));
    settle(650);
    EXPECT_EQ(table.d.rebuilds, 2);
    EXPECT_EQ(table.rowList().size(), 3);
}

TEST(FastReloadTable, EachRequestRebuildsOnceAndNeverBeforeItReturns) {
    FastTable table;
    for (int i = 0; i < 3; ++i)
        table.requestRebuild();
    EXPECT_EQ(table.d.rebuilds, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(table.d.rebuilds, 3);

    for (int i = 1; i <= 3; ++i)
        table.reload(i);
    ASSERT_TRUE(waitUntil([&] { return table.d.rebuilds == 6; }, 2000));
    settle(50);
    EXPECT_EQ(table.d.rebuilds, 6);
    EXPECT_EQ(table.rowList().size(), 3);
}

TEST(FastReloadTable, ClearRowsTakesRowsOutAndDeletesThemLater) {
    FastTable table;
    // Without rows: only the tail leaves the layout.
    table.requestRebuild();
    QCoreApplication::processEvents();
    EXPECT_EQ(table.layout()->count(), 1);
    table.clearRows();
    EXPECT_EQ(table.layout()->count(), 0);

    table.show();
    table.reload(9);
    ASSERT_TRUE(waitUntil([&] { return table.rowList().size() == 3; }, 2000));
    std::vector<QPointer<QWidget>> old;
    for (QWidget* w : table.rowList()) {
        EXPECT_TRUE(w->isVisible());
        old.emplace_back(w);
    }
    table.clearRows();
    EXPECT_TRUE(table.rowList().isEmpty());
    EXPECT_EQ(table.layout()->count(), 0);
    for (auto& w : old) {
        ASSERT_FALSE(w.isNull());
        EXPECT_FALSE(w->isVisible());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& w : old)
        EXPECT_TRUE(w.isNull());
}

TEST(TableRow, ClickSelectsAndDeselectsTheOthersWithALeave) {
    FastTable table;
    Log log;
    table.onRow = [&log](Row* r) {
        const QString n = QString::number(r->value);
        QObject::connect(r, &Father_Table_Row::mouseIn, [&log, n] { log.words << "in" + n; });
        QObject::connect(r, &Father_Table_Row::mouseOut, [&log, n] { log.words << "out" + n; });
        QObject::connect(r, &Father_Table_Row::dowm_clicked, [&log, n] { log.words << "down" + n; });
        QObject::connect(r, &Father_Table_Row::clicked, [&log, n] { log.words << "clicked" + n; });
    };
    table.d.rowsPerFetch = 0;
    table.requestRebuild();
    QCoreApplication::processEvents();
    // Three rows valued 1, 2, 3.
    {
        std::lock_guard<std::mutex> g(table.d.lock);
        table.d.values = {1, 2, 3};
    }
    table.requestRebuild();
    QCoreApplication::processEvents();
    auto rows = table.rowList();
    ASSERT_EQ(rows.size(), 3);
    auto* r1 = static_cast<Row*>(rows[0]);
    auto* r2 = static_cast<Row*>(rows[1]);
    auto* r3 = static_cast<Row*>(rows[2]);

    // Leave events that really arrive, as seen by an event filter.
    struct LeaveCounter : QObject {
        int leaves = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            leaves += e->type() == QEvent::Leave;
            return false;
        }
    } leaveCounter;
    r1->installEventFilter(&leaveCounter);

    enter(r1);
    press(r1);
    release(r1);
    EXPECT_EQ(log.text(), "in1 down1 clicked1");
    EXPECT_TRUE(r1->isSelected());

    log.clear();
    press(r2);
    release(r2);
    EXPECT_EQ(log.text(), "down2 clicked2 out1");
    EXPECT_EQ(leaveCounter.leaves, 1);
    EXPECT_FALSE(r1->isSelected());
    EXPECT_TRUE(r2->isSelected());

    log.clear();
    release(r3);  // no press before it
    press(r3);
    leave(r3);  // cancels the press
    release(r3);
    EXPECT_EQ(log.text(), "down3 out3");
    EXPECT_TRUE(r2->isSelected());

    log.clear();
    r3->setInteractive(false);
    enter(r3);
    press(r3);
    release(r3);
    EXPECT_EQ(log.text(), "");

    // A row without a table, and rows of a table that is rebuilding, emit
    // nothing.
    Row lonely(nullptr);
    QObject::connect(&lonely, &Father_Table_Row::dowm_clicked, [&] { log.words << "lonely"; });
    press(&lonely);
    release(&lonely);
    EXPECT_EQ(log.text(), "");

    // Selection does not survive a rebuild.
    table.requestRebuild();
    QCoreApplication::processEvents();
    for (QWidget* w : table.rowList())
        EXPECT_FALSE(static_cast<Row*>(w)->isSelected());
}

TEST(TableRow, MouseDuringARebuildChangesNothing) {
    FastTable table;
    table.d.rowsPerFetch = 2;
    table.reload(1);
    ASSERT_TRUE(waitUntil([&] { return table.rowList().size() == 2; }, 2000));
    auto* first = static_cast<Row*>(table.rowList()[0]);
    int emitted = 0;
    QObject::connect(first, &Father_Table_Row::dowm_clicked, [&] { ++emitted; });
    QObject::connect(first, &Father_Table_Row::clicked, [&] { ++emitted; });
    QObject::connect(first, &Father_Table_Row::mouseIn, [&] { ++emitted; });
    // Events reach the old row while the table rebuilds.
    table.onRow = [&](Row*) {
        if (first) {
            enter(first);
            press(first);
            release(first);
            first = nullptr;
        }
    };
    table.requestRebuild();
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 0);
}

// A fetch still running when its table is deleted: the delete waits for it,
// so the fetch never writes into freed memory.
TEST(TableLifetime, TableDeletedDuringAFetch) {
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "Father_Table" : "FatherTableFastReload");
        std::atomic<bool> started{false};
        auto hook = [&](int) {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        };
        QWidget* table;
        if (kind == 0) {
            auto* t = new PollTable;
            t->d.fetchHook = hook;
            t->reload(1);
            table = t;
        } else {
            auto* t = new FastTable;
            t->d.fetchHook = hook;
            t->reload(1);
            table = t;
        }
        ASSERT_TRUE(waitUntil([&] { return started.load(); }, 2000));
        delete table;
        // Were the fetch still running, it would now write into freed memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // The rebuild that the fetch queued is dropped with the table.
        QCoreApplication::processEvents();
    }
}

// A row's click slot runs a nested event loop (as a message box does) in
// which the table is deleted, or rebuilt so that the row itself goes.
TEST(TableLifetime, NestedLoopInAClickSlot) {
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "table deleted" : "row rebuilt away");
        auto* table = new FastTable;
        QPointer<FastTable> guard(table);
        {
            std::lock_guard<std::mutex> g(table->d.lock);
            table->d.values = {1, 2};
        }
        table->requestRebuild();
        QCoreApplication::processEvents();
        QPointer<QWidget> clickedRow = table->rowList()[0];
        QPointer<QWidget> otherRow = table->rowList()[1];
        // The other row is selected, so the click would deselect it.
        press(otherRow);
        release(otherRow);
        QObject::connect(static_cast<Row*>(clickedRow.data()), &Father_Table_Row::clicked, [&] {
            QEventLoop loop;
            if (mode == 0) {
                QTimer::singleShot(0, [&] {
                    delete table;
                    loop.quit();
                });
            } else {
                // Rebuilt inside the loop; the loop ends once the row is gone.
                table->requestRebuild();
                int ticks = 0;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    if (clickedRow.isNull() || ++ticks > 200)
                        loop.quit();
                });
                poll.start(1);
                loop.exec();
                return;
            }
            loop.exec();
        });
        press(clickedRow);
        release(clickedRow);
        if (mode == 0) {
            EXPECT_TRUE(guard.isNull());
        } else {
            EXPECT_TRUE(clickedRow.isNull());
            EXPECT_EQ(table->rowList().size(), 2);
            delete table;
        }
    }
}

// Eight threads reload and ask for rebuilds at once while the GUI thread
// rebuilds; the ThreadSanitizer build runs this to find races.
TEST(TableThreads, ReloadsFromEightThreads) {
    auto* poll = new PollTable;
    auto* fast = new FastTable;
    poll->d.rowsPerFetch = 20;
    fast->d.rowsPerFetch = 20;
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 25; ++i) {
                poll->reload(t * 100 + i);
                fast->reload(t * 100 + i);
                if (i % 5 == 0)
                    fast->requestRebuild();
            }
            ++finished;
        });
    go = true;
    ASSERT_TRUE(waitUntil([&] { return finished == 8; }, 20000));
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(waitUntil([&] { return poll->d.fetches == 200 && fast->d.fetches == 200; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return fast->d.rebuilds >= 200 + 40; }, 20000));
    // The polling table rebuilds on its next tick after the last fetch; how
    // many ticks fell among the fetches depends on the machine's speed.
    ASSERT_TRUE(waitUntil([&] { return poll->d.rebuilds >= 1 && !poll->pending(); }, 20000));
    settle(600);
    EXPECT_EQ(poll->rowList().size(), 20);
    EXPECT_EQ(fast->rowList().size(), 20);
    // Every row shows the values of one and the same fetch.
    for (auto* table : {static_cast<FatherTableHost*>(poll), static_cast<FatherTableHost*>(fast)}) {
        const auto rows = table->rowList();
        for (QWidget* w : rows)
            EXPECT_EQ(static_cast<Row*>(w)->value, static_cast<Row*>(rows[0])->value);
    }
    // Deleting with fetches possibly still queued, from another round.
    for (int i = 0; i < 8; ++i) {
        poll->reload(i);
        fast->reload(i);
    }
    delete poll;
    delete fast;
    QCoreApplication::processEvents();
}

namespace {

// A row as pages make them: a text, an icon and a ground colour, all from
// its item, and a click handler connected once that reads the row's item.
class ItemRow : public Father_Table_Row {
public:
    explicit ItemRow(FatherTableHost* owner) : Father_Table_Row(owner) {
        setFixedHeight(12);
        setAutoFillBackground(true);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        icon = new QLabel;
        text = new QLabel;
        box->addWidget(icon);
        box->addWidget(text);
    }
    static QColor groundOf(int v) { return QColor::fromHsv(v * 37 % 360, 90, 250); }
    static QColor iconOf(int v) { return QColor::fromHsv(v * 53 % 360, 200, 150); }
    void bind(int v) {
        value = v;
        text->setText(QStringLiteral("项 %1").arg(v));
        QPixmap pm(8, 8);
        pm.fill(iconOf(v));
        icon->setPixmap(pm);
        QPalette p = palette();
        p.setColor(QPalette::Window, groundOf(v));
        setPalette(p);
    }
    int value = -1;
    QLabel* icon;
    QLabel* text;
};

// A different kind of row, which the next old row must not be taken for.
class HeadRow : public Father_Table_Row {
public:
    explicit HeadRow(FatherTableHost* owner) : Father_Table_Row(owner) { setFixedHeight(12); }
};

class ReuseTable : public FatherTableFastReload {
public:
    ReuseTable() = default;
    ~ReuseTable() override { stopFetching(); }
    std::vector<int> values;
    bool head = false;
    std::vector<int> clicks;
    int made = 0;
    void load(std::vector<int> v, bool withHead = false) {
        values = std::move(v);
        head = withHead;
        requestRebuild();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QWidget* column() const { return contentWidget; }

protected:
    void fetchData(int) override { requestRebuild(); }
    void rebuildRows() override {
        recycleRows();
        if (head) {
            auto* h = reuseRow<HeadRow>();
            if (!h)
                appendRow(new HeadRow(this));
        }
        for (int v : values) {
            ItemRow* row = reuseRow<ItemRow>();
            if (!row) {
                row = new ItemRow(this);
                ++made;
                connect(row, &Father_Table_Row::clicked, this, [this, row] { clicks.push_back(row->value); });
                appendRow(row);
            }
            row->bind(v);
        }
        addTailWidget();
    }
};

}  // namespace

// Rows reused across reloads of other lengths show only the new items, in
// order, and nothing of an old row is left to see or click.
TEST(TableReuse, RowsReusedAcrossReloadsShowOnlyTheNewItems) {
    ReuseTable table;
    table.resize(200, 400);
    table.show();
    struct Step {
        const char* what;
        std::vector<int> values;
        bool head;
        int made;  // rows made new in this step
    };
    std::vector<int> many;
    for (int i = 0; i < 120; ++i)
        many.push_back(1000 + i);
    std::vector<int> fewer(many.begin(), many.begin() + 50);
    const Step steps[] = {
        {"first rows", {1, 2, 3, 4, 5}, false, 5},
        {"same length, new items", {11, 12, 13, 14, 15}, false, 0},
        {"fewer", {21, 22}, false, 0},
        {"more than shown, fewer than kept", {31, 32, 33, 34}, false, 0},
        {"more than ever", {41, 42, 43, 44, 45, 46, 47}, false, 2},
        {"none", {}, false, 0},
        {"many, in several blocks", many, false, 120 - 7},
        {"fewer, whole blocks left over", fewer, false, 0},
        {"many again", many, false, 0},
        {"a head row first: no old row is taken for it", {51, 52, 53}, true, 3},
        {"no head again", {61, 62, 63, 64}, false, 0},
    };
    std::vector<QPointer<Father_Table_Row>> everMade;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Something selected and pressed before the reload.
        const auto before = table.rowList();
        if (before.size() > 1) {
            press(before[1]);
            release(before[1]);
            press(before[0]);
        }
        const int madeBefore = table.made;
        table.load(step.values, step.head);
        EXPECT_EQ(table.made - madeBefore, step.made);

        const auto rows = table.rowList();
        ASSERT_EQ(rows.size(), int(step.values.size()) + (step.head ? 1 : 0));
        int y = -1;
        for (QWidget* w : rows) {
            EXPECT_TRUE(w->isVisible());
            const int top = w->mapTo(table.column(), QPoint(0, 0)).y();
            EXPECT_GT(top, y);  // in list order down the column
            y = top;
            EXPECT_FALSE(static_cast<Father_Table_Row*>(w)->isSelected());
        }
        const int first = step.head ? 1 : 0;
        if (step.head) {
            EXPECT_NE(dynamic_cast<HeadRow*>(rows[0]), nullptr);
        }
        for (int i = 0; i < int(step.values.size()); ++i) {
            auto* row = dynamic_cast<ItemRow*>(rows[first + i]);
            ASSERT_NE(row, nullptr);
            const int v = step.values[size_t(i)];
            EXPECT_EQ(row->text->text(), QStringLiteral("项 %1").arg(v));
            EXPECT_EQ(row->icon->pixmap(Qt::ReturnByValue).toImage().pixel(0, 0), ItemRow::iconOf(v).rgb());
            EXPECT_EQ(row->palette().color(QPalette::Window).rgb(), ItemRow::groundOf(v).rgb());
        }
        // A click reaches the new item; a press from before the reload
        // makes no click.
        if (!step.values.empty()) {
            auto* last = rows.back();
            table.clicks.clear();
            release(rows[first]);
            press(last);
            release(last);
            EXPECT_EQ(table.clicks, std::vector<int>{step.values.back()});
            EXPECT_TRUE(static_cast<Father_Table_Row*>(last)->isSelected());
        }
        // Every other row ever made is out of sight and deaf.
        for (Father_Table_Row* w : table.findChildren<Father_Table_Row*>())
            if (std::find(everMade.begin(), everMade.end(), w) == everMade.end())
                everMade.emplace_back(w);
        table.clicks.clear();
        int oldRows = 0;
        for (const auto& w : everMade) {
            if (!w || rows.contains(w.data()))
                continue;
            ++oldRows;
            EXPECT_FALSE(w->isVisible());
            EXPECT_FALSE(w->isSelected());
            int emitted = 0;
            QObject::connect(w, &Father_Table_Row::dowm_clicked, [&] { ++emitted; });
            enter(w);
            press(w);
            release(w);
            EXPECT_EQ(emitted, 0);
            QObject::disconnect(w, &Father_Table_Row::dowm_clicked, nullptr, nullptr);
        }
        EXPECT_TRUE(table.clicks.empty());
        if (step.values.size() < 5) {
            EXPECT_GT(oldRows, 0);
        }
        // Clicking another row deselects only rows in the list.
        if (rows.size() > 1) {
            press(rows.front());
            release(rows.front());
            EXPECT_FALSE(static_cast<Father_Table_Row*>(rows.back())->isSelected());
        }
    }
    // clearRows still takes every row away, kept ones too.
    table.clearRows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(table.findChildren<Father_Table_Row*>().isEmpty());
}
