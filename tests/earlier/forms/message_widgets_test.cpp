// The earlier text, message and card widgets: which keys send, the progress
// bar's pieces and widths across its value range, the option card's clicks
// and hover pictures, and the notice's three-second fade and count-down on a
// clock the test moves (so nothing sleeps), including deletion mid-way.
#include "app/earlier/forms/message_widgets.h"
#include "app/ui/kit/seams.h"
#include "tests/kit/kit_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>

#include <memory>

// Mode 1 sends on plain Return or Enter, while mode 2 needs Ctrl, with or without the keypad
// modifier. Modes 0 and 3 leave a plain Return to the text. Each case uses a new editor, so
// neither text nor mode carries over.
TEST(TextEditSend, EachModeSendsOnItsKeysOnly) {
    struct Case {
        int mode;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    } cases[] = {
        {1, Qt::Key_Return, Qt::NoModifier, true},       {1, Qt::Key_Enter, Qt::KeypadModifier, true},
        {2, Qt::Key_Return, Qt::NoModifier, false},      {2, Qt::Key_Return, Qt::ControlModifier, true},
        {2, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {0, Qt::Key_Return, Qt::NoModifier, false}, {3, Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << c.key << " mods " << c.modifiers);
        C_DVTextEdit edit;
        edit.setSendMode(c.mode);
        int sent = 0;
        QObject::connect(&edit, &C_DVTextEdit::triggerSignal, [&] { ++sent; });
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&edit, &press);
        // The two checks work as a pair: a key that sends must leave the text empty, and a Return
        // that does not send must leave a line break, which makes plainText() non-empty.
        EXPECT_EQ(sent, c.sends ? 1 : 0);
        // A key that sends never reaches the text; any other is typed.
        EXPECT_EQ(edit.plainText().isEmpty(), c.sends);
    }
    C_DVTextEdit fresh;
    EXPECT_EQ(fresh.mode(), 2);
}

// The end pieces are 12 pixels wide and the middle is the value less 6, with the value capped at
// 100. So 50 gives 12 + 44 + 12 = 68 and 150 gives 12 + 94 + 12 = 118. From 0 to 3 only the left
// piece shows, and at 5 both ends meet with no middle, which makes 24. At -5 nothing shows and the
// middle keeps its initial 94.
TEST(ScheduleBar, PiecesAndWidthsAcrossTheRange) {
    struct Case {
        int value;
        const char* percent;
        bool left, middle, right;
        int middleMinimum;
        int fillEnd;  // right edge of the last shown fill piece, -1 for none
    } cases[] = {
        {-5, "0%", false, false, false, 94, -1}, {0, "0%", true, false, false, 0, 12},
        {3, "3%", true, false, false, 0, 12},    {5, "5%", true, false, true, 0, 24},
        {7, "7%", true, true, true, 1, 25},      {50, "50%", true, true, true, 44, 68},
        {99, "99%", true, true, true, 93, 117},  {150, "100%", true, true, true, 94, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        C_Schedule bar;
        bar.show();
        EXPECT_EQ(bar.size(), QSize(154, 11));
        bar.setValue(c.value);
        QApplication::processEvents();
        // Piece positions are read below, so the layout must be applied now; otherwise geometry()
        // could still hold the places from before setValue().
        bar.fill()->layout()->activate();
        EXPECT_EQ(bar.percentLabel()->text(), QString::fromLatin1(c.percent));
        EXPECT_EQ(bar.fillPiece(0)->isVisibleTo(&bar), c.left);
        EXPECT_EQ(bar.fillPiece(1)->isVisibleTo(&bar), c.middle);
        EXPECT_EQ(bar.fillPiece(2)->isVisibleTo(&bar), c.right);
        EXPECT_EQ(bar.fillMiddleMinimum(), c.middleMinimum);
        // QRect::right() is the last pixel inside the rectangle, so 1 is added: a piece covering 0
        // to 11 ends at 12. Later pieces overwrite earlier ones, and -1 remains when none is
        // shown.
        int end = -1;
        for (int k = 0; k < 3; ++k)
            if (bar.fillPiece(k)->isVisibleTo(&bar))
                end = bar.fillPiece(k)->geometry().right() + 1;
        EXPECT_EQ(end, c.fillEnd);
    }
}

// The middle width set by 50 is 44, and the negative value hides the pieces without recomputing
// it.
TEST(ScheduleBar, BelowZeroKeepsTheLastWidthAndTheLengthDivides) {
    C_Schedule bar;
    bar.setValue(50);
    bar.setValue(-5);
    EXPECT_EQ(bar.fillMiddleMinimum(), 44);

    // The length is both the widget's width and the divisor for the percentage, so 50 of 200 reads
    // 25%. A label text set directly replaces the percentage as it stands.
    bar.setBarLength(200);
    EXPECT_EQ(bar.width(), 200);
    bar.setValue(50);
    EXPECT_EQ(bar.percentLabel()->text(), QStringLiteral("25%"));
    bar.setLabelText(QStringLiteral("暂停"));
    EXPECT_EQ(bar.percentLabel()->text(), QStringLiteral("暂停"));
}

namespace {

// Reads the texture of the brush the widget paints its background with. Both helpers return QImage
// because it compares by pixels, while QPixmap has no such comparison.
QImage backgroundOf(const QWidget& w) { return w.palette().brush(w.backgroundRole()).texture().toImage(); }
QImage picture(const char* path) { return QPixmap(QString::fromLatin1(path)).toImage(); }

}  // namespace

TEST(OptionCard, ClicksAndHoverOnlyWhileNotSelected) {
    C_select_card card(nullptr, 4);
    EXPECT_EQ(card.size(), QSize(80, 34));
    EXPECT_EQ(card.label()->text(), QStringLiteral("选项A"));
    QList<int> clicks;
    QObject::connect(&card, &C_select_card::clicked, [&](int id) { clicks.append(id); });

    kittest::press(&card);
    kittest::enter(&card);
    EXPECT_EQ(backgroundOf(card), picture(":/images/select_from_card_on_bg.png"));
    kittest::leave(&card);
    EXPECT_EQ(backgroundOf(card), picture(":/images/select_from_card_bg.png"));

    // While selected, the press must add no id and the hover must not replace the selected
    // picture. The final list of 4 and 9 proves the first, since a press here would have put
    // another 4 between them.
    card.select();
    kittest::press(&card);
    kittest::enter(&card);
    EXPECT_EQ(backgroundOf(card), picture(":/images/select_from_card_selectbg.png"));
    EXPECT_TRUE(card.isSelected());

    // The signal carries the id held at the time of the press, so the card reports 9 once it is
    // deselected.
    card.setId(9);
    card.deselect();
    kittest::press(&card);
    EXPECT_EQ(clicks, (QList<int>{4, 9}));
}

TEST(PictureBox, HiddenAtFirstWithItsPicture) {
    C_RightMsg box;
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.size(), QSize(220, 120));
    EXPECT_FALSE(box.picture()->pixmap(Qt::ReturnByValue).isNull());
    // isVisible() is true only when the parents are visible too, so the box must be shown before
    // the picture's own visibility can be tested.
    box.show();
    box.setPictureVisible(false);
    EXPECT_FALSE(box.picture()->isVisible());
    box.setPictureVisible(true);
    EXPECT_TRUE(box.picture()->isVisible());
}

