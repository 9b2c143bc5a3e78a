#pragma once
// OrlanePrint: one action per start, chosen by its command line. Install and
// uninstall make and remove the virtual printer's CUPS queues; the export
// writes the pages of an EMF spool file as files of their own. Everything
// the actions reach outside the program (CUPS, the message boxes, the answer
// to the main program, the save dialog, the opener) comes in through
// InstallerEnv, so tests never block on a box.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class PrintSystem;
}

namespace printinstaller {

enum InstallerAction {
    kActionNone = 0,
    kActionInstall = 101,
    kActionUninstall = 102,
    kActionExport = 103,
    kActionShowWindows = 104,
    kActionRegister = 105,
    kActionGetJob = 108,
};

// Filled by the parser only. Each text holds at most kMaxText bytes; a
// command with a longer one is refused (action 0).
struct InstallRequest {
    static constexpr int kMaxText = 259;
    QByteArray driverSuffix;  // "#" field 1 "#" field 2
    QByteArray displayName;   // field 4
    QByteArray sourceFolder;  // with "\" for "/"
    bool isColour = false;
};

// The text is cut at every separator; an empty text gives one empty piece,
// a trailing separator an empty last piece.
std::vector<QByteArray> splitText(const QByteArray& text, char separator);

InstallerAction parseCommandLine(const QByteArray& text, InstallRequest* request);

struct InstallerEnv {
    platform::PrintSystem* print = nullptr;
    // The folder of the installed program, holding ppd/orlane-mono.ppd and
    // ppd/orlane-colour.ppd: the only files an install uses.
    QString programDir;
    std::function<void(const QString& title, const QString& text)> showBox;
    // Delivers the 12-byte answer to the main program; false when nobody
    // listens.
    std::function<bool(const QByteArray& answer)> sendAnswer;

    // Export: where spool files are looked for, the save dialog (returns the
    // chosen path, empty when cancelled, and the chosen file-type text) and
    // the opener of the first page.
    QString spoolDir;
    std::function<QString(const QString& defaultName, const QString& filter, QString* selectedFilter)> askSave;
    std::function<bool(const QString& path)> openFile;
};

// The device URI of the virtual printer's queues (our CUPS backend).
constexpr const char* kVirtualPrinterUri = "orlane:/";
// The cupsd policy the queues use: job creation needs an authenticated
// user, so the owner the backend acts for is the real one. The root install
// step (scripts/install-printer.sh) adds it to cupsd.conf.
constexpr const char* kVirtualPrinterPolicy = "orlane";

int installVirtualPrinter(const InstallRequest& request, InstallerEnv& env);
int uninstallVirtualPrinter(InstallerEnv& env);

// "<step>,error:<code>,<hint>\n<support line>", at most 883 characters.
QString installErrorText(const QString& step, int code);

// Runs the action the command line selects; returns the action.
InstallerAction runCommandLine(const QByteArray& text, InstallerEnv& env);

}  // namespace printinstaller
