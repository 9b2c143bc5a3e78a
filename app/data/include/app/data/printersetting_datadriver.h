#pragma once
// How received jobs are printed on each shared printer of this computer:
// paper size (standard or custom), orientation, printing mode and the paper
// source per paper size, kept in the local store under the printer's code
// (its driver name with "_" for blanks). Also the names of the paper sizes
// and sources, and the paper size of a job's device-mode paper code.

#include "app/core/records/printer_setting_record.h"
#include "app/data/webdatadriver.h"

#include <QMap>
#include <QMutex>
#include <QString>

class LocalStore_DataDriver;

class PrinterSetting_DataDriver : public WebDataDriver, public MMSCMibSingleton<PrinterSetting_DataDriver> {
public:
    using MMSCMibSingleton<PrinterSetting_DataDriver>::instance;
    // Settings live in `store` (the process's local store when null).
    explicit PrinterSetting_DataDriver(LocalStore_DataDriver* store = nullptr);

    // The keys of a printer's settings map besides "code".
    static const char* const kSettingKeys[5];

    void fixedNumbers(int& first, int& second) const;

    // read: the stored settings of the map's "code" into the map (true when
    // some are stored). Otherwise stores the map's values; false when the
    // code is empty, the store fails, or nothing changed.
    bool syncPaperSetting(QMap<QString, QString>& settings, bool read);
    // Outputs are written only when settings are stored; the size only for
    // a custom size.
    void getPaperSize(const QString& code, int& width, int& height);
    void getPaperSizeAndOrientation(const QString& code, int& width, int& height, int& orientation);
    void getCoreState(const QString& code, int& coreState);

    QString paperNameById(int paperSizeId) const;
    QString paperSourceNameById(int paperSourceId) const;
    int paperSizeOfDevicePaper(int deviceCode) const;  // -1 when none
    // The names by which the pages and the print receiver know these.
    bool getPaperSetting(QMap<QString, QString>& settings, bool read) { return syncPaperSetting(settings, read); }
    const QMap<int, QString>& paperNames() const { return paperSizeNames_; }
    QString paperSourceName(int paperSourceId) const { return paperSourceNameById(paperSourceId); }
    int paperSourceOf(int deviceCode) const { return paperSizeOfDevicePaper(deviceCode); }
    int findPaperSource(const QString& code, int deviceCode);  // -1 when none

    // The window edits the printer whose row was clicked.
    void selectPrinter(const PrinterSettingRecord& printer);
    // Selects the personally shared local printer (the last one listed).
    void selectSharedPrinter(PrinterSettingRecord& out);
    PrinterSettingRecord currentPrinter() const;
    void getPaperSources(QMap<int, int>& out) const;
    void savePaperSource(int paperSizeId, int paperSourceId);
    void deletePaperSource(int paperSizeId);

private:
    LocalStore_DataDriver* store() const;
    void reloadPaperSources();
    bool readSettings(const QString& code, QMap<QString, QString>& settings);

    int first_ = 241;
    int second_ = 91;
    PrinterSettingRecord current_;
    QMap<int, int> paperSources_;
    mutable QMutex sourcesMutex_;
    QMap<int, QString> paperSizeNames_;
    QMap<int, QString> paperSourceNames_;
    QMap<int, int> devicePaperToPaperSize_;
    LocalStore_DataDriver* store_;
};
