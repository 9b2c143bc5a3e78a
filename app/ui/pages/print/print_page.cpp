/*
 * Builds the print page and keeps its boxes in step with the data drivers. slot_refresh() only
 * asks the UI driver for new data; the results are taken in by fillPrinterLists(), which adds,
 * keeps or removes boxes, and by slot_reload_paper_num(), which updates the count.
 * refreshListBoxes() reloads box contents after the chosen printer changes. The map finds boxes by
 * key while the layout holds their visible order, so both must change together, under pageLock.
 */
#include "app/ui/pages/print/print_page.h"

#include "app/core/processutil.h"
#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/service/facade/system_dv.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/my_button.h"
#include "print_art.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/print/search_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace printpages;

namespace {

// The users' chat group named in the slogan.
const char kUsersGroupNumber[] = "315246087";

QString countText(const QString& number) {
    return QStringLiteral("<font color='#595959' style='font-size:16px; '>%1</font>").arg(number);
}

// The handle's 10 pixels and its side margins of 3 and 2 fill the bar's 15. The bar's 13 pixel
// margins at top and bottom leave room for the two line buttons, which are 13 high.
const char kScrollBarSheet[] =
    "QScrollBar:vertical{width:15px;background:rgb(238,238,238);margin:13px 0px 13px 0px;border:0px;}"
    "QScrollBar::handle:vertical{width:10px;background:rgb(200,200,200);margin:0px 2px 0px 3px;border-radius:4px;"
    "min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:13px;background:rgb(238,238,238);"
    "subcontrol-origin:margin;border:0px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}";

}  // namespace

namespace printpages {

// Only the maker is stored here; the window is built when the driver calls it. Without a driver
// nothing is installed.
void installWindowMakers() {
    UiDriverManager* ui = UiDriverManager::instance();
    if (!ui) return;
    ui->setWindowFactory(UiDriverManager::kSearchWindow, [] { return new OL_SearchOperatorWindow(nullptr); });
}

}  // namespace printpages

UI_MainPagePrint::UI_MainPagePrint(QWidget* parent) : QWidget(parent) {
    printpages::initPrintArt();
    auto* headBar = new QWidget(this);
    headBar->setFixedHeight(56);
    setWidgetBackgroundColor(headBar, 242, 242, 242, 0);

    balance = new QWidget(headBar);
    auto* balanceGrid = new QGridLayout(balance);
    balanceGrid->setContentsMargins(0, 0, 0, 0);
    balanceGrid->setHorizontalSpacing(4);
    balanceGrid->addWidget(new QLabel(QStringLiteral("<font color='#595959' style='font-size:16px; '>当前余额：   </font>"),
                                      balance),
                           0, 0);
    count = new QLabel(countText(QStringLiteral("0.0")), balance);
    balanceGrid->addWidget(count, 0, 1);
    balanceGrid->addWidget(new QLabel(QStringLiteral("<font color='#595959' style='font-size:16px; '>   张</font>"),
                                      balance),
                           0, 2);
    charge = new My_button(2, balance);
    charge->setImage(QStringLiteral(":/images/OL/page_print/btn_charge_2.png"));
    balanceGrid->addWidget(charge, 0, 3);
    balanceGrid->setColumnMinimumWidth(4, 8);
    auto* note = new QLabel(QStringLiteral("   (本软件永久免费，除非您使用的打印机需要收费，否则无需充值)"), balance);
    note->setStyleSheet(QStringLiteral("color:rgb(198,198,198);font:12px;"));
    balanceGrid->addWidget(note, 0, 5);
    // Hidden until fillPrinterLists() finds a print group; the slogan shows in the meantime.
    balance->hide();

    slogan = new QLabel(QStringLiteral("做最好用的打印共享软件,永久免费。（%1）").arg(QLatin1String(kUsersGroupNumber)),
                        headBar);
    slogan->setStyleSheet(QStringLiteral("color:rgb(108,108,108);font:16px;"));

    reloading = new MyLoadingButton(headBar);
    reloading->setFixedSize(32, 32);

    auto* headGrid = new QGridLayout(headBar);
    headGrid->setContentsMargins(20, 0, 16, 0);
    headGrid->addWidget(balance, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    headGrid->addWidget(slogan, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    headGrid->setColumnStretch(2, 1);
    headGrid->addWidget(reloading, 0, 3, Qt::AlignVCenter);

    auto* separator = new QWidget(this);
    separator->setFixedHeight(1);
    setWidgetBackgroundColor(separator, 218, 218, 218, 0);

    listArea = new QScrollArea(this);
    listArea->setFrameShape(QFrame::NoFrame);
    listArea->setWidgetResizable(true);
    listArea->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarSheet));
    auto* listWidget = new QWidget;
    setWidgetBackgroundColor(listWidget, 255, 255, 255, 0);
    setWidgetBackgroundColor(listArea->viewport(), 255, 255, 255, 0);
    listLayout = new QVBoxLayout(listWidget);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    // The filler is the one item with a stretch, so it takes the spare height and keeps the boxes
    // at the top. It also marks the end of the list: personal boxes are inserted just before it.
    filler = new QWidget(listWidget);
    listLayout->addWidget(filler, 1);
    listArea->setWidget(listWidget);

    noResult = new MyButtonAlphaBack(this, 1);
    noResult->setImage(QStringLiteral(":images/OL/page_print/icon_no_result.png"));
    noResult->setTextStyleSheet(QStringLiteral("color:rgb(51,87,194);font:14px;"));
    noResult->setText(QStringLiteral("未发现有共享给你的打印机,点击查看新手指南"));
    noResult->setFixedSize(400, 64);
    noResult->hide();

    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->addWidget(headBar, 0, 0);
    grid->addWidget(separator, 1, 0);
    grid->addWidget(listArea, 2, 0);
    // Shares the cell of the list area. It was created later as a child of the same parent, so it
    // lies above the list when shown.
    grid->addWidget(noResult, 2, 0, Qt::AlignCenter);
    grid->setRowStretch(2, 1);

    connect(reloading, &MyLoadingButton::signal_reload_button_clicked, this, &UI_MainPagePrint::slot_refresh);
    connect(charge, &My_button::clicked, this, &UI_MainPagePrint::slot_goto_charge);
    connect(noResult, &MyButtonAlphaBack::clicked, this, &UI_MainPagePrint::slot_clicked_mbtn_no_result);

    printpages::installWindowMakers();
    // Comes last, when the labels and layouts that the driver's calls use are in place.
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(this, UiDriverManager::kPrintPage);
}

