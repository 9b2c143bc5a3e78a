/*
 * A frameless window that searches for printer accounts by keyword and lets the user follow them.
 * A search click sends request 60 through UiDriverManager; slot_reload_this later makes the table
 * read the outcome from Area_DataDriver and build one row per result. A row's add button signals
 * the window, which sends the follow request, and slot_follow_answered then marks the rows with
 * that e-mail as added. The place and school filters at the end are built but kept hidden.
 */
#include "app/ui/pages/print/search_window.h"

#include "app/core/widgetutil.h"
#include "app/driver/uidrivermanager.h"
#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"
#include "print_art.h"
#include "platform/log.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <cstdio>

namespace {

// Decides both the wording of the type column and which follow request is sent.
constexpr int kOperatorRole = 4;

// The selectors name the widget class, so renaming MyQLineEdit_B without changing this text would
// lose the style. Grey text turns black while the field has focus.
const char kKeyWordSheet[] =
    "MyQLineEdit_B{color:gray;border:1px solid gray;border-radius:1px;background:white;"
    "selection-background-color:darkgray;}"
    "MyQLineEdit_B:focus{color:black;}";

const char kFilterComboSheet[] =
    "QComboBox{background:white;color:black;border:1px solid rgb(210,210,210);border-radius:3px;"
    "padding:2px 4px 2px 4px;}"
    "QComboBox::drop-down{width:26px;border:0px;}"
    "QComboBox::down-arrow{image:url(:/images/OL/common/icon_down.png);}"
    "QComboBox:disabled{background:rgb(230,230,230);color:rgb(198,198,198);}";

// Places the label by hand, in coordinates of its parent, for areas that have no layout.
QLabel* fixedLabel(QWidget* parent, const QString& text, const char* sheet, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString::fromLatin1(sheet));
    label->setGeometry(geometry);
    return label;
}

QLabel* cellLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Nicks and e-mails are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:rgb(34,34,34);font:14px;"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// --- window ------------------------------------------------------------------------------------

