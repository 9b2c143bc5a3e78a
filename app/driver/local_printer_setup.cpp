/*
 * Puts the local-printer hooks in place for as long as the object runs and does the slow start-up
 * work on a thread of its own. start() installs the hooks before it starts the thread; stop()
 * wakes the thread, joins it and only then takes the hooks out. The thread refreshes the printer
 * list first and then, if asked, checks the virtual printers. One mutex guards both the stop flag
 * and the check's result, which lastCheck() hands out.
 */
#include "app/driver/local_printer_setup.h"

#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/driver/uidrivermanager.h"
#include "platform/printsystem.h"

LocalPrinterSetup::LocalPrinterSetup(Options options) : options_(std::move(options)) {}

LocalPrinterSetup::~LocalPrinterSetup() { stop(); }

void LocalPrinterSetup::start() {
    if (installed_) return;
    installed_ = true;
    // The chosen print system stays in options_, so the raw pointer that run() passes on remains
    // valid while the thread works.
    if (!options_.print) options_.print = std::shared_ptr<platform::PrintSystem>(platform::makeCupsPrintSystem());
    localprinters::installPrintSystem(options_.print);
    localprinters::installLister(localprinters::printLayerLister(options_.print));
    localprinters::installShareStateLister(
        [](QList<PrinterSettingRecord>& out) { UiDriverManager::getLocalPrintersWithShareState(out); });
    localprinters::installGroupInstaller(
        [](const PrinterRecord& p) { return GroupPrinter_DataDriver::instance()->installGroupPrinter(p); });
    thread_ = std::thread([this] { run(); });
}

void LocalPrinterSetup::stop() {
    {
        // Set under the mutex so that the waiting thread cannot test the flag, miss the change and
        // then sleep through the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // The destructor calls stop() again after an explicit one; this test and the joinable() test
    // make the second call do nothing.
    if (!installed_) return;
    installed_ = false;
    localprinters::installGroupInstaller(nullptr);
    localprinters::installShareStateLister(nullptr);
    localprinters::installLister(nullptr);
    localprinters::installPrintSystem(nullptr);
}

LocalPrinterSetup::CheckEnd LocalPrinterSetup::lastCheck() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastCheck_;
}

void LocalPrinterSetup::run() {
    // The owner's side finds its shared printers in this list.
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
    if (!options_.checkVirtualPrinter) return;
    const CheckEnd end = runAutoInstallPrinter(options_.isAutoInstall, options_.print.get(), [this] {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for gives the value of stopping_ when it ends, so the result is turned round: true
        // after the full delay, false when stop() cut it short.
        return !wake_.wait_for(lock, options_.defaultDelay, [this] { return stopping_; });
    });
    std::lock_guard<std::mutex> lock(mutex_);
    lastCheck_ = end;
}

LocalPrinterSetup::CheckEnd LocalPrinterSetup::runAutoInstallPrinter(const std::function<bool()>& isAutoInstall,
                                                                     platform::PrintSystem* print,
                                                                     const std::function<bool()>& wait) {
    // A missing function counts as switched off, so a default Options never starts an installer.
    if (!isAutoInstall || !isAutoInstall()) return CheckEnd::Off;
    GroupPrinter_DataDriver* model = GroupPrinter_DataDriver::instance();
    // The colour printer is looked at on a later start.
    if (model->installVirtualPrinter(false)) return CheckEnd::MonoStarted;
    if (!model->installVirtualPrinter(true)) return CheckEnd::ColourPresent;
    // The colour installer makes its printer the default; once it is done,
    // the default goes back to the black-and-white one.
    if (!wait()) return CheckEnd::Stopped;
    if (print) print->setUserDefault(platform::legalQueueName(QStringLiteral("Orlane网络打印机")));
    return CheckEnd::DefaultGivenBack;
}
