// The main window shell in the screenshot gallery: the main window on each
// of its pages, made by the program's own page makers and filled with the
// stand-in data of the pages' own scenes, and the settings pop-up.
#include "app/core/textconv.h"
#include "app/data/local_printers.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/print/server_page.h"
#include "app/ui/pages/share/joinsetup_page.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/pages/shell/menus.h"
#include "app/ui/pages/shell/shell_services.h"
#include "tests/gallery/gallery.h"
#include "tests/pages/print/print_standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Before main: the models' store goes to a temporary home, so the pictures
// of this gallery never touch the user's own data folder.
struct TemporaryHome {
    QTemporaryDir dir;
    TemporaryHome() { qputenv("HOME", QFile::encodeName(dir.path())); }
} g_home;

void settleUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// This computer's printers, one of them shared, for the join and set-up page.
void installSharedPrinters() {
    localprinters::installShareStateLister([](QList<PrinterSettingRecord>& out) {
        const struct {
            const char* name;
            const char* driver;
            int colour;
            bool shared;
        } rows[] = {{"HP LaserJet 1020 (宿舍)", "HP_LaserJet_1020", 1, true},
                    {"Canon iR C3020 彩色", "Canon_iR_C3020", 2, false},
                    {"Brother HL-2140", "Brother_HL-2140", 1, false}};
        for (const auto& r : rows) {
            PrinterSettingRecord p;
            p.setPrinterName(utf8ToLocal(r.name));
            p.setDriverName(utf8ToLocal(r.driver));
            p.setColour(r.colour);
            p.setShareState(r.shared ? PrinterSettingRecord::kSharedPersonally : 1);
            out << p;
        }
    });
}

// One driver and network object for the whole gallery run; a tray that
// shows nothing.
void setUpDriver() {
    static bool done = false;
    if (done) return;
    done = true;
    // Other groups' scenes may have made the gallery's driver already.
    UiDriverManager* ui = UiDriverManager::instance();
    if (!ui) ui = new UiDriverManager;
    if (!ui->netObject()) ui->setNetObject(new ManageNetObj);
    kit::setTrayFactory([](QObject* parent) { return new kit::RecordingTray(parent); });
    shell::registerOwnPages();
    // The pages the program's composition root makes.
    shell::setPageMaker(shell::kPrintPage, [](QWidget* parent) -> QWidget* { return new UI_MainPagePrint(parent); });
    shell::setPageMaker(shell::kJoinSetupPage,
                        [](QWidget* parent) -> QWidget* { return new UI_MainPageJoinSetup(parent); });
    shell::setPageMaker(shell::kServerPage, [](QWidget* parent) -> QWidget* { return new MainPageServer(parent); });
}

int boxRows(UI_MainPagePrint* page, int key) {
    ListPrinterBox* box = page->box(key);
    if (!box) return -1;
    int n = 0;
    for (QWidget* row : box->table()->printerRows()) n += qobject_cast<ListPrint_ViewTable_RowItem*>(row) != nullptr;
    return n;
}

OL_MainWindow* mainWindow(int page) {
    setUpDriver();
    auto* w = new OL_MainWindow(nullptr, false);
    w->init();
    w->top()->setUserInfo(QByteArray::fromStdString(utf8ToLocal("演示用户")), QByteArray());
    w->top()->switchTab(page);
    return w;
}

}  // namespace

GALLERY_SCENE("shell-main-window-community") { return mainWindow(shell::kCommunityPage); }

GALLERY_SCENE("shell-main-window-print") {
    printstandin::setGroupsAndDorms();
    printstandin::setPersonalPrinters();
    OL_MainWindow* w = mainWindow(shell::kPrintPage);
    auto* page = qobject_cast<UI_MainPagePrint*>(w->middle()->page(shell::kPrintPage));
    if (!page) return w;
    // What the driver does after the answers to the refresh requests.
    page->fillPrinterLists();
    page->slot_reload_paper_num();
    settleUntil([page] {
        return boxRows(page, 7) == 3 && boxRows(page, printpages::kLanBox) == 2 &&
               boxRows(page, printpages::kFollowedBox) == 2;
    });
    return w;
}

GALLERY_SCENE("shell-main-window-join-setup") {
    installSharedPrinters();
    OL_MainWindow* w = mainWindow(shell::kJoinSetupPage);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 10);  // the table's first tick
    return w;
}

GALLERY_SCENE("shell-main-window-printing-place") {
    printstandin::setGroupsAndDorms();
    printstandin::installLocalPrinters();
    OL_MainWindow* w = mainWindow(shell::kServerPage);
    if (auto* page = qobject_cast<MainPageServer*>(w->middle()->page(shell::kServerPage))) {
        page->slot_refresh();
        page->slot_changed(0);
    }
    return w;
}

GALLERY_SCENE("shell-settings-menu") {
    setUpDriver();
    auto* menu = new C_Setting_Menu(nullptr);
    menu->autoInstall()->setState(2);
    return menu;
}

GALLERY_SCENE("shell-system-menu") {
    setUpDriver();
    return new C_System_Menu(nullptr);
}
