// Rows of the earlier table and their neighbours: a row's hover, press and
// selection (expanding only with detail widgets, a storehouse entry without
// its machine shown as "离线"), its detail modes and cell widths, label
// elision in a cell, the open button and the transfer tab (a release after
// the pointer left does nothing), the tab's pictures by state, the busy
// mask's frames on a clock the test moves, and the group menu strip.
#include "app/earlier/controls/small_frames.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "table_fixture.h"
#include "tests/kit/kit_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <memory>

using namespace tablestest;
using kittest::enter;
using kittest::leave;
using kittest::mouse;
using kittest::press;
using kittest::release;

namespace {

// Drives rows, cells, tabs, the mask and the strip with synthetic pointer events, then reads back
// what a user would notice: background colour from the palette, height, label text and emitted
// signals. Tests about selection between rows use a filled, connected table, while the others
// build a lone row or control. The mask tests replace the kit's clock for their duration, so time
// moves only when the test advances it.
QColor ground(const QWidget* w) { return w->palette().color(QPalette::Window); }
const QColor kHovered(231, 231, 231);

// Sends no enter or leave. Tests that need the hover state call enter first, and those about a
// cancelled click spell out press, leave and release themselves.
void click(QWidget* w) {
    press(w);
    release(w);
}

}  // namespace

TEST(TableRowHover, ARowWithoutCellsStillChangesColourAndSignals) {
    C_DVTable table(nullptr, 1);
    // Declared after the table, so it is destroyed first and the table it was given outlives it.
    C_Table_Row row(&table, 0);
    QStringList log;
    QObject::connect(&row, &C_Table_Row::mouseIn, [&] { log << "in"; });
    QObject::connect(&row, &C_Table_Row::mouseOut, [&] { log << "out"; });
    EXPECT_EQ(ground(&row), QColor(248, 248, 248));
    enter(&row);
    EXPECT_EQ(ground(&row), kHovered);
    leave(&row);
    EXPECT_EQ(ground(&row), QColor(248, 248, 248));
    EXPECT_EQ(log, (QStringList{"in", "out"}));
}

TEST(TableRowSelection, ExpandsOnReleaseOnlyWithDetailWidgetsAndKeepsItsColourWhenLeft) {
    // Both rows are alike except that row 1 has detail widgets. Style 1 is used because the
    // resting colour expected below, 248, is the one checked for that style.
    FilledTable t(2, 1, /*detailsInRow=*/1);
    C_Table_Row* plain = t.row(0);
    C_Table_Row* detailed = t.row(1);

    enter(plain);
    click(plain);
    EXPECT_TRUE(plain->isSelected());
    EXPECT_EQ(plain->height(), C_Table_Row::kCollapsedHeight);
    leave(plain);
    // An unselected row would be back at 248 after the leave; selection holds it at the hover
    // colour of 231.
    EXPECT_EQ(ground(plain), kHovered);

    enter(detailed);
    click(detailed);
    EXPECT_EQ(detailed->height(), C_Table_Row::kExpandedHeight);
    EXPECT_TRUE(detailed->detail()->isVisibleTo(detailed));
    // Selecting the second deselected the first, back at rest.
    EXPECT_FALSE(plain->isSelected());
    EXPECT_EQ(ground(plain), QColor(248, 248, 248));

    // Leaving does not collapse a selected row. The detail line closes on deselect, whether called
    // directly as here or caused by selecting another row.
    leave(detailed);
    EXPECT_EQ(detailed->height(), C_Table_Row::kExpandedHeight);
    detailed->deselect();
    EXPECT_EQ(detailed->height(), C_Table_Row::kCollapsedHeight);
    EXPECT_FALSE(detailed->detail()->isVisibleTo(detailed));
}

