#pragma once
// What the pages of sharing have in common: their pictures, their
// registration with the UI driver, how the UI driver makes their windows,
// the share fields of a local printer and the same-LAN rule's e-mail.

#include "app/core/records/printer_setting_record.h"

#include <QMap>
#include <QString>

class QWidget;
class UiDriverManager;

namespace sharepages {

// This library's pictures and the kit's; once.
void initArt();
// Registers with the live UI driver under `id`; nothing without one.
void registerWindow(QWidget* window, int id);
// Tells the UI driver how to make the share rights window (51) and the
// printer setting window (52), unless it knows already.
void installWindowFactories(UiDriverManager& ui);

// "PrinterColor", "PrinterName", "DriverName" of a local printer.
QMap<QString, QString> shareFields(const PrinterSettingRecord& printer);

// The white-list e-mail by which the web service means every user of the
// same LAN (a build setting; it must be the web service's own).
QString lanRuleMarker();

}  // namespace sharepages
