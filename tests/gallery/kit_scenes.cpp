// Gallery scenes of the widget kit: every control in each of its states.
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/frameless.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/palette.h"
#include "app/ui/kit/tables.h"
#include "app/ui/kit/text_controls.h"
#include "gallery.h"
#include "sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QTimer>

namespace {

// Delivers a made-up event straight to w and returns once its handlers have run, so a state is in
// place before the next line. Enter and Leave go out as plain events; every other type is sent as
// a left-button mouse event, so pass only mouse types besides those two.
void send(QWidget* w, QEvent::Type type) {
    if (type == QEvent::Enter || type == QEvent::Leave) {
        QEvent e(type);
        QApplication::sendEvent(w, &e);
        return;
    }
    const QPoint c = w->rect().center();
    // The fifth argument lists the buttons still held after the event. A press holds the left one,
    // and a release holds none, although the left button caused both.
    QMouseEvent e(type, c, w->mapToGlobal(c), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Runs the event loop for at least ms milliseconds, so timers and queued calls get their turn.
// processEvents comes back early when nothing is pending, hence the loop around it.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

const char kSample[] = ":/gallery/sample_tile.png";

// A five-state button, with state counted from 1 to 5. A badge of 0 is the default for samples
// shown without a count; textBadge picks the text style over the image style.
My_button* sample(int state, int badge = 0, bool textBadge = false) {
    auto* b = new My_button(5);
    b->setImage(kSample);
    b->setBadgeCount(badge, textBadge);
    b->setState(state);
    return b;
}

// A button drawn for a count in text style: the count sits in its top band.
My_button* counter(int count) {
    auto* b = new My_button(1);
    b->setImage(":/gallery/message_tile.png");
    b->setBadgeCount(count, true);
    return b;
}

// A button from one of the kit's own pictures. state counts from 1 up to states, so a two-state
// picture takes 1 or 2.
My_button* kitButton(const char* path, int states, int state) {
    auto* b = new My_button(states);
    b->setImage(path);
    b->setState(state);
    return b;
}

// A path that cannot be loaded gives a null pixmap and so a blank cell in the picture, with no
// error.
QLabel* picture(const char* path) {
    auto* l = new QLabel;
    l->setPixmap(QPixmap(path));
    return l;
}

// A coloured ground for controls drawn on the program's blue bars.
QWidget* onBlue(QWidget* control) {
    auto* ground = new QWidget;
    // A child widget does not paint its palette's Window colour unless this is on; the blue would
    // be missing.
    ground->setAutoFillBackground(true);
    QPalette p = ground->palette();
    p.setColor(QPalette::Window, QColor(54, 178, 230));
    ground->setPalette(p);
    auto* box = new QHBoxLayout(ground);
    box->setContentsMargins(10, 8, 10, 8);
    // The layout makes control a child of ground, so the caller places and owns just the ground.
    box->addWidget(control);
    return ground;
}

// frameStyle gives the bordered look with a text shadow; without it only the text colour is set,
// for use on the blue ground. The minimum size follows the mode: 64 by 52 for mode 2, 84 by 30 for
// the others.
MyButtonAlphaBack* alphaButton(int mode, const char* caption, bool frameStyle) {
    auto* b = new MyButtonAlphaBack(nullptr, mode);
    b->setImage(":/images/control_common/icon_reload.png");
    b->setText(caption);
    if (frameStyle) {
        // The leading dot matches widgets of exactly this class, so the border stays off child
        // widgets and subclasses.
        b->setStateStyleSheets(
            ".MyButtonAlphaBack{background: rgb(230,239,254);border:1px solid rgb(150,149,146);border-radius: 3px;}",
            ".MyButtonAlphaBack{background: rgb(251,252,253);border:1px solid rgb(150,149,146);border-radius: 3px;}");
        b->setTextStyleSheet("color: rgb(51,51,51);");
        b->setShadowOffset(1, 1);
    } else {
        b->setTextStyleSheet("color: rgb(51,51,51);");
    }
    b->setMinimumSize(mode == 2 ? QSize(64, 52) : QSize(84, 30));
    return b;
}

}  // namespace

// The body runs when main calls the registered function, not at start-up, so QApplication already
// exists and pixmaps can be loaded. The caller owns the returned sheet, and the sheet owns every
// control put into it.
GALLERY_SCENE("kit-buttons") {
    kit::initArt();
    auto* sheet = new gallery::Sheet("按钮 · Buttons");
    sheet->addRow("My_button", {{sample(1), "1 normal"},
                                {sample(2), "2 hover"},
                                {sample(3), "3 pressed"},
                                {sample(4), "4 ticked"},
                                {sample(5), "5 ticked, hover"}});
    // Counts of one, two and three digits, in both badge styles.
    sheet->addRow("Badges", {{sample(1, 7), "image 7"},
                             {sample(1, 42), "image 42"},
                             {sample(1, 150), "image 150"},
                             {counter(7), "text 7"},
                             {counter(42), "text 42"},
                             {counter(150), "text 150 → 99"}});
    sheet->addRow("Kit pictures", {{kitButton(":/images/OL/common/btn_window_close.png", 2, 1), "close 1"},
                                   {kitButton(":/images/OL/common/btn_window_close.png", 2, 2), "close 2 hover"},
                                   {kitButton(":/images/OL/common/btn_fold_action.png", 2, 1), "fold 1 folded"},
                                   {kitButton(":/images/OL/common/btn_fold_action.png", 2, 2), "fold 2 open"},
                                   {kitButton(":/images/control_common/icon_reload.png", 1, 1), "reload"},
                                   {picture(":/images/control_common/icon_drop_down_2.png"), "scroll up"},
                                   {picture(":/images/control_common/icon_drop_down.png"), "scroll down"},
                                   {picture(":/images/circle_bg.png"), "badge disc"}});

    // The hover looks come from sent Enter events, not from the real pointer. barHover gets its
    // event before onBlue wraps it.
    auto* frameHover = alphaButton(1, "保存", true);
    send(frameHover, QEvent::Enter);
    auto* barHover = alphaButton(1, "刷新", false);
    send(barHover, QEvent::Enter);
    auto* barSelected = alphaButton(1, "刷新", false);
    barSelected->setSelected(true);
    sheet->addRow("MyButtonAlphaBack", {{alphaButton(1, "保存", true), "frame normal"},
                                        {frameHover, "frame hover"},
                                        {onBlue(alphaButton(1, "刷新", false)), "normal"},
                                        {onBlue(barHover), "hover"},
                                        {onBlue(barSelected), "selected"},
                                        {alphaButton(2, "下方", true), "mode 2"},
                                        {alphaButton(0, "", true), "mode 0"}});

    auto makeText = [](const char* text) {
        auto* t = new C_TextButton;
        t->setButtonText(text);
        t->setButtonStyleSheet("color:rgb(30,140,192);");
        return t;
    };
    auto* hovered = makeText("取消关注");
    send(hovered, QEvent::Enter);
    auto* off = makeText("不可点击");
    off->setClickable(false);
    // Replaces the blue that makeText has just set, so this call must stay after it.
    off->setButtonStyleSheet("color:rgb(140,140,140);");
    auto* plainA = new C_TextButton_A;
    plainA->setButtonText("全部打印机");
    plainA->setButtonStyleSheet("color:rgb(68,68,68);");
    send(plainA, QEvent::Enter);
    sheet->addRow("C_TextButton", {{makeText("取消关注"), "normal"},
                                   {hovered, "hover (underlined)"},
                                   {off, "not clickable"},
                                   {plainA, "_A hover (no underline)"}});

    // No hint is set here: the one in the caption has to come from MyQLineEdit_B itself. The plain
    // MyQLineEdit below is given its hint.
    auto* empty = new MyQLineEdit_B;
    empty->setFixedSize(200, 30);
    auto* filled = new MyQLineEdit_B;
    filled->setFixedSize(200, 30);
    filled->setText("惠普打印机 HP LaserJet");
    auto* older = new MyQLineEdit;
    older->setFixedSize(200, 30);
    older->setHintText("请输入邮箱");
    sheet->addRow("Line edits", {{empty, "_B empty: hint"}, {filled, "_B with text"}, {older, "MyQLineEdit hint"}});

    auto* idle = new MyLoadingButton;
    auto* loading = new MyLoadingButton;
    // Called directly in place of a click, so the button is in its loading state for the picture.
    loading->slot_click_btn_loading();
    auto* big = new QLabel;
    // A label does not take ownership of its movie, so big is made the parent and deletes it.
    // setMovie does not start it either; start() is needed for it to play.
    auto* movie = new QMovie(":/images/control_common/waiting_3.gif", QByteArray(), big);
    big->setMovie(movie);
    movie->start();
    sheet->addRow("Waiting", {{idle, "reload idle"}, {loading, "reload loading"}, {big, "waiting_3"}});
    return sheet;
}

namespace {

// A table row with a name on the left and a model on the right. Its ground colour is the only
// thing that changes: the base class's signals for mouse and click each lead to paint(), which
// picks the colour anew.
class DemoRow : public Father_Table_Row {
public:
    DemoRow(FatherTableHost* owner, int n) : Father_Table_Row(owner) {
        setFixedHeight(36);
        setAutoFillBackground(true);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(12, 0, 12, 0);
        auto* name = new QLabel(QString("打印机 %1").arg(n));
        name->setStyleSheet(QString("color:%1;").arg(kit::textInk().name()));
        // Odd rows show the first model and even rows the second, so row 1 is an HP and row 2 a
        // Canon.
        auto* model = new QLabel(n % 2 ? "HP LaserJet Pro M126nw" : "Canon LBP2900");
        model->setStyleSheet(QString("color:%1;").arg(kit::quietInk().name()));
        box->addWidget(name);
        box->addStretch(1);
        box->addWidget(model);
        // Sets the resting ground, since no signal has arrived yet.
        paint(false);
        connect(this, &Father_Table_Row::mouseIn, this, [this] { paint(true); });
        connect(this, &Father_Table_Row::mouseOut, this, [this] { paint(false); });
        // Selected once the click is over; the row is still under the mouse.
        connect(this, &Father_Table_Row::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { paint(true); }); });
    }

private:
    // Selection wins over hover: when the mouse leaves a selected row, paint(false) still gives it
    // the selected ground.
    void paint(bool hovered) {
        QPalette p = palette();
        p.setColor(QPalette::Window, isSelected() ? kit::rowSelectedGround()
                                     : hovered    ? kit::rowHoveredGround()
                                                  : kit::rowGround());
        setPalette(p);
    }
};

// A table with nothing to load: a fetch asks for the rebuild at once, and the rebuild makes count
// numbered rows.
class DemoFastTable : public FatherTableFastReload {
public:
    explicit DemoFastTable(int rows) : count(rows) {}
    // Stops fetching while this class's overrides are still in place; after this body a virtual
    // call would reach the base class instead.
    ~DemoFastTable() override { stopFetching(); }

protected:
    void fetchData(int) override { requestRebuild(); }
    void rebuildRows() override {
        // Rows are made afresh on each rebuild, so the old ones must go first or a second rebuild
        // would double the list.
        clearRows();
        for (int i = 1; i <= count; ++i)
            appendRow(new DemoRow(this, i));
        // Added after the rows so that it comes below the last one.
        addTailWidget();
    }
    int count;
};

// The same rows in the polling table. Here a fetch only raises dataReady and leaves the rebuild to
// the base class, so the rows appear after a wait.
class DemoPollTable : public Father_Table {
public:
    explicit DemoPollTable(int rows) : Father_Table(nullptr, 1), count(rows) {}
    ~DemoPollTable() override { stopFetching(); }

protected:
    void fetchData(int) override { dataReady = true; }
    void rebuildRows() override {
        clearRows();
        for (int i = 1; i <= count; ++i)
            appendRow(new DemoRow(this, i));
        addTailWidget();
    }
    int count;
};

}  // namespace