OL_SearchOperatorWindow::OL_SearchOperatorWindow(QWidget* parent) : MoveWidget(parent) {
    printpages::initPrintArt();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // The fallback is used when there is no primary screen. Otherwise the window is centred in the
    // area that taskbars leave free, and the area's own x and y are added because it need not
    // start at 0: an area starting at x 60 moves the window 60 to the right.
    QRect screen(0, 0, 1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->availableGeometry();
    setGeometry(screen.x() + (screen.width() - windowWidth) / 2, screen.y() + (screen.height() - windowHeight) / 2,
                windowWidth, windowHeight);
    setFixedSize(windowWidth, windowHeight);
    setWidgetBackgroundImage(this, QStringLiteral(":/images/OL/main/bg_search.png"), 0, false);

    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);

    auto* top = new QWidget(this);
    top->setFixedHeight(108);
    auto* topGrid = new QGridLayout(top);
    zeroGridLayoutMargins(topGrid);
    // It is created with the window because it forwards drags to it. Adding it to topGrid then
    // makes top its parent, which is why the head keeps its own pointer to the window.
    headTitle = new OL_SearchOperatorWindow_HeadTitle(this);
    auto* searchArea = new QWidget(top);
    topGrid->addWidget(headTitle, 0, 0);
    topGrid->addWidget(searchArea, 1, 0);
    topGrid->setRowStretch(0, 0);
    topGrid->setRowStretch(1, 1);

    fixedLabel(searchArea, QStringLiteral("查找打印机"), "color:white;font:16px;", QRect(25, 0, 200, 26));
    fixedLabel(searchArea, QStringLiteral("关键字"), "color:white;font:14px;", QRect(70, 42, 50, 20));
    keyWord = new MyQLineEdit_B(searchArea);
    // searchArea has no layout, so everything in it is placed in fixed pixels. A longer caption or
    // wider field means moving its neighbours by hand.
    keyWord->setGeometry(128, 42, 383, 23);
    keyWord->setHintText(QStringLiteral("学校、邮箱、昵称"));
    keyWord->setHintGeometry(QRect(15, 1, 120, 22));
    keyWord->setStyleSheet(QString::fromLatin1(kKeyWordSheet));
    search = new My_button(2, searchArea);
    search->setImage(QStringLiteral(":/images/OL/main/btn_search_2.png"));
    search->setGeometry(530, 42, 100, 40);
    // Filters by place and school: built, but the service offers no such
    // search yet, so they stay hidden.
    QLabel* placeCaption = fixedLabel(searchArea, QStringLiteral("所在地"), "color:white;font:14px;", QRect());
    placeFilter = new MySearchFilter(searchArea, 1);
    QLabel* schoolCaption = fixedLabel(searchArea, QStringLiteral("学校"), "color:white;font:14px;", QRect());
    schoolFilter = new MySearchFilter(searchArea, 1);
    for (QWidget* w : {static_cast<QWidget*>(placeCaption), static_cast<QWidget*>(placeFilter),
                       static_cast<QWidget*>(schoolCaption), static_cast<QWidget*>(schoolFilter)})
        w->hide();

    auto* results = new QWidget(this);
    auto* resultGrid = new QGridLayout(results);
    zeroGridLayoutMargins(resultGrid);
    // The column captions use the same row class as the results, so their columns share the same
    // stretch factors. It belongs to no table and gets its parent from resultGrid.
    auto* header = new OL_SearchOperatorWindow_ViewTableItem(nullptr);
    header->makeHeader();
    resultGrid->addWidget(header, 0, 0);
    auto* tableGrid = new QGridLayout;
    zeroGridLayoutMargins(tableGrid);
    table = new OL_SearchOperatorWindow_ViewTable(this);
    tableGrid->addWidget(table, 0, 1);
    tableGrid->setColumnStretch(1, 1);
    // Columns 0 and 2 and row 1 hold no widgets; they leave a margin of 1 pixel at the sides and 3
    // below the table.
    tableGrid->setColumnMinimumWidth(0, 1);
    tableGrid->setColumnMinimumWidth(2, 1);
    tableGrid->setRowMinimumHeight(1, 3);
    resultGrid->addLayout(tableGrid, 1, 0);
    resultGrid->setRowStretch(1, 1);

    grid->addWidget(top, 0, 0);
    grid->addWidget(results, 1, 0);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 1);

    connect(headTitle, &OL_SearchOperatorWindow_HeadTitle::signal_btn_window_minimize_clicked, this,
            &OL_SearchOperatorWindow::slot_btn_window_minimize_clicked);
    connect(headTitle, &OL_SearchOperatorWindow_HeadTitle::signal_btn_window_close_clicked, this,
            &OL_SearchOperatorWindow::slot_btn_window_close_clicked);
    connect(search, &My_button::clicked, this, &OL_SearchOperatorWindow::slot_btn_search_clicked);
    // Focus goes to the table so that the keyword field does not start with its focused look.
    table->setFocus();

    // Registered last, so whoever reaches the window through the manager finds its table and
    // fields already made.
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->registerWindow(this, UiDriverManager::kSearchWindow);
}

void OL_SearchOperatorWindow::slot_btn_window_minimize_clicked() { showMinimized(); }

// Closing only hides the window, so the keyword and the results are still there when it is shown
// again.
void OL_SearchOperatorWindow::slot_btn_window_close_clicked() { hide(); }

// Blank text sends nothing: "   " simplifies to an empty string. The simplified form serves the
// test alone, so " ab " is sent with its spaces as typed.
void OL_SearchOperatorWindow::slot_btn_search_clicked() {
    table->setFocus();
    const QString text = keyWord->text();
    if (text.simplified().isEmpty()) return;
    if (UiDriverManager* ui = UiDriverManager::instance())
        ui->slot_ui_refresh_request_to_data_driver_args(60, {{QStringLiteral("key_word"), text}}, true);
}

// The reload reaches fetchData, which asks for a rebuild, and rebuildRows then reads the search
// results.
void OL_SearchOperatorWindow::slot_reload_this() { table->reload(0); }

// Operators and other accounts are followed by different requests: role 4 sends request 11, and
// another role, say 1, sends 74. Both carry the same two arguments, with the role as text under
// "id". Without a manager the click has no effect.
void OL_SearchOperatorWindow::slot_add_follow(QString email, int roleId) {
    UiDriverManager* ui = UiDriverManager::instance();
    if (!ui) return;
    const QMap<QString, QString> args{{QStringLiteral("email"), email}, {QStringLiteral("id"), QString::number(roleId)}};
    ui->slot_ui_refresh_request_to_data_driver_args(roleId == kOperatorRole ? 11 : 74, args, true);
}

void OL_SearchOperatorWindow::slot_after_add_follow(bool) {}

