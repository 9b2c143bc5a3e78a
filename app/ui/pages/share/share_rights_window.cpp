/*
 * Builds the window in which the user decides who may use the shared printers: a switch for the
 * same LAN, a list of friends and a row for adding one by email. The parts emit signals and the
 * window turns them into requests to the UI driver, covering the list with a waiting mask
 * meanwhile. The slots run after an answer reload the table, and the table rebuilds its rows from
 * the data driver's white list. The LAN rule is stored in that same list as an entry with a marker
 * for its email, so one rebuild refreshes both the rows and the switch.
 */
#include "app/ui/pages/share/share_rights_window.h"

#include "app/core/widgetutil.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/share/share_common.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QTextDocument>

namespace {

// Goes out with the key "email"; slot_after_add_email handles the outcome.
constexpr int kAddWhiteRequest = 70;
// Goes out with the key "id" and the number as decimal text; slot_after_del_email handles the
// outcome.
constexpr int kDeleteWhiteRequest = 71;

const char kRowLabelStyle[] = "color:rgb(2,2,2);font:12px;";
const char kRowSeparatorStyle[] = "border-top:1px solid rgb(221,221,221);";

// A white-list row's layout: the label and the button centred between
// margins of 10, a separator below.
void layOutRow(QWidget* row, QWidget* label, QWidget* button) {
    auto* separator = new QLabel(row);
    separator->setFixedHeight(2);
    separator->setStyleSheet(QLatin1String(kRowSeparatorStyle));
    auto* line = new QGridLayout;
    zeroGridLayoutMargins(line);
    line->setColumnMinimumWidth(0, 10);
    line->addWidget(label, 0, 2, Qt::AlignCenter);
    // Column 3 is the one column that stretches, so it takes the spare width and keeps the label
    // at the left and the button at the right.
    line->setColumnStretch(3, 1);
    line->addWidget(button, 0, 4, Qt::AlignCenter);
    line->setColumnMinimumWidth(5, 10);
    auto* grid = new QGridLayout(row);
    zeroGridLayoutMargins(grid);
    grid->addLayout(line, 0, 0);
    // The line of widgets takes the spare height, which holds the separator at the row's bottom
    // edge.
    grid->setRowStretch(0, 1);
    grid->addWidget(separator, 1, 0);
}

// Sends a single key and value through the driver. Without a driver instance nothing is sent.
void request(int id, const QString& key, const QString& value) {
    if (UiDriverManager* ui = UiDriverManager::instance())
        ui->slot_ui_refresh_request_to_data_driver_args(id, {{key, value}}, true);
}

MyButtonAlphaBack* iconButton(QWidget* parent, const char* icon, const char* hover, const char* normal, int w, int h) {
    auto* b = new MyButtonAlphaBack(parent, 1);
    b->setText(QString());
    b->setImage(QLatin1String(icon));
    b->setStateStyleSheets(QLatin1String(hover), QLatin1String(normal));
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

// --- white-list row -----------------------------------------------------------------------

OL_SetSharePowerWindow_ViewTableItem::OL_SetSharePowerWindow_ViewTableItem(FatherTableHost* owner)
    : Father_Table_Row(owner) {
    sharepages::initArt();
    setFixedHeight(24);
    setAutoFillBackground(true);
    name = new QLabel(this);
    name->setStyleSheet(QLatin1String(kRowLabelStyle));
    const char kSheet[] = ".MyButtonAlphaBack{background: transparent;border:0px solid gray;border-radius: 3px;}";
    // Both states get the same sheet, so this icon keeps a transparent background, unlike the
    // confirm and cancel icons of the add row.
    remove = iconButton(this, ":/images/control_common/icon_delete_2.png", kSheet, kSheet, 14, 14);
    remove->setToolTipText(QStringLiteral("删除"));
    connect(remove, &MyButtonAlphaBack::clicked, this,
            &OL_SetSharePowerWindow_ViewTableItem::slot_btn_delelete_share_clicked);
    layOutRow(this, name, remove);
}

// Called again whenever the table reuses the row, so it must set everything that depends on the
// entry. The whole entry is kept because the delete click needs its id, which the label doesn't
// show. An entry without a nick is listed by its email.
void OL_SetSharePowerWindow_ViewTableItem::setEntry(const WhiteListEntry& entry, int rowNumber) {
    item = entry;
    name->setText(entry.nick.isEmpty() ? entry.email : entry.nick);
    if (rowNumber / 2 == 0)
        setWidgetBackgroundColor(this, 249, 249, 249, 0);
    else
        setWidgetBackgroundColor(this, 255, 255, 255, 0);
}

// Reports the id and leaves the row in place; the row goes away when the table is rebuilt after
// the deletion.
void OL_SetSharePowerWindow_ViewTableItem::slot_btn_delelete_share_clicked() {
    emit signal_delete_white_friend(item.id);
}

// --- white-list table ---------------------------------------------------------------------

OL_SetSharePowerWindow_ViewTable::OL_SetSharePowerWindow_ViewTable(OL_SetSharePowerWindow* window)
    : FatherTableFastReload(nullptr), window(window) {}

// Stops fetching while the object is still a complete table of this class; by the time the base
// destructor runs, the overrides here can no longer be reached.
OL_SetSharePowerWindow_ViewTable::~OL_SetSharePowerWindow_ViewTable() { stopFetching(); }

// The argument is ignored because the list is not read in parts: rebuildRows takes the whole of it
// in one go.
void OL_SetSharePowerWindow_ViewTable::fetchData(int) { requestRebuild(); }

// Turns the white list into rows, reusing old ones first, and picks out the LAN rule on the way.
// With the ids 4, 7 and 9, where 7 carries the marker, the rows show 4 and 9 as numbers 1 and 2,
// and the signal sends 7.
void OL_SetSharePowerWindow_ViewTable::rebuildRows() {
    // Must come before the loop, which asks for the recycled rows through reuseRow.
    recycleRows();
    QList<WhiteListEntry> list;
    Follow_DataDriver::instance()->getWhiteList(list);
    const QString marker = sharepages::lanRuleMarker();
    // Stays 0 when no entry has the marker, and the LAN row reads 0 as "no rule". If several
    // entries had it, the last one would count.
    int ruleId = 0;
    int rowNumber = 1;
    for (const WhiteListEntry& e : list) {
        if (e.email == marker) {
            ruleId = e.id;
            // Skips the row number too, so the visible rows are numbered without a gap.
            continue;
        }
        // Connected once, when made; the row sends the entry it shows.
        auto* row = reuseRow<OL_SetSharePowerWindow_ViewTableItem>();
        if (!row) {
            row = new OL_SetSharePowerWindow_ViewTableItem(this);
            appendRow(row);
            // Connecting a reused row again would make one click call slot_del_email twice.
            connect(row, &OL_SetSharePowerWindow_ViewTableItem::signal_delete_white_friend, window,
                    &OL_SetSharePowerWindow::slot_del_email);
        }
        row->setEntry(e, rowNumber);
        ++rowNumber;
    }
    addTailWidget();
    // Emitted on each rebuild, also with 0, because the LAN switch has to fall back to "forbidden"
    // once its rule is gone.
    emit signal_find_lan_choosed(ruleId);
}

// --- same-LAN row ----------------------------------------------------------------------------

OL_SetSharePowerWindow_Item_Lan::OL_SetSharePowerWindow_Item_Lan(QWidget* parent) : QWidget(parent) {
    sharepages::initArt();
    setFixedHeight(24);
    setAutoFillBackground(true);
    text = new QLabel(this);
    text->setStyleSheet(QLatin1String(kRowLabelStyle));
    toggle = new My_button_Style_B(2, this);
    toggle->setImage(QStringLiteral(":/images/control_common/btn_add_delete.png"));
    toggle->setDropShadow();
    connect(toggle, &My_button::clicked, this, &OL_SetSharePowerWindow_Item_Lan::slot_btn_delelete_share_clicked);
    layOutRow(this, text, toggle);
    // Starts as forbidden, with the rule's email filled in, until the first rebuild reports the
    // real rule id.
    slot_set_state(0);
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
}

// Takes the id of the stored LAN rule: 1 or more means allowed, anything lower means there is no
// rule. The id is kept for a later delete and the marker for a later add.
void OL_SetSharePowerWindow_Item_Lan::slot_set_state(int ruleId) {
    rule.id = ruleId;
    rule.email = sharepages::lanRuleMarker();
    allowed = ruleId >= 1;
    if (allowed) {
        toggle->setState(1);
        // The tooltip names what a click will do, while the text beside it names the present
        // state, so the two say opposite things in both branches.
        toggle->setToolTipText(QStringLiteral("禁止"));
        text->setStyleSheet(QStringLiteral("color:black;"));
        text->setText(QStringLiteral("允许同局域网用户使用"));
    } else {
        toggle->setState(2);
        toggle->setToolTipText(QStringLiteral("允许"));
        text->setStyleSheet(QStringLiteral("color:lightgray;"));
        text->setText(QStringLiteral("禁止同局域网用户使用"));
    }
}

// Asks for the opposite of the present state without changing the look. With rule id 7 it emits
// signal_delete_lan(7); with id 0 it emits signal_add_lan with the marker. The switch turns over
// only when a rebuild calls slot_set_state.
void OL_SetSharePowerWindow_Item_Lan::slot_btn_delelete_share_clicked() {
    if (allowed)
        emit signal_delete_lan(rule.id);
    else
        emit signal_add_lan(rule.email);
}

// --- add row ---------------------------------------------------------------------------------

My_AddEmailFriend::My_AddEmailFriend(QWidget* parent) : QWidget(parent) {
    sharepages::initArt();
    setFixedHeight(25);
    // Shows one of two faces at a time, the add button or the email input. The other methods cast
    // layout() back to QStackedLayout, so this widget's layout must stay of that type.
    auto* faces = new QStackedLayout(this);

    addFace = new QWidget(this);
    add = new MyButtonAlphaBack(addFace, 1);
    add->setText(QStringLiteral("添加好友"));
    add->setImage(QStringLiteral(":/images/control_common/icon_add_friend.png"));
    add->setStateStyleSheets(
        QStringLiteral(".MyButtonAlphaBack{background: lightgray;border:1px solid gray;border-radius: 3px;}"),
        QStringLiteral(".MyButtonAlphaBack{background: white;border:1px solid gray;border-radius: 3px;}"));
    add->setFixedSize(80, 20);
    auto* addGrid = new QGridLayout(addFace);
    zeroGridLayoutMargins(addGrid);
    addGrid->setColumnMinimumWidth(0, 10);
    addGrid->addWidget(add, 0, 1);
    addGrid->setColumnStretch(3, 1);
    addGrid->setColumnMinimumWidth(5, 10);

    inputFace = new QWidget(this);
    auto* caption = new QLabel(QStringLiteral("好友邮箱："), inputFace);
    edit = new QLineEdit(inputFace);
    edit->setStyleSheet(QStringLiteral("background: transparent;border:0px solid gray;border-radius: 3px;"));
    auto* underline = new QLabel(inputFace);
    underline->setFixedHeight(3);
    underline->setStyleSheet(QStringLiteral("border:1px solid green;border-top:0px;"));
    auto* field = new QGridLayout;
    zeroGridLayoutMargins(field);
    field->addWidget(edit, 0, 0);
    field->addWidget(underline, 1, 0);
    const char kHover[] = ".MyButtonAlphaBack{background: lightgray;border:0px solid gray;border-radius: 3px;}";
    const char kNormal[] = ".MyButtonAlphaBack{background: transparent;border:0px solid gray;border-radius: 3px;}";
    confirm = iconButton(inputFace, ":/images/control_common/icon_yes.png", kHover, kNormal, 24, 24);
    cancel = iconButton(inputFace, ":/images/control_common/icon_no.png", kHover, kNormal, 24, 24);
    auto* inputGrid = new QGridLayout(inputFace);
    zeroGridLayoutMargins(inputGrid);
    inputGrid->setColumnMinimumWidth(0, 10);
    inputGrid->addWidget(caption, 0, 1);
    inputGrid->addLayout(field, 0, 2);
    inputGrid->setColumnStretch(2, 1);
    inputGrid->setColumnMinimumWidth(3, 3);
    // Confirm and cancel share this cell, one aligned left and one right. Each is 24 wide, so 53
    // leaves a gap of 5 between them.
    inputGrid->setColumnMinimumWidth(4, 53);
    inputGrid->addWidget(confirm, 0, 4, Qt::AlignLeft);
    inputGrid->addWidget(cancel, 0, 4, Qt::AlignRight);
    inputGrid->setColumnMinimumWidth(5, 10);

    faces->addWidget(addFace);
    faces->addWidget(inputFace);
    faces->setCurrentWidget(addFace);

    connect(add, &MyButtonAlphaBack::clicked, this, &My_AddEmailFriend::slot_btn_add_email_clicked);
    connect(confirm, &MyButtonAlphaBack::clicked, this, &My_AddEmailFriend::slot_btn_confirm_clicked);
    connect(cancel, &MyButtonAlphaBack::clicked, this, &My_AddEmailFriend::slot_btn_cancel_clicked);
}

// The current face of the stack is the only record of the mode, so there is no separate flag to
// keep in step.
bool My_AddEmailFriend::isInputShown() const {
    return static_cast<QStackedLayout*>(layout())->currentWidget() == inputFace;
}

void My_AddEmailFriend::slot_btn_add_email_clicked() {
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(inputFace);
    edit->setFocus();
}

void My_AddEmailFriend::slot_btn_confirm_clicked() {
    const QString email = edit->text().simplified();
    // Empty input is ignored and the field stays open. After a valid one the field stays open too,
    // until the window calls resetInput on the answer.
    if (!email.isEmpty()) emit signal_to_add_email(email);
}

void My_AddEmailFriend::slot_btn_cancel_clicked() { resetInput(false); }

// Serves both the cancel button and the window's answer handling; the argument makes no
// difference. Clearing the text here means the field is empty the next time it opens.
void My_AddEmailFriend::resetInput(bool) {
    edit->clear();
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(addFace);
}

// --- the window ------------------------------------------------------------------------------

OL_SetSharePowerWindow::OL_SetSharePowerWindow(int width, int height, QWidget* parent, int)
    : DV_From_A(width, height, parent) {
    sharepages::initArt();
    buildContent();
    // Comes after buildContent, so the window the driver gets to know already has its table, mask
    // and input row.
    sharepages::registerWindow(this, UiDriverManager::kShareRightsWindow);
}

void OL_SetSharePowerWindow::buildContent() {
    setStyleSheet(QStringLiteral(
        ".OL_SetSharePowerWindow{background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0.1 rgb(54,178,230), "
        "stop:1 rgb(208,208,208)); border:1px solid gray; border-radius:3px;}"));
    head = new QWidget(contentArea);
    head->setFixedHeight(30);
    auto* headText = new QLabel(
        QStringLiteral("<font color='#FFFFFF' style='font-size:16px; '>允许使用我打印机的好友：</font>"), head);
    auto* headGrid = new QGridLayout(head);
    zeroGridLayoutMargins(headGrid);
    headGrid->addWidget(headText, 0, 0);

    contentPanel = new QWidget(contentArea);
    contentPanel->setAutoFillBackground(true);
    setWidgetBackgroundColor(contentPanel, 255, 255, 255, 0);
    lan = new OL_SetSharePowerWindow_Item_Lan(contentPanel);
    // Gets the window for its signal connections, not as a parent. Qt makes it a child of
    // contentPanel when the list layout is added to that panel's grid below.
    view = new OL_SetSharePowerWindow_ViewTable(this);
    adder = new My_AddEmailFriend(contentPanel);
    auto* list = new QGridLayout;
    zeroGridLayoutMargins(list);
    list->setColumnMinimumWidth(0, 3);
    list->setColumnStretch(1, 1);
    list->setColumnMinimumWidth(2, 3);
    list->addWidget(lan, 0, 1);
    list->addWidget(view, 1, 1);
    list->setRowStretch(1, 1);
    list->setRowMinimumHeight(2, 3);
    auto* panelGrid = new QGridLayout(contentPanel);
    zeroGridLayoutMargins(panelGrid);
    panelGrid->addLayout(list, 0, 0);
    panelGrid->setRowStretch(0, 1);
    panelGrid->addWidget(adder, 1, 0);

    mask = new MyMaskWaiting(contentArea);
    mask->hide();
    auto* grid = new QGridLayout(contentArea);
    zeroGridLayoutMargins(grid);
    grid->addWidget(head, 0, 0);
    grid->addWidget(contentPanel, 1, 0);
    // Lies in the same cell as contentPanel, so it covers the switch, the list and the add row but
    // leaves the heading visible.
    grid->addWidget(mask, 1, 0);
    grid->setRowStretch(1, 1);

    connect(adder, &My_AddEmailFriend::signal_to_add_email, this, &OL_SetSharePowerWindow::slot_add_email);
    connect(view, &OL_SetSharePowerWindow_ViewTable::signal_find_lan_choosed, lan,
            &OL_SetSharePowerWindow_Item_Lan::slot_set_state);
    // Uses the slots made for friends: the marker travels as if it were an email, and the LAN rule
    // is deleted by id like any other entry.
    connect(lan, &OL_SetSharePowerWindow_Item_Lan::signal_add_lan, this, &OL_SetSharePowerWindow::slot_add_email);
    connect(lan, &OL_SetSharePowerWindow_Item_Lan::signal_delete_lan, this, &OL_SetSharePowerWindow::slot_del_email);
}

void OL_SetSharePowerWindow::slot_reload_this() { view->reload(0); }

void OL_SetSharePowerWindow::slot_add_email(QString email) {
    mask->show();
    // The mask shares its cell with the panel, so it has to be on top of the panel to cover it.
    mask->raise();
    request(kAddWhiteRequest, QStringLiteral("email"), email);
}

void OL_SetSharePowerWindow::slot_del_email(int id) {
    mask->show();
    mask->raise();
    request(kDeleteWhiteRequest, QStringLiteral("id"), QString::number(id));
}

// Ignores its argument and takes the outcome from the data driver's stored answer. On success the
// list is reloaded; on failure it is left as it was and the user sees the reason. In both cases
// the input is cleared and the mask removed.
void OL_SetSharePowerWindow::slot_after_add_email(bool) {
    const DataDriverAnswer answer = Follow_DataDriver::instance()->getAnswer(Follow_DataDriver::kWhiteAnswerKey);
    // The window may be deleted while the message box is open. The pointer then turns null, and
    // the check after the box returns before any member is touched.
    QPointer<OL_SetSharePowerWindow> self(this);
    if (answer.ok) {
        slot_reload_this();
    } else {
        // The service's text is shown as it came, never read as markup.
        const QString text = QStringLiteral("错误：%1，请核查输入的邮箱账号").arg(answer.detail);
        kit::showMessageBox(nullptr, kit::BoxKind::Warning, QStringLiteral("错误提示"),
                            Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), QMessageBox::Ok);
        if (!self) return;
    }
    // Also closes the input after a failure, so the address has to be typed again.
    adder->resetInput(true);
    mask->hide();
}

// Does not look at the answer: the reloaded list itself shows whether the entry is gone.
void OL_SetSharePowerWindow::slot_after_del_email(bool) {
    slot_reload_this();
    mask->hide();
}
