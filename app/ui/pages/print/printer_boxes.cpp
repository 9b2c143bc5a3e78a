/*
 * Shows a group of printers as a box: a head row with the group's price and operator details above
 * a table with one row per printer. ListPrinterBox::setArgs fills the head, hands the keys to the
 * table and asks for a reload. fetchData then copies the printer list from UiDriverManager under
 * printersLock, and rebuildRows turns that copy into row widgets on the GUI thread, reusing old
 * rows where it can. Clicks travel the other way as signals: choosing a printer goes through the
 * table, unfollowing goes through the box, and both end in UiDriverManager.
 */
#include "app/ui/pages/print/printer_boxes.h"

#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/data/follow_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/kit/text_controls.h"
#include "print_art.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>

using namespace printpages;

namespace {

// Used both for a row's fixed height and for the table's total height in rebuildRows. If the two
// differed, the last rows would be cut off or a gap would open below them.
constexpr int kRowHeight = 36;
// The leading dot matches the class MyButtonAlphaBack itself and not classes derived from it, so
// renaming the class means changing this text too.
const char kUnfollowSheet[] = ".MyButtonAlphaBack{background: transparent;border:0px solid gray;border-radius: 3px;}";

// Rich-text label content: the caller's values are escaped, so a name such
// as "<b>" shows as typed.
QString grey(int px, const QString& text) {
    // The text is put in last, so a "%1" inside a printer's name stays as it is and is not taken
    // for a place to fill. Callers pass rich text, which is why they escape their values first.
    return QStringLiteral("<font color='#595959' style='font-size:%1px; '>%2</font>").arg(px).arg(text);
}

// The label is fixed at size by size pixels and does not scale its picture, so size has to suit
// the art. Without a tip no tooltip is set; a tip is read as UTF-8 because callers pass Chinese
// text.
QLabel* iconLabel(QWidget* parent, const char* path, int size, const char* tip = nullptr) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(kit::artPixmap(QString::fromLatin1(path)));
    if (tip) label->setToolTip(QString::fromUtf8(tip));
    return label;
}

// A row keeps the place of what it shows only in some states (the in-use
// mark, the use button, the unfollow button), so that choosing a printer or
// hovering a row moves nothing else in it.
void keepPlaceWhenHidden(QWidget* w) {
    // sizePolicy() returns a copy, so the change has no effect until it is set back on the widget.
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

// The button starts hidden and is shown by the hover handlers of the head and the rows. The same
// sheet is passed twice, so both state sheets look alike.
MyButtonAlphaBack* makeUnfollowButton(QWidget* parent) {
    auto* b = new MyButtonAlphaBack(parent, 1);
    b->setStateStyleSheets(QString::fromLatin1(kUnfollowSheet), QString::fromLatin1(kUnfollowSheet));
    b->setImage(QStringLiteral(":/images/control_common/icon_delete_2.png"));
    b->setText(QStringLiteral("取消关注"));
    b->setTextStyleSheet(QStringLiteral("color:rgb(68,68,68);font:12px;"));
    b->setMinimumSize(84, 24);
    b->dropShadow()->setEnabled(false);  // a shadow blurs the small caption
    keepPlaceWhenHidden(b);
    b->hide();
    return b;
}

}  // namespace

// --- box ------------------------------------------------------------------------------------

ListPrinterBox::ListPrinterBox(QWidget* page, int boxKey) : QWidget(page), page(page), key(boxKey) {
    printpages::initPrintArt();
    // A child widget paints its palette's Window colour only when it fills its own background, so
    // the white set below depends on this.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    head = new ListPrint_Header(this);
    rows = new ListPrint_ViewTable(this);
    grid->addWidget(head, 0, 0);
    grid->addWidget(rows, 1, 0);
    grid->setRowMinimumHeight(0, 30);
    // The head's button and the buttons of the printer rows end in the same slot; the rows are
    // connected to it in rebuildRows.
    connect(head, &ListPrint_Header::signal_btn_delelete_follow, this, &ListPrinterBox::slot_btn_delelete_follow);
}

// Fills the box and loads its printers. The followed box has no head row, and the 30 pixel minimum
// of grid row 0 has to go with it, or an empty strip would stay above the table. A missing "_id"
// reads as 0.
void ListPrinterBox::setArgs(const QMap<QString, QString>& args) {
    head->setData(args);
    const int id = args.value(QStringLiteral("_id")).toInt();
    if (id == kFollowedBox) {
        head->hide();
        grid->setRowMinimumHeight(0, 0);
    }
    // The keys must be in place before reload(), because fetchData gives up while the group key is
    // negative and otherwise asks for the printers of whatever keys it finds.
    rows->setKeys(id, key);
    reload();
}

void ListPrinterBox::reload() {
    ++reloads;
    rows->reload(0);
}

