// Picture buttons, text buttons, captions and line edits: what each state
// shows, which signals fire in which order, and which mouse events travel on
// to the parent.
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"
#include "kit_util.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace kittest;

namespace {

// Writes one word per signal in the order of arrival, so a whole click can be compared as a single
// string. The log is held by reference and must live as long as the button can still emit.
void logButton(My_button* b, Log& log) {
    QObject::connect(b, &My_button::mouseIn, [&log] { log.words << "in"; });
    QObject::connect(b, &My_button::mouseOut, [&log] { log.words << "out"; });
    QObject::connect(b, &My_button::dowm_clicked, [&log] { log.words << "down"; });
    // The id becomes part of the word, so "D5" checks the value sent as well as the moment.
    QObject::connect(b, &My_button::Dclicked, [&log](long id) { log.words << QString("D%1").arg(id); });
    QObject::connect(b, &My_button::clicked, [&log] { log.words << "clicked"; });
}

enum Act { Enter, Press, Release, Leave };

// Turns a table entry into the matching mouse event, which lets a case describe a gesture as plain
// data.
void act(QWidget* w, Act a) {
    switch (a) {
    case Enter: enter(w); break;
    case Press: press(w); break;
    case Release: release(w); break;
    case Leave: leave(w); break;
    }
}

}  // namespace

