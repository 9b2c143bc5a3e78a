#pragma once
// The printers the user shares personally: registering and removing one
// with the web service, the list of them, and, on the owner's side, whether
// another user may print on them.

#include "app/data/printer_record.h"
#include "app/data/webdatadriver.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

class MyPrinter_DataDriver : public WebDataDriver, public MMSCMibSingleton<MyPrinter_DataDriver> {
public:
    using MMSCMibSingleton<MyPrinter_DataDriver>::instance;
    MyPrinter_DataDriver();  // tests make their own; the program uses instance()

    // The printer map's keys: "PrinterName", "DriverName", "mid", "remark",
    // "PrinterColor" (a missing key is an empty value).
    bool addMyPrinter(const QMap<QString, QString>& printer, bool share);
    bool removeMyPrinter(const QMap<QString, QString>& printer);
    bool refreshMyPrinters();
    // True when the reply was read; status then holds its "status" (1: the
    // requester may print).
    bool verifyPrintRight(const QString& requesterEmail, qint32& status);

    void getPrinters(QList<PrinterRecord>& out) const;
    void setPrinters(const QList<PrinterRecord>& list);
    void clear();

private:
    mutable QMutex printersMutex_;
    QList<PrinterRecord> printers_;
};
