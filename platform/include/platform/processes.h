#pragma once

#include <QString>
#include <QStringList>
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

// Starts a program that outlives the caller, in a session of its own, with
// the given working folder (empty: the caller's). Safe while other threads
// run: nothing is allocated between fork and exec (posix_spawn of a shell
// that puts the program in the background and ends; it is reaped here).
// False when the program is not an executable file or nothing was started.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingFolder = QString());

}  // namespace platform
