/*
 * Keeps process-wide callbacks and the print system, which other parts install and the functions
 * here call on demand. Both directions go through one mutex: set() stores a value and current()
 * copies it out before use. With nothing installed the lists come back empty and
 * installGroupPrinter gives false, while startProgram falls back to platform::startDetached.
 */
#include "app/data/local_printers.h"

#include "app/core/textconv.h"
#include "platform/printsystem.h"
#include "platform/processes.h"

#include <QProcess>

#include <mutex>

namespace localprinters {

namespace {

std::mutex g_mutex;
Lister g_lister;
Lister g_shareStateLister;
GroupInstaller g_groupInstaller;
ProgramStarter g_starter;
std::shared_ptr<platform::PrintSystem> g_printSystem;

// Returns a copy so that the callback runs after the lock is gone: it may then install another one
// without a deadlock, and a replacement made meanwhile cannot destroy it in mid-call.
template <class T>
T current(const T& source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return source;
}

template <class T>
void set(T& target, T value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    target = std::move(value);
}

}  // namespace

void installLister(Lister lister) { set(g_lister, std::move(lister)); }

void list(QList<PrinterSettingRecord>& out) {
    out.clear();
    const Lister l = current(g_lister);
    if (l) l(out);
}

void installShareStateLister(Lister lister) { set(g_shareStateLister, std::move(lister)); }

void listWithShareState(QList<PrinterSettingRecord>& out) {
    out.clear();
    const Lister l = current(g_shareStateLister);
    if (l) l(out);
}

void installGroupInstaller(GroupInstaller installer) { set(g_groupInstaller, std::move(installer)); }

bool installGroupPrinter(const PrinterRecord& printer) {
    const GroupInstaller i = current(g_groupInstaller);
    return i ? i(printer) : false;
}

// Appends to out without clearing it; list() has done that before the lister runs.
void fromDestinations(const std::vector<platform::PrintDestination>& queues, QList<PrinterSettingRecord>& out) {
    for (const platform::PrintDestination& q : queues) {
        PrinterSettingRecord r;
        r.setPrinterName(toLocal(q.name));
        r.setColour(q.colour);
        std::string driver = toLocal(q.makeAndModel);
        // The limit counts bytes of the local encoding. Blanks are then replaced one for one, so
        // "Office Laser 2" becomes "Office_Laser_2" at the same length.
        if (driver.size() > 1024) driver.resize(1024);
        for (char& c : driver)
            if (c == ' ') c = '_';
        r.setDriverName(driver);
        out.append(r);
    }
}

Lister printLayerLister(std::shared_ptr<platform::PrintSystem> printSystem) {
    // The captured shared_ptr keeps the print system alive as long as the lister exists.
    return [printSystem](QList<PrinterSettingRecord>& out) {
        if (printSystem) fromDestinations(printSystem->destinations(), out);
    };
}

void installProgramStarter(ProgramStarter starter) { set(g_starter, std::move(starter)); }

bool startProgram(const QString& program, const QStringList& arguments) {
    const ProgramStarter s = current(g_starter);
    if (s) return s(program, arguments);
    return platform::startDetached(program, arguments);
}

void installPrintSystem(std::shared_ptr<platform::PrintSystem> printSystem) {
    set(g_printSystem, std::move(printSystem));
}

std::shared_ptr<platform::PrintSystem> printSystem() { return current(g_printSystem); }

}  // namespace localprinters
