// Installs the crash handler and then faults, for the start-up test.
// Arguments: dump folder, fatal-error log, error log.

#include "app/main/startup.h"

#include <QCoreApplication>

#include <cstdint>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    QCoreApplication app(argc, argv);
    startup::installCrashHandler(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                 QString::fromLocal8Bit(argv[3]));
    // An unmapped address that is not null (a null store is caught before
    // it happens by the undefined-behaviour checker of test builds).
    volatile int* nowhere = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16));
    *nowhere = 1;
    return 0;
}
