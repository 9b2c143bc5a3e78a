// Gallery scene of the earlier file table: a table with a storehouse row
// under the mouse (its machine offline), a selected row opened to its detail
// line and plain file rows; the transfer bar's tabs, the open button, the
// busy mask over a row and the group menu strip.
#include "app/core/textconv.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/earlier/tables/file_table.h"
#include "app/earlier/tables/table_rows.h"
#include "gallery.h"
#include "sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Builds rows, tables and small controls by hand, drives them with synthetic events and places the
// results on one sheet. The helpers fill a table, which is laid out and connected before send
// delivers enter, press, release and leave, so the hovered and selected looks come from the
// widgets' own event handling. Enter and leave go as plain events, while press and release carry
// the widget's centre. A release reports no button as held, because Qt's button set describes the
// state after the event.
void send(QWidget* w, QEvent::Type type) {
    if (type == QEvent::Enter || type == QEvent::Leave) {
        QEvent e(type);
        QApplication::sendEvent(w, &e);
        return;
    }
    const QPoint c = w->rect().center();
    QMouseEvent e(type, c, w->mapToGlobal(c), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

C_Table_Item* textCell(C_Table_Row* row, const QString& text) {
    auto* cell = new C_Table_Item(row, 1);
    cell->setContent(new QLabel(text), C_Table_Item::Label);
    return cell;
}

C_Table_Row* fileRow(C_DVTable* table, int index, const QString& name, const QString& type, const QString& size,
                     const QString& machine) {
    auto* row = new C_Table_Row(table, index);
    // The row's entry is filled separately from the cells on screen. An empty machine text on a
    // row of type 仓库 is what turns its shown name into 离线 while the mouse is over it.
    row->fileEntryRef().setName(toLocal(name));
    row->fileEntryRef().setTypeText(toLocal(type));
    row->fileEntryRef().setSpareText2(toLocal(machine));
    auto* item = new C_IconText(1);
    item->setName(name);
    auto* first = new C_Table_Item(row, 0);
    first->setContent(item, C_Table_Item::IconText);
    row->cells()[0] = first;
    row->cells()[1] = textCell(row, type);
    row->cells()[2] = textCell(row, size);
    row->addCellsToLayout();
    return row;
}

C_DVTable* fileTable(int style) {
    auto* table = new C_DVTable(nullptr, style);
    table->header()->setTitles({QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("大小")});
    table->rows() << fileRow(table, 0, QStringLiteral("资料库"), QStringLiteral("仓库"), QStringLiteral("--"), QString())
                  << fileRow(table, 1, QStringLiteral("打印机驱动程序安装说明书（最新版）.pdf"), QStringLiteral("文件"),
                             QStringLiteral("1.2 MB"), QString())
                  << fileRow(table, 2, QStringLiteral("照片"), QStringLiteral("文件夹"), QStringLiteral("--"), QString());
    C_Table_Row* open = table->rows().at(1);
    // Only row 1 gets detail widgets, so it is the one that grows when selected. They have to be
    // in the map before buildDetail runs.
    open->detailWidgets()[0] = new QLabel(QStringLiteral("来自 演示好友 · 2 页"));
    auto* button = new C_Table_Button(open);
    button->setFixedSize(70, 24);
    open->detailWidgets()[1] = button;
    open->buildDetail();
    table->layoutRows();
    // Connected before the events below are sent, so the table's links to its rows are already in
    // place when row 1 is selected.
    table->connectRows();
    table->header()->setColumnWidth(0, 210);
    table->setFixedSize(470, 220);
    send(open, QEvent::Enter);
    send(open, QEvent::MouseButtonPress);
    send(open, QEvent::MouseButtonRelease);
    // Row 1 is left but stays selected, so it keeps its colour and its open detail line. Row 0 is
    // then entered and not left, which freezes the hover look for the picture.
    send(open, QEvent::Leave);
    send(table->rows().at(0), QEvent::Enter);
    return table;
}

C_TBar* tab(const QString& text, int index, int state) {
    auto* t = new C_TBar(nullptr);
    t->setText(text);
    t->setIndex(index);
    // The index is set before the state because the picture for state 2 depends on it: index 0 and
    // index 1 give different ones.
    t->setState(state);
    t->setFixedSize(100, 30);
    return t;
}

QWidget* maskedRow() {
    auto* row = new QWidget;
    row->setFixedSize(240, 38);
    auto* box = new QHBoxLayout(row);
    box->addWidget(new QLabel(QStringLiteral("同步文件夹 · 正在同步")));
    // The mask is a child of the row but not in its layout, so it lies over the label. The row's
    // size is fixed beforehand because the mask takes its size from the row.
    auto* mask = new SyncFolder_ViewTable_ItemRow_Mask(row);
    mask->start();
    mask->showMask();
    return row;
}

}  // namespace

GALLERY_SCENE("earlier_tables") {
    auto* sheet = new gallery::Sheet(QStringLiteral("早期文件表 · Earlier file table"));
    sheet->addRow("C_DVTable", {{fileTable(0), "style 0: offline storehouse hovered, row 2 selected"},
                                {fileTable(1), "style 1"}});
    auto* button = new C_Table_Button(nullptr);
    button->setFixedSize(70, 24);
    sheet->addRow("C_TBar", {{tab(QStringLiteral("正在传输"), 0, 2), "index 0, state 2"},
                             {tab(QStringLiteral("已完成"), 1, 2), "index 1, state 2"},
                             {tab(QStringLiteral("打印队列"), 2, 0), "state 0"},
                             {button, "C_Table_Button"}});
    auto* strip = new CustomizeMenus_A(nullptr, nullptr);
    strip->setFixedWidth(240);
    sheet->addRow("Rows", {{maskedRow(), "SyncFolder mask"}, {strip, "CustomizeMenus_A"}});
    return sheet;
}
