/*
 * Lets the user pick a dorm seat and a local printer and saves the two as a pair. slot_refresh
 * fills the three boxes from the data drivers and the saved setting, with signals blocked. A
 * change by the user arrives through slot_dorm_changed or slot_changed and puts up a notice that
 * it still has to be saved. slot_save sends the pair and, only when that succeeds, stores it
 * through the UI driver, where the next slot_refresh reads it back. The member current holds the
 * dorm whose seats are listed, and tick takes the status text away some time after a save was
 * started.
 */
#include "app/ui/pages/print/server_page.h"

#include "app/core/records/printer_setting_record.h"
#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "print_art.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

QString caption(const char* text) {
    return QStringLiteral("<font color='#545454' style='font-size:14px; '>%1</font>").arg(QString::fromUtf8(text));
}

// One arg call fills both places, so a percent sign in the text cannot be taken for a placeholder.
// The colour is read as Latin-1, the text as UTF-8.
QString statusText(const char* color, const char* text) {
    return QStringLiteral("<font color='%1' style=' font-size:12px; '>%2</font>")
        .arg(QLatin1String(color), QString::fromUtf8(text));
}

const char kComboSheet[] =
    "QComboBox{background:white;color:black;border:1px solid rgb(210,210,210);border-radius:3px;"
    "padding:2px 4px 2px 4px;}"
    "QComboBox::drop-down{width:28px;border:0px;border-left:1px solid rgb(210,210,210);"
    "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 rgb(250,250,250),stop:1 rgb(222,222,222));}"
    "QComboBox::down-arrow{image:url(:/images/OL/common/icon_down.png);}"
    "QComboBox QAbstractItemView{background:white;color:black;selection-background-color:rgb(230,239,254);"
    "selection-color:black;}";

QComboBox* combo(QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setFixedSize(250, 28);
    c->setStyleSheet(QString::fromLatin1(kComboSheet));
    return c;
}

}  // namespace

