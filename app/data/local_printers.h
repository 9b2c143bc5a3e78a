#pragma once
// What the printer models need of the print layer and the UI driver, which
// sit beside or above them: this computer's printers, the same with their
// share state, and the installer of another member's group printer. The
// owners of those install them; until then the lists are empty and nothing
// is installed.

#include "app/core/records/printer_setting_record.h"
#include "app/data/printer_record.h"

#include <QList>

#include <functional>

namespace localprinters {

using Lister = std::function<void(QList<PrinterSettingRecord>& out)>;
using GroupInstaller = std::function<bool(const PrinterRecord& printer)>;

// This computer's printers as the print layer lists them (driver names with
// "_" for blanks, the virtual printer included).
void installLister(Lister lister);  // an empty one removes it
void list(QList<PrinterSettingRecord>& out);  // cleared first

// The cached local printers, those this user shares personally marked with
// share state 2.
void installShareStateLister(Lister lister);
void listWithShareState(QList<PrinterSettingRecord>& out);  // cleared first

// Starts the installer of another member's group printer; false when it
// gave up or none is installed.
void installGroupInstaller(GroupInstaller installer);
bool installGroupPrinter(const PrinterRecord& printer);

}  // namespace localprinters
