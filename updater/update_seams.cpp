/*
 * Forwards the question box, program start, process count and file copy to a stored replacement,
 * or to the real action when none is set. The replacements and the installation folder are
 * process-wide and have no lock, so they have to be set before other threads use them.
 */
#include "updater/update_seams.h"

#include "app/core/paths.h"
#include "app/core/processutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>

namespace updater {
namespace {

QuestionBox g_box;
ProgramStarter g_starter;
ProcessCounter g_counter;
QString g_installFolder;
FileCopier g_copier;

}  // namespace

void setQuestionBox(QuestionBox box) { g_box = std::move(box); }

void showQuestionBox(QWidget* parent, const QString& title, const QString& text) {
    if (g_box) {
        g_box(parent, title, text);
        return;
    }
    // Runs an event loop of its own, so timers and signals are still delivered while the box is
    // open.
    QMessageBox::question(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void setProgramStarter(ProgramStarter starter) { g_starter = std::move(starter); }

bool startProgram(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    if (g_starter) return g_starter(program, arguments, workingFolder);
    return QProcess::startDetached(program, arguments, workingFolder);
}

void setProcessCounter(ProcessCounter counter) { g_counter = std::move(counter); }

int countProcesses(const std::string& windowsName) {
    if (g_counter) return g_counter(windowsName);
    return DV_ProcessCout(windowsName).count();
}

void setFileCopier(FileCopier copier) { g_copier = std::move(copier); }

bool copyFile(const QString& from, const QString& to) {
    if (g_copier) return g_copier(from, to);
    // QFile::copy fails when `to` exists, so a caller replacing a file has to move or remove the
    // old one first.
    return QFile::copy(from, to);
}

QString installFolder() {
    if (!g_installFolder.isEmpty()) return g_installFolder;
    return QCoreApplication::applicationDirPath();
}

void setInstallFolder(const QString& folder) {
    // "/opt/app//" becomes "/opt/app", while "/" alone is kept.
    g_installFolder = folder;
    while (g_installFolder.size() > 1 && g_installFolder.endsWith('/')) g_installFolder.chop(1);
}

QString downloadFolder() {
    // Joined without a separator, so this relies on userDataDir() ending in "/".
    const QString folder = userDataDir() + QStringLiteral("update");
    makePrivateFolder(folder);
    return folder;
}

}  // namespace updater
