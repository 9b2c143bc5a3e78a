/*
 * Holds what the share windows have in common: their images, their registration with the UI
 * driver, the factories the driver makes them from, and the text form of a printer's fields. The
 * functions keep no state except the flag that limits image registration to one run.
 */
#include "app/ui/pages/share/share_common.h"

#include "app/core/textconv.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/art.h"
#include "app/ui/pages/share/printer_setting_window.h"
#include "app/ui/pages/share/share_rights_window.h"

#include <QtGlobal>

#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource function where it is
// used, and inside a namespace that name would not link.
static void registerShareArt() { Q_INIT_RESOURCE(share_art); }

namespace sharepages {

void initArt() {
    static std::once_flag once;
    std::call_once(once, [] {
        kit::initArt();
        registerShareArt();
    });
}

void registerWindow(QWidget* window, int id) {
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(window, id);
}

void installWindowFactories(UiDriverManager& ui) {
    // A factory already set is kept, so a second call changes nothing.
    if (!ui.hasWindowFactory(UiDriverManager::kShareRightsWindow))
        ui.setWindowFactory(UiDriverManager::kShareRightsWindow, [] {
            auto* w = new OL_SetSharePowerWindow(280, 350, nullptr, 0);
            w->setTitleText(QStringLiteral("设置共享权限"));
            w->setTitleIcon(QStringLiteral(":/images/OL/page_join/icon_share_setting.png"));
            return w;
        });
    if (!ui.hasWindowFactory(UiDriverManager::kPrinterSettingWindow))
        ui.setWindowFactory(UiDriverManager::kPrinterSettingWindow, [] { return new WindowPrinterSetting(nullptr); });
}

QMap<QString, QString> shareFields(const PrinterSettingRecord& printer) {
    return {{QStringLiteral("PrinterColor"), QString::number(printer.colour())},
            {QStringLiteral("PrinterName"), fromLocal(printer.printerName())},
            {QStringLiteral("DriverName"), fromLocal(printer.driverName())}};
}

// The same text is sent to add the rule and compared to find it again, so both uses must take it
// from here.
QString lanRuleMarker() { return QStringLiteral(ORLANE_LAN_RULE_MARKER); }

}  // namespace sharepages
