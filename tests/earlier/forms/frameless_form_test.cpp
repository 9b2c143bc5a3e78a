// The earlier frameless form: its fade (26 steps each way, one runner however
// often it is asked, reversible, safe to delete mid-way), which types close at
// once and which follow their title bar, the snap back below the top edge,
// and the title bar of each type.
#include "app/earlier/forms/frameless_form.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "tests/kit/kit_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>
#include <vector>

using kittest::mouse;

namespace {

class Form : public DV_From {
public:
    Form(int type, QWidget* parent = nullptr) : DV_From(300, 200, parent, type) { buildContent(); }
    QLabel* body = nullptr;

protected:
    void buildContent() override { body = new QLabel(QStringLiteral("内容"), contentArea); }
};

// Runs the kit's timers on a clock the test moves.
class FormFade : public ::testing::Test {
protected:
    void SetUp() override { kit::setClock(&clock); }
    void TearDown() override { kit::setClock(nullptr); }

    // The level at every changeform() while the clock moves `ms`.
    std::vector<int> levelsOver(DV_From& form, int ms) {
        std::vector<int> levels;
        auto c = QObject::connect(&form, &DV_From::changeform, [&] { levels.push_back(form.level()); });
        clock.advance(ms);
        QObject::disconnect(c);
        return levels;
    }

    kit::ManualClock clock;
};

}  // namespace

TEST_F(FormFade, RunsTwentySixStepsEachWayAndStops) {
    Form form(3);
    form.toggleAnimation();  // idle at 0: fades in
    const std::vector<int> in = levelsOver(form, 2000);
    ASSERT_EQ(in.size(), 26u);
    EXPECT_EQ(std::vector<int>(in.begin(), in.begin() + 4), (std::vector<int>{14, 27, 39, 51}));
    EXPECT_EQ(in.back(), 200);
    EXPECT_FALSE(form.isFading());
    EXPECT_EQ(clock.activeTimers(), 0);

    form.m_close();  // a fading form stays open and falls to 0
    const std::vector<int> out = levelsOver(form, 2000);
    ASSERT_EQ(out.size(), 26u);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), (std::vector<int>{186, 173, 161, 149}));
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(form.level(), 0);
}

TEST_F(FormFade, StepsEveryTwentyMilliseconds) {
    Form form(3);
    form.toggleAnimation();
    EXPECT_EQ(levelsOver(form, 19).size(), 0u);
    EXPECT_EQ(levelsOver(form, 1).size(), 1u);
    EXPECT_EQ(levelsOver(form, 100).size(), 5u);
}

TEST_F(FormFade, ASecondCloseKeepsOneFadeAndAToggleReverses) {
    Form form(3);
    form.toggleAnimation();
    clock.advance(2000);
    ASSERT_EQ(form.level(), 200);

    form.m_close();
    clock.advance(60);
    form.m_close();
    EXPECT_EQ(clock.activeTimers(), 1);
    // 186, 173, 161 so far; the second close did not change the direction.
    EXPECT_EQ(levelsOver(form, 20), std::vector<int>{149});

    form.toggleAnimation();  // now rising again, on the same runner
    EXPECT_EQ(clock.activeTimers(), 1);
    const std::vector<int> up = levelsOver(form, 40);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_GT(up[0], 149);
    EXPECT_GT(up[1], up[0]);
}

TEST_F(FormFade, DeletingAFadingFormStopsItsFade) {
    auto form = std::make_unique<Form>(2);
    form->m_close();
    form->toggleAnimation();  // rising
    clock.advance(100);
    ASSERT_TRUE(form->isFading());
    form.reset();
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(1000);  // nothing left to step
}

namespace {

// A parent that lists entries and is told of every fade step.
class ListingParent : public QWidget {
    Q_OBJECT
public:
    int refreshes = 0;
public slots:
    void m_FTPlistREF() { ++refreshes; }
};

}  // namespace

TEST_F(FormFade, ATypeTwoFormTellsItsListingParentEveryStep) {
    ListingParent parent;
    auto* form = new Form(2, &parent);
    form->toggleAnimation();
    clock.advance(2000);
    EXPECT_EQ(parent.refreshes, 26);

    // Other types, and parents without the slot, are not wired.
    ListingParent other;
    auto* plain = new Form(3, &other);
    plain->toggleAnimation();
    QWidget bare;
    auto* unwired = new Form(2, &bare);
    unwired->toggleAnimation();
    clock.advance(2000);
    EXPECT_EQ(other.refreshes, 0);
}