TEST(TableRowStorehouse, AnEntryWithoutItsMachineShowsOfflineUnderTheMouse) {
    // One row per outcome. Without a machine the name changes on enter and comes back on leave,
    // unless the row was selected in between, when 离线 stays. With a machine the name is the same
    // before, during and after.
    struct Case {
        QString machine;
        bool selectWhileOver;
        QString overName, afterName;
    } cases[] = {
        {QString(), false, QStringLiteral("离线"), QStringLiteral("资料库")},
        {QString(), true, QStringLiteral("离线"), QStringLiteral("离线")},
        {QStringLiteral("192.168.1.20"), false, QStringLiteral("资料库"), QStringLiteral("资料库")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine.toStdString() + (c.selectWhileOver ? " selected" : ""));
        C_DVTable table(nullptr, 0);
        // The row is not added to the table's row list, so the test owns it; being declared after
        // the table, it goes first at the end of each pass.
        std::unique_ptr<C_Table_Row> row(storehouseRow(&table, 0, QStringLiteral("资料库"), c.machine));
        auto* name = qobject_cast<C_IconText*>(row->cells().at(0)->content());
        ASSERT_NE(name, nullptr);
        enter(row.get());
        EXPECT_EQ(name->name(), c.overName);
        if (c.selectWhileOver)
            click(row.get());
        leave(row.get());
        EXPECT_EQ(name->name(), c.afterName);
    }
}

TEST(TableRowDetail, ModesShowTheirWidgetsAndARepeatChangesNothing) {
    C_DVTable table(nullptr, 0);
    C_Table_Row row(&table, 0);
    // The keys 0 to 2 are the positions that the modes show or hide, and the lists returned by
    // shown() follow the same order.
    for (int k = 0; k < 3; ++k)
        row.detailWidgets()[k] = new QLabel(QString::number(k));
    row.buildDetail();
    auto shown = [&] {
        QList<bool> v;
        // isVisibleTo asks whether a widget would be visible if the detail line were. Nothing is
        // on screen in this test, so isVisible would give false for all three widgets.
        for (auto& e : row.detailWidgets())
            v << e.second->isVisibleTo(row.detail());
        return v;
    };
    // Mode 2 hides widget 0 and shows the other two; mode 1 does the reverse.
    row.setDetailMode(2);
    EXPECT_EQ(shown(), (QList<bool>{false, true, true}));
    row.setDetailMode(1);
    EXPECT_EQ(shown(), (QList<bool>{true, false, false}));
    // Widget 2 is shown by hand as a marker. If the repeated mode 1 were applied again it would be
    // hidden and the list would read true, false, false.
    row.detailWidgets()[2]->show();
    row.setDetailMode(1);  // already 1: leaves the widgets as they are
    EXPECT_EQ(shown(), (QList<bool>{true, false, true}));
    // Mode 3 is recorded as the current mode but touches no widget, so the marker from the
    // previous step is still visible.
    row.setDetailMode(3);
    EXPECT_EQ(row.detailMode(), 3);
    EXPECT_EQ(shown(), (QList<bool>{true, false, true}));
}

TEST(TableCells, LabelsElideToTheWidthLessTenAndOtherContentOnlyResizes) {
    C_DVTable table(nullptr, 0);
    C_Table_Row row(&table, 0);
    const QString full = QStringLiteral("一个名字非常非常长的文件（最终版本）.docx");
    row.cells()[0] = labelCell(&row, full);
    auto* other = new C_Table_Item(&row, 1);
    auto* box = new QWidget;
    other->setContent(box, C_Table_Item::Other);
    row.cells()[1] = other;

    // A cell of 90 leaves 80 for the text, which is the limit measured below. The name is far
    // longer than that, so it must end in an ellipsis.
    row.setCellWidth(0, 90);
    auto* label = qobject_cast<QLabel*>(row.cells().at(0)->content());
    EXPECT_EQ(row.cells().at(0)->width(), 90);
    EXPECT_NE(label->text(), full);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    // Measured with the application font, which the label also uses because nothing here sets
    // another one.
    EXPECT_LE(QFontMetrics(QApplication::font()).horizontalAdvance(label->text()), 80);
    row.setCellWidth(0, 2000);
    EXPECT_EQ(label->text(), full);  // the full text is kept for widening again

    row.setCellWidth(1, 150);
    EXPECT_EQ(other->width(), 150);
    EXPECT_EQ(other->content(), box);

    // Only cells 0 and 1 exist, so 2 and -1 are both out of range and must be ignored. The widths
    // from the earlier calls, 2000 and 150, show that nothing else was resized.
    row.setCellWidth(2, 300);  // past the last cell
    row.setCellWidth(-1, 300);
    EXPECT_EQ(row.cells().at(0)->width(), 2000);
    EXPECT_EQ(other->width(), 150);
}