// Walks the layout, not the map, because the map is sorted by key. The cast leaves out the filler.
QList<ListPrinterBox*> UI_MainPagePrint::boxesInOrder() const {
    QList<ListPrinterBox*> out;
    for (int i = 0; i < listLayout->count(); ++i)
        if (auto* b = qobject_cast<ListPrinterBox*>(listLayout->itemAt(i)->widget())) out.append(b);
    return out;
}

void UI_MainPagePrint::slot_refresh() {
    UiDriverManager* ui = UiDriverManager::instance();
    if (!ui) return;
    for (int id : {52, 10, 50, 76}) ui->slot_ui_refresh_request_to_data_driver(id, false);
}

void UI_MainPagePrint::slot_reload_paper_num() {
    count->setText(countText(QString::number(Dorm_DataDriver::instance()->remainPaperNum())));
    reloading->slot_done_reload();
}

// A failed request must end the button's loading state as well; the count keeps its last value.
void UI_MainPagePrint::slot_reload_paper_failed() { reloading->slot_done_reload(); }

void UI_MainPagePrint::slot_goto_charge() {
    openWithShell(webaddr::baseAddress() + QLatin1String(webaddr::kPaymentPage));
}

void UI_MainPagePrint::slot_clicked_mbtn_no_result() {
    openWebPage(webaddr::baseAddress() + QLatin1String(webaddr::kForumTopic1));
}

// The caller must hold pageLock. For a group, key is the group's own id while boxKind is the
// shared kGroupBox; for the LAN and followed boxes the two are equal.
ListPrinterBox* UI_MainPagePrint::addBox(int key, int boxKind, const QMap<QString, QString>& args, int index) {
    auto* b = new ListPrinterBox(this, boxKind);
    b->setArgs(args);
    boxes.insert(key, b);
    listLayout->insertWidget(index, b);
    return b;
}

