/*
 * Lists this computer's printers and turns clicks on them into share and withdraw requests.
 * MyPrinterBox reloads its table when it is shown and polls while it stays visible. The table's
 * fetchData refreshes the printer list off the GUI thread, and rebuildRows then fills the rows on
 * the GUI thread. A row sends its printer's fields up by signal, and the box adds the machine id
 * and passes the request to the UI driver. No row changes its own share state on a click; it
 * changes when the table is next rebuilt.
 */
#include "app/ui/pages/share/joinsetup_page.h"

#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/data/account_services.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/data/printersetting_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/share/share_common.h"

#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The actions travel in the row's signal and the request numbers go to the UI driver;
// slot_deal_share_printer translates the one into the other.
constexpr int kShareAction = 1;
constexpr int kWithdrawAction = -1;
constexpr int kShareRequest = 80;
constexpr int kWithdrawRequest = 81;

}  // namespace

// --- PageItemBox_JoinSetup2 --------------------------------------------------------------

PageItemBox_JoinSetup2::PageItemBox_JoinSetup2(QWidget* parent) : C_FoldBoxContainer(parent) {
    // Comes before the first use of a picture path. Several constructors here make this call, so
    // none depends on another widget having been made earlier.
    sharepages::initArt();
    setAutoFillBackground(true);
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
    auto* content = new QWidget(this);
    content->setFixedWidth(916);
    auto* title = new QLabel(
        QStringLiteral("创业2.0   什么？一台打印机已无法满足你的创业欲望了？那来试试成为校园运营商吧"), content);
    title->setStyleSheet(QStringLiteral("font:bold 14px;"));
    auto* body = new QWidget(content);
    auto* lines = new QVBoxLayout(body);
    zeroBoxLayoutMargins(lines);
    const char* const texts[] = {"运营商优势", "1. 独立自定义的二级域名，用户从该域名下载软件后将自动加入运营商网络",
                                 "2. 一个运营商下可设立多个打印点，后台可统一管理",
                                 "3. 一个学校我们只设立一个运营商，如果有其他个人创业者加盟，我们也会优先推荐其加入运营商网络"};
    for (const char* text : texts) {
        auto* label = new QLabel(QString::fromUtf8(text), body);
        label->setStyleSheet(QStringLiteral("color:darkgray;font:14px;"));
        lines->addWidget(label);
    }
    auto* join = new My_button(2, body);
    join->setImage(QStringLiteral(":/images/OL/page_join/btn_join_be_operator.png"));
    lines->addWidget(join, 0, Qt::AlignHCenter);
    lines->addWidget(new QWidget(body));
    auto* grid = new QGridLayout(content);
    zeroGridLayoutMargins(grid);
    grid->setRowMinimumHeight(0, 50);
    grid->addWidget(title, 0, 1);
    grid->addWidget(body, 1, 1);
    grid->setRowStretch(1, 1);
    setContent(content, true);
}

