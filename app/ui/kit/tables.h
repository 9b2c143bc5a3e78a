#pragma once
// Table framework: a scrolling column of row widgets. Data is fetched on a
// worker thread (fetchData) and the rows are rebuilt on the GUI thread
// (rebuildRows): Father_Table polls a ready flag every 500 ms and so
// coalesces bursts of fetches; FatherTableFastReload rebuilds once per
// queued request.
//
// Threads: every reload starts one fetch thread that the table owns and
// joins, so no fetch outlives its table. A
// subclass whose fetchData uses its own members calls stopFetching() first
// thing in its destructor, so that a running fetch ends before those members
// go; the base destructors do it again for fetches that only use the base.
#include <QList>
#include <QPointer>
#include <QWidget>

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

// Owns the fetch threads of one table: starts them, and joins them all when
// stopped. Safe to use from any thread.
class FetchThreads {
public:
    FetchThreads() = default;
    FetchThreads(const FetchThreads&) = delete;
    FetchThreads& operator=(const FetchThreads&) = delete;
    ~FetchThreads() { stop(); }

    // Runs job on a new thread; false once stop() has begun.
    bool start(std::function<void()> job);
    // Refuses new jobs and waits for every running one. Not from a job.
    void stop();
    bool stopping() const { return stopped.load(); }
    // Jobs still running (finished ones are joined lazily).
    int running() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    mutable std::mutex lock;
    std::list<Worker> workers;
    std::atomic<bool> stopped{false};
};

// Rows live in blocks of a few dozen inside the column, in display order: Qt
// walks all of a widget's siblings whenever one is shown or moved, so
// thousands of rows side by side would cost time growing with the square of
// their number.
struct RowBlocks {
    QWidget* current = nullptr;
    QVBoxLayout* currentLayout = nullptr;
    int filled = 0;
    QList<QWidget*> all;
};

}  // namespace kit

class Father_Table : public QWidget, public FatherTableHost {
    Q_OBJECT
public:
    // mode 1 gives the vertical scroll bar the slim grey style.
    explicit Father_Table(QWidget* parent = nullptr, int mode = 0);
    ~Father_Table() override;

    void reload(int arg);
    void clearRows();
    bool isRebuilding() const override { return rebuilding; }
    QList<QWidget*> rowList() const override;
    QWidget* hostWidget() override { return this; }

protected:
    void timerEvent(QTimerEvent* event) override;
    // Worker thread: gather data under the subclass's own lock, touch no
    // widget, end by setting dataReady.
    virtual void fetchData(int arg) = 0;
    // GUI thread, with rebuilding set: clearRows, then appendRow per item,
    // then addTailWidget. Rows go in through appendRow, which places them in
    // the column and the row list.
    virtual void rebuildRows() = 0;

    void appendRow(QWidget* row);
    void addTailWidget();
    void stopFetching() { fetchThreads.stop(); }
    bool fetchStopping() const { return fetchThreads.stopping(); }

    QGridLayout* outerLayout;
    QScrollArea* scrollArea;
    QWidget* contentWidget;
    QVBoxLayout* rowLayout;
    QWidget* tailWidget;
    bool rebuilding = false;
    QList<QWidget*> rows;
    mutable std::mutex rowsLock;
    int timerId = 0;
    std::atomic<bool> dataReady{true};
    std::mutex rebuildLock;

private:
    kit::RowBlocks rowBlocks;
    kit::FetchThreads fetchThreads;
};

class FatherTableFastReload : public QWidget, public FatherTableHost {
    Q_OBJECT
public:
    explicit FatherTableFastReload(QWidget* parent = nullptr);
    ~FatherTableFastReload() override;

    void reload(int arg);
    void clearRows();
    // Any thread: asks for one rebuild at the GUI thread's next event-loop
    // pass (never before this returns).
    void requestRebuild();
    bool isRebuilding() const override { return rebuilding; }
    QList<QWidget*> rowList() const override;
    QWidget* hostWidget() override { return this; }

signals:
    void signal_reload();

public slots:
    void slot_reload();

protected:
    // Worker thread: ends by calling requestRebuild.
    virtual void fetchData(int arg) = 0;
    virtual void rebuildRows() = 0;

    void appendRow(QWidget* row);
    void addTailWidget();
    void stopFetching() { fetchThreads.stop(); }
    bool fetchStopping() const { return fetchThreads.stopping(); }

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
    kit::RowBlocks rowBlocks;
    kit::FetchThreads fetchThreads;
};

// Base of every row: hover, press and click signals, and single selection
// among the rows of one table. A row with no table, or whose table is
// rebuilding, or that is not interactive, ignores the mouse entirely.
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
    QPointer<QWidget> ownerAlive;
};
