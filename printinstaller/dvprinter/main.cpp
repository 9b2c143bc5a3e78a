// DV_printer "INSTALL#<e-mail>%#<code>#<colour>#<name>:<folder>/"
// Exit status 0 when the group printer is installed (or was already).
#include "dvprinter.h"

#include "platform/printsystem.h"

#include <QCoreApplication>

#include <cstdio>

// The QCoreApplication comes first because applicationDirPath() needs one to find the ppd
// templates.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    dvprinter::GroupPrinterRequest request;
    // The argument count is tested first, so argv[1] is read only when it exists. A command split
    // at blanks fails here.
    if (argc != 2 || !dvprinter::parseCommand(QByteArray(argv[1]), &request)) {
        std::fprintf(stderr, "DV_printer: unusable command\n");
        return dvprinter::kBadCommand;
    }
    QString message;
    const std::unique_ptr<platform::PrintSystem> print = platform::makeCupsPrintSystem();
    const int result = dvprinter::install(request, *print, QCoreApplication::applicationDirPath(), &message);
    // An already installed printer also gives 0, so it prints nothing.
    if (result != dvprinter::kInstalled) std::fprintf(stderr, "DV_printer: %s\n", message.toUtf8().constData());
    return result;
}
