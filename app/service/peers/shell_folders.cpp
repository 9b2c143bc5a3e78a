/*
 * Maps Windows folder numbers to the desktop's standard locations and converts between narrow and
 * wide text. The desktop's path is looked up once, at construction, and kept in both forms.
 */
#include "shell_folders.h"

#include "app/core/textconv.h"

#include <QStandardPaths>

SpecialFolderPath::SpecialFolderPath() {
    desktopNarrow_ = path(kDesktopDirectory);
    desktopWide_ = toWide(desktopNarrow_);
}

std::string SpecialFolderPath::path(int folder) const {
    QStandardPaths::StandardLocation location;
    switch (folder) {
    // Personal and common numbers share one location: 0x0000, 0x0010 and 0x0019 all give the
    // desktop.
    case kDesktop:
    case kDesktopDirectory:
    case kCommonDesktopDirectory: location = QStandardPaths::DesktopLocation; break;
    case kPrograms:
    case kCommonPrograms: location = QStandardPaths::ApplicationsLocation; break;
    case kPersonal: location = QStandardPaths::DocumentsLocation; break;
    case kAppData: location = QStandardPaths::GenericDataLocation; break;
    default: return std::string();
    }
    return toLocal(QStandardPaths::writableLocation(location));
}

std::u16string SpecialFolderPath::toWide(const std::string& narrow) const { return ansiToWide(narrow); }

std::string SpecialFolderPath::toNarrow(const std::u16string& wide) const { return wideToLocal(wide.c_str()); }