MainPageServer::MainPageServer(QWidget* parent) : QWidget(parent) {
    printpages::initPrintArt();
    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(30);
    setWidgetBackgroundImage(titleBar, QStringLiteral(":/images/OL/bg_top_title.png"), 0, false);
    auto* icon = new My_button(1, titleBar);
    icon->setImage(QStringLiteral(":/images/OL/btn_system_setting.png"));
    icon->setClickable(false);
    auto* titleGrid = new QGridLayout(titleBar);
    titleGrid->setContentsMargins(10, 0, 10, 0);
    titleGrid->addWidget(icon, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto* where = new QLabel(caption("请选择打印机所在位置："), this);
    auto* sectionLine = new QWidget(this);
    sectionLine->setFixedHeight(1);
    sectionLine->setStyleSheet(QStringLiteral("border:0px;border-bottom:1px solid rgb(225,225,225);"));
    sectionLine->setAttribute(Qt::WA_StyledBackground, true);
    auto* building = new QLabel(caption("宿舍楼："), this);
    auto* seat = new QLabel(caption("机位："), this);
    auto* which = new QLabel(caption("请选择自助服务的打印机："), this);
    dorms = combo(this);
    seats = combo(this);
    printers = combo(this);

    save = new My_button(2, this);
    save->setImage(QStringLiteral(":/images/OL/btn_save.png"));
    reloadButtonWidget = new MyButtonAlphaBack(this);
    reloadButtonWidget->setStateStyleSheets(
        QStringLiteral(".MyButtonAlphaBack{background: lightgray;border:0px solid gray;border-radius: 3px;}"),
        QStringLiteral(".MyButtonAlphaBack{background: transparent;border:0px solid gray;border-radius: 3px;}"));
    reloadButtonWidget->setImage(QStringLiteral(":/images/control_common/icon_reload.png"));
    reloadButtonWidget->setFixedSize(24, 24);
    status = new QLabel(this);
    status->hide();

    auto* form = new QGridLayout;
    form->setContentsMargins(40, 20, 40, 20);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(14);
    form->addWidget(where, 0, 0, 1, 3);
    form->addWidget(reloadButtonWidget, 0, 3, Qt::AlignLeft);
    form->addWidget(sectionLine, 1, 0, 1, 5);
    form->addWidget(building, 2, 0, Qt::AlignRight);
    form->addWidget(dorms, 2, 1, 1, 2, Qt::AlignLeft);
    form->addWidget(seat, 3, 0, Qt::AlignRight);
    form->addWidget(seats, 3, 1, 1, 2, Qt::AlignLeft);
    form->addWidget(which, 4, 0, 1, 3);
    form->addWidget(printers, 5, 1, 1, 2, Qt::AlignLeft);
    form->addWidget(save, 6, 1, Qt::AlignLeft);
    form->addWidget(status, 6, 2, Qt::AlignLeft | Qt::AlignVCenter);
    form->setColumnMinimumWidth(0, 100);
    // Column 4 takes the spare width, which keeps the controls to the left. The section line spans
    // all five columns and so still runs across the form.
    form->setColumnStretch(4, 1);

    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->addWidget(titleBar, 0, 0);
    grid->addLayout(form, 1, 0);
    // Row 2 is empty and takes the spare height, so the form stays right under the title bar.
    grid->setRowStretch(2, 1);
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
    setAutoFillBackground(true);

    connect(save, &My_button::clicked, this, &MainPageServer::slot_save);
    // Qt 5 has an int and a QString form of this signal, so the wanted one must be named. The
    // boxes are still empty here; slot_refresh fills them later.
    connect(seats, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainPageServer::slot_changed);
    connect(printers, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainPageServer::slot_changed);
    connect(dorms, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainPageServer::slot_dorm_changed);
    connect(reloadButtonWidget, &MyButtonAlphaBack::clicked, this, &MainPageServer::slot_refresh_manual);

    // Registered last, when every control exists, because the driver can reach the page from here
    // on.
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(this, UiDriverManager::kServerPage);
}

void MainPageServer::slot_refresh() {
    status->hide();
    int savedSeat = 0;
    QString savedPrinter;
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->getServiceDormSetting(savedSeat, savedPrinter);

    // Filling the boxes is not a change the user made.
    QList<DormListInfo> list;
    Dorm_DataDriver::instance()->getDorms(list);
    {
        // The block lasts to the closing brace. Without it, clear and addItem would run
        // slot_dorm_changed, which refills the seats and raises the notice of unsaved changes.
        const QSignalBlocker block(dorms);
        dorms->clear();
        int found = -1;
        for (int i = 0; i < list.size(); ++i) {
            dorms->addItem(fromLocal(list[i].name()), list[i].dormId());
            const QList<DormSeatInfo> s = list[i].seats();
            // The saved setting names a seat but no dorm, so the dorm is found through its seats,
            // and the first match wins. With seats 11 and 12 in the first dorm, 21 and 22 in the
            // second, and 21 saved, found becomes 1, current becomes the second dorm, and
            // fillSeats(21) selects its first seat.
            if (found < 0 && std::any_of(s.begin(), s.end(), [&](const DormSeatInfo& x) { return x.id == savedSeat; }))
                found = i;
        }
        if (found >= 0) {
            dorms->setCurrentIndex(found);
            current = list[found];
        }
        // A QComboBox selects entry 0 by itself when its first item is added, so without a match
        // the index is 0 and current has to follow it to the first dorm. With no dorms the index
        // is -1, and an empty record leaves the seat box empty.
        if (dorms->currentIndex() <= 0) current = list.isEmpty() ? DormListInfo() : list.first();
    }
    fillSeats(savedSeat);

    QList<PrinterSettingRecord> local;
    localprinters::list(local);
    // Holds to the end of the method, so selecting the saved printer below raises no notice
    // either.
    const QSignalBlocker block(printers);
    printers->clear();
    // The user sees the printer name, but the item's data is the driver name: that is what
    // slot_save sends and stores, and what findData looks for below.
    for (const PrinterSettingRecord& p : local)
        printers->addItem(fromLocal(p.printerName()), fromLocal(p.driverName()));
    // findData gives -1 for a printer that is no longer listed. Then the first entry is taken, or
    // -1 in an empty box, which slot_save checks for.
    const int saved = printers->findData(savedPrinter);
    printers->setCurrentIndex(saved >= 0 ? saved : (printers->count() ? 0 : -1));
}

// Lists the seats of current, so current must be up to date before the call. An id that is not
// among them selects the first seat.
void MainPageServer::fillSeats(int savedSeat) {
    const QSignalBlocker block(seats);
    seats->clear();
    for (const DormSeatInfo& s : current.seats()) seats->addItem(fromLocal(s.name), s.id);
    const int saved = seats->findData(savedSeat);
    seats->setCurrentIndex(saved >= 0 ? saved : (seats->count() ? 0 : -1));
}

void MainPageServer::slot_dorm_changed(int) {
    // The id is set first because findDorm looks the dorm up by it; fillSeats then reads the seats
    // out of the same record.
    current.setDormId(dorms->currentData().toInt());
    Dorm_DataDriver::instance()->findDorm(current);
    fillSeats(0);
    // fillSeats blocks the signals of the seat box, so the notice has to be raised by hand.
    slot_changed(0);
}

// Starts no countdown, unlike slot_save: the notice is meant to outlast a few seconds, as the
// change stays unsaved.
void MainPageServer::slot_changed(int) {
    showStatus(statusText("#ff0000", "设置已变动，请保存"));
}

void MainPageServer::slot_refresh_manual() {
    // Only passes the request to the UI driver; the boxes are refilled by slot_refresh, not here.
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->slot_ui_refresh_request_to_data_driver(51, false);
}

void MainPageServer::showStatus(const QString& html) {
    status->setText(html);
    status->show();
}

void MainPageServer::slot_save() {
    // The save waits for the web service in nested event loops; a second
    // click meanwhile would save twice.
    if (saving) return;
    // Without a seat and a printer there is nothing the service could place.
    if (seats->currentIndex() < 0 || printers->currentIndex() < 0) {
        showStatus(statusText("#ff0000", "请先选择机位和打印机"));
    } else {
        showStatus(statusText("#ff0000", "保存中。。。"));
    }
    // The countdown starts before the boxes are checked again, so the hint to choose a seat and a
    // printer goes away too. It also has to run before the save, whose nested event loops let tick
    // be called.
    ticks = 0;
    // A timer left from an earlier save would call tick as well, and the text would vanish too
    // soon.
    if (timerId) kit::clock().stopTimer(timerId);
    timerId = kit::clock().startTimer(this, 1000, true, [this] { tick(); });
    if (seats->currentIndex() < 0 || printers->currentIndex() < 0) return;

    // Both values are read before the save: the user can change the boxes while it waits, and what
    // is stored afterwards must be what was sent.
    const int seatId = seats->currentData().toInt();
    const QString printer = printers->currentData().toString();
    saving = true;
    // The page can be destroyed inside the nested event loops. The QPointer turns null then, and
    // no member may be touched after the call.
    QPointer<MainPageServer> self(this);
    const bool ok = GroupPrinter_DataDriver::instance()->saveGroupPrinters(seatId, toLocal(printer));
    if (!self) return;
    saving = false;
    if (ok) {
        if (UiDriverManager* ui = UiDriverManager::instance()) ui->saveServiceDormSetting(seatId, printer);
        showStatus(statusText("#72d641", "保存OK"));
    } else {
        showStatus(statusText("#ff0000", "保存失败"));
    }
}

// The first six calls only count ticks from 0 up to 6; the seventh finds 6 above 5 and clears the
// text. At one call per 1000 ms that is about seven seconds.
void MainPageServer::tick() {
    if (ticks > 5) {
        status->hide();
        status->clear();
        ticks = 0;
        kit::clock().stopTimer(timerId);
        // Zero tells slot_save that there is no timer to stop.
        timerId = 0;
    }
    ++ticks;
}
