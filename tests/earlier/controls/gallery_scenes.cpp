// Gallery scene of the earlier controls: every control in each of its states.
#include "app/earlier/controls/art.h"
#include "app/earlier/controls/file_views.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/earlier/controls/input_controls.h"
#include "app/earlier/controls/small_frames.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "gallery.h"
#include "sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Delivers a bare event straight to the widget, so a control can be put into its hover look with
// no pointer over it. sendEvent is synchronous: the control has handled the event by the time this
// returns, which is why the event can live on the stack.
void hover(QWidget* w, QEvent::Type type) {
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

// Icon labels in a column of the width their owners give them.
QWidget* column(std::initializer_list<QWidget*> items, int width) {
    // The box starts without a parent, and addWidget makes each item its child. The box therefore
    // owns the items, and the sheet only has to place the box.
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    for (QWidget* w : items) v->addWidget(w);
    box->setFixedWidth(width);
    return box;
}

// Builds one C_IconText with the same name, size, note and icon each time, so the entries of a row
// differ just in mode, check mark, underline and width.
C_IconText* fileItem(int mode, bool check, bool underline, int width) {
    auto* item = new C_IconText(mode);
    item->setName(QStringLiteral("毕业论文-最终版本-打印稿.docx"));
    item->setSizeText(QStringLiteral("2.35 MB"));
    item->setNote(QStringLiteral("已共享"));
    item->setIconFile(QStringLiteral(":/images/sys_drive.png"));
    item->setCheckVisible(check);
    // The width goes in twice, once to the widget for the layout and once through the control's
    // own setter. Both get the same number, so the two must be changed together.
    item->setFixedWidth(width);
    item->setItemWidth(width);
    if (underline) item->setUnderline(true);
    return item;
}

// Adds four rows of label controls. Each control is brought into its state by a method call or a
// sent event before it is handed to the sheet. The result is the sheet that was passed in, not a
// new widget.
QWidget* labelsRow(gallery::Sheet* sheet) {
    auto* normal = new C_Icon_Label_A(QStringLiteral("我的宿舍"), nullptr, 1);
    // Built with an empty text and filled by setLabelText below, so this label and the selected
    // one show text that arrived after construction, while the normal one shows the constructor's.
    auto* hovered = new C_Icon_Label_A(QString(), nullptr, 2);
    hovered->setLabelText(QStringLiteral("计算机学院"));
    // No Leave follows this Enter, so the label stays in its hover look while the sheet is shown.
    hover(hovered, QEvent::Enter);
    auto* selected = new C_Icon_Label_A(QString(), nullptr, 3);
    selected->setLabelText(QStringLiteral("图书馆打印点"));
    selected->select();
    sheet->addRow(QStringLiteral("C_Icon_Label_A"),
                  {{column({normal}, 170), QStringLiteral("normal")},
                   {column({hovered}, 170), QStringLiteral("hover, setLabelText")},
                   {column({selected}, 170), QStringLiteral("selected")}});

    auto* c1 = new C_Icon_Label_C(QStringLiteral("局域网"), nullptr, 1);
    auto* c2 = new C_Icon_Label_C(QString(), nullptr, 2);
    c2->setLabelText(QStringLiteral("好友"));
    hover(c2, QEvent::Enter);
    auto* c3 = new C_Icon_Label_C(QString(), nullptr, 3);
    c3->setLabelText(QStringLiteral("分组"));
    c3->select();
    auto* b1 = new C_Icon_Label_B(QStringLiteral("三号楼"), nullptr, 1);
    auto* b2 = new C_Icon_Label_B(QStringLiteral("五号楼"), nullptr, 2);
    b2->select();
    sheet->addRow(QStringLiteral("C_Icon_Label_C, _B"),
                  {{c1, QStringLiteral("C normal")},
                   {c2, QStringLiteral("C hover")},
                   {c3, QStringLiteral("C selected")},
                   {column({b1}, 125), QStringLiteral("B")},
                   {column({b2}, 125), QStringLiteral("B selected")}});

    auto* button = new C_Icon_Button(QStringLiteral("刷新列表"), nullptr);
    button->setFixedWidth(110);
    auto* buttonHover = new C_Icon_Button(QStringLiteral("打开文件夹"), nullptr);
    buttonHover->setFixedWidth(110);
    hover(buttonHover, QEvent::Enter);
    auto* label = new C_Icon_Label(QStringLiteral("退出登录"), nullptr);
    auto* labelHover = new C_Icon_Label(QStringLiteral("设置"), nullptr);
    hover(labelHover, QEvent::Enter);
    auto* labelLeft = new C_Icon_Label(QStringLiteral("关于"), nullptr);
    // Enter followed by Leave should bring back the look of the untouched label two places to the
    // left. A hover look that is not undone shows up as a difference between the two.
    hover(labelLeft, QEvent::Enter);
    hover(labelLeft, QEvent::Leave);
    sheet->addRow(QStringLiteral("C_Icon_Button, C_Icon_Label"),
                  {{button, QStringLiteral("button")},
                   {buttonHover, QStringLiteral("button hover")},
                   {column({label}, 100), QStringLiteral("label")},
                   {column({labelHover}, 100), QStringLiteral("label hover")},
                   {column({labelLeft}, 100), QStringLiteral("label left")}});

    // The long file name is shown at widths 220, 140 and 200. The 140 entry also carries the check
    // mark, so it leaves the name the least room.
    sheet->addRow(QStringLiteral("C_IconText"),
                  {{fileItem(0, false, false, 220), QStringLiteral("mode 0, width 220")},
                   {fileItem(0, true, false, 140), QStringLiteral("mode 0, check, width 140")},
                   {fileItem(1, true, true, 200), QStringLiteral("mode 1, underline")},
                   {fileItem(2, false, false, 220), QStringLiteral("mode 2")}});
    return sheet;
}

// Adds three rows: the hint box and title strip, the table bars and view switches, and the crop
// box beside a table that uses NoFocusDelegate.
QWidget* framesRows(gallery::Sheet* sheet) {
    auto* hint = new MQ_Show_Double;
    hint->setFixedSize(250, 72);
    // Qt::Widget takes away a separate window type, so the box can sit in the sheet as a child.
    // Changing window flags can hide a widget, which is why show() comes after it.
    hint->setWindowFlags(Qt::Widget);
    hint->show();
    auto* strip = new Net_Worktext(nullptr);
    strip->setFixedSize(200, 30);
    strip->fitTitle();
    sheet->addRow(QStringLiteral("MQ_Show_Double, Net_Worktext"),
                  {{hint, QStringLiteral("hint")}, {strip, QStringLiteral("title strip")}});

    auto* bars = new QWidget;
    auto* h = new QHBoxLayout(bars);
    h->setContentsMargins(0, 0, 0, 0);
    // Look 0 is listed twice so that one copy can be hovered beside a plain one. Just those two
    // get a text; looks 1 and 2 appear as constructed.
    for (int look : {0, 0, 1, 2}) {
        auto* bar = new DV_tableBar(look);
        bar->setFixedSize(90, 30);
        if (look == 0) {
            bar->setText(QStringLiteral("文件名"));
            bar->setAlignment(Qt::AlignCenter);
        }
        h->addWidget(bar);
    }
    // Item 1 is the second bar of look 0, because the loop adds one layout item per look in list
    // order. Reordering the list would hover another look and make the caption below wrong.
    hover(h->itemAt(1)->widget(), QEvent::Enter);
    auto* toolA = new DV_Tool_B;
    auto* toolB = new DV_Tool_B;
    toolB->click_B();
    sheet->addRow(QStringLiteral("DV_tableBar, DV_Tool_B"),
                  {{bars, QStringLiteral("look 0, 0 hovered, 1, 2")},
                   {toolA, QStringLiteral("view 1")},
                   {toolB, QStringLiteral("view 2")}});

    auto* area = new QWidget;
    area->setFixedSize(160, 120);
    // A plain child widget does not paint its palette's Window colour unless this is set; without
    // it the crop box would stand on the sheet's own background.
    area->setAutoFillBackground(true);
    QPalette p = area->palette();
    p.setColor(QPalette::Window, QColor(120, 150, 180));
    area->setPalette(p);
    // The box is a child of the area and in no layout, so its geometry is absolute. Placed at (40,
    // 20) with 70 by 70, it ends at x 110 and y 90, inside the 160 by 120 given to setArea.
    auto* box = new DV_MoveBox(area);
    box->setArea(160, 120);
    box->setBoxSize(70, 70);
    box->setGeometry(40, 20, 70, 70);

    auto* model = new QStandardItemModel(3, 2);
    const char* names[] = {"打印机", "宿舍", "纸张"};
    for (int r = 0; r < 3; ++r) {
        model->setData(model->index(r, 0), QString::fromUtf8(names[r]));
        model->setData(model->index(r, 1), r + 1);
    }
    auto* table = new QTableView;
    // setModel and setItemDelegate do not take ownership. Making the table the parent of both
    // model and delegate frees them together with it.
    model->setParent(table);
    table->setModel(model);
    table->setItemDelegate(new NoFocusDelegate(table));
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->setFixedSize(200, 130);
    // A focus frame belongs to the current cell of a view that has the focus, so both are set
    // here. With one of them missing, the picture could not show that the delegate leaves the
    // frame out.
    table->setCurrentIndex(model->index(1, 0));
    table->setFocus();
    sheet->addRow(QStringLiteral("DV_MoveBox, NoFocusDelegate"),
                  {{area, QStringLiteral("crop box in its area")},
                   {table, QStringLiteral("focused cell, no frame")}});
    return sheet;
}

// Builds the JSON text a list request would return. Titles repeat after the third entry through i
// % 3, and zero entries give an empty data array.
QString adReply(int entries) {
    static const char* titles[] = {"新学期打印优惠：黑白打印每张0.1元", "宿舍打印点上线啦，欢迎体验",
                                   "校园网络打印使用指南"};
    QString body = QStringLiteral("{\"data\":[");
    // The first marker becomes a comma for each entry but the first, so two entries read
    // {..},{..}. Chained arg() calls fill the lowest marker left, so a title must not contain a
    // percent sign followed by a digit.
    for (int i = 0; i < entries; ++i)
        body += QStringLiteral("%1{\"title\":\"%2\",\"adUrl\":\"https://example.com/%3\"}")
                    .arg(i ? "," : "")
                    .arg(QString::fromUtf8(titles[i % 3]))
                    .arg(i);
    return body + QStringLiteral("]}");
}

// Adds six rows of input controls, using the controls' own slots and a hand-driven clock to reach
// states that would otherwise need a user or a wait.
QWidget* inputRows(gallery::Sheet* sheet) {
    auto* plain = new C_Button_Text(2, QStringLiteral(":/images/sys_friendsView_group.png"), QStringLiteral("分组"));
    auto* second = new C_Button_Text(2, QStringLiteral(":/images/sys_friendsView_group.png"), QStringLiteral("状态2"));
    second->setState(2);
    auto* badge = new C_Button_Text(5, QStringLiteral(":/images/sys_circle.png"), QStringLiteral("消息"));
    badge->setBadgeCount(3);
    sheet->addRow(QStringLiteral("C_Button_Text"), {{plain, QStringLiteral("state 1")},
                                                    {second, QStringLiteral("state 2")},
                                                    {badge, QStringLiteral("badge 3")}});

    // The strips get their list here rather than from a service.
    kit::ManualClock* still = new kit::ManualClock;
    // Both strips are built and given their lists while this clock is installed, so their rotation
    // follows it and not real time.
    kit::setClock(still);
    auto* one = new C_GundongMessage(nullptr);
    one->finishedSlot(adReply(1));
    auto* sliding = new C_GundongMessage(nullptr);
    sliding->finishedSlot(adReply(3));
    // A caption stands still for 10000 ms and then slides for 1200 ms, so 10600 ms stops the
    // three-entry strip 600 ms into its first slide. The strip with one entry does not move.
    still->advance(10600);
    // Controls built from here on no longer get the manual clock. Nothing advances it again, so
    // the slide stays at its half-way point.
    kit::setClock(nullptr);
    auto* empty = new C_GundongMessage(nullptr);
    empty->finishedSlot(QStringLiteral("{\"data\":[]}"));
    sheet->addRow(QStringLiteral("C_GundongMessage"), {{one, QStringLiteral("one entry")},
                                                       {sliding, QStringLiteral("half-way to the next")}});
    sheet->addRow(QString(), {{empty, QStringLiteral("no entries")}});

    auto* waiting = new C_Londing;
    waiting->setWindowFlags(Qt::Widget);
    waiting->setFixedSize(280, 150);
    waiting->show();
    auto* login = new C_Londing;
    login->setWindowFlags(Qt::Widget);
    login->setFixedSize(280, 150);
    // Kind 1 brings its own text, so the empty string is not what appears. Kind 4 below shows the
    // text it is given.
    login->setMessage(QString(), 1);
    login->show();
    auto* own = new C_Londing;
    own->setWindowFlags(Qt::Widget);
    own->setFixedSize(280, 150);
    own->setMessage(QStringLiteral("正在上传文件，请稍等……"), 4);
    own->show();
    sheet->addRow(QStringLiteral("C_Londing"), {{waiting, QStringLiteral("kind 0")},
                                                {login, QStringLiteral("kind 1")},
                                                {own, QStringLiteral("kind 4")}});

    auto* showing = new C_Name_Edit;
    showing->setText(QStringLiteral("宿舍打印机"));
    auto* editing = new C_Name_Edit;
    editing->setText(QStringLiteral("宿舍打印机"));
    editing->slot_start_edit();
    auto* saved = new C_Name_Edit;
    saved->setText(QStringLiteral("宿舍打印机"));
    // Starting the edit fills the field with the current name, so the new name has to be typed
    // after it. The commit is accepted because the name differs and is short enough, and it leaves
    // the busy indicator showing.
    saved->slot_start_edit();
    saved->nameEdit()->setText(QStringLiteral("三楼彩色打印机"));
    saved->slot_edit_printername();
    auto* line = new C_DVLineEdit;
    line->setPlaceholderText(QStringLiteral("输入邮箱"));
    line->setFixedWidth(140);
    sheet->addRow(QStringLiteral("C_Name_Edit, C_DVLineEdit"),
                  {{showing, QStringLiteral("showing")},
                   {editing, QStringLiteral("editing")},
                   {saved, QStringLiteral("saved, busy")},
                   {line, QStringLiteral("line edit")}});

    auto* menu = new C_QMenu;
    menu->setWindowFlags(Qt::Widget);
    // addAction does not take ownership; the menu is passed as parent so that the actions go with
    // it.
    menu->addAction(new C_QAction(QStringLiteral("打开"), "open", menu));
    menu->addAction(new C_QAction(QStringLiteral("重命名"), "rename", menu));
    menu->addSeparator();
    menu->addAction(new C_QAction(QStringLiteral("删除"), "delete", menu));
    // Read after the last action is added, since the hint grows with the entries.
    menu->setFixedSize(menu->sizeHint());
    menu->show();
    sheet->addRow(QStringLiteral("C_QMenu, C_QAction"), {{menu, QStringLiteral("menu of three actions")}});
    return sheet;
}

// A folder with a few files for the file views, kept while the gallery runs.
QString sampleFolder() {
    // Static, so the folder outlives this call and the file model can keep reading it. Its
    // destructor removes the folder when the program ends.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        QDir(dir.path()).mkdir(QStringLiteral("课程资料"));
        for (const char* name : {"毕业论文.docx", "实验报告.pdf", "notes.txt"}) {
            QFile f(dir.filePath(QString::fromUtf8(name)));
            if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(2048, 'x'));
        }
    }
    return dir.path();
}

