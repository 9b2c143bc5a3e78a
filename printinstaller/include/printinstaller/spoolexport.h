#pragma once
// Pages of an EMF spool file (the published EMF spool format) as EMF files
// of their own.

#include "printinstaller/installer.h"

#include <QString>
#include <vector>

namespace printinstaller {

struct PageTable {
    static constexpr int kMaxPages = 4999;
    int pageCount = 0;
    std::vector<qint64> offsets;  // page starts, increasing
    QString lastWritten;
};

constexpr qint64 kScanBlock = 204600;
constexpr qint64 kScanOverlap = 50;

int exportSpoolPages(const QByteArray& text, InstallerEnv& env);
bool findSpoolFile(const QString& folder, QString* path);
QString defaultSaveName(const QString& documentName);
bool askSavePath(const QString& documentName, InstallerEnv& env, QString* path);
bool scanSpoolFile(const QString& spoolPath, PageTable* table);
QString pageFileName(const QString& chosenPath, int page);
bool writePage(const QString& spoolPath, const QString& chosenPath, int page, PageTable* table);

}  // namespace printinstaller
