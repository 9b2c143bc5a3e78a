#pragma once
// The updater's command and its course: the incremental update first, the
// full installer when that does not succeed.
//
// The command is one program argument of eight fields joined by "#":
//   0 "YES" for silent mode (exactly; anything else is interactive)
//   1 relative path of the incremental package (not read)
//   2 address of the incremental package
//   3 its MD5, 32 upper-case hexadecimal digits
//   4 relative path of the full package (not read)
//   5 address of the full package
//   6 its MD5
//   7 the main program: "v" or "s" for "Orlane.exe", else its file name
// Empty fields are allowed; fields after the eighth are ignored.

#include <QString>
#include <QStringList>

namespace updater {

struct UpdaterCommand {
    bool silent = false;
    QString incrementalUrl, incrementalMd5, fullUrl, fullMd5, selector;
};

// False when the text has fewer than eight fields.
bool parseCommand(const QString& text, UpdaterCommand& out);

// The updater's own Windows name, "Orlane_Updater_<version>.exe".
QString ownWindowsName();

// The whole run for the program's arguments (the program name first); a
// QApplication must exist. Without a release key (package_signature.h)
// nothing is fetched: the log, and in interactive mode a box, say why. The
// exit code: 1 for a missing or short command or a second updater, else 0
// whatever the outcome.
int runUpdater(const QStringList& arguments);

}  // namespace updater
