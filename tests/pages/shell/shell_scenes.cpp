// The main window shell in the screenshot gallery: the main window on the
// community page and on the print page, and the settings pop-up.
#include "app/core/textconv.h"
#include "app/data/uidriver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/pages/shell/menus.h"
#include "app/ui/pages/shell/shell_services.h"
#include "tests/gallery/gallery.h"

namespace {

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

GALLERY_SCENE("shell-main-window-print") { return mainWindow(shell::kPrintPage); }

GALLERY_SCENE("shell-settings-menu") {
    setUpDriver();
    auto* menu = new C_Setting_Menu(nullptr);
    menu->autoInstall()->setState(2);
    return menu;
}