namespace {

// Notices are locals of the test body, so they are gone before TearDown() removes the clock, and
// the clock member outlives both.
class Notice : public ::testing::Test {
protected:
    void SetUp() override { kit::setClock(&clock); }
    void TearDown() override { kit::setClock(nullptr); }
    kit::ManualClock clock;
};

class CountingNotice : public C_showMessage {
public:
    // Sets the starting count before countDown() is called, which lets a test choose zero,
    // negative or short counts.
    explicit CountingNotice(int seconds) { remainingSeconds = seconds; }
};

}  // namespace

// The opacity falls evenly, so half the time leaves about half of it; the tolerance allows for the
// fade moving in steps. The notice is still visible at 2999 ms and closed at 3000 ms, with its
// timer stopped.
TEST_F(Notice, FadesOverThreeSecondsThenCloses) {
    C_showMessage notice;
    notice.popUp(QStringLiteral("已复制"));
    EXPECT_EQ(notice.textLabel()->text(),
              QStringLiteral("<font color='#114375' style=' font-weight:600; font-size:12px; '>已复制</font>"));
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.height(), 21);
    EXPECT_DOUBLE_EQ(notice.windowOpacity(), 1.0);

    clock.advance(1500);
    EXPECT_NEAR(notice.windowOpacity(), 0.5, 0.02);
    clock.advance(1499);
    EXPECT_TRUE(notice.isVisible());
    clock.advance(1);
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(clock.activeTimers(), 0);
}

// The second popUp() comes 2000 ms into the first fade and must restore full opacity on a single
// timer. At 4000 ms overall the notice is still up, because its three seconds count from the
// second call.
TEST_F(Notice, ASecondPopUpStartsTheFadeAgain) {
    C_showMessage notice;
    notice.popUp(QStringLiteral("一"));
    clock.advance(2000);
    notice.popUp(QStringLiteral("第二条更长的提示"));
    EXPECT_DOUBLE_EQ(notice.windowOpacity(), 1.0);
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(2000);
    EXPECT_TRUE(notice.isVisible());
    clock.advance(1000);
    EXPECT_FALSE(notice.isVisible());
}

// With 0 or -1 seconds the signal comes within countDown() itself, before the clock moves. With 2
// it comes at 2000 ms and not at 1999. The last advance checks that it is not repeated.
TEST_F(Notice, CountsDownItsSecondsThenSignals) {
    struct Case {
        int seconds;
        int signalledAtMs;
    } cases[] = {{0, 0}, {-1, 0}, {2, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        CountingNotice notice(c.seconds);
        int unshown = 0;
        QObject::connect(&notice, &C_showMessage::signalUnshow, [&] { ++unshown; });
        notice.countDown();
        EXPECT_TRUE(notice.isVisible());
        if (c.signalledAtMs > 0) {
            EXPECT_TRUE(notice.isCounting());
            clock.advance(c.signalledAtMs - 1);
            EXPECT_EQ(unshown, 0);
            clock.advance(1);
        }
        EXPECT_EQ(unshown, 1);
        EXPECT_FALSE(notice.isCounting());
        clock.advance(5000);
        EXPECT_EQ(unshown, 1);
    }
}

// Both the fade and the count-down are running at 1200 ms when the notice is deleted. Each must
// stop with it, or the later advance would step a destroyed object or raise the count.
TEST_F(Notice, DeletedMidWayItSignalsNothingAndLeavesNoTimer) {
    auto notice = std::make_unique<CountingNotice>(3);
    int unshown = 0;
    QObject::connect(notice.get(), &C_showMessage::signalUnshow, [&] { ++unshown; });
    notice->popUp(QStringLiteral("共享成功"));
    notice->countDown();
    clock.advance(1200);
    notice.reset();
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(5000);
    EXPECT_EQ(unshown, 0);
}
