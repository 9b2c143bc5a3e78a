// The progress window: the bar's pieces for each value, the percentage
// text, the single fade-out and the drag that keeps the window on screen.

#include "updater/progress_window.h"

#include "app/ui/kit/my_button.h"
#include "app/ui/kit/palette.h"
#include "updater_fixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>

namespace {

TEST(ProgressWindowTest, BarPiecesForEachValue) {
    struct Case {
        int barWidth;
        int percent;
        bool left, middle, right;
        int middleMin;
    } cases[] = {
        {380, 0, false, false, false, 374},  // 0: nothing in front, width untouched
        {380, 1, true, false, false, 0},     // w = 3
        {380, 2, true, true, true, 1},       // w = 7
        {380, 50, true, true, true, 184},
        {380, 100, true, true, true, 374},
        {380, 130, true, true, true, 374},
        {100, 4, true, false, true, 0},  // w = 4
        {100, 6, true, false, true, 0},  // w = 6
        {100, -5, false, false, false, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.barWidth << " wide at " << c.percent << "%");
        DV_Schedule bar(nullptr, c.barWidth, 11);
        EXPECT_EQ(bar.width(), c.barWidth + 18);
        EXPECT_EQ(bar.height(), 11);
        bar.setValue(c.percent);
        EXPECT_EQ(bar.leftShown(), c.left);
        EXPECT_EQ(bar.middleShown(), c.middle);
        EXPECT_EQ(bar.rightShown(), c.right);
        EXPECT_EQ(bar.middleMinimumWidth(), c.middleMin);
    }
}

TEST(ProgressWindowTest, WindowShapeTextAndCloseButton) {
    Down_loading_show w;
    EXPECT_EQ(w.size(), QSize(400, 150));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.windowType(), Qt::Tool);
    EXPECT_FALSE(w.mask().isEmpty());  // the picture's shape
    EXPECT_EQ(w.percentLabel()->geometry(), QRect(320, 89, 200, 16));
    EXPECT_EQ(w.percentLabel()->text(), "<font color='#22350f' style=' font-weight:600; font-size:12px; '>0%</font>");
    EXPECT_EQ(w.schedule()->pos(), QPoint(0, 72));
    EXPECT_EQ(w.schedule()->width(), 398);
    EXPECT_EQ(w.closeButton()->pos(), QPoint(330, 0));
    EXPECT_EQ(w.closeButton()->size(), QSize(30, 30));  // one of three slices
    EXPECT_FALSE(w.closeButton()->pixmap(Qt::ReturnByValue).isNull());

    w.setPercent(42);
    EXPECT_EQ(w.percentLabel()->text(), "<font color='#22350f' style=' font-weight:600; font-size:12px; '>42%</font>");
    EXPECT_EQ(w.schedule()->middleMinimumWidth(), 42 * 380 / 100 - 6);
}

TEST(ProgressWindowTest, ClosingFadesOutOnceAndTheValueKeepsGoing) {
    Down_loading_show w;
    w.show();
    QTest::mouseClick(w.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(w.isClosing());
    QPropertyAnimation* first = w.fadeOut();
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(w.closeButton(), Qt::LeftButton);
    EXPECT_EQ(w.fadeOut(), first);
    EXPECT_EQ(w.findChildren<QPropertyAnimation*>().size(), 2);  // fade-in and one fade-out
    EXPECT_TRUE(fixture::waitUntil([&] { return !w.isVisible(); }, 3000));
    w.setPercent(80);  // the update goes on with the hidden window
    EXPECT_EQ(w.schedule()->middleMinimumWidth(), 80 * 380 / 100 - 6);
}

TEST(ProgressWindowTest, DraggingAboveTheScreenPutsTheTopEdgeAtZero) {
    Down_loading_show w;
    w.move(100, 100);
    w.show();
    const QPoint grip(50, 50);
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip), QPointF(w.mapToGlobal(grip) + QPoint(30, -300)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &move);
    EXPECT_EQ(w.pos(), QPoint(130, -200));
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_EQ(w.pos(), QPoint(130, 0));
}

}  // namespace

// The window was drawn in greens of its own; it now speaks the kit's
// palette: an accent head over paper, and an accent bar on a lighter step of
// the accent.
TEST(ProgressWindowTest, ArtSpeaksTheKitsPalette) {
    Down_loading_show w;
    w.setPercent(57);
    const QImage shot = w.grab().toImage();
    struct Case {
        const char* name;
        QPoint at;
        QColor colour;
    };
    const Case cases[] = {
        {"head", {200, 12}, kit::accent()},
        {"body", {200, 120}, kit::rowGround()},
        {"bar, done part", {60, 77}, kit::accent()},
        {"bar, part to go", {340, 77}, QColor(0xCB, 0xEA, 0xF7)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shot.pixelColor(c.at).name().toStdString(), c.colour.name().toStdString()) << c.name;
}
