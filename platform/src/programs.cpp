/*
 * Maps Windows program names to files beside the running application: "Viewer.EXE" becomes
 * "Viewer".
 */
#include "platform/programs.h"

#include <QCoreApplication>

namespace platform {

QString installedProgramName(const QString& windowsName) {
    static const QString exe = QStringLiteral(".exe");
    // The size test keeps a bare ".exe" from becoming an empty name.
    if (windowsName.size() > exe.size() && windowsName.endsWith(exe, Qt::CaseInsensitive))
        return windowsName.left(windowsName.size() - exe.size());
    return windowsName;
}

QString installedProgramPath(const QString& windowsName) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + installedProgramName(windowsName);
}

}  // namespace platform
