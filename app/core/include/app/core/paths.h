#pragma once

#include <QString>

class QFileDevice;

// The per-user data folder, "Orlane/" in the home folder, with its trailing
// "/". It follows HOME, so a test that points HOME elsewhere gets its own.
QString userDataDir();

// The folder of the running program, with a trailing "/".
QString appDir();

// What the program keeps in the data folder (account, tokens, lists, logs)
// is for the user alone: folders 0700, files 0600, whatever the umask.
//
// Creates `folder` and any missing parent with mode 0700. Folders that
// already exist from the data folder down to `folder` are narrowed to 0700
// too (an older build left them 0755); a link on the way is left as it is.
bool makePrivateFolder(const QString& folder);

// Restricts a file the program writes to its owner (0600). Call it right
// after opening: for a QSaveFile it sets the temporary file that replaces
// the old one.
bool makePrivateFile(QFileDevice& file);
bool makePrivateFile(const QString& path);
