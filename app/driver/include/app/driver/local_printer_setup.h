#pragma once
// This computer's printers for the data models: at start the print layer
// becomes the source of the local-printer list (and of the share-state list
// and the group-printer installer built on it), the cache is filled once,
// and the virtual-printer check runs once, both on one thread of this
// object, which stop() wakes and joins.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class PrintSystem;
}

class LocalPrinterSetup {
public:
    struct Options {
        std::shared_ptr<platform::PrintSystem> print;  // null: the CUPS layer
        bool checkVirtualPrinter = false;
        std::function<bool()> isAutoInstall;  // the user's setting; empty: off
        std::chrono::milliseconds defaultDelay{60000};
    };

    explicit LocalPrinterSetup(Options options);
    ~LocalPrinterSetup();  // stop()
    LocalPrinterSetup(const LocalPrinterSetup&) = delete;
    LocalPrinterSetup& operator=(const LocalPrinterSetup&) = delete;

    // Installs the sources and starts the thread.
    void start();
    // Wakes the check's wait, joins the thread and removes the sources.
    void stop();

    // How the virtual-printer check ended.
    enum class CheckEnd {
        Off,               // the user turned automatic installation off
        MonoStarted,       // the black-and-white printer was missing
        ColourPresent,     // both are there
        DefaultGivenBack,  // the colour installer ran; the default is the black-and-white one again
        Stopped,           // the program ended during the wait
    };
    // The check's steps on the calling thread; `wait` sleeps the delay and
    // returns false when the program is ending.
    static CheckEnd runAutoInstallPrinter(const std::function<bool()>& isAutoInstall, platform::PrintSystem* print,
                                          const std::function<bool()>& wait);

    CheckEnd lastCheck() const;  // after the thread ended

private:
    void run();

    Options options_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool installed_ = false;
    CheckEnd lastCheck_ = CheckEnd::Off;
};