// Both tables must have their rows before any event is sent, so the scene runs the event loop
// first and touches rows afterwards.
GALLERY_SCENE("kit-tables") {
    kit::initArt();
    auto* sheet = new gallery::Sheet("表格 · Tables");
    auto* fast = new DemoFastTable(5);
    fast->setFixedSize(340, 240);
    fast->requestRebuild();
    auto* poll = new DemoPollTable(30);
    poll->setFixedSize(340, 240);
    QApplication::processEvents();
    settle(650);  // the polling table's first tick
    // Taken after the waiting, because a rebuild clears the rows and makes new ones. Indexes start
    // at 0: rows[1] is row 2 and rows[3] is row 4, so the table needs at least four rows.
    const auto rows = fast->rowList();
    // A press and a release make the click. DemoRow's click handler repaints from a zero timer,
    // which fires later, while main lets the scene settle.
    send(rows[1], QEvent::MouseButtonPress);
    send(rows[1], QEvent::MouseButtonRelease);
    send(rows[3], QEvent::Enter);
    sheet->addRow("FatherTableFastReload", {{fast, "row 2 selected, row 4 hovered, tail below"}});
    sheet->addRow("Father_Table, mode 1", {{poll, "slim scroll bar with arrows"}});
    return sheet;
}

namespace {

class DemoFrame : public Ui_BarWidgetFrame {
public:
    DemoFrame() : Ui_BarWidgetFrame(400, 300, "纸张来源", nullptr) {
        auto* content = new QWidget;
        auto* box = new QVBoxLayout(content);
        box->setContentsMargins(16, 12, 16, 12);
        box->addWidget(new QLabel("纸盒 1 → A4 普通纸"));
        box->addWidget(new QLabel("纸盒 2 → A3"));
        box->addStretch(1);
        setContentWidget(content);
        // The line break makes this a two-line title.
        setTitle("纸张来源设置\n(HP LaserJet)");
    }

protected:
    void onOkClicked() override {}
};

class FoldDemo : public C_FoldBoxContainer {
public:
    explicit FoldDemo(bool startFolded) {
        auto* content = new QLabel("打印机列表的内容\n第二行");
        content->setFixedHeight(40);
        // Must come before setContent, whose set-up call already works with this value.
        folded = startFolded;  // picks the fold picture; the set-up call then flips it
        setContent(content, true);
    }

protected:
    // Stores the opposite of what it is told: onFold(true) leaves folded false, and onFold(false)
    // leaves it true.
    void onFold(bool wasFolded) override { folded = !wasFolded; }
};

class DemoDialog : public DV_From_A {
public:
    DemoDialog() : DV_From_A(360, 220) {
        setTitleText("共享权限");
        setTitleIcon(":/images/control_common/icon_reload.png");
        // Called from this constructor, where the virtual call reaches the override below; from
        // the base constructor it would not.
        buildContent();
    }

protected:
    void buildContent() override {
        auto* box = new QVBoxLayout(contentArea);
        box->setContentsMargins(16, 8, 16, 8);
        box->addWidget(new QLabel("允许以下邮箱使用这台打印机："));
        auto* edit = new MyQLineEdit_B;
        edit->setHintText("请输入邮箱");
        edit->setFixedHeight(30);
        box->addWidget(edit);
        box->addStretch(1);
    }
};

// A plain page for a mask to cover. The label is placed by hand and the page has no layout, so a
// mask added later can lie over it.
QWidget* page(const QString& text) {
    auto* p = new QWidget;
    p->setFixedSize(300, 170);
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, QColor(253, 253, 253));
    p->setPalette(pal);
    auto* l = new QLabel(text, p);
    l->setGeometry(12, 10, 280, 20);
    return p;
}

}  // namespace

