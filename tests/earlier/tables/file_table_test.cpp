// The earlier file table: resizing columns by the handle and by
// setColumnWidth (the 80-pixel floor, indexes outside the header) with every
// row's cell following, a header whose columns keep their widths, clicks and
// double clicks chosen through the table, refilling, and files dropped in.
#include "table_fixture.h"
#include "tests/kit/kit_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

using namespace tablestest;
using kittest::mouse;

namespace {

// The width of column c in the header and in every row.
QList<int> columnWidths(const FilledTable& t, int c) {
    // The header's width comes first, so a table of three rows gives four numbers.
    QList<int> widths{t.cell(c)->width()};
    for (C_Table_Row* row : t.table->rows())
        widths.append(row->cells().at(c)->width());
    return widths;
}

// The events go straight to the handle, so the position needn't lie inside it; starting at 300
// keeps x positive for a pull of -200. The move comes in two steps, both measured from the press:
// a dx of 35 passes 317 and ends at 335, and must widen the column by 35 in all.
void dragHandle(C_Box_Change* cell, int dx) {
    QWidget* handle = cell->handle();
    mouse(handle, QEvent::MouseButtonPress, QPoint(300, 10));
    mouse(handle, QEvent::MouseMove, QPoint(300 + dx / 2, 10));
    mouse(handle, QEvent::MouseMove, QPoint(300 + dx, 10));
    mouse(handle, QEvent::MouseButtonRelease, QPoint(300 + dx, 10));
}

}  // namespace

TEST(FileTableColumns, DraggingAHandleResizesTheColumnInEveryRowDownToEighty) {
    FilledTable t(3);
    EXPECT_EQ(columnWidths(t, 1), (QList<int>{120, 120, 120, 120}));

    dragHandle(t.cell(1), 35);
    EXPECT_EQ(columnWidths(t, 1), (QList<int>{155, 155, 155, 155}));
    // 155 - 200 would be -45, so the floor of 80 applies. The neighbouring column keeps its 120.
    dragHandle(t.cell(1), -200);
    EXPECT_EQ(columnWidths(t, 1), (QList<int>{80, 80, 80, 80}));
    EXPECT_EQ(columnWidths(t, 0), (QList<int>{120, 120, 120, 120}));

    // Moving without a press resizes nothing.
    mouse(t.cell(1)->handle(), QEvent::MouseMove, QPoint(900, 10));
    EXPECT_EQ(t.cell(1)->width(), 80);
}

