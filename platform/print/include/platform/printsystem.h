#pragma once
// The print layer: the one place that talks to CUPS. Printers are CUPS
// destinations; the "driver name" of a printer is its make-and-model. The
// data drivers, the owner's printing and the installer use it through the
// PrintSystem interface, so their tests can use the fake below.
//
// Every call goes to the server libcups is set up for (CUPS_SERVER, which
// may name a local socket); the layer never uses calls that connect to a
// destination's own address, which would bypass a socket server.

#include "platform/devmode.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

struct PrintDestination {
    QString name;          // the queue name
    QString displayName;   // printer-info, or the name when that is empty
    QString makeAndModel;  // the "driver name"
    QString deviceUri;
    int colour = 1;        // 2 colour, 1 black and white
    bool isDefault = false;  // the calling user's default
};

struct PrintChoice {
    QString keyword;  // "Tray1", "A4"
    QString text;     // the PPD's text for it
    double widthPt = 0, heightPt = 0;  // paper sizes only
};

// What an operation did; `ippStatus` is CUPS's status (0 = ok), `connected`
// false when the server could not be reached at all.
struct PrintResult {
    bool ok = false;
    int ippStatus = 0;
    bool connected = true;
    QString message;
};

struct QueueSettings {
    QString name;
    QString info;       // printer-info: the display name
    QString deviceUri;  // "orlane:/", "file:///...", ...
    QString ppdPath;    // the PPD sent with the request
    QString opPolicy;   // printer-op-policy; empty for the server's default
};

class PrintSystem {
public:
    virtual ~PrintSystem() = default;
    virtual std::vector<PrintDestination> destinations() = 0;
    virtual PrintResult addQueue(const QueueSettings& queue) = 0;
    virtual PrintResult removeQueue(const QString& name) = 0;
    virtual PrintResult setUserDefault(const QString& name) = 0;
    // The InputSlot and PageSize choices of the queue's PPD.
    virtual std::vector<PrintChoice> paperSources(const QString& name) = 0;
    virtual std::vector<PrintChoice> paperSizes(const QString& name) = 0;
    virtual PrintResult submitJob(const QString& queue, const QStringList& files, const QString& title,
                                  const std::vector<std::pair<QString, QString>>& options, int* jobId) = 0;
};

// The real layer over libcups.
std::unique_ptr<PrintSystem> makeCupsPrintSystem();

// A queue name CUPS accepts, made from a display name by one rule: every
// control character, blank, "/", "\", "?", "'", '"', "#", "@" and DEL
// becomes "_", and the result is cut to 127 bytes of UTF-8 (whole
// characters). An empty result is "netprinter".
QString legalQueueName(const QString& displayName);

// CUPS job options that carry the device settings to a local printer, and
// the fields CUPS has no option for (named as in Windows: "dmScale", ...).
struct DevModeJobOptions {
    std::vector<std::pair<QString, QString>> options;
    QStringList unhonoured;
};
DevModeJobOptions jobOptionsForDevMode(const DevMode& devMode);

// A queue's paper sources as the numbers the printer settings keep, in the
// PPD's order. A choice whose keyword names a standard tray gets that tray's
// number (QPrinter::PaperSource order: 0 Upper/OnlyOne, 1 Lower, 2 Middle,
// 3 Manual/ManualFeed, 4 Envelope, 5 EnvelopeManual/EnvManual,
// 6 Auto/AutoSelect, 7 Tractor, 8 SmallFormat, 9 LargeFormat,
// 10 LargeCapacity, 11 Cassette, 12 FormSource); any other choice, and a
// standard number met a second time, gets 256 plus its place among the
// choices, as Windows numbers a driver's own trays from 256 on. The numbers
// stay the same while the PPD does.
struct NumberedPaperSource {
    int id = 0;
    PrintChoice choice;
};
std::vector<NumberedPaperSource> numberPaperSources(const std::vector<PrintChoice>& choices);
// The InputSlot keyword of a source number; empty when the queue has none.
QString inputSlotOfSource(const std::vector<PrintChoice>& choices, int id);

// An in-memory print system for tests: queues are added, removed and made
// default as CUPS would; `refuseNext` makes the next change fail with that
// IPP status (and `unreachable` as if no server ran).
class FakePrintSystem : public PrintSystem {
public:
    std::vector<PrintDestination> queues;
    std::map<QString, std::vector<PrintChoice>> sources, sizes;
    int refuseNext = 0;
    QString refuseMessage;  // the server's text for it
    bool unreachable = false;
    struct Job {
        QString queue, title;
        QStringList files;
        std::vector<std::pair<QString, QString>> options;
    };
    std::vector<Job> jobs;

    std::vector<PrintDestination> destinations() override;
    PrintResult addQueue(const QueueSettings& queue) override;
    PrintResult removeQueue(const QString& name) override;
    PrintResult setUserDefault(const QString& name) override;
    std::vector<PrintChoice> paperSources(const QString& name) override { return sources[name]; }
    std::vector<PrintChoice> paperSizes(const QString& name) override { return sizes[name]; }
    PrintResult submitJob(const QString& queue, const QStringList& files, const QString& title,
                          const std::vector<std::pair<QString, QString>>& options, int* jobId) override;

private:
    PrintResult refused();
};

}  // namespace platform
