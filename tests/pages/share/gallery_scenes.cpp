// Gallery scenes of the pages of sharing, with stand-in printers, white list
// and trays: the join and set-up page, the share rights window, the printer
// setting window and its paper-source pop-up. The data folder is a
// temporary one, so the pictures never touch the user's own.
#include "app/core/textconv.h"
#include "app/data/follow_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/printersetting_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/pages/share/joinsetup_page.h"
#include "app/ui/pages/share/paper_source_setting.h"
#include "app/ui/pages/share/printer_setting_window.h"
#include "app/ui/pages/share/share_common.h"
#include "app/ui/pages/share/share_rights_window.h"
#include "gallery.h"
#include "platform/printsystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

namespace {

// Before main: the models' store goes to a temporary home.
struct TemporaryHome {
    // The member is constructed before the constructor body runs, so the folder exists by the time
    // HOME points at it. The global object keeps it until the program ends, when QTemporaryDir
    // removes it with its contents.
    QTemporaryDir dir;
    TemporaryHome() { qputenv("HOME", QFile::encodeName(dir.path())); }
} g_home;

// Runs the event loop for a fixed time instead of waiting for a condition, so it must be given
// longer than the timers a scene depends on.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

PrinterSettingRecord printer(const char* name, const char* driver, int colour, bool shared) {
    PrinterSettingRecord r;
    r.setPrinterName(utf8ToLocal(name));
    r.setDriverName(utf8ToLocal(driver));
    r.setColour(colour);
    r.setShareState(shared ? PrinterSettingRecord::kSharedPersonally : 1);
    return r;
}

// Built on the first call and kept until exit, so the returned reference stays valid. Only the
// first printer is shared.
const QList<PrinterSettingRecord>& standInPrinters() {
    static const QList<PrinterSettingRecord> list = {
        printer("HP LaserJet 1020 (宿舍)", "HP_LaserJet_1020", 1, true),
        printer("Canon iR C3020 彩色", "Canon_iR_C3020", 2, false),
        printer("Brother HL-2140", "Brother_HL-2140", 1, false)};
    return list;
}

// Sets everything up once, on the first call. Later scenes get the same driver and the same data
// singletons, with whatever earlier scenes saved in them.
UiDriverManager& driver() {
    static UiDriverManager* ui = [] {
        auto* u = new UiDriverManager;
        sharepages::installWindowFactories(*u);
        localprinters::installShareStateLister([](QList<PrinterSettingRecord>& out) { out = standInPrinters(); });
        // Three users and the LAN rule: the entry whose e-mail is the marker belongs to the
        // window's LAN row and not to its table.
        Follow_DataDriver::instance()->setWhiteList({{11, "li.lei@example.cn", "李雷", 0},
                                                     {12, "han.meimei@example.cn", "", 0},
                                                     {13, sharepages::lanRuleMarker(), "", 0},
                                                     {14, "wang@example.cn", "小王", 0}});
        platform::FakePrintSystem trays;
        platform::PrintDestination d;
        d.name = QString::fromUtf8("HP LaserJet 1020 (宿舍)");
        trays.queues.push_back(d);
        trays.sources[d.name] = {{"Upper", "Tray 1"}, {"Manual", "Manual feed"}, {"Tray3", "Big tray"}};
        // The lambda holds its own copy of the trays, since the local object is gone when it is
        // called. Each call hands out a fresh copy.
        Ui_PrinterPaperSourceSetting::setPrintSystemFactory(
            [trays] { return std::unique_ptr<platform::PrintSystem>(new platform::FakePrintSystem(trays)); });
        PrinterSetting_DataDriver::instance()->selectPrinter(standInPrinters().first());
        return u;
    }();
    return *ui;
}

}  // namespace

GALLERY_SCENE("share_join_setup_page") {
    driver();
    auto* page = new UI_MainPageJoinSetup;
    page->resize(940, 300);
    settle(700);  // the table fills itself at its first tick
    return page;
}

GALLERY_SCENE("share_rights_window") {
    UiDriverManager& ui = driver();
    ui.showShareRightsWindow();
    // Fetched before the window is unregistered below, as the driver cannot return it afterwards.
    QWidget* w = ui.window(UiDriverManager::kShareRightsWindow);
    w->hide();
    settle(100);
    // The gallery owns what it shows; the driver lets go of it.
    ui.registerWindow(nullptr, UiDriverManager::kShareRightsWindow);
    w->setParent(nullptr);
    return w;
}

GALLERY_SCENE("share_printer_setting_window") {
    auto* w = new WindowPrinterSetting;
    // A custom size of 210 by 140, with the landscape and old core options not chosen. The code is
    // the driver name of the printer that driver() selects.
    QMap<QString, QString> stored{{"code", "HP_LaserJet_1020"},   {"paper_size_state", "2"},
                                  {"paper_size_w", "210"},       {"paper_size_h", "140"},
                                  {"printer_orientation_state", "2"}, {"printer_core_state", "1"}};
    driver();
    // With false the map is stored, with true it is filled from the store. Storing has to come
    // before loadSettings(), which would otherwise show the defaults.
    PrinterSetting_DataDriver::instance()->getPaperSetting(stored, false);
    w->loadSettings();
    return w;
}

GALLERY_SCENE("share_paper_source_popup") {
    driver();
    PrinterSetting_DataDriver::instance()->savePaperSource(0, 0);
    PrinterSetting_DataDriver::instance()->savePaperSource(8, 258);
    auto* popup = new Ui_PrinterPaperSourceSetting(250, 350, QStringLiteral("设置纸张来源："));
    popup->setPrinter(QString::fromUtf8("HP LaserJet 1020 (宿舍)"));
    settle(100);
    return popup;
}