// Drives a new button through each row's acts, compares the visible slice after every act and the
// signal words once at the end.
TEST(MyButton, StatesAndSignalOrder) {
    struct Case {
        const char* name;
        int states;
        bool clickable;
        int clickId;
        std::vector<Act> acts;
        // Needs one entry per act: the loop runs over acts and indexes this list with the same i.
        std::vector<int> shown;  // slice shown after each act
        const char* signalLog;
    };
    // Slice 1 is the resting picture, 2 hover and 3 pressed; with two states a press stays on 2.
    // In "leave cancels the press" the slices go 3, 1, 2, yet the log is only "down out": the
    // release after the leave shows hover but sends neither D0 nor clicked. A full click sends
    // Dclicked before clicked.
    const Case cases[] = {
        {"three states", 3, true, 0, {Enter, Press, Release, Leave}, {2, 3, 2, 1}, "in down D0 clicked out"},
        {"two states keep hover while pressed", 2, true, 5, {Enter, Press, Release, Leave}, {2, 2, 2, 1},
         "in down D5 clicked out"},
        {"one state never changes", 1, true, 0, {Enter, Press, Release, Leave}, {1, 1, 1, 1},
         "in down D0 clicked out"},
        {"five states hover like three", 5, true, 0, {Enter, Press, Release, Leave}, {2, 3, 2, 1},
         "in down D0 clicked out"},
        {"leave cancels the press", 3, true, 0, {Press, Leave, Release}, {3, 1, 2}, "down out"},
        {"release without press", 3, true, 0, {Enter, Release}, {2, 2}, "in"},
        {"not clickable", 3, false, 0, {Enter, Press, Release, Leave}, {1, 1, 1, 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        My_button b(c.states);
        // The strip holds one 20 x 10 slice per state, and the button takes the size of one slice,
        // not of the strip.
        b.setStatePixmap(colourStrip(c.states, 20, 10));
        b.setClickId(c.clickId);
        // Set before the acts; a button that is not clickable stays on slice 1, sends no signal at
        // all and shows the arrow cursor.
        b.setClickable(c.clickable);
        Log log;
        logButton(&b, log);
        EXPECT_EQ(b.size(), QSize(20, 10));
        EXPECT_EQ(shownSlice(&b, c.states), 1);
        for (size_t i = 0; i < c.acts.size(); ++i) {
            act(&b, c.acts[i]);
            EXPECT_EQ(shownSlice(&b, c.states), c.shown[i]) << "after act " << i;
        }
        EXPECT_EQ(log.text(), QString(c.signalLog));
        EXPECT_EQ(b.cursor().shape(), c.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// The picture and the number are separate: a number outside 1 to 5 shows slice 1, while state()
// returns exactly what was set. So 6 shows slice 1 and reads back as 6.
TEST(MyButton, SetStateOutOfRangeShowsTheFirstAndKeepsTheNumber) {
    My_button b(5);
    b.setStatePixmap(colourStrip(5, 16, 16));
    EXPECT_EQ(b.state(), 0);
    // All rows run on the same button, so 5 after -3 also shows that an out-of-range number does
    // not block a later valid one.
    const struct {
        int n, shown;
    } cases[] = {{4, 4}, {0, 1}, {6, 1}, {-3, 1}, {5, 5}};
    for (const auto& c : cases) {
        b.setState(c.n);
        EXPECT_EQ(shownSlice(&b, 5), c.shown) << c.n;
        EXPECT_EQ(b.state(), c.n);
    }
    // An owner's state 4 lasts until the next hover.
    b.setState(4);
    // Hover overwrites the state that was set by hand: slice 4 gives way to slice 2.
    enter(&b);
    EXPECT_EQ(shownSlice(&b, 5), 2);
    // A new strip starts over at state 0.
    b.setStatePixmap(colourStrip(5, 16, 16));
    EXPECT_EQ(b.state(), 0);
}

// With a count of 0 or -5 the whole 30 x 12 picture is the only slice, and neither setState() nor
// the mouse changes it. A count of -1 is used for text in the next test.
TEST(MyButton, StateCountBelowOneCutsTheStripAsOneSlice) {
    for (int count : {0, -5}) {
        My_button b(count);
        b.setStatePixmap(colourStrip(1, 30, 12));
        EXPECT_EQ(b.size(), QSize(30, 12)) << count;
        b.setState(1);
        enter(&b);
        press(&b);
        release(&b);
        EXPECT_EQ(shownSlice(&b, 1), 1) << count;
    }
    // A picture that does not load leaves an empty button of size 0 x 0.
    My_button missing(3);
    // The failed load must leave a null pixmap, not the remains of a default picture.
    missing.setImage("/no/such/picture.png");
    EXPECT_EQ(missing.size(), QSize(0, 0));
    EXPECT_TRUE(missing.pixmap(Qt::ReturnByValue).isNull());
    // No check follows: the call passes by returning, although there is no picture to draw a badge
    // on.
    missing.setBadgeCount(3, false);
}

// Without a picture the hover is shown by the frame and the height: 22 with the styled panel on
// enter, 20 without a frame after leave.
TEST(MyButton, TextModeFramesItselfOnHover) {
    My_button b(-1);
    b.setText("文字");
    enter(&b);
    EXPECT_EQ(b.frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(b.height(), 22);
    b.setBadgeCount(4, true);  // no strip: the text stays
    EXPECT_EQ(b.text(), QString("文字"));
    leave(&b);
    EXPECT_EQ(b.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(b.height(), 20);
}

// Compares rendered pictures instead of reading a badge value, so the test sees what a user would
// see.
TEST(MyButton, Badges) {
    kit::initArt();
    // Makes a new button for each picture, so that no badge is drawn over an earlier one.
    auto imageWith = [](int count, bool textStyle) {
        My_button b(2);
        b.setStatePixmap(colourStrip(2, 40, 30));
        b.setBadgeCount(count, textStyle);
        return b.pixmap(Qt::ReturnByValue).toImage();
    };
    // Count 0 gives the picture without a badge that the others are compared with; a negative
    // count must look the same in image style.
    const QImage plain = imageWith(0, false);
    EXPECT_EQ(imageWith(0, true), plain);
    EXPECT_EQ(imageWith(-2, false), plain);
    for (bool textStyle : {false, true}) {
        EXPECT_NE(imageWith(7, textStyle), plain) << textStyle;
        // 7 and 42 must differ, which rules out a badge that is drawn but ignores its count.
        EXPECT_NE(imageWith(42, textStyle), imageWith(7, textStyle)) << textStyle;
    }
    // Text style shows at most "99"; the image badge shows the whole count.
    EXPECT_EQ(imageWith(150, true), imageWith(99, true));
    // 150 and 99 give the same picture in text style, where both read "99", but different ones in
    // image style.
    EXPECT_NE(imageWith(150, false), imageWith(99, false));
    // The image badge sits in the bottom-right 18 x 18 corner only.
    const QImage badged = imageWith(42, false);
    // The slice is 40 x 30, so the 18 x 18 corner starts at x = 22 and y = 12. Each pixel left of
    // or above it must equal the plain picture.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (x < 22 || y < 12) {
                // ASSERT ends the test at the first wrong pixel, where EXPECT could report
                // hundreds.
                ASSERT_EQ(badged.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
            }
}

// The button catches what a slot throws and prints one line. Dclicked is sent first, so its
// exception leaves the click before clicked() is reached.
TEST(MyButton, ThrowingSlotIsReportedAndStopsTheClick) {
    My_button b(2);
    b.setStatePixmap(colourStrip(2, 10, 10));
    bool clicked = false;
    QObject::connect(&b, &My_button::Dclicked, [](long) { throw std::runtime_error("slot failed"); });
    QObject::connect(&b, &My_button::clicked, [&] { clicked = true; });
    // Capturing starts before the press, so the exact comparison covers the output of the whole
    // click.
    testing::internal::CaptureStdout();
    press(&b);
    release(&b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "catch_error\n");
    EXPECT_FALSE(clicked);
}

// Which presses and releases reach the parent: a picture button passes both
// on (a button on a row presses the row too), Style_B keeps its press, a text
// button keeps both, a caption passes both.
TEST(Propagation, PressAndReleaseReachTheParent) {
    struct Case {
        const char* name;
        // Creates the child under the given parent, which owns it and deletes it at the end of the
        // round.
        std::function<QWidget*(QWidget*)> make;
        int presses, releases;
    };
    // Being clickable has no influence here: My_button lets both events through in either setting,
    // and C_TextButton keeps both in either setting.
    const Case cases[] = {
        {"My_button", [](QWidget* p) { return new My_button(3, p); }, 1, 1},
        {"My_button not clickable",
         [](QWidget* p) {
             auto* b = new My_button(3, p);
             b->setClickable(false);
             return b;
         },
         1, 1},
        {"My_button_Style_B", [](QWidget* p) { return new My_button_Style_B(2, p); }, 0, 1},
        {"My_button_Style_A", [](QWidget* p) { return new My_button_Style_A(2, p); }, 0, 1},
        {"C_TextButton", [](QWidget* p) { return new C_TextButton(p); }, 0, 0},
        {"C_TextButton not clickable",
         [](QWidget* p) {
             auto* b = new C_TextButton(p);
             b->setClickable(false);
             return b;
         },
         0, 0},
        {"GN_QLabel", [](QWidget* p) { return new GN_QLabel(p); }, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parent per row, so the counts start from nothing each time.
        PressCounter parent;
        QWidget* child = c.make(&parent);
        // These children have no picture to take a size from, so they get one here.
        child->resize(20, 20);
        press(child);
        release(child);
        EXPECT_EQ(parent.presses, c.presses);
        EXPECT_EQ(parent.releases, c.releases);
    }
}

TEST(Propagation, CaptionClickClicksTheAlphaButton) {
    MyButtonAlphaBack button(nullptr, 2);
    button.setText("保存");
    int clicks = 0;
    QObject::connect(&button, &MyButtonAlphaBack::clicked, [&] { ++clicks; });
    // The events go to the label and not to the button, so the click is counted only if the label
    // lets both of them through. Exactly one click is expected, not one for each widget.
    press(button.captionLabel());
    release(button.captionLabel());
    EXPECT_EQ(clicks, 1);
}

// A slot that runs a nested event loop in which the button's window goes
// away: nothing may touch the button afterwards (ASan checks).
TEST(Propagation, ButtonDeletedInANestedLoopOfItsSlot) {
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*, std::function<void()>)> make;
    };
    const Case cases[] = {
        {"My_button",
         [](QWidget* p, std::function<void()> slot) {
             auto* b = new My_button(3, p);
             // Dclicked is the earlier of the two click signals, so here the deletion happens
             // while clicked() is still to come.
             QObject::connect(b, &My_button::Dclicked, slot);
             return b;
         }},
        {"My_button_Style_B",
         [](QWidget* p, std::function<void()> slot) {
             auto* b = new My_button_Style_B(2, p);
             QObject::connect(b, &My_button::clicked, slot);
             return b;
         }},
        {"MyButtonAlphaBack",
         [](QWidget* p, std::function<void()> slot) {
             auto* b = new MyButtonAlphaBack(p, 1);
             QObject::connect(b, &MyButtonAlphaBack::clicked, slot);
             return b;
         }},
        {"C_TextButton",
         [](QWidget* p, std::function<void()> slot) {
             auto* b = new C_TextButton(p);
             QObject::connect(b, &C_TextButton::clicked, slot);
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain pointer, because the slot deletes the window and the button with it. The guard
        // turns null at that moment and proves that the slot ran.
        auto* window = new PressCounter;
        QPointer<QWidget> guard(window);
        int afterwards = 0;
        QWidget* b = c.make(window, [&] {
            // The zero timer fires only once exec() runs, so the deletion happens inside the
            // nested loop. The lambdas may capture loop and window by reference because exec()
            // blocks until quit().
            QEventLoop loop;
            QTimer::singleShot(0, [&] {
                delete window;
                loop.quit();
            });
            loop.exec();
        });
        // The cast gives null for a child that is not a My_button, which then gets no counter.
        if (auto* mb = qobject_cast<My_button*>(b))
            QObject::connect(mb, &My_button::clicked, [&] { ++afterwards; });
        b->resize(20, 20);
        press(b);
        // From here on b may point to a deleted object; the checks below use only the guard and
        // the counter.
        release(b);
        EXPECT_TRUE(guard.isNull());
        // In the Style_B row the counter hangs on the same signal as the deleting slot, so it says
        // nothing about a later signal.
        if (std::string(c.name) == "My_button") {
            EXPECT_EQ(afterwards, 0);  // clicked() is not sent by a deleted button
        }
    }
}

// In both styles the page chooses the state and the mouse leaves it alone: slice 3 is set first
// and must still show after a full round of events. The signals are sent all the same.
TEST(MyButtonStyles, StyleBAndAChangeNoPicture) {
    My_button_Style_B b(3);
    b.setStatePixmap(colourStrip(3, 10, 10));
    b.setState(3);
    Log log;
    logButton(&b, log);
    enter(&b);
    press(&b);
    leave(&b);  // does not cancel the press
    release(&b);
    EXPECT_EQ(shownSlice(&b, 3), 3);
    // "out" stands before "D0 clicked": the release still completes the click after the pointer
    // has left, unlike in a plain My_button.
    EXPECT_EQ(log.text(), "in down out D0 clicked");
    b.setDropShadow();
    ASSERT_NE(b.dropShadow(), nullptr);
    EXPECT_EQ(b.dropShadow()->offset(), QPointF(1, 3));
    EXPECT_EQ(b.dropShadow()->blurRadius(), 5);

    // Its toggle state starts at -1, so its own clicks leave the state as
    // the page set it.
    My_button_Style_A a(3);
    a.setStatePixmap(colourStrip(3, 10, 10));
    a.setState(3);
    press(&a);
    release(&a);
    EXPECT_EQ(shownSlice(&a, 3), 3);
    EXPECT_EQ(a.toggle(), -1);
    My_button_Style_A named("说明", 2);
    EXPECT_EQ(named.noticeText(), QString("说明"));
}

// Mode 1 puts the caption to the right of the icon and mode 2 below it; 0 and the unknown 7 show
// only the icon.
TEST(AlphaButton, ModesPlaceTheCaption) {
    kit::initArt();
    const struct {
        int mode;
        bool captionShown, below, right;
    } cases[] = {{1, true, false, true}, {2, true, true, false}, {0, false, false, false}, {7, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QWidget window;
        auto* b = new MyButtonAlphaBack(&window, c.mode);
        b->setImage(":/images/control_common/icon_reload.png");
        b->setText("刷新");
        b->resize(120, 80);
        // The window must be shown and its events processed first: isVisible() is false in a
        // hidden window, and the layout has not placed the children yet.
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(b->icon()->size(), QSize(20, 20));
        EXPECT_EQ(b->captionLabel()->parentWidget(), b);  // captions always have a parent
        EXPECT_EQ(b->captionLabel()->isVisible(), c.captionShown);
        if (c.captionShown) {
            const QRect icon = b->icon()->geometry(), caption = b->captionLabel()->geometry();
            // Compared with both true and false, so mode 1 also fails if its caption lies below
            // the icon. QRect::bottom() is the last row inside, so a caption directly underneath
            // passes.
            EXPECT_EQ(caption.top() >= icon.bottom(), c.below);
            EXPECT_EQ(caption.left() >= icon.right(), c.right);
        }
    }
}

// While selected, the hover style survives a leave and clicks are swallowed: the counter reaches 1
// before the selection and stays there.
TEST(AlphaButton, SelectedKeepsHoverAndDoesNotClick) {
    MyButtonAlphaBack b(nullptr, 1);
    int clicks = 0;
    QObject::connect(&b, &MyButtonAlphaBack::clicked, [&] { ++clicks; });
    enter(&b);
    EXPECT_EQ(b.styleSheet(), b.hoverStyleSheet());
    leave(&b);
    EXPECT_EQ(b.styleSheet(), b.normalStyleSheet());
    press(&b);
    release(&b);
    EXPECT_EQ(clicks, 1);

    b.setSelected(true);
    EXPECT_EQ(b.styleSheet(), b.hoverStyleSheet());
    leave(&b);
    press(&b);
    release(&b);
    EXPECT_EQ(b.styleSheet(), b.hoverStyleSheet());
    EXPECT_EQ(clicks, 1);

    b.setIconPixmap(QPixmap(21, 11));
    EXPECT_EQ(b.size(), QSize(42, 16));
}

// Here clicked is sent before Dclicked, the reverse of My_button, so "clicked D4" is the expected
// order.
TEST(TextButton, ClickHoverAndCancel) {
    struct Case {
        const char* name;
        bool clickable;
        std::vector<Act> acts;
        const char* signalLog;
    };
    const Case cases[] = {
        {"click", true, {Enter, Press, Release}, "in down clicked D4"},
        {"leave cancels", true, {Press, Leave, Release}, "down out"},
        {"not clickable", false, {Enter, Press, Release, Leave}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        C_TextButton b;
        b.setButtonText("关注");
        b.setId(4);
        b.setClickable(c.clickable);
        Log log;
        QObject::connect(&b, &C_TextButton::mouseIn, [&] { log.words << "in"; });
        QObject::connect(&b, &C_TextButton::mouseOut, [&] { log.words << "out"; });
        QObject::connect(&b, &C_TextButton::dowm_clicked, [&] { log.words << "down"; });
        QObject::connect(&b, &C_TextButton::clicked, [&] { log.words << "clicked"; });
        QObject::connect(&b, &C_TextButton::Dclicked, [&](int id) { log.words << QString("D%1").arg(id); });
        for (Act a : c.acts)
            act(&b, a);
        EXPECT_EQ(log.text(), QString(c.signalLog));
        EXPECT_EQ(b.cursor().shape(), c.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    C_TextButton b;
    b.setButtonText("关注");
    enter(&b);
    // Hover is shown by wrapping the text in underline tags, so text() returns the markup as well.
    EXPECT_EQ(b.text(), QString("<u>关注</u>"));
    b.setButtonText("取消");  // while hovered: plain until the next enter
    EXPECT_EQ(b.text(), QString("取消"));
    leave(&b);
    enter(&b);
    EXPECT_EQ(b.text(), QString("<u>取消</u>"));

    // This variant leaves its text without the underline on hover.
    C_TextButton_A a;
    a.setButtonText("关注");
    enter(&a);
    EXPECT_EQ(a.text(), QString("关注"));
}

// The hint is a label of its own, shown exactly while the text is empty. The edit is never shown,
// so the test asks isHidden(), which reads the label's own flag; isVisible() would be false
// throughout.
TEST(LineEdit, HintFollowsTheText) {
    MyQLineEdit_B edit;
    QStringList seen;
    QObject::connect(&edit, &MyQLineEdit_B::signal_this_txt_changed, [&](const QString& t) { seen << t; });
    EXPECT_EQ(edit.hintLabel()->text(), QString("请输入想搜索的文字"));
    EXPECT_EQ(edit.hintLabel()->geometry(), QRect(10, 1, 120, 28));
    EXPECT_FALSE(edit.hintLabel()->isHidden());
    edit.setText("打印机");
    EXPECT_TRUE(edit.hintLabel()->isHidden());
    edit.setText("");
    EXPECT_FALSE(edit.hintLabel()->isHidden());
    // Clearing the text is reported too, as an empty string.
    EXPECT_EQ(seen, QStringList({"打印机", ""}));
}
