#pragma once

#include <string>

class QString;
class QUrl;

// The number of running processes of the calling user whose executable is
// the named program, compared exactly, case included. The name is the
// program's Windows name ("Orlane.exe"), GBK.
class DV_ProcessCout {
public:
    explicit DV_ProcessCout(const std::string& exeName);
    int count() const { return count_; }

private:
    int count_;
};

// Ends the first other process of the calling user running the named
// program (case ignored); the calling process is skipped, never ended.
// True when a process was ended.
bool killProcessByName(const QString& exeName);

// A number from low to high - 1 (low when the range is empty).
int randomInRange(int low, int high);

// Opens the address in the default browser; whether that could be done.
bool openWebPage(const QString& url);
bool openWebPageUrl(const QUrl& url);

// The private temporary folder for print jobs (created when missing), with
// a trailing "/".
QString ensureTempDir();
