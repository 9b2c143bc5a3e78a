#pragma once

#include <QString>

namespace platform {

// The installed binary for a program the Windows build named with ".exe"
// ("Orlane_Dozeziraz.exe" -> "Orlane_Dozeziraz"). Other names pass unchanged.
QString installedProgramName(const QString& windowsName);

// installedProgramName() inside the folder of the running program.
QString installedProgramPath(const QString& windowsName);

}  // namespace platform
