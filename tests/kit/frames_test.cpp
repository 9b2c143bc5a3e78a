// Bar frame, fold box, loading button, waiting masks and the frameless
// window bases: geometry, what each action shows and hides, the download
// counter, and dragging with the snap back to the top edge.
#include "app/ui/kit/art.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/frameless.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/kit/my_button.h"
#include "kit_util.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMovie>

#include <functional>

using namespace kittest;

namespace {

// Records whether the frame was still on screen when the save action ran.
class SaveFrame : public Ui_BarWidgetFrame {
public:
    SaveFrame(int w, int h) : Ui_BarWidgetFrame(w, h, "标题", nullptr) {}
    int saves = 0;
    // Starts as true, so the later check for false also fails if the save action never runs.
    bool visibleAtSave = true;

protected:
    void onOkClicked() override {
        ++saves;
        visibleAtSave = isVisible();
    }
};

// Logs each fold call with the button state at that moment, which shows that the button has
// already changed when onFold() runs.
class FoldBox : public C_FoldBoxContainer {
public:
    QList<QPair<bool, int>> calls;  // (argument, fold button state at the call)

protected:
    void onFold(bool wasFolded) override {
        calls.append({wasFolded, foldButton->state()});
        // The override has to store the new state itself; the next call then gets the opposite
        // argument.
        folded = !wasFolded;
    }
};

class Dialog : public DV_From_A {
public:
    // buildContent() is called here and not left to the base constructor, because a virtual call
    // made there would not reach this override.
    Dialog(int w, int h) : DV_From_A(w, h) { buildContent(); }
    QLabel* body = nullptr;

protected:
    void buildContent() override { body = new QLabel("内容", contentArea); }
};

// A full click without a hover; the events go straight to the widget, so it need not be visible.
void click(QWidget* w) {
    press(w);
    release(w);
}

}  // namespace

TEST(BarFrame, GeometrySaveAndClose) {
    SaveFrame frame(400, 300);
    frame.show();
    QApplication::processEvents();
    EXPECT_EQ(frame.size(), QSize(400, 300));
    EXPECT_TRUE(frame.windowFlags() & Qt::Popup);
    // In the 400 x 300 frame, save covers x 250 to 320 and close 325 to 395, which leaves 5 pixels
    // between them and 5 to the right edge. Both end at y = 293, 7 above the bottom.
    EXPECT_EQ(frame.saveButton()->geometry(), QRect(250, 267, 70, 26));
    EXPECT_EQ(frame.closeButtonWidget()->geometry(), QRect(325, 267, 70, 26));
    EXPECT_EQ(frame.titleText()->geometry(), QRect(10, 5, 200, 20));
    EXPECT_EQ(frame.saveButton()->captionLabel()->text(), QString("保存"));
    EXPECT_EQ(frame.closeButtonWidget()->captionLabel()->text(), QString("关闭"));

    click(frame.saveButton());
    EXPECT_EQ(frame.saves, 1);
    EXPECT_FALSE(frame.visibleAtSave);  // hidden before the save action runs
    EXPECT_FALSE(frame.isVisible());

    frame.show();
    // Closing hides the frame without running the save action, so the count stays at 1.
    click(frame.closeButtonWidget());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.saves, 1);

    frame.setOkButtonHidden(true);
    EXPECT_TRUE(frame.saveButton()->isHidden());
    frame.setOkButtonHidden(false);
    EXPECT_FALSE(frame.saveButton()->isHidden());
}

// Titles of up to 32 characters stay whole; longer ones become the first 30 plus "...". Line
// breaks are removed before counting: 20 + 1 + 12 characters come in as 33, but 32 remain and
// nothing is cut.
TEST(BarFrame, SetTitleCuts) {
    const QString forty = QString("打印机共享设置").repeated(6).left(40);
    const struct {
        QString in, out;
    } cases[] = {
        {forty, forty.left(30) + "..."},
        {QString(32, 'a'), QString(32, 'a')},
        {QString(33, 'b'), QString(30, 'b') + "..."},
        {"第一行\r\n第二行\n", "第一行第二行"},
        {QString(20, 'x') + "\n" + QString(12, 'y'), QString(20, 'x') + QString(12, 'y')},
    };
    SaveFrame frame(300, 200);
    for (const auto& c : cases) {
        frame.setTitle(c.in);
        EXPECT_EQ(frame.titleText()->text(), c.out) << c.in.toStdString();
    }
}

