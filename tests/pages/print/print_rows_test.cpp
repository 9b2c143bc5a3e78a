// The rows of the print page line up in every state. Choosing a printer
// moved its icon and title about 6 px to the right (the hidden in-use mark
// took its column's spacing with it), rows of followed printers sat at the
// very left, and hovering a row pulled its use button 6 px to the left when
// the unfollow button appeared.

#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "kit_util.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <memory>

using printpages::kFollowedBox;
using printpages::kGroupBox;
using printpages::kLanBox;

namespace {

struct RowPlace {
    int title;
    int useButtonRight;
};

class PrintRowsTest : public ::testing::Test {
protected:
    PrintRowsTest() : page(std::make_unique<QWidget>()), box(new ListPrinterBox(page.get(), kGroupBox)) {}

    ListPrint_ViewTable_RowItem* makeRow(int kind, bool chosen) {
        auto* row = new ListPrint_ViewTable_RowItem(box->table());
        printpages::RowMap map;
        map.insert(QStringLiteral("_id"), QStringLiteral("7"));
        map.insert(QStringLiteral("_type"), QString::number(kind));
        row->setData(QStringLiteral("东区1号楼 一楼大厅"), map, chosen);
        row->resize(700, 36);
        row->show();
        settle(row);
        return row;
    }

    static void settle(QWidget* w) {
        w->layout()->activate();
        QApplication::processEvents();
    }

    static RowPlace placeOf(ListPrint_ViewTable_RowItem* row) {
        // The use button is hidden on a chosen row but keeps its place.
        const QRect use = row->useButton()->geometry();
        return {row->titleLabel()->geometry().left(), use.right()};
    }

    std::unique_ptr<QWidget> page;
    ListPrinterBox* box;
};

TEST_F(PrintRowsTest, TitleAndUseButtonStayPutWhateverTheBoxChoiceAndHover) {
    ListPrint_ViewTable_RowItem* reference = makeRow(kGroupBox, false);
    const RowPlace expected = placeOf(reference);
    ASSERT_GT(expected.title, 24) << "the title sits after the in-use column and the printer icon";

    struct Case {
        const char* name;
        int kind;
        bool chosen;
    };
    const Case cases[] = {
        {"group row, chosen", kGroupBox, true},
        {"LAN row", kLanBox, false},
        {"LAN row, chosen", kLanBox, true},
        {"followed printer", kFollowedBox, false},
        {"followed printer, chosen", kFollowedBox, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListPrint_ViewTable_RowItem* row = makeRow(c.kind, c.chosen);
        EXPECT_EQ(row->inUseIcon()->isVisibleTo(row), c.chosen);
        RowPlace at = placeOf(row);
        EXPECT_EQ(at.title, expected.title);
        EXPECT_EQ(at.useButtonRight, expected.useButtonRight);

        kittest::enter(row);  // shows the status link and, on LAN and followed rows, unfollow
        settle(row);
        at = placeOf(row);
        EXPECT_EQ(at.title, expected.title) << "hovered";
        EXPECT_EQ(at.useButtonRight, expected.useButtonRight) << "hovered";
        kittest::leave(row);
    }

    // Choosing a shown row moves nothing either.
    kittest::enter(reference);
    reference->slot_click_btn_choose_printer();
    settle(reference);
    EXPECT_TRUE(reference->inUseIcon()->isVisibleTo(reference));
    EXPECT_EQ(placeOf(reference).title, expected.title);
}

TEST_F(PrintRowsTest, HeadRowKeepsItsContactsInPlaceWhenUnfollowShows) {
    ListPrint_Header* head = box->header();
    QMap<QString, QString> args;
    args.insert(QStringLiteral("_id"), QStringLiteral("3"));
    args.insert(QStringLiteral("_name"), QStringLiteral("东区打印店"));
    args.insert(QStringLiteral("_oper_tel"), QStringLiteral("0571-1234567"));
    head->setData(args);
    head->resize(700, 30);
    head->show();
    settle(head);
    const int telBefore = head->telLabel()->geometry().left();
    kittest::enter(head);
    settle(head);
    ASSERT_TRUE(head->unfollowButton()->isVisibleTo(head));
    EXPECT_EQ(head->telLabel()->geometry().left(), telBefore);
}

}  // namespace
