#pragma once

#include <QString>

// The per-user data folder, "Orlane/" in the home folder, with its trailing
// "/". It follows HOME, so a test that points HOME elsewhere gets its own.
QString userDataDir();

// The folder of the running program, with a trailing "/".
QString appDir();
