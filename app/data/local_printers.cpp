#include "app/data/local_printers.h"

#include <mutex>

namespace localprinters {

namespace {

std::mutex g_mutex;
Lister g_lister;
Lister g_shareStateLister;
GroupInstaller g_groupInstaller;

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

}  // namespace localprinters
