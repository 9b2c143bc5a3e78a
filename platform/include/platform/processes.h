#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace platform {

struct ProcessInfo {
    qint64 pid = 0;
    QString exeName;  // file name of the executable, no folder
};

// The processes of the calling user, in ascending pid order. Names come from
// the /proc/<pid>/exe link (never the 15-character "comm"); a replaced
// binary's " (deleted)" mark is dropped. Processes whose link cannot be read
// (zombies, kernel threads) are left out.
std::vector<ProcessInfo> listOwnProcesses();

// Ends the process at once (as a forced termination does). True when sent.
bool terminateProcess(qint64 pid);

qint64 currentProcessId();

}  // namespace platform