TEST(FoldBox, FoldCalls) {
    FoldBox fixed;
    // Declared after the box, so it is destroyed first. In the reverse order a box that had become
    // its parent would try to delete an object on the stack.
    QWidget content;
    content.resize(100, 60);
    fixed.setContent(&content, false);
    EXPECT_TRUE(fixed.calls.isEmpty());
    EXPECT_TRUE(fixed.foldButtonWidget()->isHidden());
    // Without the fold option even a direct call to the slot must not reach onFold().
    fixed.slot_fold();
    EXPECT_TRUE(fixed.calls.isEmpty());

    FoldBox box;
    auto* inner = new QWidget;
    inner->resize(100, 60);
    box.setContent(inner, true);
    // The full height is kept although the box is already folded at this point, so it is known
    // when the box opens again.
    EXPECT_EQ(box.storedContentHeight(), 60);
    EXPECT_FALSE(box.foldButtonWidget()->isHidden());
    click(box.foldButtonWidget());
    click(box.foldButtonWidget());
    // Two clicks but three calls: setContent() with true folds at once (false, button state 2),
    // the first click opens (true, 1) and the second folds again (false, 2).
    const QList<QPair<bool, int>> expected = {{false, 2}, {true, 1}, {false, 2}};
    EXPECT_EQ(box.calls, expected);
}

// The button and the waiting animation take turns: a click hides one and starts the other, and
// only slot_done_reload() swaps them back. The widget is never shown, so the checks use
// isHidden().
TEST(LoadingButton, ClickWaitsUntilDone) {
    MyLoadingButton b;
    int clicks = 0;
    QObject::connect(&b, &MyLoadingButton::signal_reload_button_clicked, [&] { ++clicks; });
    EXPECT_FALSE(b.button()->isHidden());
    EXPECT_TRUE(b.waitingLabel()->isHidden());
    EXPECT_EQ(b.button()->size(), QSize(20, 20));
    EXPECT_EQ(b.button()->toolTip(), QString("刷新"));
    click(b.button());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b.button()->isHidden());  // nothing to click until done
    EXPECT_FALSE(b.waitingLabel()->isHidden());
    EXPECT_EQ(b.movie()->state(), QMovie::Running);
    EXPECT_EQ(b.movie()->frameCount(), 8);
    b.slot_done_reload();
    EXPECT_FALSE(b.button()->isHidden());
    EXPECT_TRUE(b.waitingLabel()->isHidden());
    EXPECT_EQ(b.movie()->state(), QMovie::NotRunning);
}

TEST(Masks, WaitingMaskShowsIconAndText) {
    QWidget page;
    MyMaskWaiting mask(&page);
    EXPECT_EQ(mask.text()->text(), QString("提交请求中...请稍等"));
    EXPECT_EQ(mask.palette().color(QPalette::Window), QColor(0, 0, 0, 180));
}

