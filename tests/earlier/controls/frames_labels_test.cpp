// The icon labels, the file-entry item and the small frames of the earlier
// controls, driven by synthetic mouse events.
#include "app/earlier/controls/art.h"
#include "app/earlier/controls/icon_labels.h"
#include "app/earlier/controls/small_frames.h"
#include "app/ui/kit/my_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

// Sends the event straight to the widget, at once and without a window on screen. As Qt does it, a
// release names the left button as its cause but no longer lists it as held. Local and global
// points are given apart, because a widget that moves under the pointer changes the first and not
// the second.
void mouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global) {
    QMouseEvent e(type, local, global, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The centre serves as both local and global point, which is enough for widgets that do not drag.
void mouse(QWidget* w, QEvent::Type type) {
    const QPoint c = w->rect().center();
    mouse(w, type, c, c);
}

void hover(QWidget* w, QEvent::Type type) {
    QEvent e(type);
    QApplication::sendEvent(w, &e);
}

// The widgets paint their ground with a textured window brush; without a texture this gives a null
// image.
QImage groundOf(QWidget* w) { return w->palette().brush(QPalette::Window).texture().toImage(); }
// Both this and asArgb bring images to one format, since QImage treats images of different formats
// as unequal even when they look the same.
QImage picture(const char* path) { return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32_Premultiplied); }
QImage asArgb(const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// --- icon labels ---------------------------------------------------------------

struct PressCase {
    const char* name;
    // A maker and not a widget, so that the widget is created when its case runs and is deleted
    // right after it.
    std::function<QWidget*()> make;
    bool select;
    int expectedClicks;
};

TEST(IconLabels, APressReachesTheOwnerOnlyWhileTheLabelIsNotSelected) {
    // A and C go quiet once selected, while B reports its click in either state.
    const PressCase cases[] = {
        {"button", [] { return new C_Icon_Button("a", nullptr); }, false, 1},
        {"plain label", [] { return new C_Icon_Label("a", nullptr); }, false, 1},
        {"A", [] { return new C_Icon_Label_A("a", nullptr, 7); }, false, 1},
        {"A selected", [] { return new C_Icon_Label_A("a", nullptr, 7); }, true, 0},
        {"C", [] { return new C_Icon_Label_C("a", nullptr, 7); }, false, 1},
        {"C selected", [] { return new C_Icon_Label_C("a", nullptr, 7); }, true, 0},
        {"B selected still reports", [] { return new C_Icon_Label_B("a", nullptr, 7); }, true, 1},
    };
    for (const PressCase& c : cases) {
        std::unique_ptr<QWidget> w(c.make());
        int clicks = 0;
        // Starts at a value that is not the id 7 given to the labels, so a signal without the id
        // shows up.
        int carried = -1;
        // C_Icon_Label_C has no branch of its own. It is caught by this cast, so it has to stay
        // derived from C_Icon_Label_A; otherwise its cases would go unselected and uncounted.
        if (auto* a = qobject_cast<C_Icon_Label_A*>(w.get())) {
            if (c.select) a->select();
            QObject::connect(a, &C_Icon_Label_A::clicked, [&](int id) { ++clicks, carried = id; });
        } else if (auto* b = qobject_cast<C_Icon_Label_B*>(w.get())) {
            if (c.select) b->select();
            QObject::connect(b, &C_Icon_Label_B::clicked, [&](int id) { ++clicks, carried = id; });
        } else if (auto* l = qobject_cast<C_Icon_Label*>(w.get())) {
            QObject::connect(l, &C_Icon_Label::clicked, [&] { ++clicks; });
        } else if (auto* p = qobject_cast<C_Icon_Button*>(w.get())) {
            QObject::connect(p, &C_Icon_Button::clicked, [&] { ++clicks; });
        }
        // Both halves of a click are sent, so a widget that reported on the press and again on the
        // release would count 2.
        mouse(w.get(), QEvent::MouseButtonPress);
        mouse(w.get(), QEvent::MouseButtonRelease);
        EXPECT_EQ(clicks, c.expectedClicks) << c.name;
        // The plain label and the button send no id, so for them carried stays at -1 and is not
        // checked.
        if (clicks && qobject_cast<C_Icon_Button*>(w.get()) == nullptr &&
            qobject_cast<C_Icon_Label*>(w.get()) == nullptr) {
            EXPECT_EQ(carried, 7) << c.name;
        }
    }
}

TEST(IconLabels, TheButtonFiresOnPressAndNeverShowsItselfPressed) {
    C_Icon_Button button("菜单", nullptr);
    QSignalSpy own(&button, &C_Icon_Button::clicked);
    // The base class's own signal stays silent: the press is reported by C_Icon_Button::clicked
    // and not handed on, which is also why isDown remains false.
    QSignalSpy inherited(&button, &QAbstractButton::pressed);
    mouse(&button, QEvent::MouseButtonPress);
    EXPECT_EQ(own.count(), 1);
    EXPECT_FALSE(button.isDown());
    mouse(&button, QEvent::MouseButtonRelease);
    EXPECT_EQ(own.count(), 1);
    EXPECT_EQ(inherited.count(), 0);
}

TEST(IconLabels, HoverChangesTheGroundOnlyWhileNotSelected) {
    C_Icon_Label_A a("组", nullptr, 1);
    hover(&a, QEvent::Enter);
    EXPECT_EQ(asArgb(groundOf(&a)), picture(":/images/button_A_on.png"));
    hover(&a, QEvent::Leave);
    EXPECT_EQ(asArgb(groundOf(&a)), picture(":/images/button_A_out.png"));
    a.select();
    // A selected label keeps its selected picture when the mouse enters.
    hover(&a, QEvent::Enter);
    EXPECT_EQ(asArgb(groundOf(&a)), picture(":/images/button_A_select.png"));
    a.deselect();
    // Deselecting puts back the resting picture, even though the last event was an enter with no
    // leave after it.
    EXPECT_EQ(asArgb(groundOf(&a)), picture(":/images/button_A_out.png"));

    C_Icon_Label plain("x", nullptr);
    hover(&plain, QEvent::Enter);
    // The plain label has no pictures; its hover is a change of the palette's window colour, and
    // leaving sets the resting colour.
    EXPECT_EQ(plain.palette().color(QPalette::Window), QColor(219, 219, 219));
    hover(&plain, QEvent::Leave);
    EXPECT_EQ(plain.palette().color(QPalette::Window), QColor(237, 237, 237));
}

TEST(IconLabels, OnlySetLabelTextOfAAndCGivesTheBoldBlueForm) {
    C_Icon_Label_A a("局域网", nullptr, 1);
    // The text given to the constructor is shown as it is; the markup comes with setLabelText.
    EXPECT_EQ(a.textLabel()->text(), QStringLiteral("局域网"));
    a.setLabelText("宿舍");
    EXPECT_EQ(a.textLabel()->text(),
              QStringLiteral("<font color='#11437d' style=' font-weight:600; font-size:14px; '>宿舍</font>"));
    C_Icon_Label_C c("x", nullptr, 1);
    c.setLabelText("y");
    EXPECT_TRUE(c.textLabel()->text().startsWith("<font color='#11437d'"));
    EXPECT_EQ(c.width(), 125);
    EXPECT_EQ(c.height(), 25);
    C_Icon_Label_B b("x", nullptr, 1);
    b.setLabelText("y");
    // B takes the same call without adding markup.
    EXPECT_EQ(b.textLabel()->text(), QStringLiteral("y"));
}

// --- C_IconText ------------------------------------------------------------------

const QString kLongName = QStringLiteral("一份很长很长的打印文档名称-第二版-最终稿.docx");
const QString kLongSize = QStringLiteral("1234567890 KB 共计");

TEST(IconText, NamesAndSizesAreElidedToTheWidthOfTheirMode) {
    struct Case {
        int mode;
        int nameWidth;  // -1: the name stays whole
        int sizeWidth;  // -1: the size stays whole
    };
    // For an item 100 pixels wide: mode 0 leaves 45 pixels each for name and size, mode 1 leaves
    // 25 for the name and does not cut the size, mode 2 cuts neither.
    const Case cases[] = {{0, 45, 45}, {1, 25, -1}, {2, -1, -1}};
    // The expected texts are cut with the application font, so they match as long as the labels
    // use that font too.
    const QFontMetrics fm(QApplication::font());
    for (const Case& c : cases) {
        C_IconText item(c.mode);
        item.setName(kLongName);
        item.setSizeText(kLongSize);
        item.setItemWidth(100);
        const QString name = item.nameLabel()->text();
        const QString size = item.sizeLabel()->text();
        if (c.nameWidth < 0) {
            EXPECT_EQ(name, kLongName) << c.mode;
        } else {
            EXPECT_EQ(name, fm.elidedText(kLongName, Qt::ElideRight, c.nameWidth)) << c.mode;
            // Makes sure the name really was cut; a name short enough to fit would pass the line
            // above without testing anything.
            EXPECT_NE(name, kLongName) << c.mode;
            EXPECT_LE(fm.horizontalAdvance(name), c.nameWidth) << c.mode;
        }
        if (c.sizeWidth < 0) {
            EXPECT_EQ(size, kLongSize) << c.mode;
        } else {
            EXPECT_EQ(size, fm.elidedText(kLongSize, Qt::ElideRight, c.sizeWidth)) << c.mode;
            EXPECT_NE(size, kLongSize) << c.mode;
        }
        // Eliding touches the label alone, so a later change of width can start again from the
        // full name.
        EXPECT_EQ(item.name(), kLongName) << "the whole name is kept";
        item.setUnderline(true);
        // The underline goes round the text on show, which is the cut one in modes 0 and 1.
        EXPECT_EQ(item.nameLabel()->text(), "<u>" + (c.nameWidth < 0 ? kLongName : name) + "</u>") << c.mode;
        item.setUnderline(false);
        // Taking the underline off brings back the cut text, not the whole name.
        EXPECT_EQ(item.nameLabel()->text(), c.nameWidth < 0 ? kLongName : name) << c.mode;
    }
}

TEST(IconText, IconsComeInAt32PixelsAndANullIconChangesNothing) {
    C_IconText item(1);
    item.setIcon(nullptr);
    // A null icon on a new item leaves it without a picture.
    EXPECT_TRUE(item.iconPixmap().isNull());
    QPixmap wide(64, 32);
    wide.fill(Qt::red);
    const QIcon icon(wide);
    item.setIcon(&icon);
    // The 64 by 32 picture is brought down to 32 wide; its height is bounded and not fixed, as the
    // proportions may be kept.
    EXPECT_EQ(item.iconPixmap().width(), 32);
    EXPECT_LE(item.iconPixmap().height(), 32);
    // The cache key names the pixmap's content, so an equal key after the null icon means that the
    // picture was not replaced.
    const qint64 key = item.iconPixmap().cacheKey();
    item.setIcon(nullptr);
    EXPECT_EQ(item.iconPixmap().cacheKey(), key);
    item.setIconFile(":/images/sys_drive.png");
    EXPECT_EQ(item.iconPixmap().size(), QSize(32, 32));
}

TEST(IconText, TheCheckBoxColumnFollowsTheCheckBox) {
    C_IconText two(2);
    two.setCheckVisible(false);
    // isHidden is asked because the item itself is never shown, and isVisible would be false in
    // both halves of the test.
    EXPECT_TRUE(two.checkBox()->isHidden());
    // The column gives up its 20 pixels with the box, so the icon does not stay indented.
    EXPECT_EQ(two.mainGrid()->columnMinimumWidth(0), 0);
    C_IconText zero(0);
    zero.setCheckVisible(true);
    EXPECT_FALSE(zero.checkBox()->isHidden());
    EXPECT_EQ(zero.mainGrid()->columnMinimumWidth(0), 20);
}

TEST(IconText, AReleaseOnAnyOfItsLabelsIsAClickOfTheItem) {
    C_IconText item(0);
    item.setNote("备注");
    // The label holds the note wrapped in markup, while note() gives back the plain text.
    EXPECT_EQ(item.noteLabel()->text(), QStringLiteral("<font color='#858585' style=' font-weight:300; '>备注</font>"));
    EXPECT_EQ(item.note(), QStringLiteral("备注"));
    QSignalSpy clicks(&item, &C_IconText::clicked);
    for (QLabel* l : {static_cast<QLabel*>(item.nameLabel()), static_cast<QLabel*>(item.sizeLabel()),
                      static_cast<QLabel*>(item.noteLabel())}) {
        // Taken afresh for each label, so the check on the press does not count the releases of
        // the labels before it.
        const int before = clicks.count();
        mouse(l, QEvent::MouseButtonPress);
        EXPECT_EQ(clicks.count(), before) << "a press is not a click";
        mouse(l, QEvent::MouseButtonRelease);
        hover(l, QEvent::Enter);
        hover(l, QEvent::Leave);
    }
    // Three labels with one release each; the presses and the hover events added nothing.
    EXPECT_EQ(clicks.count(), 3);
}

// --- DV_MoveBox ------------------------------------------------------------------

// A box in a 400 x 400 area; the screen origin of the area is at (1000, 1000).
struct MoveBoxFixture {
    QWidget area;
    // Owned by area as its child, so the fixture does not delete it.
    DV_MoveBox* box;
    std::unique_ptr<QSignalSpy> over;
    explicit MoveBoxFixture(int side = 100) {
        area.resize(400, 400);
        box = new DV_MoveBox(&area, 0, 0);
        box->setBoxSize(side, side);
        box->setGeometry(0, 0, side, side);
        // The area is never shown, so the layout is run by hand; without it the grip would have no
        // place yet and gripCentre would be wrong.
        box->layout()->activate();
        over = std::make_unique<QSignalSpy>(box, &DV_MoveBox::overmove);
    }
    // Depends on where the box is at the moment of the call: with the box at (30, 40), the local
    // point (50, 50) is (1080, 1090) on the screen.
    QPoint global(QPoint local) const { return local + box->pos() + QPoint(1000, 1000); }
    // Press at a point of the box, move the pointer by delta, release.
    void drag(QPoint local, QPoint delta) {
        // Worked out once, before the press. The box moves during the drag, so asking again for
        // the release would add that movement a second time.
        const QPoint g = global(local);
        mouse(box, QEvent::MouseButtonPress, local, g);
        mouse(box, QEvent::MouseMove, local + delta, g + delta);
        mouse(box, QEvent::MouseButtonRelease, local + delta, g + delta);
    }
    QPoint gripCentre() const { return box->grip()->geometry().center(); }
};

TEST(MoveBox, DragsStayInsideTheAreaAndTheSideInsideItsLimits) {
    struct Case {
        const char* name;
        int side;
        QPoint start;      // moved there first (inside drag)
        // The grip changes the size and the inside moves the box.
        bool grip;         // the drag takes the grip, else the inside at (50%, 50%)
        QPoint delta;
        QRect expected;
    };
    // The area is 400 wide, so a box of 100 stops at 300. Growing is bounded by the nearer edge:
    // from x 350 there are 50 pixels left, from y 370 there are 30, and the box stays square.
    // Shrinking stops at 10. Growing 40 by (60, 20) would give 100 by 60, and the smaller value,
    // 60, is taken for both sides.
    const Case cases[] = {
        {"moved past the lower right corner", 100, {0, 0}, false, {1000, 1000}, {300, 300, 100, 100}},
        {"moved past the upper left corner", 100, {120, 80}, false, {-1000, -1000}, {0, 0, 100, 100}},
        {"moved inside", 100, {0, 0}, false, {30, 40}, {30, 40, 100, 100}},
        {"grown past the right edge", 40, {350, 10}, true, {500, 500}, {350, 10, 50, 50}},
        {"grown past the bottom edge", 20, {10, 370}, true, {500, 500}, {10, 370, 30, 30}},
        {"shrunk far up-left", 40, {100, 100}, true, {-500, -500}, {100, 100, 10, 10}},
        {"grown to the smaller side", 40, {0, 0}, true, {60, 20}, {0, 0, 60, 60}},
    };
    for (const Case& c : cases) {
        MoveBoxFixture f(c.side);
        // The box begins at (0, 0), so a drag of its inside by start puts it exactly at start; the
        // assertion after it confirms that before the real drag.
        if (c.start != QPoint(0, 0)) f.drag({c.side / 2, c.side / 2}, c.start);
        ASSERT_EQ(f.box->boxRect().topLeft(), c.start) << c.name;
        // The grip's centre is relative to the box and so still holds after the box has been
        // moved.
        const QPoint from = c.grip ? f.gripCentre() : QPoint(c.side / 2, c.side / 2);
        f.drag(from, c.delta);
        // The rectangle the box keeps for itself and the widget's real geometry have to agree
        // after the drag.
        EXPECT_EQ(f.box->boxRect(), c.expected) << c.name;
        EXPECT_EQ(f.box->geometry(), c.expected) << c.name;
        EXPECT_EQ(f.box->dragMode(), DV_MoveBox::None) << c.name;
    }
}

TEST(MoveBox, APressOnTheOuterEdgeStartsNothingButItsReleaseStillReports) {
    // One point on each side of the 100 pixel box, in its outermost line of pixels: x 0, x 99, y 0
    // and y 99.
    const QPoint edges[] = {{0, 5}, {99, 50}, {50, 0}, {50, 99}};
    for (QPoint at : edges) {
        MoveBoxFixture f;
        const QPoint g = f.global(at);
        mouse(f.box, QEvent::MouseButtonPress, at, g);
        EXPECT_EQ(f.box->dragMode(), DV_MoveBox::None);
        mouse(f.box, QEvent::MouseMove, at + QPoint(40, 40), g + QPoint(40, 40));
        // With no drag begun, a move of 40 pixels either way changes nothing.
        EXPECT_EQ(f.box->geometry(), QRect(0, 0, 100, 100));
        mouse(f.box, QEvent::MouseButtonRelease, at, g);
        // overmove is sent on the release whether or not a drag took place, so a receiver must not
        // read it as proof of a change.
        EXPECT_EQ(f.over->count(), 1);
    }
}

// --- the other small frames --------------------------------------------------------

TEST(SmallFrames, TheViewSwitchReportsOnlyAChange) {
    DV_Tool_B tool;
    QSignalSpy spy(&tool, &DV_Tool_B::ToolBclicked);
    // Taken before any click, to have the picture of A in its chosen state.
    const QImage a1 = tool.buttonA()->pixmap(Qt::ReturnByValue).toImage();
    tool.click_A();
    // View 1 is the one set at the start, so choosing A again reports nothing.
    EXPECT_EQ(spy.count(), 0);
    tool.click_B();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_EQ(tool.view(), 2);
    const QImage merge(":/images/sys_friendsView_merge.png");
    // The merged picture holds both states of A side by side in cells of 18 by 18: chosen at x 0,
    // not chosen at x 18.
    EXPECT_EQ(asArgb(a1), asArgb(merge.copy(0, 0, 18, 18)));
    EXPECT_EQ(asArgb(tool.buttonA()->pixmap(Qt::ReturnByValue).toImage()), asArgb(merge.copy(18, 0, 18, 18)));
    tool.click_B();
    EXPECT_EQ(spy.count(), 1);
    // Goes through the label's own mouse events this time, which shows that they are wired to the
    // same switch as click_A.
    mouse(tool.buttonA(), QEvent::MouseButtonPress);
    mouse(tool.buttonA(), QEvent::MouseButtonRelease);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    EXPECT_EQ(tool.size(), QSize(40, 18));
}

TEST(SmallFrames, HeadBarsTintOnlyTheGreyLookAndClickOnRelease) {
    // 0 gives the bar with the grey look, 1 the one with a picture; both get the same hover below,
    // and the second must not react.
    DV_tableBar grey(0);
    DV_tableBar picture(1);
    const QImage before = picture.pixmap(Qt::ReturnByValue).toImage();
    EXPECT_FALSE(before.isNull());
    hover(&grey, QEvent::Enter);
    hover(&picture, QEvent::Enter);
    EXPECT_TRUE(grey.styleSheet().startsWith("background-color: rgb(219, 225, 219)"));
    EXPECT_EQ(picture.pixmap(Qt::ReturnByValue).toImage(), before);
    // An empty style sheet shows that the hover did not reach the picture bar by that way either.
    EXPECT_TRUE(picture.styleSheet().isEmpty());
    hover(&grey, QEvent::Leave);
    EXPECT_TRUE(grey.styleSheet().startsWith("background-color: rgb(219, 219, 219)"));
    QSignalSpy clicked(&grey, &DV_tableBar::clicked);
    mouse(&grey, QEvent::MouseButtonPress);
    EXPECT_EQ(clicked.count(), 0);
    mouse(&grey, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(SmallFrames, AFocusedCellIsPaintedLikeAnUnfocusedOneWithItsGridLine) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "单元格");
    QTableView view;
    view.setModel(&model);
    // The view is its parent and deletes it.
    auto* delegate = new NoFocusDelegate(&view);
    EXPECT_EQ(delegate->parent(), &view);
    // Paints the same cell into a fresh white image; the focus flag is the single difference
    // between two calls, so equal images mean that no focus frame is drawn.
    const auto paint = [&](bool focused) {
        QImage image(80, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = QRect(0, 0, 80, 24);
        option.state |= QStyle::State_Enabled;
        if (focused) option.state |= QStyle::State_HasFocus;
        // An unusual pen colour, so that a delegate that left its grid pen in the painter would be
        // noticed.
        p.setPen(Qt::magenta);
        delegate->paint(&p, option, model.index(0, 0));
        EXPECT_EQ(p.pen().color(), QColor(Qt::magenta)) << "the painter's pen is given back";
        // The painter has to finish before the image it paints on is returned.
        p.end();
        return image;
    };
    const QImage focused = paint(true);
    EXPECT_EQ(focused, paint(false));
    // Row 23 is the last of the 24 rows, where the line under the cell runs; x 40 is the middle of
    // its width.
    EXPECT_EQ(QColor(focused.pixel(40, 23)), delegate->gridPen().color());
}

TEST(SmallFrames, TheConsoleCollectsLines) {
    DV_DOS dos;
    dos.appendLine("a");
    dos.appendLine("b");
    // Each line gets its own line break, the last one included.
    EXPECT_EQ(dos.buffer(), QStringLiteral("a\nb\n"));
    // Lines go into the buffer and are not put into the text field by appendLine.
    EXPECT_TRUE(dos.textEdit()->toPlainText().isEmpty());
}

TEST(SmallFrames, TheHintAndTheTitleStrip) {
    MQ_Show_Double hint;
    EXPECT_TRUE(hint.isHidden());
    EXPECT_EQ(hint.button()->geometry(), QRect(194, 48, 48, 18));
    QSignalSpy known(&hint, &MQ_Show_Double::sognal_I_Know);
    // The hint stays hidden; events sent directly still reach its button.
    mouse(hint.button(), QEvent::MouseButtonPress);
    mouse(hint.button(), QEvent::MouseButtonRelease);
    EXPECT_EQ(known.count(), 1);

    Net_Worktext strip(nullptr);
    EXPECT_EQ(strip.titleLabel()->text(), QStringLiteral("网上邻居"));
    strip.resize(200, 30);
    strip.setTitle("局域网");
    // The title may take 180 of the strip's 200 pixels, 20 less than its width, which is why the
    // strip is resized before the title is set.
    EXPECT_EQ(strip.titleLabel()->maximumWidth(), 180);
    EXPECT_EQ(strip.titleLabel()->text(), QStringLiteral("局域网"));
}

}  // namespace