// Works by mark and sweep: all boxes are first marked as not kept, those still backed by data are
// marked again or added, and the rest are removed. Boxes that stay are the same widgets as before.
// The lock is taken in short scopes, since this QMutex is not recursive and a second lock on the
// same thread would hang.
void UI_MainPagePrint::fillPrinterLists() {
    {
        QMutexLocker lock(&pageLock);
        for (ListPrinterBox* b : boxes) b->setKept(false);
    }

    QList<PrintGroupInfo> groups;
    Group_DataDriver::instance()->getGroups(groups);
    for (const PrintGroupInfo& listed : groups) {
        const PrintGroupInfo g = listed;
        QMutexLocker lock(&pageLock);
        if (ListPrinterBox* b = boxes.value(g.id)) {
            // A box that exists already is only marked; its head texts are not set again.
            b->setKept(true);
            continue;
        }
        QMap<QString, QString> args;
        args.insert(QStringLiteral("_id"), QString::number(g.id));
        args.insert(QStringLiteral("_name"), fromLocal(g.title));
        args.insert(QStringLiteral("_fee"), QString::number(g.shop.a4Price));
        args.insert(QStringLiteral("_oper_name"), g.shop.shopName);
        args.insert(QStringLiteral("_oper_qq"), g.shop.qq);
        args.insert(QStringLiteral("_oper_tel"), g.shop.tel);
        // Index 0 puts each new group on top, so new groups A, B and C end up as C, B, A, above
        // the personal boxes.
        addBox(g.id, kGroupBox, args, 0);
    }
    balance->setVisible(!groups.isEmpty());
    slogan->setVisible(groups.isEmpty());

    QList<PrinterInfo_Model> lan, followed;
    Follow_DataDriver::instance()->getLanPrinters(lan);
    Follow_DataDriver::instance()->getFollowedPrinters(followed);
    // The entries hold references to the two local lists, so they are valid only inside this call.
    const struct {
        const QList<PrinterInfo_Model>& list;
        int key;
        const char* name;
    } personal[] = {{lan, kLanBox, "局域网"}, {followed, kFollowedBox, "个人"}};
    for (const auto& p : personal) {
        // An empty list leaves its box unmarked, and the sweep below then removes it.
        if (p.list.isEmpty()) continue;
        QMutexLocker lock(&pageLock);
        if (ListPrinterBox* b = boxes.value(p.key)) {
            b->setKept(true);
            // Runs with pageLock held, so a reload must not lead straight back into a method here
            // that takes the lock.
            b->reload();
            continue;
        }
        QMap<QString, QString> args;
        args.insert(QStringLiteral("_id"), QString::number(p.key));
        args.insert(QStringLiteral("_name"), QString::fromUtf8(p.name));
        // The filler's index moves with every insertion, so it is looked up each time. When both
        // boxes are new, the LAN one goes in first and stands above the followed one.
        addBox(p.key, p.key, args, listLayout->indexOf(filler));
    }

    {
        QMutexLocker lock(&pageLock);
        // The loop header does not advance: a kept box steps on with ++it, and after a removal
        // erase() returns the next position. Using the old iterator after erase() would be
        // invalid.
        for (auto it = boxes.begin(); it != boxes.end();) {
            ListPrinterBox* b = it.value();
            if (b->isKept()) {
                ++it;
                continue;
            }
            listLayout->removeWidget(b);
            // deleteLater() waits for the event loop, so without this the box could still be seen
            // at its old place for a moment.
            b->hide();
            // A row of the box may be the sender of what led here.
            b->deleteLater();
            it = boxes.erase(it);
        }
    }
    // Shown only when all three sources are empty; one LAN printer is enough to hide the hint.
    noResult->setVisible(groups.isEmpty() && lan.isEmpty() && followed.isEmpty());
}

void UI_MainPagePrint::refreshListBoxes(int previousChoice) {
    QMutexLocker lock(&pageLock);
    // A personal choice names its box: 2000017 less its remainder 17 gives key 2000000, and
    // 3000004 gives 3000000. If that box is gone, nothing is reloaded.
    if (previousChoice >= kFollowedBox) {
        if (ListPrinterBox* b = boxes.value(previousChoice - previousChoice % 1000000)) b->reload();
        return;
    }
    // A group choice such as 1000005 would give 1000000, which is the kind of box and not a key,
    // since group boxes are stored by group id. All boxes are therefore reloaded, as they are for
    // 0.
    for (ListPrinterBox* b : boxes) b->reload();
}