TEST(FileTableColumns, SetColumnWidthIgnoresIndexesOutsideAndRaisesToEighty) {
    // Three columns make 3 the first index past the end. A width of 50 is raised to 80, while 80
    // itself is taken as it is.
    struct Case {
        int index, width;
        QList<int> widths;  // columns 0, 1, 2 afterwards, header and rows alike
    } cases[] = {
        {-1, 200, {120, 120, 120}},
        {3, 200, {120, 120, 120}},
        {0, 50, {80, 120, 120}},
        {2, 80, {120, 120, 80}},
        {1, 233, {120, 233, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.width);
        // A fresh table for each case, so that no width carries over into the next.
        FilledTable t(2);
        t.table->header()->setColumnWidth(c.index, c.width);
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(columnWidths(t, col), (QList<int>{c.widths[col], c.widths[col], c.widths[col]})) << "column " << col;
    }
}

TEST(FileTableColumns, AnUnchangingHeaderKeepsItsWidths) {
    C_DVTable table(nullptr, 1);
    C_DVTableHead_Unchange head(&table, 1);
    head.setTitles({QStringLiteral("名称"), QStringLiteral("大小")});
    ASSERT_EQ(head.cells().size(), 2);
    // The pull would give 90, which is above the floor, so a width still at 120 shows that the
    // drag was ignored and not merely limited.
    dragHandle(head.cells().at(0), -30);
    EXPECT_EQ(head.cells().at(0)->width(), 120);
    EXPECT_FALSE(head.cells().at(0)->handle()->isDragging());
    EXPECT_EQ(head.cells().at(1)->text(), QStringLiteral("大小"));
}

TEST(FileTableRows, AClickSelectsThroughTheTableAndDeselectsTheOthers) {
    FilledTable t(3);
    QList<C_Table_Row*> announced;
    QObject::connect(t.table.get(), &C_DVTable::signa_rowclick, [&](C_Table_Row* r) { announced.append(r); });
    QList<C_Table_Row*> doubled;
    QObject::connect(t.table.get(), &C_DVTable::signa_doubleclick, [&](C_Table_Row* r) { doubled.append(r); });

    // A click is a press and a release on the same row. The row reports it to the table, which
    // then deselects the others, so the rows must have been connected to the table.
    mouse(t.row(0), QEvent::MouseButtonPress);
    mouse(t.row(0), QEvent::MouseButtonRelease);
    mouse(t.row(2), QEvent::MouseButtonPress);
    mouse(t.row(2), QEvent::MouseButtonRelease);
    EXPECT_EQ(announced, (QList<C_Table_Row*>{t.row(0), t.row(2)}));
    EXPECT_FALSE(t.row(0)->isSelected());
    EXPECT_TRUE(t.row(2)->isSelected());
    EXPECT_EQ(t.table->currentIndex(), 2);
    EXPECT_EQ(t.table->currentRow(), t.row(2));

    // The double click is sent without a press before it, so it has to make the row current by
    // itself.
    mouse(t.row(1), QEvent::MouseButtonDblClick);
    EXPECT_EQ(doubled, QList<C_Table_Row*>{t.row(1)});
    EXPECT_EQ(t.table->currentIndex(), 1);
}

TEST(FileTableRows, ClearingLeavesNoRowAndIndexZero) {
    FilledTable t(3);
    // Set to 2 so that the 0 after clearing is a real reset.
    t.table->setCurrentIndex(2);
    QPointer<C_Table_Row> first = t.row(0);
    t.table->clearRows();
    EXPECT_EQ(t.table->currentIndex(), 0);
    // Index 0 is also the first row's index, so an empty table is recognised by the null row and
    // not by its index. Once refilled, index 0 names the new row without being set again.
    EXPECT_EQ(t.table->currentRow(), nullptr);
    EXPECT_TRUE(t.table->rows().isEmpty());
    // Cleared rows are deleted later, through a posted event. No event loop runs here, so the
    // event is delivered by hand before the guarded pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // Refilled, it works as before.
    auto* row = new C_Table_Row(t.table.get(), 0);
    row->cells()[0] = labelCell(row, QStringLiteral("新"));
    row->addCellsToLayout();
    // The row must be in the table's list before the two calls that follow, which lay out and
    // connect the rows found there. Its width of 120 then comes from the header's column.
    t.table->rows().append(row);
    t.table->layoutRows();
    t.table->connectRows();
    EXPECT_EQ(t.table->currentRow(), row);
    EXPECT_EQ(row->cells().at(0)->width(), 120);
}

TEST(FileTableRows, ARowMayRefillTheTableFromItsOwnClick) {
    FilledTable t(2);
    // The slot runs while the clicked row is still handling its own mouse event, so clearing may
    // only schedule the deletion.
    QObject::connect(t.table.get(), &C_DVTable::signa_rowclick, t.table.get(), [&] { t.table->clearRows(); });
    mouse(t.row(1), QEvent::MouseButtonPress);
    mouse(t.row(1), QEvent::MouseButtonRelease);  // would touch a deleted row if clearing deleted at once
    EXPECT_TRUE(t.table->rows().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

struct DropOutcome {
    bool enterAccepted;
    bool dropAccepted;
    QList<QStringList> emitted;
};

// The events hold just a pointer to the data, so the caller keeps it alive during the call. The
// drop is sent even when the enter was refused, unlike in a real drag, so the table has to judge
// the drop on its own.
DropOutcome dropOnto(C_DVTable& table, QMimeData* data) {
    DropOutcome out;
    QObject::connect(&table, &C_DVTable::Sinal_moveFilelist, [&](const QStringList& p) { out.emitted.append(p); });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted event can only be the table's doing.
    enter.setAccepted(false);
    QApplication::sendEvent(&table, &enter);
    out.enterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(&table, &drop);
    out.dropAccepted = drop.isAccepted();
    // The connected function refers to a local of this call. Left connected, it would write into a
    // dead object at the next drop on the same table.
    QObject::disconnect(&table, &C_DVTable::Sinal_moveFilelist, nullptr, nullptr);
    return out;
}

}  // namespace

TEST(FileTableDrops, FilesFromTheFileManagerComeOutAsOneListOfPaths) {
    C_DVTable table(nullptr, 0);
    EXPECT_TRUE(table.acceptDrops());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/home/u/a.txt"), QUrl::fromLocalFile("/home/u/报告.pdf")});
    const DropOutcome two = dropOnto(table, &files);
    EXPECT_TRUE(two.enterAccepted);
    EXPECT_EQ(two.emitted, (QList<QStringList>{{"/home/u/a.txt", QStringLiteral("/home/u/报告.pdf")}}));

    QMimeData text;
    // The text looks like a path, but a drop counts only when it carries URLs.
    text.setText("/home/u/a.txt");
    const DropOutcome plain = dropOnto(table, &text);
    EXPECT_FALSE(plain.enterAccepted);
    EXPECT_FALSE(plain.dropAccepted);
    EXPECT_TRUE(plain.emitted.isEmpty());

    // URLs that name no local file still make one (empty) list.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/a.txt")});
    EXPECT_EQ(dropOnto(table, &web).emitted, QList<QStringList>{QStringList()});

    QStringList moved;
    QObject::connect(&table, &C_DVTable::Sinal_moveFile, [&](const QString& p) { moved.append(p); });
    // moveFile() passes its path on through a signal of its own, apart from the list signal used
    // for drops.
    table.moveFile("/tmp/x");
    EXPECT_EQ(moved, QStringList{"/tmp/x"});
}