// Rows are found by e-mail and not by a remembered pointer, because a new search may have reused
// or replaced the clicked row before the answer came. If the account is no longer listed, nothing
// is marked.
void OL_SearchOperatorWindow::slot_follow_answered(QString email) {
    for (OL_SearchOperatorWindow_ViewTableItem* row : table->resultRows())
        if (row->result().email == email) row->showAdded();
}

// --- head ------------------------------------------------------------------------------------------

OL_SearchOperatorWindow_HeadTitle::OL_SearchOperatorWindow_HeadTitle(OL_SearchOperatorWindow* window)
    : QWidget(window), window(window) {
    setWidgetBackgroundRgba(this, 255, 255, 255, 30, 0);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    mini = new My_button(2, this);
    mini->setImage(QStringLiteral(":/images/OL/common/btn_window_mini.png"));
    close = new My_button(2, this);
    close->setImage(QStringLiteral(":/images/OL/common/btn_window_close.png"));
    // Column 0 takes the spare width and keeps the two buttons at the right; row 0 and column 3
    // leave a pixel at the top and at the right edge.
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 37);
    grid->setColumnMinimumWidth(2, 36);
    grid->setColumnMinimumWidth(3, 1);
    grid->setRowMinimumHeight(0, 1);
    grid->addWidget(mini, 1, 1);
    grid->addWidget(close, 1, 2);
    // The clicks are passed on as signals of the head, so the window alone decides what minimizing
    // and closing do.
    connect(mini, &My_button::clicked, this, &OL_SearchOperatorWindow_HeadTitle::signal_btn_window_minimize_clicked);
    connect(close, &My_button::clicked, this, &OL_SearchOperatorWindow_HeadTitle::signal_btn_window_close_clicked);
}

// The title strip stands in for the missing window frame. Press, move and release have to be
// forwarded together, since the window begins, follows and ends one drag with them.
void OL_SearchOperatorWindow_HeadTitle::mousePressEvent(QMouseEvent* event) { window->beginDrag(event); }

void OL_SearchOperatorWindow_HeadTitle::mouseMoveEvent(QMouseEvent* event) { window->dragTo(event); }

void OL_SearchOperatorWindow_HeadTitle::mouseReleaseEvent(QMouseEvent* event) { window->endDrag(event); }

// --- results ---------------------------------------------------------------------------------------

OL_SearchOperatorWindow_ViewTable::OL_SearchOperatorWindow_ViewTable(OL_SearchOperatorWindow* window)
    : FatherTableFastReload(nullptr), window(window) {
    // A message that floats over the table at a fixed position, outside any layout. rebuildRows
    // sets its text and shows or hides it, and a click on it hides it.
    noResult = new C_TextButton_A(this);
    noResult->setButtonText(QStringLiteral("搜索不到打印机信息。。。"));
    noResult->setGeometry(320, 190, 150, 24);
    noResult->hide();
    connect(noResult, &C_TextButton::clicked, this,
            &OL_SearchOperatorWindow_ViewTable::Slot_ctbtn_search_resuluts_info_clicked);
}

// Stops fetching while this class is still whole, because fetchData is its own override.
OL_SearchOperatorWindow_ViewTable::~OL_SearchOperatorWindow_ViewTable() { stopFetching(); }

// The row list is one of plain widgets, so the cast keeps the result rows and leaves out anything
// else.
QList<OL_SearchOperatorWindow_ViewTableItem*> OL_SearchOperatorWindow_ViewTable::resultRows() const {
    QList<OL_SearchOperatorWindow_ViewTableItem*> out;
    for (QWidget* w : rowList())
        if (auto* row = qobject_cast<OL_SearchOperatorWindow_ViewTableItem*>(w)) out.append(row);
    return out;
}

void OL_SearchOperatorWindow_ViewTable::Slot_ctbtn_search_resuluts_info_clicked() { noResult->hide(); }

// There is nothing to load here: the results already lie in Area_DataDriver, and rebuildRows reads
// them there.
void OL_SearchOperatorWindow_ViewTable::fetchData(int) { requestRebuild(); }