// Handing a cell the content it already holds used to delete that content
// before laying it out again.
TEST(TableCells, SettingTheSameContentAgainKeepsIt) {
    C_Table_Item item(nullptr, 0);
    auto* label = new QLabel(QStringLiteral("说明.txt"));
    item.setContent(label, C_Table_Item::Label);
    item.setContent(label, C_Table_Item::Label);
    EXPECT_EQ(item.content(), label);
    // Makes the cell use its label after the repeated call. Of the 200, 190 is left for text,
    // enough for this short name to stay whole.
    item.setWidth(200);
    EXPECT_EQ(label->text(), QStringLiteral("说明.txt"));
}

TEST(TableButtons, AReleaseAfterThePointerLeftDoesNothing) {
    FilledTable t(2);
    // The button is tied to row 1, so a completed click should select that row and no other.
    C_Table_Button button(t.row(1));
    EXPECT_EQ(button.label()->text(), QStringLiteral("打开"));
    int clicks = 0;
    QObject::connect(&button, &C_Table_Button::clicked, [&] { ++clicks; });
    QList<C_Table_Row*> announced;
    QObject::connect(t.table.get(), &C_DVTable::signa_rowclick, [&](C_Table_Row* r) { announced << r; });

    press(&button);
    // The leave between press and release cancels the click, so the count stays at 0 although both
    // halves of a click arrived.
    leave(&button);
    release(&button);
    EXPECT_EQ(clicks, 0);
    click(&button);
    EXPECT_EQ(clicks, 1);
    // The click also travels through the row to the table, which announces it once with the row
    // itself. The cancelled attempt left no entry in the list.
    EXPECT_EQ(announced, QList<C_Table_Row*>{t.row(1)});
    EXPECT_TRUE(t.row(1)->isSelected());

    C_TBar tab(nullptr);
    tab.setIndex(3);
    QStringList log;
    QObject::connect(&tab, &C_TBar::clicked, [&] { log << "clicked"; });
    QObject::connect(&tab, &C_TBar::Dclicked, [&](int i) { log << QString::number(i); });
    press(&tab);
    leave(&tab);
    release(&tab);
    EXPECT_TRUE(log.isEmpty());
    click(&tab);
    // One click gives two signals in this order: first clicked, then Dclicked carrying the tab's
    // index.
    EXPECT_EQ(log, (QStringList{"clicked", "3"}));
    tab.setClickable(false);
    click(&tab);
    // Still the two entries of the earlier click, so a tab that is not clickable emits neither
    // signal.
    EXPECT_EQ(log.size(), 2);
}

