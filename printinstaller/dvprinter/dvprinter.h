#pragma once
// DV_printer: installs another member's group printer on this computer as a
// queue of the virtual printer. The main program starts it with one
// argument, "INSTALL#<owner e-mail>%#<code>#<colour>#<name>:<folder>/", and
// recognises the installed printer afterwards by its driver name (the
// queue's make-and-model) "HNprinter#<owner e-mail>%#<code>". Jobs printed
// on it go through the virtual printer's backend like any other.

#include <QByteArray>
#include <QString>

namespace platform {
class PrintSystem;
}

namespace dvprinter {

struct GroupPrinterRequest {
    QByteArray ownerEmail;  // without the "%"
    QByteArray code;
    bool colour = false;  // colour value 2
    QString name;         // the display name
};

// False for anything but the install command with every field usable: the
// e-mail and the code printable ASCII without quotes (they go into a PPD
// string), the name without control characters, a colour value in decimal.
bool parseCommand(const QByteArray& text, GroupPrinterRequest* request);

QByteArray driverName(const GroupPrinterRequest& request);

enum Result {
    kInstalled = 0,
    kAlreadyInstalled = 0,  // the same answer: the printer is there
    kBadCommand = 2,
    kTemplateMissing = 3,
    kRefused = 4,  // the print system refused the queue
};

// Adds the queue (device "orlane:/", policy "orlane", the PPD template of the
// program's own ppd/ folder with the driver name put in). The folder the
// command names is not used: the templates come from the installed program.
int install(const GroupPrinterRequest& request, platform::PrintSystem& print, const QString& programDir,
            QString* message);

}  // namespace dvprinter