void ListPrinterBox::slot_refresh() {}

// The id is either the head's own "_id" or that of one printer row, depending on the button
// clicked. The box adds its key, which neither of them sends.
void ListPrinterBox::slot_btn_delelete_follow(int id) {
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->deleteFollow(id, key);
}

// --- head row ---------------------------------------------------------------------------------

ListPrint_Header::ListPrint_Header(QWidget* parent) : Father_Table_Row(nullptr) {
    // The head is a row that belongs to no table, so the base class gets a null table and the
    // parent is set by hand.
    setParent(parent);
    printpages::initPrintArt();
    name = new QLabel(this);
    price = new QLabel(this);
    oper = new QLabel(grey(12, QStringLiteral("运营：-")), this);
    qqIcon = iconLabel(this, ":/images/OL/page_print/icon_qq.png", 14);
    qq = new QLabel(this);
    telIcon = iconLabel(this, ":/images/OL/page_print/icon_telephone.png", 14);
    tel = new QLabel(this);
    unfollow = makeUnfollowButton(this);
    auto* g = new QGridLayout(this);
    g->setContentsMargins(10, 4, 10, 4);
    g->setHorizontalSpacing(6);
    g->addWidget(name, 0, 0);
    g->addWidget(price, 0, 1);
    // The empty column 2 takes the spare width, which pushes the operator's details and the
    // unfollow button to the right edge.
    g->setColumnStretch(2, 1);
    g->addWidget(oper, 0, 3);
    g->addWidget(qqIcon, 0, 4);
    g->addWidget(qq, 0, 5);
    g->addWidget(telIcon, 0, 6);
    g->addWidget(tel, 0, 7);
    g->addWidget(unfollow, 0, 8);
    g->setColumnMinimumWidth(8, 90);
    connect(unfollow, &MyButtonAlphaBack::clicked, this, &ListPrint_Header::slot_btn_delelete_follow_clicked);
}

// An empty value leaves its label as it was, so without "_oper_name" the dash set in the
// constructor stays. The names and contact values are escaped here because grey() builds rich
// text.
void ListPrint_Header::setData(const QMap<QString, QString>& args) {
    id = args.value(QStringLiteral("_id")).toInt();
    const QString n = args.value(QStringLiteral("_name"));
    const QString fee = args.value(QStringLiteral("_fee"));
    const QString o = args.value(QStringLiteral("_oper_name"));
    const QString q = args.value(QStringLiteral("_oper_qq"));
    const QString t = args.value(QStringLiteral("_oper_tel"));
    if (!n.isEmpty()) name->setText(grey(14, QStringLiteral("> %1").arg(n.toHtmlEscaped())));
    // The fee arrives as a whole number of hundredths: "25" shows as 0.25 and "150" as 1.50. Text
    // that is not a number would show as 0.00.
    if (!fee.isEmpty())
        price->setText(grey(14, QStringLiteral("【%1元/张】").arg(QString::number(fee.toInt() / 100.0, 'f', 2))));
    if (!o.isEmpty()) oper->setText(grey(12, QStringLiteral("运营：%1").arg(o.toHtmlEscaped())));
    if (!q.isEmpty()) qq->setText(grey(12, QStringLiteral("：%1").arg(q.toHtmlEscaped())));
    if (!t.isEmpty()) tel->setText(grey(12, QStringLiteral("：%1").arg(t.toHtmlEscaped())));
    const bool lan = id == kLanBox;
    // The LAN box shows no operator, so the labels and icons are hidden together; otherwise the
    // icons would stand there without text.
    for (QWidget* w : {static_cast<QWidget*>(qqIcon), static_cast<QWidget*>(telIcon),
                       static_cast<QWidget*>(oper), static_cast<QWidget*>(qq), static_cast<QWidget*>(tel)})
        w->setVisible(!lan);
}

void ListPrint_Header::slot_btn_delelete_follow_clicked() { emit signal_btn_delelete_follow(id); }

// The LAN box has no unfollow button in its head; its printer rows offer one instead (see
// ListPrint_ViewTable_RowItem::enterEvent).
void ListPrint_Header::enterEvent(QEvent* event) {
    Father_Table_Row::enterEvent(event);
    if (id != kLanBox) unfollow->show();
}

void ListPrint_Header::leaveEvent(QEvent* event) {
    Father_Table_Row::leaveEvent(event);
    unfollow->hide();
}

// --- table ---------------------------------------------------------------------------------------

ListPrint_ViewTable::ListPrint_ViewTable(ListPrinterBox* box) : Father_Table(box, 0), box(box) {}

// Fetching has to stop here and not in the base destructor: by then this class's lock, keys and
// list, which fetchData uses, would already be destroyed.
ListPrint_ViewTable::~ListPrint_ViewTable() { stopFetching(); }