TEST(FormClose, OnlyTypeOneClosesAtOnce) {
    Form plain(1), fading(3);
    plain.show();
    fading.show();
    QApplication::processEvents();

    plain.m_close();
    fading.m_close();
    EXPECT_FALSE(plain.isVisible());
    EXPECT_TRUE(fading.isVisible());

    plain.show();
    mouse(plain.topBar()->closeButtonWidget(), QEvent::MouseButtonPress);
    mouse(plain.topBar()->closeButtonWidget(), QEvent::MouseButtonRelease);
    EXPECT_FALSE(plain.isVisible());
}

TEST(FormDrag, TypeOneFollowsItsTitleBarAndEveryTypeSnapsBelowTheTop) {
    struct Case {
        int type;
        bool follows;
    } cases[] = {{1, true}, {2, false}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Form form(c.type);
        form.move(100, 100);
        form.show();
        QApplication::processEvents();
        QWidget* bar = form.topBar();

        mouse(bar, QEvent::MouseButtonPress, QPoint(500, 500));
        mouse(bar, QEvent::MouseMove, QPoint(530, 440));
        EXPECT_EQ(form.pos(), c.follows ? QPoint(130, 40) : QPoint(100, 100));
        mouse(bar, QEvent::MouseMove, QPoint(540, 350));
        mouse(bar, QEvent::MouseButtonRelease, QPoint(540, 350));
        EXPECT_EQ(form.pos(), c.follows ? QPoint(140, 0) : QPoint(100, 100));

        // Put above the top edge by other means, a release still snaps it.
        form.move(20, -30);
        mouse(bar, QEvent::MouseButtonPress, QPoint(500, 500));
        mouse(bar, QEvent::MouseButtonRelease, QPoint(500, 500));
        EXPECT_EQ(form.pos(), QPoint(20, 0));
    }
}

TEST(FormShape, SizeMaskTitleAndFrame) {
    Form form(1);
    EXPECT_EQ(form.size(), QSize(300, 200));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Harnel"));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.testAttribute(Qt::WA_ShowModal));
    EXPECT_EQ(form.topBar()->size(), QSize(300, 30));
    // The frame's edges are 6 pixels wide and 15 high; the rest is content.
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.content()->geometry(), QRect(6, 30, 288, 155));
    // Rounded by 4 pixels: the corner pixel is cut, the one beside the
    // rounding is kept.
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(form.mask().contains(QPoint(4, 0)));
    EXPECT_TRUE(form.mask().contains(QPoint(150, 100)));

    form.setFormSize(360, 240);
    EXPECT_EQ(form.size(), QSize(360, 240));
    EXPECT_EQ(form.topBar()->size(), QSize(360, 23));
    EXPECT_TRUE(form.mask().contains(QPoint(355, 120)));

    form.setTitle(QStringLiteral("设置"));
    ASSERT_NE(form.topBar()->title(), nullptr);
    EXPECT_EQ(form.topBar()->title()->text(), QStringLiteral("设置"));
    EXPECT_EQ(form.topBar()->closeButtonWidget()->toolTip(), QStringLiteral("关闭"));
}

TEST(FormTitleBar, OnlyTypeOneShowsATitleAndTheSlotsAreEmpty) {
    Form form(2);
    form.setTitle(QStringLiteral("设置"));
    QDialogtopbar* bar = form.topBar();
    EXPECT_EQ(bar->title(), nullptr);
    EXPECT_FALSE(bar->closeButtonWidget()->isVisibleTo(bar));
    for (int type : {1, 2, 3})
        EXPECT_EQ(bar->buttonForType(type), nullptr) << type;

    std::unique_ptr<My_button> other(bar->buttonForType(4));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->parent(), nullptr);
    EXPECT_EQ(other->getStateCount(), 3);
}

TEST(FormEntryRecord, KeepsItsNumberAndText) {
    const FormEntry entry(7, QStringLiteral("打印机"));
    EXPECT_EQ(entry.number(), 7);
    EXPECT_EQ(entry.text(), QStringLiteral("打印机"));
}

#include "frameless_form_test.moc"
