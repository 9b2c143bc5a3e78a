#pragma once
// What the printer models need of the print layer and the UI driver, which
// sit beside or above them: this computer's printers, the same with their
// share state, and the installer of another member's group printer. The
// owners of those install them; until then the lists are empty and nothing
// is installed.

#include "app/core/records/printer_setting_record.h"
#include "app/data/printer_record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class PrintSystem;
struct PrintDestination;
}  // namespace platform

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

// --- this computer's printers on the print layer ----------------------------

// The records of the print layer's queues, in its order: printer name the
// queue name, colour 1 or 2, driver name the make-and-model in the local code
// page cut to 1024 bytes with every blank as "_". Machine ids stay empty.
void fromDestinations(const std::vector<platform::PrintDestination>& queues, QList<PrinterSettingRecord>& out);
// A lister over a print system (the program's: the CUPS layer).
Lister printLayerLister(std::shared_ptr<platform::PrintSystem> printSystem);

// The driver name of the virtual printer's queues.
constexpr const char* kVirtualPrinterDriver = "netprinter#orlane#driver";

// Starts an installer program with its one command-line argument, without a
// shell and without waiting. Tests install a recorder; an empty one restores
// the real start. The result says whether the program could be started.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
void installProgramStarter(ProgramStarter starter);
bool startProgram(const QString& program, const QStringList& arguments);

// The print layer the install checks give back the default printer through
// (null: nothing is changed).
void installPrintSystem(std::shared_ptr<platform::PrintSystem> printSystem);
std::shared_ptr<platform::PrintSystem> printSystem();

}  // namespace localprinters
