// Orlane_Dozeziraz: the watchdog the main program starts at its start.

#include "watch_start.h"

#include "platform/processes.h"
#include "platform/programs.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

int countOwn(const QString& exeName) {
    int n = 0;
    for (const auto& p : platform::listOwnProcesses())
        if (p.exeName == exeName) ++n;
    return n;
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n > 0 && n < 600000) ? static_cast<int>(n) : fallback;
}

}  // namespace

int main(int argc, char* argv[]) {
    // One watchdog per user: decided before any Qt object exists.
    if (countOwn(platform::installedProgramName(QStringLiteral("Orlane_Dozeziraz.exe"))) >= 2) return 1;

    // The watchdog has no window, so it needs no display either.
    QCoreApplication app(argc, argv);
    Dravin_Watch_start::Options options;
    // Tests shorten the check interval; a real run keeps 5 s.
    options.pollMs = envInt("ORLANE_WATCHDOG_POLL_MS", 5000);
    const QString mainProgram = platform::installedProgramName(QStringLiteral("Orlane.exe"));
    Dravin_Watch_start watch(nullptr, mainProgram, options);
    if (!watch.start(mainProgram)) return 1;
    return app.exec();
}