TEST(TransferTab, PictureByStateAndIndex) {
    // State 2 picks its picture by index, with a different one for 0 and 1. State 0, and state 1
    // on a fresh tab, show the picture ending in _b.
    struct Case {
        int index, state;
        const char* picture;
    } cases[] = {
        {0, 0, ":/images/transmittal_bar_b.png"}, {0, 2, ":/images/transmittal_bar_0.png"},
        {1, 2, ":/images/transmittal_bar.png"},   {1, 1, ":/images/transmittal_bar_b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.state);
        C_TBar tab(nullptr);
        tab.setIndex(c.index);
        tab.setState(c.state);
        EXPECT_EQ(tab.shownPicture(), QString::fromLatin1(c.picture));
        // The path alone would also match if the image failed to load; a texture in the brush
        // shows that a real picture was set.
        EXPECT_FALSE(tab.palette().brush(QPalette::Window).texture().isNull());
    }
    C_TBar tab(nullptr);
    EXPECT_EQ(tab.label()->text(), QStringLiteral("标签页面"));
    tab.setState(2);
    // State 1 changes no picture, so the one from state 2 stays. In the table above, index 1 with
    // state 1 showed the _b picture because that tab had never been in state 2.
    tab.setState(1);  // keeps the raised picture
    EXPECT_EQ(tab.shownPicture(), QStringLiteral(":/images/transmittal_bar_0.png"));
}

namespace {

class BusyMask : public ::testing::Test {
protected:
    // The clock must be in place before a test body creates its mask. It is a member of the
    // fixture, so TearDown takes it out again before the member is destroyed.
    void SetUp() override { kit::setClock(&clock); }
    void TearDown() override { kit::setClock(nullptr); }
    kit::ManualClock clock;
};

}  // namespace

TEST_F(BusyMask, CoversItsRowAndTurnsEveryTwoHundredMilliseconds) {
    QWidget row;
    row.resize(400, 38);
    auto* mask = new SyncFolder_ViewTable_ItemRow_Mask(&row);
    mask->start();
    EXPECT_EQ(mask->size(), QSize(400, 38));
    EXPECT_EQ(ground(mask), QColor(0, 0, 0, 150));
    QList<int> states;
    // Seven steps are enough to see the wrap: after 5 the state goes back to 1, not to 0.
    for (int i = 0; i < 7; ++i) {
        clock.advance(200);
        states << mask->circle()->state();
    }
    EXPECT_EQ(states, (QList<int>{1, 2, 3, 4, 5, 1, 2}));
    EXPECT_FALSE(mask->circle()->isClickable());

    // Deleted by hand while the row is still alive, to show that the mask's timer ends with it. Qt
    // removes the child from its parent on deletion, so the row does not delete it a second time.
    delete mask;
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(GroupMenuStrip, ItsButtonsAndLabelReportThroughTheStrip) {
    CustomizeMenus_A strip(nullptr, nullptr);
    QStringList log;
    QObject::connect(&strip, &CustomizeMenus_A::Tclicked, [&](int v) { log << "T" + QString::number(v); });
    QObject::connect(&strip, &CustomizeMenus_A::Groupclicked, [&](int v) { log << "G" + QString::number(v); });
    click(strip.refreshButton());
    strip.viewTool()->click_B();
    click(strip.createLabel());
    // The refresh button is clicked first, so T0 must lead the log. The G1 entry is only searched
    // for, because click_B runs before it and may add entries of its own.
    EXPECT_EQ(log.first(), "T0");
    EXPECT_TRUE(log.contains("G1"));
    EXPECT_EQ(strip.refreshButton()->toolTip(), QStringLiteral("刷新"));
    EXPECT_EQ(strip.createLabel()->textLabel()->text().contains(QStringLiteral("创建群")), true);

    // isVisible is true only if the parents are shown as well. Without this show, the two checks
    // for hidden tools would pass whatever setToolsVisible did.
    strip.show();
    strip.setToolsVisible(false);
    EXPECT_FALSE(strip.viewTool()->isVisible());
    EXPECT_FALSE(strip.refreshButton()->isVisible());
    strip.setToolsVisible(true);
    EXPECT_TRUE(strip.refreshButton()->isVisible());
}

TEST(TableRowRecords, DeliverInfoComesFromThePrintQueueRecord) {
    C_DVTable table(nullptr, 0);
    C_Table_Row row(&table, 0);
    row.setPrintQueueRecord(PrintQueueModel("q1", "owner@orlane.test", "me@orlane.test", "", "", "HP", "", "a.pdf",
                                            "/tmp/a.pdf", 2, 0, 0));
    QStringList texts;
    QObject::connect(&row, &C_Table_Row::signal_show_deliver_info,
                     [&](const QString& a, const QString& b, const QString& c) { texts << a << b << c; });
    row.slot_show_deliver_info();
    // The record's second value comes back in round brackets as the first text; the other two
    // texts are empty for this record.
    EXPECT_EQ(texts, (QStringList{"(owner@orlane.test)", "", ""}));
}
