// Time from `lp` to the virtual printer's job message for a 20-page A4 PDF,
// beside the floor measured in the same run: the same PPD and filters
// (pdftopdf, gstoraster) ending in a backend that only drains the raster.
// Runs interleaved; prints min/median/max per page and the ratio of medians.
// Needs root (a private cupsd).

#include "cupsd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Job times in milliseconds, one entry per run. Both methods sort a copy, so ms keeps its run
// order, and both need at least one entry.
struct Series {
    std::vector<double> ms;
    void print(const char* name, int pages) const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        // The middle value is s[size / 2]: the third of 5 runs, and the upper of the two middle
        // ones when the count is even, so the third of 4.
        std::printf("%-22s per page ms: min %.1f  median %.1f  max %.1f   (job ms median %.0f)\n", name,
                    s.front() / pages, s[s.size() / 2] / pages, s.back() / pages, s[s.size() / 2]);
    }
    double median() const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) {
        std::printf("print_bench: %s\n", qPrintable(why));
        return 0;
    }
    // atoi gives 0 for text that is not a number, and the clamp to 1 then still leaves each Series
    // one entry to sort and index.
    const int pages = 20, reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("HOME", QFile::encodeName(home.path()));

    PrivateCupsd::Options o;
    o.backend = bin + QStringLiteral("/cups-backend/orlane");
    o.runtimeDir = runtime;
    PrivateCupsd cupsd(o);
    QString error;
    if (!cupsd.start(&error)) {
        std::printf("print_bench: %s\n", qPrintable(error));
        return 1;
    }
    // The floor's backend: drains the raster, then leaves a mark.
    const QString sink = cupsd.root() + QStringLiteral("/bin/backend/sink");
    const QString marks = cupsd.root() + QStringLiteral("/out");
    QFile s(sink);
    s.open(QIODevice::WriteOnly);
    // Called without arguments, a backend is only being asked for its devices, so it leaves at
    // once. For a job, $1 is the job id, and the mark appears only after cat has read the raster
    // to its end.
    s.write(QStringLiteral("#!/bin/sh\n[ $# -eq 0 ] && exit 0\ncat >/dev/null\n: > %1/done-$1\n").arg(marks).toUtf8());
    // The script has to be closed before cupsd runs it, since Linux refuses to execute a file that
    // is still open for writing.
    s.close();
    ::chmod(QFile::encodeName(sink).constData(), 0700);
    ::chmod(QFile::encodeName(marks).constData(), 0777);
    const QString ppd = bin + QStringLiteral("/ppd/orlane-colour.ppd");
    const QStringList env{QStringLiteral("HOME=") + home.path()};
    // Both queues get the same PPD and therefore the same filters, so the difference between their
    // times comes from what lies behind the filters.
    cupsd.run(QStringLiteral("lpadmin"), {"-p", "V", "-E", "-v", "orlane:/", "-P", ppd, "-o", "printer-op-policy=orlane"}, nullptr, env);
    cupsd.run(QStringLiteral("lpadmin"), {"-p", "F", "-E", "-v", "sink:/", "-P", ppd}, nullptr, env);

    const QString pdf = home.path() + QStringLiteral("/twenty.pdf");
    if (!makeTestPdf(pdf, pages)) {
        std::printf("print_bench: cannot make the PDF\n");
        return 1;
    }
    ChannelListener channel;
    if (!channel.ok()) {
        std::printf("print_bench: cannot listen on the channel\n");
        return 1;
    }
    Series ours, floor;
    for (int r = 0; r < reps; ++r) {
        // The count before the job is taken first, so the wait below ends on this run's message
        // and not on an earlier one.
        const std::size_t before = channel.messages().size();
        qint64 t0 = monotonicNs();
        cupsd.run(QStringLiteral("lp"), {"-d", "V", pdf}, nullptr, env);
        if (!channel.waitFor(before + 1, 120000)) {
            std::printf("print_bench: no job message\n%s\n", qPrintable(cupsd.errorLog().right(3000)));
            return 1;
        }
        // The listener's arrival time is used instead of the clock here, which keeps this thread's
        // own wake-up delay out of the figure.
        ours.ms.push_back((channel.lastArrivalNs() - t0) / 1e6);
        // The queue must be idle before the floor job starts, or the two jobs would share the
        // processor and spoil each other's times.
        cupsd.waitIdle(QStringLiteral("V"));

        t0 = monotonicNs();
        QString out;
        cupsd.run(QStringLiteral("lp"), {"-d", "F", pdf}, &out, env);
        // The private cupsd numbers jobs from 1 across both queues, and each run submits one to V
        // and then one to F. Run 0 thus waits for done-2 and run 1 for done-4; another job added
        // anywhere would shift these numbers.
        const QString mark = marks + QStringLiteral("/done-%1").arg(2 * r + 2);
        while (!QFile::exists(mark)) {
            if ((monotonicNs() - t0) / 1e9 > 120) {
                std::printf("print_bench: the floor job did not finish (%s)\n", qPrintable(out));
                return 1;
            }
            // Polling every half millisecond bounds how late the mark is noticed, which is little
            // beside a job of 20 pages.
            QThread::usleep(500);
        }
        floor.ms.push_back((monotonicNs() - t0) / 1e6);
        cupsd.waitIdle(QStringLiteral("F"));
    }
    std::printf("print_bench: %d pages, A4 at 150 dpi, %d interleaved runs\n", pages, reps);
    ours.print("virtual printer", pages);
    floor.print("floor (filters only)", pages);
    std::printf("ratio of medians (virtual printer / floor): %.2f\n", ours.median() / floor.median());
    return 0;
}