// This scene returns the window itself, without a sheet, with the close button hovered.
GALLERY_SCENE("kit-bar-frame") {
    auto* frame = new DemoFrame;
    send(frame->closeButtonWidget(), QEvent::Enter);
    return frame;
}

GALLERY_SCENE("kit-dialog") { return new DemoDialog; }

GALLERY_SCENE("kit-folds-and-masks") {
    kit::initArt();
    auto* sheet = new gallery::Sheet("折叠与遮罩 · Fold boxes and masks");
    auto* open = new FoldDemo(false);
    open->setFixedWidth(200);
    auto* folded = new FoldDemo(true);
    folded->setFixedWidth(200);
    sheet->addRow("C_FoldBoxContainer", {{open, "open: fold picture 2"}, {folded, "folded: fold picture 1"}});

    QWidget* p1 = page("文档列表");
    auto* loading = new UiLoadingMask(p1);
    // No layout sizes the mask, so it is given the page's area by hand. The fixed size already
    // makes that 300 by 170 before the page is shown.
    loading->setGeometry(p1->rect());
    // Two different numbers make the two downloads that the caption names.
    loading->slot_show_load(1);
    loading->slot_show_load(2);
    QWidget* p2 = page("文档列表");
    auto* error = new UiLoadingMask(p2);
    error->setGeometry(p2->rect());
    error->slot_turn_on_mask(true);
    error->slot_turn_on_mask_error();
    QWidget* p3 = page("提交中");
    auto* waiting = new MyMaskWaiting(p3);
    waiting->setGeometry(p3->rect());
    sheet->addRow("Masks", {{p1, "UiLoadingMask: 2 downloads"}, {p2, "UiLoadingMask: error"}, {p3, "MyMaskWaiting"}});
    return sheet;
}