// Slides the box up or down by 230 pixels without changing its size. With wasFolded true the top
// edge moves from 430 to 200, otherwise from 200 to 430, both within 200 ms.
void PageItemBox_JoinSetup2::onFold(bool wasFolded) {
    const int from = wasFolded ? 430 : 200;
    const int to = wasFolded ? 200 : 430;
    folded = !folded;
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(200);
    animation->setStartValue(QRect(0, from, 916, 300));
    animation->setEndValue(QRect(0, to, 916, 300));
    // The animation deletes itself when it ends, so each fold can make a new one without piling
    // them up.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- MyPrinterBox_RowItem -------------------------------------------------------------------

MyPrinterBox_RowItem::MyPrinterBox_RowItem(FatherTableHost* owner) : Father_Table_Row(owner) {
    sharepages::initArt();
    setFixedHeight(50);
    setAutoFillBackground(true);
    setWidgetBackgroundColor(this, 255, 255, 255, 0);

    name = new GN_QLabel(this);
    name->setText(QStringLiteral("打印机xxx"));
    addShare = new My_button(2, this);
    addShare->setImage(QStringLiteral(":/images/OL/page_join/btn_add_share.png"));
    deleteShare = new My_button(2, this);
    deleteShare->setImage(QStringLiteral(":/images/OL/page_join/btn_delete_share.png"));
    // The two are pictures without words: the tip says what a click does.
    addShare->setToolTip(QStringLiteral("共享此打印机给其他用户"));
    deleteShare->setToolTip(QStringLiteral("取消共享此打印机"));
    setPrinterButton = new MyButtonAlphaBack(this, 1);
    setPrinterButton->setImage(QStringLiteral(":images/OL/page_join/btn_printer_setting.png"));
    setPrinterButton->setStateStyleSheets(
        QStringLiteral(".MyButtonAlphaBack{background: rgb(230,239,254);border:1px solid rgb(183,183,183);}"),
        QStringLiteral(".MyButtonAlphaBack{background: rgb(251,252,253);border:1px solid rgb(183,183,183);}"));
    setPrinterButton->setTextStyleSheet(QStringLiteral("color: rgb(138,138,138);"));
    setPrinterButton->setShadowOffset(0, 0);
    setPrinterButton->setFixedSize(105, 26);
    setPrinterButton->setText(QStringLiteral("设置打印机"));

    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->setColumnMinimumWidth(0, 20);
    grid->addWidget(name, 0, 1);
    // The empty column 3 takes the spare width, which keeps the name at the left and the buttons
    // at the right edge.
    grid->setColumnStretch(3, 1);
    grid->addWidget(setPrinterButton, 0, 4);
    grid->setColumnMinimumWidth(5, 110);
    // Both share buttons sit in the same cell, so exactly one of them may be visible; setShared
    // keeps to that.
    grid->addWidget(addShare, 0, 5, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(deleteShare, 0, 5, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnMinimumWidth(6, 20);

    connect(addShare, &My_button::clicked, this, &MyPrinterBox_RowItem::slot_btn_add_share_clicked);
    connect(deleteShare, &My_button::clicked, this, &MyPrinterBox_RowItem::slot_btn_delelete_share_clicked);
    connect(setPrinterButton, &MyButtonAlphaBack::clicked, this,
            &MyPrinterBox_RowItem::slot_btn_printer_setting_clicked);
    // Hides one of the two overlapping buttons from the start, before setPrinter has given the row
    // a printer.
    setShared(false);
}

// Keeps the whole record, because the click slots build their fields from it. A share state other
// than kSharedPersonally is shown as not shared.
void MyPrinterBox_RowItem::setPrinter(const PrinterSettingRecord& printer) {
    record = printer;
    name->setText(fromLocal(printer.printerName()));
    // Both ways: a reused row may have shown a printer shared the other way.
    setShared(printer.shareState() == PrinterSettingRecord::kSharedPersonally);
}

// Changes only what is visible, not the record. The setting button goes with the withdraw button,
// so printer settings can be opened only for a shared printer.
void MyPrinterBox_RowItem::setShared(bool shared) {
    addShare->setVisible(!shared);
    deleteShare->setVisible(shared);
    setPrinterButton->setVisible(shared);
}

// The buttons stay as they are: the request may still fail, and the next rebuild shows the state
// that was really reached.
void MyPrinterBox_RowItem::slot_btn_add_share_clicked() {
    emit signal_deal_share_printer(kShareAction, sharepages::shareFields(record));
}

void MyPrinterBox_RowItem::slot_btn_delelete_share_clicked() {
    emit signal_deal_share_printer(kWithdrawAction, sharepages::shareFields(record));
}

void MyPrinterBox_RowItem::slot_btn_printer_setting_clicked() {
    // The window edits the printer of the row that was clicked.
    PrinterSetting_DataDriver::instance()->selectPrinter(record);
    // Must follow selectPrinter, since the window loads whichever printer the settings model
    // holds.
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->showPrinterSettingWindow(true);
}

void MyPrinterBox_RowItem::enterEvent(QEvent* event) {
    setWidgetBackgroundColor(this, 242, 242, 242, 0);
    Father_Table_Row::enterEvent(event);
}

void MyPrinterBox_RowItem::leaveEvent(QEvent* event) {
    // The same white as in the constructor, so the row looks untouched once the pointer has left.
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
    Father_Table_Row::leaveEvent(event);
}

// --- MyPrinterBox_ViewTable -------------------------------------------------------------------

MyPrinterBox_ViewTable::MyPrinterBox_ViewTable(MyPrinterBox* box) : Father_Table(nullptr, 0), box(box) {
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
    setWidgetBackgroundColor(contentWidget, 255, 255, 255, 0);
    setWidgetBackgroundColor(tailWidget, 255, 255, 255, 0);
}

// fetchData runs on another thread and is a virtual method of this class, so fetching has to end
// here. In the base destructor it would be too late, as this part of the object would already be
// gone.
MyPrinterBox_ViewTable::~MyPrinterBox_ViewTable() { stopFetching(); }

namespace {

// What the box shows of each printer, to tell whether a fresh look at CUPS
// changed anything.
QStringList shownState(const QList<PrinterSettingRecord>& printers) {
    QStringList out;
    // One string per printer, its four values parted by line breaks. A printer "Office" with
    // driver "drv", colour 1 and share state 0 gives Office, drv, 1, 0; if only the share state
    // turns to 1 the strings differ and the table is rebuilt. The lists are compared in order, so
    // the same printers in another order also count as a change.
    for (const PrinterSettingRecord& p : printers)
        out << QString::fromStdString(p.printerName() + '\n' + p.driverName() + '\n' + std::to_string(p.colour()) +
                                      '\n' + std::to_string(p.shareState()));
    return out;
}

}  // namespace

void MyPrinterBox_ViewTable::fetchData(int arg) {
    // CUPS is asked here, off the GUI thread; rebuildRows reads the fresh
    // list on the GUI thread.
    QList<PrinterSettingRecord> before, after;
    // Has to be read before the refresh, or there would be no old list to compare with.
    GroupPrinter_DataDriver::instance()->getLocalPrinters(before);
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
    GroupPrinter_DataDriver::instance()->getLocalPrinters(after);
    // Returning without setting dataReady leaves the rows as they are, so a poll that finds
    // nothing new does not disturb the table. With kShow the comparison is skipped and the rows
    // are rebuilt even when nothing changed.
    if (arg == kShowChanges && shownState(before) == shownState(after)) return;
    dataReady.store(true);
}

void MyPrinterBox_ViewTable::rebuildRows() {
    // Hands the present rows back for reuse, so it must come before the first reuseRow. If two
    // rows were shown and three printers are found now, two rows are reused and one is made.
    recycleRows();
    QList<PrinterSettingRecord> printers;
    localprinters::listWithShareState(printers);
    if (!printers.isEmpty()) {
        QMutexLocker lock(&tableMutex);
        for (const PrinterSettingRecord& p : printers) {
            // Connected once, when made; the row sends the printer it shows.
            auto* row = reuseRow<MyPrinterBox_RowItem>();
            // Only a new row is appended and connected. Connecting a reused row again would add a
            // second connection, and one click would then send the request twice.
            if (!row) {
                row = new MyPrinterBox_RowItem(this);
                appendRow(row);
                connect(row, &MyPrinterBox_RowItem::signal_deal_share_printer, box,
                        &MyPrinterBox::slot_deal_share_printer);
            }
            row->setPrinter(p);
        }
    }
    // Comes after the rows so that the tail ends up below them. It is added for an empty list too,
    // which leaves a table with nothing but its tail.
    addTailWidget();
}

// --- MyPrinterBox -----------------------------------------------------------------------------

MyPrinterBox::MyPrinterBox(QWidget* parent) : QWidget(parent) {
    sharepages::initArt();
    setAutoFillBackground(true);
    setWidgetBackgroundImage(this, QString(), 0, false);

    title = new QLabel(QStringLiteral("我的打印机"), this);
    title->setStyleSheet(QStringLiteral("font:16px;"));
    rightsButton = new MyButtonAlphaBack(this, 1);
    rightsButton->setImage(QStringLiteral(":/images/OL/page_join/icon_share_setting.png"));
    rightsButton->setText(QStringLiteral("设置共享权限"));
    rightsButton->setFixedSize(100, 24);
    separator = new QLabel(this);
    separator->setFixedHeight(2);
    separator->setStyleSheet(QStringLiteral(
        "border:0px; border-top-width:1px; border-top-color:darkgray; border-top-style:solid; "));
    view = new MyPrinterBox_ViewTable(this);
    // Only set up here; showEvent starts it and hideEvent stops it.
    pollTimer = new QTimer(this);
    pollTimer->setInterval(kPollMs);
    connect(pollTimer, &QTimer::timeout, this, &MyPrinterBox::pollLocalPrinters);

    auto* head = new QGridLayout;
    zeroGridLayoutMargins(head);
    head->setColumnMinimumWidth(0, 20);
    head->addWidget(title, 0, 1);
    head->setColumnMinimumWidth(2, 80);
    head->setColumnStretch(4, 1);
    head->addWidget(rightsButton, 0, 5);
    head->setColumnMinimumWidth(6, 20);
    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->setRowMinimumHeight(0, 46);
    grid->addLayout(head, 0, 0);
    grid->addWidget(separator, 1, 0);
    grid->addWidget(view, 2, 0);
    grid->setRowStretch(2, 1);

    // Done after the table is made, because reloadTable, which the driver can call through
    // views::PrinterBox, uses view.
    sharepages::registerWindow(this, UiDriverManager::kMyPrinterBox);
    connect(rightsButton, &MyButtonAlphaBack::clicked, this, &MyPrinterBox::slot_show_set_share_power);
}

void MyPrinterBox::reloadTable() { view->reload(MyPrinterBox_ViewTable::kShow); }

void MyPrinterBox::pollLocalPrinters() { view->reload(MyPrinterBox_ViewTable::kShowChanges); }

void MyPrinterBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloads at once because the timer first fires after a full interval; without this the box
    // could show an old list for 5 seconds.
    reloadTable();
    pollTimer->start();
}

void MyPrinterBox::hideEvent(QHideEvent* event) {
    // While the box is hidden nobody sees the list, so CUPS is not asked. Changes made meanwhile
    // are picked up by the reload in showEvent.
    pollTimer->stop();
    QWidget::hideEvent(event);
}

void MyPrinterBox::slot_show_set_share_power() {
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->showShareRightsWindow();
}

void MyPrinterBox::slot_deal_share_printer(int action, QMap<QString, QString> fields) {
    // An unknown action is dropped here. Without this check, anything but -1 would go on to the
    // end of the method and share the printer.
    if (action != kShareAction && action != kWithdrawAction) return;
    UiDriverManager* ui = UiDriverManager::instance();
    if (!ui) return;
    // The row knows only its printer, so the machine id is added here. The map was passed by
    // value, so the sender's copy stays unchanged.
    fields.insert(QStringLiteral("mid"), fromLocal(account::machineId()));
    if (action == kWithdrawAction) {
        ui->slot_ui_refresh_request_to_data_driver_args(kWithdrawRequest, fields, true);
        // A withdrawal ends here; the rights window is opened only after sharing.
        return;
    }
    ui->slot_ui_refresh_request_to_data_driver_args(kShareRequest, fields, true);
    // The rights window opens at once, before the service has answered.
    slot_show_set_share_power();
}

// --- UI_MainPageJoinSetup ---------------------------------------------------------------------

UI_MainPageJoinSetup::UI_MainPageJoinSetup(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setWidgetBackgroundImage(this, QString(), 0, false);
    // Comes before the box is made, as its buttons ask the UI driver for the windows these
    // factories make.
    if (UiDriverManager* ui = UiDriverManager::instance()) sharepages::installWindowFactories(*ui);
    box = new MyPrinterBox(this);
    invitation = new PageItemBox_JoinSetup2(this);
    auto* layout = new QVBoxLayout(this);
    zeroBoxLayoutMargins(layout);
    layout->addWidget(box);
    // The invitation is a child of the page but not in the layout. Without this call it would
    // appear together with the page and lie over the printer box.
    invitation->hide();
    sharepages::registerWindow(this, UiDriverManager::kJoinPage);
}
