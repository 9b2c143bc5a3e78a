#include "printinstaller/installer.h"

#include <cstdlib>

namespace printinstaller {

std::vector<QByteArray> splitText(const QByteArray& text, char separator) {
    std::vector<QByteArray> pieces;
    int start = 0;
    for (;;) {
        const int at = text.indexOf(separator, start);
        if (at < 0) {
            pieces.push_back(text.mid(start));
            return pieces;
        }
        pieces.push_back(text.mid(start, at - start));
        start = at + 1;
    }
}

InstallerAction parseCommandLine(const QByteArray& text, InstallRequest* request) {
    const std::vector<QByteArray> colon = splitText(text, ':');
    InstallRequest r = *request;
    if (colon.size() >= 2) {
        QByteArray folder = colon.size() == 2 ? colon[1] : colon[1] + ':' + colon[2];
        folder.replace('/', '\\');
        if (folder.size() > InstallRequest::kMaxText) return kActionNone;
        r.sourceFolder = folder;
    }
    const std::vector<QByteArray> fields = splitText(colon[0], '#');
    if (fields.size() >= 5) {
        const QByteArray suffix = '#' + fields[1] + '#' + fields[2];
        if (suffix.size() > InstallRequest::kMaxText || fields[4].size() > InstallRequest::kMaxText)
            return kActionNone;
        r.driverSuffix = suffix;
        // Read as C's atoi does: leading digits, anything else is 0.
        r.isColour = std::atoi(fields[3].constData()) != 1;
        r.displayName = fields[4];
        *request = r;
        return kActionInstall;
    }
    *request = r;
    if (text.contains("SHOW_WINDOWS")) return kActionShowWindows;
    if (text == "INSTALL") return kActionInstall;
    if (text == "UNINSTALL") return kActionUninstall;
    if (text.contains("netprinter")) return kActionExport;
    if (text.contains("REGISTER")) return kActionRegister;
    if (text.contains("GETJOB")) return kActionGetJob;
    return kActionNone;
}

}  // namespace printinstaller