// Runs short scripts of calls against a new mask and checks visibility, animation, text and the
// number of stored ids after each step.
TEST(Masks, LoadingMaskCounters) {
    enum Op { Show, Done, On, Off, Error, CloseError };
    // One call and what must hold after it; id matters only for Show and Done.
    struct Step {
        Op op;
        int id;
        bool shown;
        const char* text;
        int ids;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Each Show stores its id, even one already there, and Done removes all copies: 7 shown twice
    // counts 2, then drops to 0 and the mask hides, with the old text left in place. Switching the
    // mask off keeps the ids, so showing 4 after 3 counts 2.
    const Case cases[] = {
        {"same id twice, finished once",
         {{Show, 7, true, "1个skp文件正在下载中", 1},
          {Show, 7, true, "2个skp文件正在下载中", 2},
          {Done, 7, false, "2个skp文件正在下载中", 0}}},
        {"two ids, one finished",
         {{Show, 1, true, "1个skp文件正在下载中", 1},
          {Show, 2, true, "2个skp文件正在下载中", 2},
          {Done, 1, true, "1个skp文件正在下载中...", 1}}},
        {"finishing an unknown id", {{Done, 5, false, "skp文件下载中...", 0}}},
        {"ids survive on and off",
         {{Show, 3, true, "1个skp文件正在下载中", 1},
          {Off, 0, false, "1个skp文件正在下载中", 1},
          {On, 0, true, "loading...", 1},
          {Show, 4, true, "2个skp文件正在下载中", 2}}},
        {"error while hidden", {{Error, 0, false, "出错了", 0}, {CloseError, 0, false, "出错了", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        UiLoadingMask mask(&window);
        // The mask is a child, so isVisible() can become true only while its window is shown.
        window.show();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            switch (s.op) {
            case Show: mask.slot_show_load(s.id); break;
            case Done: mask.slot_done_load(s.id); break;
            case On: mask.slot_turn_on_mask(true); break;
            case Off: mask.slot_turn_on_mask(false); break;
            case Error:
                // An error prepares the text and the close button but does not bring up a mask
                // that is hidden.
                mask.slot_turn_on_mask_error("出错了");
                EXPECT_FALSE(mask.errorClose()->isHidden());
                EXPECT_EQ(mask.animation()->state(), QMovie::NotRunning);
                break;
            case CloseError:
                click(mask.errorClose());
                EXPECT_TRUE(mask.errorClose()->isHidden());
                break;
            }
            EXPECT_EQ(mask.isShown(), s.shown) << "step " << i;
            EXPECT_EQ(mask.isVisible(), s.shown) << "step " << i;
            // The animation must run exactly while the mask is shown, except for an error, which
            // stops it.
            EXPECT_EQ(mask.animation()->state() == QMovie::Running, s.shown && s.op != Error) << "step " << i;
            EXPECT_EQ(mask.text()->text(), QString(s.text)) << "step " << i;
            EXPECT_EQ(mask.downloads().size(), s.ids) << "step " << i;
        }
    }
}

TEST(Masks, LoadingMaskRegistersWithTheDriver) {
    QList<QPair<QWidget*, int>> registered;
    // The mask registers in its constructor, so the registrar has to be in place before the mask
    // is made.
    kit::setWindowRegistrar([&](QWidget* w, int id) { registered.append({w, id}); });
    UiLoadingMask mask;
    // The registrar outlives this test while its lambda refers to a local list, so it is taken out
    // again before the list goes.
    kit::setWindowRegistrar({});
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(registered[0].first, &mask);
    EXPECT_EQ(registered[0].second, 99999);
    EXPECT_EQ(mask.errorClose()->toolTip(), QString("关闭错误提示"));
    EXPECT_EQ(mask.errorClose()->size(), QSize(30, 25));
}

// Drag through each base's three operations: press at one global point, move
// to another, release. The window follows the cursor while dragging; a
// release with its top above the screen puts it at y = 0, x kept.
TEST(Frameless, DragAndSnapToTheTopEdge) {
    struct Ops {
        const char* name;
        std::function<QWidget*()> make;
        // Sends press, move or release to the base (0, 1, 2) at a global point.
        std::function<void(QWidget*, int, QPoint)> send;
    };
    // A generic lambda, so the same code serves both classes through their equally named drag
    // methods.
    auto direct = [](auto* base, int op, QPoint g) {
        // The local position stays at (1, 1) throughout, so only the global point can move the
        // window. A release reports no button as still held.
        QMouseEvent e(op == 0 ? QEvent::MouseButtonPress : op == 1 ? QEvent::MouseMove : QEvent::MouseButtonRelease,
                      QPointF(1, 1), QPointF(g), Qt::LeftButton, op == 2 ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        if (op == 0)
            base->beginDrag(&e);
        else if (op == 1)
            base->dragTo(&e);
        else
            base->endDrag(&e);
    };
    const Ops bases[] = {
        {"MoveWidget", [] { return new MoveWidget; },
         [&](QWidget* w, int op, QPoint g) { direct(static_cast<MoveWidget*>(w), op, g); }},
        {"MoveWidget_Base", [] { return new MoveWidget_Base; },
         [&](QWidget* w, int op, QPoint g) { direct(static_cast<MoveWidget_Base*>(w), op, g); }},
        {"DV_From_A through its title bar", [] { return new Dialog(300, 200); },
         [](QWidget* w, int op, QPoint g) {
             // The dialog is dragged by events sent to its title bar, so this row also checks that
             // the bar passes them on to the window.
             mouse(static_cast<Dialog*>(w)->topBar(),
                   op == 0 ? QEvent::MouseButtonPress : op == 1 ? QEvent::MouseMove : QEvent::MouseButtonRelease, g);
         }},
    };
    // The window starts at (100, 100) and is pressed at (110, 105), so the cursor holds it 10
    // right and 5 down from its corner. Moving to (50, -40) gives (40, -45), and the release lifts
    // y to 0. The other edges have no snap: x = -40 stays.
    const struct {
        const char* name;
        QPoint pressAt, moveTo, whileDragging, afterRelease;
    } drags[] = {
        {"above the top", {110, 105}, {50, -40}, {40, -45}, {40, 0}},
        {"off the left edge", {110, 105}, {-30, 300}, {-40, 295}, {-40, 295}},
        {"far right and bottom", {110, 105}, {3000, 2000}, {2990, 1995}, {2990, 1995}},
        {"plain move", {110, 105}, {210, 155}, {200, 150}, {200, 150}},
    };
    for (const Ops& b : bases)
        for (const auto& d : drags) {
            SCOPED_TRACE(std::string(b.name) + ": " + d.name);
            // A new window for each pair of base and drag, so no drag state carries over.
            std::unique_ptr<QWidget> w(b.make());
            w->move(100, 100);
            // A move without a press first moves nothing.
            b.send(w.get(), 1, QPoint(500, 500));
            EXPECT_EQ(w->pos(), QPoint(100, 100));
            b.send(w.get(), 0, d.pressAt);
            b.send(w.get(), 1, d.moveTo);
            EXPECT_EQ(w->pos(), d.whileDragging);
            // Released where the last move ended, so any change of position now comes from the
            // snap alone.
            b.send(w.get(), 2, d.moveTo);
            EXPECT_EQ(w->pos(), d.afterRelease);
            // After the release, moves drag nothing.
            b.send(w.get(), 1, QPoint(700, 700));
            EXPECT_EQ(w->pos(), d.afterRelease);
        }
}

TEST(Frameless, DialogTitleBarMaskAndClose) {
    kit::initArt();
    Dialog dialog(360, 240);
    dialog.setTitleText("共享权限");
    dialog.setTitleIcon(":/images/control_common/icon_reload.png");
    dialog.show();
    // The sizes and visibility below are settled only after the show has been processed.
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(360, 240));
    EXPECT_EQ(dialog.topBar()->size(), QSize(360, 30));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_ShowModal));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.windowTitle(), QString("orlane"));
    // Title text kept in a hidden label; the icon shows, 18 pixels high.
    EXPECT_EQ(dialog.topBar()->title()->text(), QString("共享权限"));
    EXPECT_FALSE(dialog.topBar()->title()->isVisible());
    EXPECT_TRUE(dialog.topBar()->iconWidget()->isVisible());
    EXPECT_EQ(dialog.topBar()->iconWidget()->height(), 18);
    EXPECT_FALSE(dialog.topBar()->iconWidget()->isClickable());
    // Rounded corners of radius 4.
    const QRegion mask = dialog.mask();
    // The last pixels of a 360 x 240 window are 359 and 239. All four corner pixels are cut off,
    // while points 6 pixels along an edge lie past the curve and belong to the window.
    for (QPoint corner : {QPoint(0, 0), QPoint(359, 0), QPoint(0, 239), QPoint(359, 239)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    for (QPoint inside : {QPoint(6, 0), QPoint(0, 6), QPoint(180, 120), QPoint(353, 239)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    EXPECT_EQ(dialog.body->parentWidget(), dialog.content());

    My_button* close = dialog.topBar()->closeButtonWidget();
    EXPECT_EQ(close->toolTip(), QString("关闭"));
    EXPECT_EQ(close->size(), QSize(30, 25));
    QStringList order;
    // Notes whether the dialog is still visible when the signal arrives. The signal must come
    // before the closing, so a receiver still finds the dialog open.
    QObject::connect(&dialog, &DV_From_A::signalclose,
                     [&] { order << (dialog.isVisible() ? "signal while open" : "signal after close"); });
    click(close);
    // Added after the click has returned, so the list holds the signal first and the final state
    // second; a signal sent twice would make it too long.
    order << (dialog.isVisible() ? "open" : "closed");
    EXPECT_EQ(order, QStringList({"signal while open", "closed"}));
}