void ListPrint_ViewTable::setKeys(int group, int boxKeyValue) {
    {
        QMutexLocker lock(&printersLock);
        groupKey = group;
        boxKey = boxKeyValue;
    }
    for (QWidget* w : {static_cast<QWidget*>(this), scrollArea->viewport(), contentWidget, tailWidget})
        setWidgetBackgroundColor(w, 255, 255, 255, 0);
}

// A negative group key means that setKeys has not given a group yet, so the old list stays and
// dataReady is not raised. The lock is held during the whole fill, so the keys cannot change
// halfway. Without a manager the list becomes empty.
void ListPrint_ViewTable::fetchData(int) {
    QMutexLocker lock(&printersLock);
    if (groupKey < 0) return;
    QList<RowMap> fresh;
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->fillPrinterList(groupKey, boxKey, fresh);
    printers = fresh;
    // Raised last, when the new list is already in place.
    dataReady.store(true);
}

void ListPrint_ViewTable::rebuildRows() {
    // The stored choice is read here, on the GUI thread, where it is written.
    UiDriverManager* ui = UiDriverManager::instance();
    chosen = ui ? ui->getCurrentDormId() : 0;
    QList<RowMap> list;
    int key = 0;
    {
        // The list and the key are copied together and the lock is let go, so building widgets
        // does not hold up fetchData.
        QMutexLocker lock(&printersLock);
        list = printers;
        key = boxKey;
    }
    // The table is made as tall as its rows: 3 printers give 108 pixels, and an empty list gives
    // 0.
    setFixedHeight(list.size() * kRowHeight);
    // Must come before the loop, which takes the old rows back through reuseRow and makes new ones
    // when it returns null.
    recycleRows();
    for (const RowMap& map : list) {
        // A row is connected once, when made; its handlers send the printer
        // it shows at the time of the click.
        auto* row = reuseRow<ListPrint_ViewTable_RowItem>();
        if (!row) {
            row = new ListPrint_ViewTable_RowItem(this);
            appendRow(row);
            connect(row, &ListPrint_ViewTable_RowItem::signal_change_choose_printer, this,
                    &ListPrint_ViewTable::slot_set_my_current_dorm_id);
            connect(row, &ListPrint_ViewTable_RowItem::signal_btn_delelete_follow, box,
                    &ListPrinterBox::slot_btn_delelete_follow);
        }
        const int id = map.value(QStringLiteral("_id")).toInt();
        // The stored choice is the sum of printer id and box key. With key 1000, printer 7 is
        // marked when the stored value is 1007. slot_set_my_current_dorm_id forms the same sum, so
        // change both together.
        row->setData(map.value(QStringLiteral("_title")), map, id + key == chosen);
    }
    addTailWidget();
}

// The key is copied and the lock released before the manager is called, so work that the call sets
// off does not find the lock taken. The manager gets key and id separately, while chosen keeps
// their sum.
void ListPrint_ViewTable::slot_set_my_current_dorm_id(int id) {
    int key = 0;
    {
        QMutexLocker lock(&printersLock);
        key = boxKey;
    }
    chosen = key + id;
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->setMyCurrentDorm(key, id);
}

// --- printer row ------------------------------------------------------------------------------------

ListPrint_ViewTable_RowItem::ListPrint_ViewTable_RowItem(ListPrint_ViewTable* table) : Father_Table_Row(table) {
    printpages::initPrintArt();
    setFixedHeight(kRowHeight);
    setAutoFillBackground(true);
    paintGround(255, 255, 255);
    inUse = iconLabel(this, ":/images/OL/page_print/icon_confirm.png", 18, "使用中");
    printerIcon = iconLabel(this, ":/images/OL/page_print/icon_laser_printer.png", 20, "即时打印");
    title = new QLabel(this);
    title->setStyleSheet(QStringLiteral("color: #8f6d63;font: 14px"));
    status = new C_TextButton(this);
    status->setButtonStyleSheet(QStringLiteral("color:rgb(68,68,68);font:13px;"));
    status->setButtonText(QStringLiteral("(点此获取在线状态)"));
    // Shown on hover. It needs no kept place: it sits just before the stretching column 4, which
    // gives up the width, so the buttons to the right stay put.
    status->hide();
    use = new My_button(2, this);
    use->setImage(QStringLiteral(":/images/OL/page_print/btn_use_this_printer.png"));
    unfollow = makeUnfollowButton(this);
    keepPlaceWhenHidden(inUse);
    keepPlaceWhenHidden(use);
    grid = new QGridLayout(this);
    grid->setContentsMargins(6, 0, 10, 0);
    grid->setHorizontalSpacing(6);
    grid->setColumnMinimumWidth(0, 24);
    grid->addWidget(inUse, 0, 0, Qt::AlignCenter);
    grid->addWidget(printerIcon, 0, 1);
    grid->addWidget(title, 0, 2);
    grid->addWidget(status, 0, 3);
    grid->setColumnStretch(4, 1);
    grid->addWidget(use, 0, 5);
    grid->addWidget(unfollow, 0, 6);
    grid->setColumnMinimumWidth(6, 90);
    connect(use, &My_button::clicked, this, &ListPrint_ViewTable_RowItem::slot_click_btn_choose_printer);
    connect(unfollow, &MyButtonAlphaBack::clicked, this, &ListPrint_ViewTable_RowItem::slot_btn_delelete_follow_clicked);
    connect(status, &C_TextButton::clicked, this, &ListPrint_ViewTable_RowItem::slot_cbtn_printer_status_clicked);
}

