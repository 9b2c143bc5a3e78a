// OrlanePrint: the virtual printer's installer. The command line (all
// arguments joined by blanks, as the Windows build saw its command line)
// selects one action; the program ends when it is done.

#include "printinstaller/installer.h"

#include "platform/localchannel.h"
#include "platform/opener.h"
#include "platform/printsystem.h"
#include "platform/vprinterspool.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The install and uninstall commands also come from scripts and terminals
// without a display: there the program needs no window system, and what
// it would show in a box goes to standard error.
bool haveWindowSystem() {
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    const bool windows = haveWindowSystem();
    std::unique_ptr<QCoreApplication> app(windows ? new QApplication(argc, argv)
                                                  : new QCoreApplication(argc, argv));
    QByteArray commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    std::unique_ptr<platform::PrintSystem> print = platform::makeCupsPrintSystem();
    printinstaller::InstallerEnv env;
    env.print = print.get();
    env.programDir = QCoreApplication::applicationDirPath();
    env.showBox = [windows](const QString& title, const QString& text) {
        if (windows)
            QMessageBox::information(nullptr, title, text, QMessageBox::Ok);
        else
            std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    };
    env.sendAnswer = [](const QByteArray& answer) {
        return platform::sendLocalChannelMessage(::getuid(), answer.toStdString());
    };
    env.spoolDir = QString::fromStdString(platform::virtualPrinterSpoolDir(::getuid()));
    env.askSave = [windows](const QString& defaultName, const QString& filter, QString* selected) {
        // Without a display nobody can choose a file: the export is cancelled.
        if (!windows) return QString();
        return QFileDialog::getSaveFileName(nullptr, QString(), defaultName, filter, selected);
    };
    env.openFile = [](const QString& path) { return platform::openUrl(QUrl::fromLocalFile(path)); };
    printinstaller::runCommandLine(commandLine, env);
    return 0;
}
