// The print pages in the screenshot gallery, with the stand-in data of the
// tests put straight into the models.
#include "gallery.h"

#include "app/data/area_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/print/search_window.h"
#include "app/ui/pages/print/server_page.h"
#include "print_standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <functional>

namespace {

// The pages ask the UI driver for their rows; the gallery has no program
// around it, so it makes one driver that lives to the end.
void ensureDriver() {
    // Every scene calls this first; the check on instance() keeps a later scene from making a
    // second driver.
    if (!UiDriverManager::instance()) new UiDriverManager;
}

// Tests done() before the first pass, so a condition that already holds processes no events. After
// 3000 ms it gives up and returns just the same, without telling the caller.
void settleUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Keeps the table's order, so an index into the result counts rows from the top.
QList<ListPrint_ViewTable_RowItem*> rowsOf(ListPrinterBox* box) {
    QList<ListPrint_ViewTable_RowItem*> out;
    for (QWidget* w : box->table()->printerRows())
        if (auto* r = qobject_cast<ListPrint_ViewTable_RowItem*>(w)) out.append(r);
    return out;
}

}  // namespace

GALLERY_SCENE("print_page") {
    ensureDriver();
    printstandin::setGroupsAndDorms();
    printstandin::setPersonalPrinters();
    auto* page = new UI_MainPagePrint;
    page->resize(900, 620);
    page->fillPrinterLists();
    page->slot_reload_paper_num();
    // Rows appear on later passes of the event loop. The scene waits for three seats, two LAN and
    // two followed rows, because the lines below index into those lists.
    settleUntil([page] {
        return rowsOf(page->box(7)).size() == 3 && rowsOf(page->box(printpages::kLanBox)).size() == 2 &&
               rowsOf(page->box(printpages::kFollowedBox)).size() == 2;
    });
    // One printer in use, one row under the mouse.
    rowsOf(page->box(printpages::kLanBox))[0]->setChosen(true);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(rowsOf(page->box(printpages::kFollowedBox))[1], &enter);
    return page;
}

GALLERY_SCENE("print_page_empty") {
    ensureDriver();
    // The models are shared by all scenes, so each list is emptied here; otherwise an earlier
    // scene's printers would still show.
    Group_DataDriver::instance()->setGroups({});
    Follow_DataDriver::instance()->setLanPrinters({});
    Follow_DataDriver::instance()->setFollowedPrinters({});
    auto* page = new UI_MainPagePrint;
    page->resize(900, 400);
    page->fillPrinterLists();
    return page;
}

GALLERY_SCENE("server_page") {
    ensureDriver();
    printstandin::setGroupsAndDorms();
    printstandin::installLocalPrinters();
    auto* page = new MainPageServer;
    page->resize(900, 400);
    page->slot_refresh();
    // Comes after the refresh, which fills the boxes without counting as a change.
    page->slot_changed(0);
    return page;
}

GALLERY_SCENE("search_window") {
    ensureDriver();
    // Role 4 is shown as an operator, 0 as none. The tags in the last nick appear literally, as
    // its label is plain text.
    Area_DataDriver::instance()->setSearchResult(
        {{QStringLiteral("shop@x.cn"), QStringLiteral("东区快印"), 4},
         {QStringLiteral("li@x.cn"), QStringLiteral("小李"), 0},
         {QStringLiteral("wang@x.cn"), QStringLiteral("<b>老王</b>"), 0}});
    auto* window = new OL_SearchOperatorWindow;
    window->keyWordField()->setText(QStringLiteral("东区"));
    window->slot_reload_this();
    settleUntil([window] { return window->resultTable()->resultRows().size() == 3; });
    // Needs the rows in place, since the mark goes on the row with this email.
    window->slot_follow_answered(QStringLiteral("li@x.cn"));
    return window;
}

GALLERY_SCENE("search_window_empty") {
    ensureDriver();
    Area_DataDriver::instance()->setSearchResult({});
    auto* window = new OL_SearchOperatorWindow;
    window->slot_reload_this();
    // Waits for the label, because a row count of zero would hold from the start.
    settleUntil([window] { return !window->resultTable()->noResultLabel()->isHidden(); });
    return window;
}