// Changes the hover colour through the palette, which shows because the constructor turned on
// autoFillBackground.
void ListPrint_ViewTable_RowItem::paintGround(int red, int green, int blue) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(red, green, blue));
    setPalette(pal);
}

// Gives the row a printer, whether the row is new or reused. The id, e-mail and machine id are
// kept for the click handlers, and the kind decides whether hovering offers the unfollow button.
void ListPrint_ViewTable_RowItem::setData(const QString& text, const QMap<QString, QString>& row, bool isChosen) {
    title->setText(grey(14, text.toHtmlEscaped()));
    id = row.value(QStringLiteral("_id")).toInt();
    email = row.value(QStringLiteral("_email"));
    machineId = row.value(QStringLiteral("_p_mid"));
    setChosen(isChosen);
    // A followed printer's row keeps the in-use column too, so its icon
    // and title line up with the rows of the other boxes.
    kind = row.value(QStringLiteral("_type")).toInt();
    // A reused row held another printer: its online state is not this one's.
    status->setButtonText(QStringLiteral("(点此获取在线状态)"));
    status->setToolTip(QString());
}

// The in-use mark and the use button are opposites, so one of them is always the hidden one. Both
// keep their place when hidden.
void ListPrint_ViewTable_RowItem::setChosen(bool on) {
    chosen = on;
    inUse->setVisible(on);
    use->setVisible(!on);
}

void ListPrint_ViewTable_RowItem::slot_click_btn_choose_printer() {
    if (chosen) return;
    // The row is marked before the signal goes out. A handler could rebuild the table and give
    // this row another printer, and marking it afterwards could then mark the wrong one.
    setChosen(true);
    emit signal_change_choose_printer(id);
}

void ListPrint_ViewTable_RowItem::slot_btn_delelete_follow_clicked() {
    // The handler may cause a reload that deletes this row, so it is hidden only if it still
    // exists.
    QPointer<ListPrint_ViewTable_RowItem> self(this);
    emit signal_btn_delelete_follow(id);
    if (self) hide();
}

void ListPrint_ViewTable_RowItem::slot_cbtn_printer_status_clicked() {
    if (email.isEmpty()) return;
    UiDriverManager* ui = UiDriverManager::instance();
    if (ui) ui->emitApiStartLoading();
    QPointer<ListPrint_ViewTable_RowItem> self(this);
    // Copies are taken because the members may change, or vanish with the row, while the look-up
    // waits.
    const QString owner = email;
    const std::string mid = toLocal(machineId);
    // The look-up waits for the web service in a nested event loop, in
    // which the table may rebuild and delete this row.
    const bool online = Follow_DataDriver::instance()->userHasMac(owner, mid);
    // Closed before the early return, so the loading sign ends even when the row is gone. The test
    // that follows looks at self first, since email and machineId cannot be read from a deleted
    // row.
    if (ui) ui->emitApiCloseLoading();
    // The table may also have given this row another printer meanwhile.
    if (!self || email != owner || toLocal(machineId) != mid) return;
    status->setButtonText(online ? QStringLiteral("在线(点击刷新)") : QStringLiteral("离线(点击刷新)"));
    status->setToolTip(QStringLiteral("最后刷新时间:") +
                       kit::clock().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

// The unfollow button appears in rows of the followed and LAN kinds; the other kinds are
// unfollowed as a group from the head. What is shown here has to be undone in leaveEvent.
void ListPrint_ViewTable_RowItem::enterEvent(QEvent* event) {
    Father_Table_Row::enterEvent(event);
    paintGround(242, 242, 242);
    status->show();
    if (kind == kFollowedBox || kind == kLanBox) unfollow->show();
}

void ListPrint_ViewTable_RowItem::leaveEvent(QEvent* event) {
    Father_Table_Row::leaveEvent(event);
    paintGround(255, 255, 255);
    status->hide();
    unfollow->hide();
}

// Accepting the press and the release keeps them in the row, so they do not pass on to the parent
// widgets.
void ListPrint_ViewTable_RowItem::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ListPrint_ViewTable_RowItem::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