void OL_SearchOperatorWindow_ViewTable::rebuildRows() {
    // Comes before the early return below, so the previous rows are given back after a failed or
    // empty search too.
    recycleRows();
    QList<OperatorSearchResult> found;
    // A failed search leaves the list empty, so failure and "nothing found" share the branch below
    // and differ just in the message.
    const bool failed = Area_DataDriver::instance()->lastSearchFailed();
    if (!failed) Area_DataDriver::instance()->getSearchResult(found);
    if (found.isEmpty()) {
        addTailWidget();
        noResult->setButtonText(failed ? QStringLiteral("查找失败，请检查网络后重试")
                                       : QStringLiteral("搜索不到打印机信息。。。"));
        // The failure text is longer and needs a wider box. Both boxes are centred on x 395: 295 +
        // 200 / 2 and 320 + 150 / 2.
        noResult->setGeometry(failed ? QRect(295, 190, 200, 24) : QRect(320, 190, 150, 24));
        noResult->show();
        // Raised because it overlaps its sibling widgets in the table and could otherwise lie
        // beneath them.
        noResult->raise();
        return;
    }
    noResult->hide();
    for (const OperatorSearchResult& r : found) {
        // Connected once, when made; the row sends the result it shows.
        auto* row = reuseRow<OL_SearchOperatorWindow_ViewTableItem>();
        // No spare row is left, so a new one is made. Connecting outside this branch would connect
        // a reused row again, and one click would then send several follow requests.
        if (!row) {
            row = new OL_SearchOperatorWindow_ViewTableItem(this);
            appendRow(row);
            connect(row, &OL_SearchOperatorWindow_ViewTableItem::signal_add_follow, window,
                    &OL_SearchOperatorWindow::slot_add_follow);
        }
        row->setResult(r);
    }
    addTailWidget();
}

OL_SearchOperatorWindow_ViewTableItem::OL_SearchOperatorWindow_ViewTableItem(FatherTableHost* table)
    : Father_Table_Row(table) {
    printpages::initPrintArt();
    setFixedHeight(33);
    nick = cellLabel(this);
    email = cellLabel(this);
    role = cellLabel(this);
    add = new My_button(2, this);
    add->setImage(QStringLiteral(":/images/OL/main/btn_add.png"));
    added = new My_button(2, this);
    added->setImage(QStringLiteral(":/images/OL/main/btn_already_added.png"));
    // A mark in the form of a button; it takes no clicks.
    added->setClickable(false);
    added->hide();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(nick, 0, 0, Qt::AlignCenter);
    grid->addWidget(email, 0, 1, Qt::AlignCenter);
    grid->addWidget(role, 0, 2, Qt::AlignCenter);
    grid->addWidget(add, 0, 3, Qt::AlignCenter);
    // Shares its cell with the add button. setResult and showAdded switch the two so that one of
    // them is visible at a time.
    grid->addWidget(added, 0, 3, Qt::AlignCenter);
    // The stretch factors come out as 2, 3, 1, 2, giving the e-mail column the largest share of
    // the spare width and the type column the smallest.
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, column == 1 ? 3 : column == 2 ? 1 : 2);
    connect(add, &My_button::clicked, this, &OL_SearchOperatorWindow_ViewTableItem::slot_btn_add_clicked);
}

// The whole result is kept, since the add button sends its e-mail and role, and the window
// compares the e-mail when a follow is answered.
void OL_SearchOperatorWindow_ViewTableItem::setResult(const OperatorSearchResult& value) {
    data = value;
    // A reused row may carry the mark of the account it showed before.
    add->show();
    added->hide();
    nick->setText(data.nick);
    email->setText(data.email);
    role->setText(data.roleId == kOperatorRole ? QStringLiteral("运营商") : QStringLiteral("非运营商"));
}

// Turns the row into the caption line. With both buttons hidden the last column is empty, but its
// stretch still holds the width, so the captions stay above their columns. The height of 50
// replaces the 33 set in the constructor.
void OL_SearchOperatorWindow_ViewTableItem::makeHeader() {
    nick->setText(QStringLiteral("名称"));
    email->setText(QStringLiteral("邮箱"));
    role->setText(QStringLiteral("类型"));
    add->hide();
    added->hide();
    setFixedHeight(50);
}

// Lasts until setResult gives the row a result again.
void OL_SearchOperatorWindow_ViewTableItem::showAdded() {
    add->hide();
    added->show();
}

void OL_SearchOperatorWindow_ViewTableItem::slot_btn_add_clicked() {
    // The mark changes only when the service has added the account
    // (OL_SearchOperatorWindow::slot_follow_answered).
    emit signal_add_follow(data.email, data.roleId);
}

