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

#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QByteArray commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    std::unique_ptr<platform::PrintSystem> print = platform::makeCupsPrintSystem();
    printinstaller::InstallerEnv env;
    env.print = print.get();
    env.programDir = QCoreApplication::applicationDirPath();
    env.showBox = [](const QString& title, const QString& text) {
        QMessageBox::information(nullptr, title, text, QMessageBox::Ok);
    };
    env.sendAnswer = [](const QByteArray& answer) {
        return platform::sendLocalChannelMessage(::getuid(), answer.toStdString());
    };
    env.spoolDir = QString::fromStdString(platform::virtualPrinterSpoolDir(::getuid()));
    env.askSave = [](const QString& defaultName, const QString& filter, QString* selected) {
        return QFileDialog::getSaveFileName(nullptr, QString(), defaultName, filter, selected);
    };
    env.openFile = [](const QString& path) { return platform::openUrl(QUrl::fromLocalFile(path)); };
    printinstaller::runCommandLine(commandLine, env);
    return 0;
}
