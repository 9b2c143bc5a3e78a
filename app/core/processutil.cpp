/*
 * Wraps the platform layer for counting and ending processes, opening web pages and getting a
 * temporary folder, and adds a clock-seeded random number. Both process routines convert the given
 * name with installedProgramName before comparing it with the process list.
 */
#include "app/core/processutil.h"

#include "app/core/textconv.h"
#include "platform/opener.h"
#include "platform/privatetemp.h"
#include "platform/processes.h"
#include "platform/programs.h"

#include <QTime>
#include <QUrl>

#include <random>

DV_ProcessCout::DV_ProcessCout(const std::string& exeName) : count_(0) {
    const QString wanted = platform::installedProgramName(fromLocal(exeName.substr(0, 1024)));
    for (const auto& p : platform::listOwnProcesses())
        if (p.exeName == wanted)
            ++count_;
}

bool killProcessByName(const QString& exeName) {
    const auto processes = platform::listOwnProcesses();
    if (processes.empty())
        return false;
    // Lower-casing both sides makes this match ignore case, whereas the count in DV_ProcessCout is
    // case-sensitive.
    const QString wanted = platform::installedProgramName(exeName).toLower();
    const qint64 self = platform::currentProcessId();
    for (const auto& p : processes) {
        if (p.pid == self || p.exeName.toLower() != wanted)
            continue;
        // Only the first match is ended.
        return platform::terminateProcess(p.pid);
    }
    return false;
}

int randomInRange(int low, int high) {
    if (high <= low)
        return low;
    // Reseeded from the clock at every call, as the program always did.
    const QTime now = QTime::currentTime();
    std::minstd_rand gen(static_cast<unsigned>(now.msec() + 1000 * now.second()) + 1u);
    // The 64-bit span keeps high - low from overflowing int. high is excluded: for 5 and 8 the
    // span is 3, so results run from 5 to 7.
    const long long span = static_cast<long long>(high) - low;
    return static_cast<int>(low + static_cast<long long>(gen() % static_cast<unsigned long long>(span)));
}

bool openWebPage(const QString& url) { return openWebPageUrl(QUrl(url)); }

bool openWebPageUrl(const QUrl& url) { return platform::openUrl(url); }

QString ensureTempDir() { return platform::privateTempDir(); }
