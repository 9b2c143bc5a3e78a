/*
 * Parses the command line once and hands control to the one matching action. Install works from
 * the parsed request, while export receives the raw text and cuts out its own document name. The
 * actions' results are dropped.
 */
#include "printinstaller/installer.h"
#include "printinstaller/spoolexport.h"

namespace printinstaller {

InstallerAction runCommandLine(const QByteArray& text, InstallerEnv& env) {
    InstallRequest request;
    const InstallerAction action = parseCommandLine(text, &request);
    switch (action) {
    case kActionInstall:
        installVirtualPrinter(request, env);
        break;
    case kActionUninstall:
        uninstallVirtualPrinter(env);
        break;
    case kActionExport:
        exportSpoolPages(text, env);
        break;
    default:
        break;  // 104, 105, 108 and 0 do nothing
    }
    return action;
}

}  // namespace printinstaller
