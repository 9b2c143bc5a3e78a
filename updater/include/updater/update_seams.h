#pragma once
// What the updater does to the world outside its own objects, each behind a
// replaceable function so that tests can record it: the question boxes, the
// start of programs, the count of running programs, the folder it installs
// into and the folder packages are downloaded to.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

namespace updater {

// A question box with a single OK button and no default button; returns
// when the user has closed it.
using QuestionBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
void setQuestionBox(QuestionBox box);  // empty: the real box
void showQuestionBox(QWidget* parent, const QString& title, const QString& text);

// Starts a program with an argument list (never through a shell) and does
// not wait for it. True when it started.
using ProgramStarter =
    std::function<bool(const QString& program, const QStringList& arguments, const QString& workingFolder)>;
void setProgramStarter(ProgramStarter starter);  // empty: QProcess::startDetached
bool startProgram(const QString& program, const QStringList& arguments, const QString& workingFolder);

// Running processes of this user with the program's Windows name ("Orlane.exe").
using ProcessCounter = std::function<int(const std::string& windowsName)>;
void setProcessCounter(ProcessCounter counter);  // empty: DV_ProcessCout
int countProcesses(const std::string& windowsName);

// Copies one file (never over an existing one), keeping its permissions.
using FileCopier = std::function<bool(const QString& from, const QString& to)>;
void setFileCopier(FileCopier copier);  // empty: QFile::copy
bool copyFile(const QString& from, const QString& to);

// The installation folder (no trailing "/"): the updater's own folder unless
// a test named another one.
QString installFolder();
void setInstallFolder(const QString& folder);  // empty: the updater's own folder

// Where packages are downloaded to: a private folder of the user's data
// folder, created 0700 on first use (no trailing "/").
QString downloadFolder();

}  // namespace updater
