// kit_table_bench [rows] [repetitions] [table-only]
//
// GUI-thread CPU time of one reload of a shown FatherTableFastReload: the
// queued rebuild, the layout and paint that follow, and the deferred deletion
// of any rows that went; everything the GUI thread does until it is idle
// again. The table reuses its rows (each reload binds them to new values);
// beside it, in the same run and interleaved: the same table making new rows
// every time (clearRows), the table going to half the rows and back (old rows
// hidden, then handed back), and the raw cost of the same rows built straight
// into a scroll area's box layout (old rows deleted at once). Then the
// pages' own tables, each with the same number of rows and new items at
// every reload. Prints min/median/max of each and the ratios of the medians
// to the raw layout; exits 1 when the median reload of the kit's table or of
// a page's table takes more than 100 ms.
#include "app/ui/kit/tables.h"
#include "page_tables.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void drain() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

class Row : public Father_Table_Row {
public:
    Row(FatherTableHost* owner, int n) : Father_Table_Row(owner), n(n) { setFixedHeight(30); }
    int n;
};

class Table : public FatherTableFastReload {
public:
    explicit Table(int rows) : count(rows) {}
    ~Table() override { stopFetching(); }
    int rebuilds = 0;
    int count;
    bool reuse = true;

protected:
    void fetchData(int) override { requestRebuild(); }
    void rebuildRows() override {
        ++rebuilds;
        if (!reuse) {
            clearRows();
            for (int i = 0; i < count; ++i)
                appendRow(new Row(this, i));
            addTailWidget();
            return;
        }
        recycleRows();
        for (int i = 0; i < count; ++i) {
            Row* row = reuseRow<Row>();
            if (!row) {
                row = new Row(this, i);
                appendRow(row);
            }
            row->n = i + rebuilds;
        }
        addTailWidget();
    }
};

// The same rows without the framework.
struct Raw {
    QScrollArea area;
    QWidget* content = new QWidget;
    QVBoxLayout* layout = new QVBoxLayout(content);
    std::vector<QWidget*> rows;
    Raw() {
        area.setWidgetResizable(true);
        area.setWidget(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Built the quick way too: with the column hidden while rows are added.
    void rebuild(int count) {
        content->hide();
        for (QWidget* w : rows)
            delete w;
        rows.clear();
        for (int i = 0; i < count; ++i) {
            auto* w = new Row(nullptr, i);
            layout->addWidget(w, 0, Qt::AlignTop);
            rows.push_back(w);
        }
        content->show();
    }
};

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    // The pages' models keep what they are given in the program's store
    // under the home folder: a home of the bench's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 9;
    // For a profile of the table alone.
    const bool tableOnly = argc > 3 && std::string(argv[3]) == "table-only";

    Table table(rows);
    table.resize(480, 600);
    table.show();
    Raw raw;
    raw.area.resize(480, 600);
    raw.area.show();
    // Warm both once (first rows, fonts, style).
    table.requestRebuild();
    drain();
    raw.rebuild(rows);
    drain();

    // One reload of the table with `count` rows, made new or reused.
    auto reload = [&](int count, bool reuse) {
        table.count = count;
        table.reuse = reuse;
        const int before = table.rebuilds;
        const double t0 = threadCpuMs();
        table.reload(0);  // fetch on its worker, rebuild queued back here
        while (table.rebuilds == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        drain();
        return threadCpuMs() - t0;
    };
    reload(rows, true);

    std::vector<double> framework, direct, fresh, shrink, grow;
    for (int r = 0; r < reps; ++r) {
        framework.push_back(reload(rows, true));
        if (tableOnly)
            continue;
        double t0 = threadCpuMs();
        raw.rebuild(rows);
        drain();
        direct.push_back(threadCpuMs() - t0);
        fresh.push_back(reload(rows, false));
        shrink.push_back(reload(rows / 2, true));
        grow.push_back(reload(rows, true));
    }
    if (tableOnly)
        direct = fresh = shrink = grow = framework;
    const Stats f = stats(framework), d = stats(direct), n = stats(fresh), s = stats(shrink), g = stats(grow);
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    std::printf("rows %d, repetitions %d, GUI-thread CPU ms per reload (machine load %.1f)\n", rows, reps, load);
    auto line = [&](const char* what, const Stats& x) {
        std::printf("  %-28s min %6.1f  median %6.1f  max %6.1f  (median / raw %.2f)\n", what, x.min, x.median,
                    x.max, x.median / d.median);
    };
    line("table reload, rows reused", f);
    line("table reload, rows made new", n);
    line("table to half the rows", s);
    line("table back to all rows", g);
    line("raw layout", d);
    bool ok = f.median <= 100.0;
    std::printf("  %s: median reload %s 100 ms\n", ok ? "PASS" : "FAIL", ok ? "within" : "over");
    if (tableOnly)
        return ok ? 0 : 1;

    // The pages' tables, one after another, each shown on its own.
    std::printf("pages' tables, %d rows each, new items at every reload\n", rows);
    for (auto& page : makePageTableBenches(rows)) {
        auto pageReload = [&](int rep) {
            page->feed(rep);
            const double t0 = threadCpuMs();
            page->reload();
            while (!page->shown(rep))
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            drain();
            return threadCpuMs() - t0;
        };
        pageReload(0);  // rows made the first time
        std::vector<double> times;
        for (int r = 1; r <= reps; ++r)
            times.push_back(pageReload(r));
        const Stats p = stats(times);
        line(page->name(), p);
        ok = ok && p.median <= 100.0;
    }
    std::printf("  %s: every median reload %s 100 ms\n", ok ? "PASS" : "FAIL", ok ? "within" : "over");
    return ok ? 0 : 1;
}

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
