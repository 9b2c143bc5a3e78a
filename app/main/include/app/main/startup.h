#pragma once
// The start-up services that only main calls: the per-user data folder and
// its one-time migration from the installation folder, clean-up at start,
// log trimming, the crash handler, the single-instance rule and the start of
// the watchdog.

#include <QString>

namespace startup {

// Creates dataFolder (no trailing "/") and, only when it did not exist,
// moves LOG_TEXT/, HeadImage/ and the five data files from installFolder.
// Always true.
bool migrateUserData(const QString& installFolder, const QString& dataFolder);

bool copyFolder(const QString& source, const QString& target, bool overwrite);
bool removeFolder(const QString& path);  // links are removed, never followed
bool removeFileLogged(const QString& path);
bool removeFile(const QString& path);

// Trims the four logs, creates LOG_TEXT/ and HeadImage/, removes updater
// files of earlier versions from appFolder (with a trailing "/").
bool cleanUpAtStart(const QString& appFolder);
// A log of 10 MiB or more keeps the 5,115 bytes that begin 5,120 bytes
// before its end. False when the file does not exist.
bool trimLogFile(const QString& path);

// The crash handler: fatal signals are caught on an alternate stack and
// write dumpFolder/MiniDump.dmp (docs/crash-dump.md) and the fatal record
// to the fatal-error and error logs, with async-signal-safe calls only;
// then the signal takes its default course. Paths and texts are prepared
// here, before any crash.
void installCrashHandler(const QString& dumpFolder, const QString& fatalLog, const QString& errorLog);

// True when another process of this user runs the main program on the same
// data folder (the current folder, set before this is asked).
bool anotherInstanceRuns();
// The box offered to a second instance started by hand.
void showAlreadyRunning();
// Starts the watchdog unless it runs (or is not installed).
void startWatchdog();

}  // namespace startup