QWidget* viewRows(gallery::Sheet* sheet) {
    auto* model = new MY_QFileSystemModel;
    // setRootPath returns the folder's index, and both views are rooted at it. The model reads the
    // folder in the background, so the entries may appear after this function has returned.
    const QModelIndex root = model->setRootPath(sampleFolder());
    auto* splitter = new MY_QSplitter(Qt::Horizontal);
    auto* list = new MY_QListView;
    list->setModel(model);
    list->setRootIndex(root);
    list->setIconLayout(QListView::IconMode);
    auto* table = new MY_QTableView;
    table->setModel(model);
    table->setRootIndex(root);
    table->setWordWrap(false);
    table->setColumnWidth(0, 130);
    table->setColumnWidth(1, 80);
    table->setColumnWidth(2, 175);
    splitter->addWidget(list);
    splitter->addWidget(table);
    splitter->setFixedSize(860, 150);
    // Set after both views are added, because sizes apply to the children present. 300 and 560 add
    // up to the fixed width of 860.
    splitter->setSizes({300, 560});
    // Both views share the model and neither owns it. The splitter holds both views, so it is the
    // parent whose life covers them.
    model->setParent(splitter);
    sheet->addRow(QStringLiteral("MY_QListView | MY_QTableView"),
                  {{splitter, QStringLiteral("icon list and table on the file model, in the splitter")}});

    auto* frames = new QWidget;
    auto* h = new QHBoxLayout(frames);
    h->setContentsMargins(0, 0, 0, 0);
    // showFrame sets a still picture and start() is not called, so no animation runs. The caption
    // names frames 0 to 4 in fixed text and has to follow a change of kFrames.
    for (int n = 0; n < MY_Jdt::kFrames; ++n) {
        auto* jdt = new MY_Jdt;
        jdt->showFrame(n);
        h->addWidget(jdt);
    }
    sheet->addRow(QStringLiteral("MY_Jdt"), {{frames, QStringLiteral("frames 0 to 4")}});
    return sheet;
}

}  // namespace

GALLERY_SCENE("earlier_controls") {
    // Runs before the first control is built, because the helpers hand over :/images paths while
    // constructing controls.
    earlier::initArt();
    auto* sheet = new gallery::Sheet(QStringLiteral("Earlier controls"));
    labelsRow(sheet);
    framesRows(sheet);
    return sheet;
}

// The strip's own request goes to a closed loopback port and comes back
// empty; what it shows is given to it here.
GALLERY_SCENE("earlier_controls_inputs") {
    earlier::initArt();
    // Must be set before inputRows, since a strip sends its list request when it is constructed.
    // The variable stays set for the rest of the process.
    qputenv("ORLANE_WEB_BASE", "http://127.0.0.1:9/");
    auto* sheet = new gallery::Sheet(QStringLiteral("Earlier controls: inputs and file views"));
    inputRows(sheet);
    viewRows(sheet);
    return sheet;
}