// --- filter ----------------------------------------------------------------------------------------

MySearchFilter::MySearchFilter(QWidget* parent, int mode) : QWidget(parent) {
    printpages::initPrintArt();
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
    setAutoFillBackground(true);
    text = new QLabel(QStringLiteral("不限"), this);
    text->setStyleSheet(QStringLiteral("color:black;font:14px;"));
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    arrow = new QLabel(this);
    arrow->setFixedSize(9, 5);
    arrow->setPixmap(kit::artPixmap(QStringLiteral(":/images/OL/common/icon_down.png")));
    auto* grid = new QGridLayout(this);
    zeroGridLayoutMargins(grid);
    grid->setColumnMinimumWidth(0, 5);
    grid->addWidget(text, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(arrow, 0, 2, Qt::AlignCenter);
    grid->setColumnMinimumWidth(2, 17);
    // The list is a child of the filter, so it is deleted with it, but its popup flag makes it a
    // window of its own.
    inner = new MySearchFilterInnerList(this, mode);
    connect(this, &MySearchFilter::clicked, this, &MySearchFilter::slot_clicked_btn_drop_down);
}

// Shows the picked value and closes the list. A value containing "所有" turns white and another one
// yellow; the black "不限" from the constructor lasts until the first pick.
void MySearchFilter::slot_click_after(QString value) {
    text->setText(value);
    text->setStyleSheet(value.contains(QStringLiteral("所有")) ? QStringLiteral("color:white;font:bold 14px;")
                                                               : QStringLiteral("color:yellow;font:bold 14px;"));
    inner->hide();
}

void MySearchFilter::slot_clicked_btn_drop_down() {
    // The popup is a separate window and is placed in screen coordinates. With the filter at (400,
    // 300) it opens at (400, 325), just below the filter's top edge by 25 pixels.
    const QPoint at = mapToGlobal(QPoint(0, 0));
    inner->setGeometry(at.x(), at.y() + 25, 330, 70);
    inner->show();
}

void MySearchFilter::slot_refresh_list() {}

void MySearchFilter::enterEvent(QEvent*) {}

void MySearchFilter::leaveEvent(QEvent*) {}

void MySearchFilter::mousePressEvent(QMouseEvent*) { pressed = true; }

void MySearchFilter::mouseReleaseEvent(QMouseEvent*) {
    // A click is a press followed by a release on this widget; a release whose press was not seen
    // here is ignored.
    if (!pressed) return;
    // Cleared before the signal, so the flag is already reset if a slot throws.
    pressed = false;
    // Slots run inside emit, and Qt does not support exceptions passing through its event
    // handling, so one thrown there is logged and ends here.
    try {
        emit clicked();
    } catch (...) {
        OLOG(warn, ui, "catch_error");
        std::fflush(stdout);
    }
}

MySearchFilterInnerList::MySearchFilterInnerList(MySearchFilter* filter, int mode) : QWidget(filter), mode(mode) {
    // As a popup the list opens above other windows and closes when the user clicks outside it.
    setWindowFlags(Qt::Popup);
    setFixedSize(330, 70);
    setWidgetBackgroundColor(this, 255, 255, 255, 0);
    setAutoFillBackground(true);
    auto* panel = new QWidget(this);
    panel->setFixedSize(330, 70);
    // The QWidget selector also reaches the combo boxes inside the panel; their own sheet, set
    // below, wins where the two disagree.
    panel->setStyleSheet(QStringLiteral("QWidget{background:white;border: 0px solid black; border-radius: 5px;}"));
    auto* grid = new QGridLayout(panel);
    zeroGridLayoutMargins(grid);
    for (int i = 0; i < 4; ++i) {
        auto* box = new QComboBox(panel);
        box->setFixedSize(150, 26);
        box->setStyleSheet(QString::fromLatin1(kFilterComboSheet));
        box->addItem(QStringLiteral("不限"), 0);
        // Just the first box can be used at the start; the other three show the disabled colours
        // of kFilterComboSheet.
        box->setEnabled(i == 0);
        // Lays the four boxes out two by two in the odd rows and columns: 0 goes to (1, 1), 1 to
        // (1, 3), 2 to (3, 1) and 3 to (3, 3).
        grid->addWidget(box, i < 2 ? 1 : 3, i % 2 == 0 ? 1 : 3);
        combos.append(box);
    }
}
