// The input and menu controls and the file views of the earlier controls:
// the advertisement strip against the stand-in web service's list, the
// name editor's commit, the waiting box's kinds, drops on the file views,
// the file model's columns and the busy label's frames.
#include "app/earlier/controls/art.h"
#include "app/earlier/controls/file_views.h"
#include "app/earlier/controls/input_controls.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "platform/opener.h"
#include "standin_web.h"
#include "temp_home.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QHideEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>

namespace {

// --- the advertisement strip ------------------------------------------------------

std::string adList(int entries, const std::string& link = "https://ads.example/") {
    // Title and link both end in the entry's index, so a test can tell which entry it sees: entry
    // 0 is titled 广告0. Zero entries give an empty data array.
    std::string body = R"({"code":0,"data":[)";
    for (int i = 0; i < entries; ++i) {
        if (i) body += ",";
        body += R"({"title":"广告)" + std::to_string(i) + R"(","adUrl":")" + link + std::to_string(i) + R"("})";
    }
    return body + "]}";
}

// Gives each test a local web service, a hand-driven clock and a recorder of opened links. The
// strip itself is left to the test, because constructing it already sends the request, and the
// reply has to be scripted before that.
class AdStrip : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        ASSERT_TRUE(web.start());
        // The base address is known once the service has started, and it must be in the
        // environment before a strip is built.
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        kit::setClock(&clock);
        // Records the link and reports success, so no browser starts. The function captures this
        // fixture, so TearDown has to take it out again.
        platform::setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override {
        // The strip goes first, while the clock and the service it works with are still there. The
        // clock is a member of the fixture, so kit must let go of it before the fixture is
        // destroyed.
        strip.reset();
        platform::setUrlOpener({});
        kit::setClock(nullptr);
        unsetenv("ORLANE_WEB_BASE");
        web.stop();
        TempHomeTest::TearDown();
    }
    // A strip whose list request has been answered with `reply`.
    void showList(const standin::WebReply& reply) {
        // Scripted before the strip exists, since the request leaves during construction. A test
        // may call this repeatedly: the new strip is built first, and the assignment then destroys
        // the one before it.
        web.script(kListPath, reply);
        strip = std::make_unique<C_GundongMessage>(nullptr);
        // The reply travels over a real connection, so this waits in real time; advancing the
        // manual clock would not bring it.
        ASSERT_TRUE(testutil::waitUntil([&] { return strip->listAnswered(); }, 10000));
    }
    // Position of caption i inside the strip. In the tests y 3 is the resting place, negative
    // values lie above it, and 27 is where a caption ends after sliding out.
    QPoint at(int i) const { return strip->itemLabel(i)->pos(); }

    // The doubled slash is part of the target as the service receives it, and the first test
    // compares it literally.
    static constexpr const char* kListPath = "//SoftAd/getAdList";
    standin::WebService web;
    kit::ManualClock clock;
    QList<QUrl> opened;
    std::unique_ptr<C_GundongMessage> strip;
};

TEST_F(AdStrip, AsksTheServiceForItsListOnce) {
    showList(standin::WebReply::json(adList(2)));
    const auto records = web.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "GET");
    EXPECT_EQ(records[0].target, kListPath);
}

// An unusable reply still counts as an answer: showList returns and the strip has no items. Two
// entries are the fewest that rotate, and 25 are cut to 20.
TEST_F(AdStrip, ShowsAtMostTwentyEntriesAndRotatesOnlyWithTwoOrMore) {
    struct Case {
        const char* name;
        std::string body;
        int items;
        bool rotates;
    };
    const Case cases[] = {
        {"not JSON", "<html>", 0, false},
        {"no data array", R"({"code":0})", 0, false},
        {"empty data", R"({"code":0,"data":[]})", 0, false},
        {"one entry", adList(1), 1, false},
        {"two entries", adList(2), 2, true},
        {"25 entries", adList(25), 20, true},
    };
    for (const Case& c : cases) {
        showList(standin::WebReply::json(c.body));
        EXPECT_EQ(strip->itemCount(), c.items) << c.name;
        EXPECT_EQ(strip->rotating(), c.rotates) << c.name;
        // With no items there is no label to ask for, so the position and text checks are skipped.
        if (c.items) {
            EXPECT_EQ(at(0), QPoint(25, 3)) << c.name;
            EXPECT_EQ(strip->itemLabel(0)->text(),
                      QStringLiteral("<font color='#114375' style=' font-weight:600; font-size:12px; '>广告0</font>"))
                << c.name;
        }
        // The next caption waits with its top above the strip's upper edge until its slide begins.
        if (c.items > 1) {
            EXPECT_EQ(at(1), QPoint(25, -23)) << c.name;
        }
        // One round takes 11200 ms, so 60000 ms covers more than five of them, long enough for a
        // single entry that wrongly rotated to have moved.
        clock.advance(60000);
        if (c.items == 1) {
            EXPECT_EQ(at(0), QPoint(25, 3)) << "a single entry never moves";
        }
    }
}

// Follows one full circle through the 20 kept entries. A round is 10000 ms of standing still plus
// 1200 ms of sliding, 11200 ms in total.
TEST_F(AdStrip, TheNextCaptionSlidesInFromAboveAndTheTwentiethWrapsToTheFirst) {
    showList(standin::WebReply::json(adList(25)));
    clock.advance(10000);
    EXPECT_EQ(at(0), QPoint(25, 3)) << "still for ten seconds";
    clock.advance(600);
    // Half of the slide has passed, so both captions have moved 12 of 24 pixels. The incoming one
    // starts at -21 and is now at -9; the outgoing one went from 3 to 15.
    EXPECT_EQ(at(1), QPoint(25, 2 * 6 - 21));
    EXPECT_EQ(at(0), QPoint(25, 2 * 6 + 3));
    clock.advance(600);
    // After the full 24 pixels the incoming caption rests at -21 + 24 = 3, and just now the index
    // moves on to it.
    EXPECT_EQ(at(1), QPoint(25, 3));
    EXPECT_EQ(strip->currentIndex(), 1);
    EXPECT_EQ(strip->nextIndex(), 2);
    // Eighteen more rounds lead from index 1 to 19, the last of the 20 kept entries, whose
    // successor is 0 and not 20.
    clock.advance(18 * 11200);
    EXPECT_EQ(strip->currentIndex(), 19);
    EXPECT_EQ(strip->nextIndex(), 0);
    clock.advance(11200);
    EXPECT_EQ(strip->currentIndex(), 0);
    EXPECT_EQ(at(0), QPoint(25, 3));
    // Caption 19 has slid out below: 3 + 24 = 27.
    EXPECT_EQ(at(19), QPoint(25, 27));
}

// Just http and https links reach the opener. Files, scripts, other schemes, bare paths and an
// empty link are ignored when clicked, though the entry itself is still shown.
TEST_F(AdStrip, OnlyWebLinksOpen) {
    struct Case {
        const char* link;
        bool opens;
    };
    const Case cases[] = {
        {"https://ads.example/a", true},       {"http://ads.example/b?x=1", true},
        {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
        {"ftp://ads.example/c", false},        {"/usr/bin/xterm", false},
        {"mailto:someone@example.com", false}, {"", false},
    };
    for (const Case& c : cases) {
        // The recorder belongs to the fixture and is shared by the cases, so a link opened by an
        // earlier case would be counted again.
        opened.clear();
        showList(standin::WebReply::json(R"({"data":[{"title":"t","adUrl":")" + std::string(c.link) + R"("}]})"));
        ASSERT_EQ(strip->itemCount(), 1);
        // A click is a press and a release at the same point. The release names the left button as
        // its cause but lists no button as held, as Qt does when the last one goes up.
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip->itemLabel(0), &press);
        QApplication::sendEvent(strip->itemLabel(0), &release);
        // An assertion and not an expectation, because opened[0] is read next and must exist.
        ASSERT_EQ(opened.size(), c.opens ? 1 : 0) << c.link;
        if (c.opens) {
            EXPECT_EQ(opened[0], QUrl(c.link));
        }
    }
}

// 400 characters take 1200 bytes. 341 of them take 1023, and one more would need 1026, so the cut
// falls before the 342nd and leaves the last byte of the limit unused.
TEST_F(AdStrip, ALongTitleIsCutToWholeCharactersWithin1024Bytes) {
    std::string wide;
    for (int i = 0; i < 400; ++i) wide += "字";  // 3 bytes each
    showList(standin::WebReply::json(R"({"data":[{"title":")" + wide + R"(","adUrl":"https://a.example/"}]})"));
    const QString caption = strip->itemLabel(0)->text();
    // The caption is wrapped in a font tag. The first section drops everything up to the end of
    // the opening tag, the second keeps what stands before the closing one.
    const QString kept = caption.section('>', 1).section('<', 0, 0);
    EXPECT_EQ(kept, QString(341, QChar(0x5B57)));
}

// The service takes the request and does not answer. Destroying the strip must then abandon the
// request, not wait for a reply.
TEST_F(AdStrip, GoesAtOnceWhileItsRequestWaits) {
    web.script(kListPath, standin::WebReply::never());
    strip = std::make_unique<C_GundongMessage>(nullptr);
    // Waits until the service has seen the request, so that the strip is destroyed with it really
    // under way.
    ASSERT_TRUE(testutil::waitUntil([&] { return web.count() >= 1; }, 5000));
    QElapsedTimer t;
    t.start();
    strip.reset();
    EXPECT_LT(t.elapsed(), 1000);
    // Runs whatever was queued while the strip was alive; a late event that still reached for the
    // strip would show up here.
    QCoreApplication::processEvents();
}

// --- C_Button_Text, C_Londing ---------------------------------------------------------

TEST(ButtonText, StatesOutsideTheStripShowTheFirstAndABadPictureKeepsTheButton) {
    earlier::initArt();
    C_Button_Text b(2, ":/images/sys_friendsView_merge.png", QStringLiteral("合并"));
    EXPECT_EQ(b.size(), QSize(60, 60));
    // Valid states are 1 and 2, and others fall back to 1. State 2 comes before the final 1, so
    // that step is a real change and not a fallback left standing.
    for (auto [asked, shown] : {std::pair{0, 1}, {3, 1}, {-1, 1}, {2, 2}, {1, 1}}) {
        b.setState(asked);
        EXPECT_EQ(b.imageButton()->state(), shown) << asked;
    }
    // The pointer is kept to prove that a picture that cannot be loaded leaves the very same
    // button object in place, not a new one.
    My_button* before = b.imageButton();
    EXPECT_FALSE(b.setImage("/no/such/picture.png", 3));
    EXPECT_EQ(b.imageButton(), before);
    EXPECT_TRUE(b.setImage(":/images/sys_circle.png", 5));
    EXPECT_NE(b.imageButton(), nullptr);
    // The inner button takes the 5 passed with the new picture, while the outer control goes on
    // reporting the 2 from its constructor.
    EXPECT_EQ(b.imageButton()->getStateCount(), 5);
    EXPECT_EQ(b.stateCount(), 2) << "the kept count stays";
    b.setId(9);
    QSignalSpy clicked(&b, &C_Button_Text::clicked);
    QSignalSpy withId(&b, &C_Button_Text::id_clicked);
    // One click of the inner button is passed on as two signals, one plain and one carrying the id
    // set above.
    b.imageButton()->emitClicked();
    EXPECT_EQ(clicked.count(), 1);
    ASSERT_EQ(withId.count(), 1);
    EXPECT_EQ(withId.at(0).at(0).toInt(), 9);
}

TEST(WaitingBox, EachKindHasItsTextAndCancelButton) {
    const QString bold = QStringLiteral("<div style='  font-weight:600; font-size:12px;'><b>%1</b></div>");
    struct Case {
        int kind;
        QString text;
        bool cancel;
    };
    // One box runs through the rows, so their order is part of the test. Kinds 0 to 2 show their
    // own text and ignore the given one, while the others show it. Unknown kinds leave the cancel
    // button alone, so their expected value comes from the row before.
    const Case cases[] = {
        {1, bold.arg("登录中，请稍等……"), false},
        {0, bold.arg("正在获取远程数据，请稍等……"), true},
        {2, bold.arg("正在加载用户数据，请稍等……"), false},
        {3, bold.arg("自定义"), false},
        {4, bold.arg("自定义"), true},
        {5, bold.arg("自定义"), true},  // unknown kind: as kind 4 left it
        {-1, bold.arg("自定义"), true},
    };
    // Before setMessage is called, the box is hidden and already carries the text of kind 0.
    C_Londing box;
    EXPECT_TRUE(box.isHidden());
    EXPECT_EQ(box.text(), bold.arg("正在获取远程数据，请稍等……"));
    for (const Case& c : cases) {
        box.setMessage(QStringLiteral("自定义"), c.kind);
        EXPECT_EQ(box.text(), c.text) << c.kind;
        // isHidden() is used because the box has not been shown yet: isVisible() would be false
        // for each child, whatever the kind did to the button.
        EXPECT_EQ(!box.cancelButton()->isHidden(), c.cancel) << c.kind;
    }
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator without a
    // percentage.
    EXPECT_EQ(box.busyBar()->maximum(), 0);
    // Shown first, so that the box being hidden afterwards can be put down to the cancel button.
    box.show();
    QSignalSpy gone(&box, &C_Londing::this_delete);
    box.cancelButton()->click();
    EXPECT_TRUE(box.isHidden());
    EXPECT_EQ(gone.count(), 1);
}

// --- C_Name_Edit ----------------------------------------------------------------------

TEST(NameEdit, ACommitIsAcceptedOnlyForANewNameOfOneTo200Characters) {
    struct Case {
        const char* name;
        QString typed;
        bool accepted;
    };
    const Case cases[] = {
        {"200 characters", QString(200, QChar(0x6253)), true},
        {"201 characters", QString(201, QChar(0x6253)), false},
        {"empty", QString(), false},
        {"unchanged", QStringLiteral("宿舍打印机"), false},
        {"new", QStringLiteral("三楼打印机"), true},
    };
    // Each case gets a new editor with the same starting name, so neither an accepted name nor a
    // running busy indicator carries over to the next.
    for (const Case& c : cases) {
        C_Name_Edit edit;
        edit.setText(QStringLiteral("宿舍打印机"));
        QSignalSpy renamed(&edit, &C_Name_Edit::signal_edit_name);
        edit.editButton()->emitClicked();
        ASSERT_TRUE(edit.editing()) << c.name;
        // Starting an edit copies the current name into the field. The typed text is therefore set
        // after this point, or it would be overwritten.
        EXPECT_EQ(edit.nameEdit()->text(), QStringLiteral("宿舍打印机")) << c.name;
        EXPECT_TRUE(edit.nameLabel()->isHidden()) << c.name;
        edit.nameEdit()->setText(c.typed);
        edit.saveButton()->click();
        // The editor closes and the label returns whether or not the name is accepted. The
        // outcomes differ in the signal, the displayed name and the busy indicator.
        EXPECT_FALSE(edit.editing()) << c.name;
        EXPECT_FALSE(edit.nameLabel()->isHidden()) << c.name;
        EXPECT_TRUE(edit.nameEdit()->isHidden()) << c.name;
        EXPECT_EQ(renamed.count(), c.accepted ? 1 : 0) << c.name;
        // An accepted name is displayed at once, before anyone confirms the rename; a refused one
        // leaves the old name standing.
        EXPECT_EQ(edit.text(), c.accepted ? c.typed : QStringLiteral("宿舍打印机")) << c.name;
        EXPECT_EQ(!edit.busyIndicator()->isHidden(), c.accepted) << c.name;
        if (c.accepted) {
            // The signal carries the old name first and the new one second.
            EXPECT_EQ(renamed.at(0).at(0).toString(), QStringLiteral("宿舍打印机"));
            EXPECT_EQ(renamed.at(0).at(1).toString(), c.typed);
        }
    }
}

TEST(NameEdit, CancelCommitsNothingAndTheRingTurnsThroughItsFiveStates) {
    C_Name_Edit edit;
    edit.setText(QStringLiteral("旧名"));
    QSignalSpy renamed(&edit, &C_Name_Edit::signal_edit_name);
    edit.slot_start_edit();
    edit.nameEdit()->setText(QStringLiteral("新名"));
    // Cancel throws the typed text away: no signal is sent and the label keeps its name.
    edit.cancelButton()->click();
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(edit.text(), QStringLiteral("旧名"));

    edit.slot_start_edit();
    edit.nameEdit()->setText(QStringLiteral("新名"));
    edit.slot_edit_printername();
    // The ring starts on its last state, so the first step already takes it round to 1.
    EXPECT_EQ(edit.busyIndicator()->state(), 5);
    QList<int> seen;
    // No manual clock is installed here, so the ring turns in real time and is polled. A state is
    // noted just when it differs from the last one, and seven entries cover a full turn and the
    // start of the next.
    ASSERT_TRUE(testutil::waitUntil([&] {
        const int s = edit.busyIndicator()->state();
        if (seen.isEmpty() || seen.last() != s) seen.append(s);
        return seen.size() >= 7;
    }, 5000));
    EXPECT_EQ(seen, (QList<int>{5, 1, 2, 3, 4, 5, 1}));
}

// --- actions, menus, line edits --------------------------------------------------------

TEST(MenuControls, ActionValueMenuHidingAndFocusAreReported) {
    // The byte array given at construction comes back with triggered_signals, which lets a
    // receiver tell what the action stands for without knowing the action object.
    C_QAction action(QStringLiteral("打开"), QByteArray("printer-7"), nullptr);
    QSignalSpy value(&action, &C_QAction::triggered_signals);
    action.trigger();
    ASSERT_EQ(value.count(), 1);
    EXPECT_EQ(value.at(0).at(0).toByteArray(), QByteArray("printer-7"));

    C_QMenu menu;
    // addAction does not take ownership. The action is declared before the menu, so it is
    // destroyed after it.
    menu.addAction(&action);
    QSignalSpy gone(&menu, &C_QMenu::signalDelete);
    menu.show();
    menu.setMenuHidden(true);
    EXPECT_EQ(gone.count(), 1);
    // Empties the menu but does not delete this action, since the menu is not its parent.
    menu.clearMenu();
    EXPECT_TRUE(menu.actions().isEmpty());

    C_DVLineEdit line;
    QSignalSpy in(&line, &C_DVLineEdit::signal_focusIn);
    QSignalSpy out(&line, &C_DVLineEdit::signal_focusOut);
    // The focus events are sent directly, so the line edit needs neither a visible window nor an
    // active one.
    QFocusEvent fin(QEvent::FocusIn);
    QFocusEvent fout(QEvent::FocusOut);
    QApplication::sendEvent(&line, &fin);
    QApplication::sendEvent(&line, &fout);
    EXPECT_EQ(in.count(), 1);
    EXPECT_EQ(out.count(), 1);
}

// --- drops on the file views ----------------------------------------------------------

std::unique_ptr<QMimeData> mime(const char* kind) {
    // Each name adds one kind of data, and a name that matches none would give an empty object.
    auto m = std::make_unique<QMimeData>();
    const std::string k = kind;
    if (k == "text") m->setText("just text");
    if (k == "local") m->setUrls({QUrl::fromLocalFile("/tmp/报告.pdf")});
    // The web address stands first and a local file second. The expected report is the marker for
    // an unknown name, so a later local file does not make up for the first entry.
    if (k == "web") m->setUrls({QUrl("https://example.com/a.pdf"), QUrl::fromLocalFile("/tmp/b")});
    // The list format is present but holds no address, which is a different case from data without
    // that format.
    if (k == "empty urls") m->setData("text/uri-list", QByteArray());
    // The length is passed explicitly, because a QByteArray built from the pointer alone would end
    // at the first zero byte.
    if (k == "items") m->setData("application/x-qstandarditemmodeldatalist", QByteArray("\0\0\0\0", 4));
    return m;
}

// A null result means the drop is not reported at all, which happens for plain text, for a drag
// from the view itself, and when external drops are off. File data without a usable local path
// gives one of two markers.
TEST(FileDrops, EachDropReportsItsPathOrItsMarker) {
    struct Case {
        const char* data;
        bool fromSelf;
        bool acceptExternal;
        QString reported;  // null: nothing
    };
    const Case cases[] = {
        {"text", false, true, QString()},
        {"local", false, true, QStringLiteral("/tmp/报告.pdf")},
        {"web", false, true, QStringLiteral("UN_KNOW_NAME")},
        {"empty urls", false, true, QStringLiteral("UN_KNOW_URL")},
        {"items", false, true, QStringLiteral("UN_KNOW_URL")},
        {"local", true, true, QString()},
        {"local", false, false, QString()},
    };
    for (const Case& c : cases) {
        const auto m = mime(c.data);
        const QString got = earlier::droppedFileText(m.get(), c.fromSelf, c.acceptExternal);
        // QString's comparison treats null and empty as equal, so whether the result is null is
        // checked separately from its text.
        EXPECT_EQ(got.isNull(), c.reported.isNull()) << c.data;
        EXPECT_EQ(got, c.reported) << c.data;
    }
}

// Sends a drag's enter, move and drop to a view's viewport; returns whether
// enter and move were accepted.
template <class View>
std::pair<bool, bool> dragOnto(View& view, const QMimeData* data) {
    const QPoint p(10, 10);
    QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // Starts out ignored, so isAccepted() can later be true just because the view accepted the
    // event. The move below is treated the same way.
    enter.ignore();
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(view.viewport(), &move);
    // The drop is sent even when enter or move was refused, which a real drag would not do. The
    // view therefore has to judge the drop for itself, and the refused cases check that it reports
    // nothing.
    QDropEvent drop(p, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    return {enter.isAccepted(), move.isAccepted()};
}

template <class View>
void checkViewDrops() {
    // One table serves both view classes. Enter depends on the kind of data alone, while move also
    // needs external drops to be allowed: with those off, local files pass enter and fail move.
    struct Case {
        const char* data;
        bool acceptExternal;
        bool enter;
        bool move;
        QString reported;
    };
    const Case cases[] = {
        {"text", true, false, false, QString()},
        {"local", true, true, true, QStringLiteral("/tmp/报告.pdf")},
        {"web", true, true, true, QStringLiteral("UN_KNOW_NAME")},
        {"items", true, true, true, QStringLiteral("UN_KNOW_URL")},
        {"local", false, true, false, QString()},
    };
    for (const Case& c : cases) {
        View view;
        view.resize(200, 200);
        view.setAcceptsExternalDrops(c.acceptExternal);
        QSignalSpy moved(&view, &View::Sinal_moveFile);
        // The events hold a plain pointer to this data, so it has to stay alive until dragOnto
        // returns.
        const auto m = mime(c.data);
        const auto [enter, move] = dragOnto(view, m.get());
        EXPECT_EQ(enter, c.enter) << c.data;
        EXPECT_EQ(move, c.move) << c.data;
        // Asserted, because the first recorded signal is read next.
        ASSERT_EQ(moved.count(), c.reported.isNull() ? 0 : 1) << c.data;
        if (!c.reported.isNull()) {
            EXPECT_EQ(moved.at(0).at(0).toString(), c.reported) << c.data;
        }
    }
}

TEST(FileDrops, TheListViewTakesFilesFromOtherWidgets) { checkViewDrops<MY_QListView>(); }
TEST(FileDrops, TheTableViewTakesFilesFromOtherWidgets) { checkViewDrops<MY_QTableView>(); }

TEST(FileViews, TheTableRootsAtTheFirstColumnOfTheGivenRow) {
    QStandardItemModel model(3, 3);
    MY_QTableView view;
    view.setModel(&model);
    // The view is given column 2 of row 1 and must use column 0 of that row, which is where a
    // QFileSystemModel keeps a folder's children.
    view.setRootIndex(model.index(1, 2));
    EXPECT_EQ(view.rootIndex(), model.index(1, 0));
}

// --- the file model -------------------------------------------------------------------

// Reaches an index of a column the model does not have, as a view asking
// for a fifth column would.
class WideModel : public MY_QFileSystemModel {
public:
    // createIndex is protected, hence the subclass. The row and internal pointer are kept, so the
    // index still refers to the same file; sibling() would return an invalid index for a column
    // beyond the model's four.
    QModelIndex column(const QModelIndex& i, int c) const { return createIndex(i.row(), c, i.internalPointer()); }
};

// A Qt message handler is a plain function and cannot capture anything, so it collects the
// warnings in a global. Other message types are dropped while it is installed.
QStringList g_warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) g_warnings << text;
}

TEST(FileModel, ColumnsAreNameTypeDateSizeAndFoldersReadInChinese) {
    // Both folder names are replaced by the Chinese word; other type texts, the empty one
    // included, pass through unchanged.
    for (auto [base, shown] : {std::pair{"File Folder", "文件夹"}, {"Folder", "文件夹"}, {"txt File", "txt File"},
                               {"", ""}}) {
        EXPECT_EQ(earlier::fileTypeText(QString::fromUtf8(base)), QString::fromUtf8(shown)) << base;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("子目录"));
    QFile file(dir.filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    WideModel model;
    const QModelIndex root = model.setRootPath(dir.path());
    // The model reads the folder on another thread, so both entries have to arrive before their
    // rows and data can be checked.
    ASSERT_TRUE(testutil::waitUntil([&] { return model.rowCount(root) == 2; }, 5000));
    const QModelIndex folder = model.index(dir.filePath("子目录"));
    const QModelIndex txt = model.index(dir.filePath("a.txt"));
    EXPECT_EQ(model.data(folder.sibling(folder.row(), 1)).toString(), QStringLiteral("文件夹"));
    // The qualified calls below skip the override and ask the base class about its own columns.
    // Those run name, size, type, date, so column 1 here is base column 2, column 2 is base 3, and
    // column 3 is base 1.
    const QFileSystemModel& base = model;
    EXPECT_EQ(model.data(txt.sibling(txt.row(), 1)).toString(),
              base.QFileSystemModel::data(txt.sibling(txt.row(), 2)).toString());
    EXPECT_EQ(model.data(txt.sibling(txt.row(), 2)), base.QFileSystemModel::data(txt.sibling(txt.row(), 3)));
    EXPECT_EQ(model.data(txt.sibling(txt.row(), 3)), base.QFileSystemModel::data(txt.sibling(txt.row(), 1)));
    // 128 is Qt::AlignVCenter.
    EXPECT_EQ(model.data(txt, Qt::TextAlignmentRole).toInt(), 128);
    // A role the model does not treat specially is still answered by the base class.
    EXPECT_EQ(model.data(txt, QFileSystemModel::FilePathRole).toString(), dir.filePath("a.txt"));
    EXPECT_FALSE(model.data(txt.sibling(txt.row(), 1), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(txt, Qt::ToolTipRole).isValid());

    QStandardItemModel other(1, 1);
    // The index must be recognised as foreign before its internal pointer is used, since that does
    // not point to a file entry of this model.
    EXPECT_FALSE(model.data(other.index(0, 0)).isValid()) << "an index of another model";

    g_warnings.clear();
    // Installed for the one call below and put back right after it, so later messages go where
    // they normally do.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    const QVariant fifth = model.data(model.column(txt, 4));
    qInstallMessageHandler(previous);
    EXPECT_FALSE(fifth.isValid());
    EXPECT_TRUE(g_warnings.contains("data: invalid display value column 4")) << g_warnings.join('|').toStdString();
    // Beyond the last column the alignment is missing too, not just the text.
    EXPECT_FALSE(model.data(model.column(txt, 4), Qt::TextAlignmentRole).isValid());
}

TEST(FileModel, HeadersAreLeftAlignedWithASpaceBeforeTheName) {
    MY_QFileSystemModel model;
    const char* texts[] = {"Name", "Type", "Date Modified", "Size"};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(model.headerData(s, Qt::Horizontal).toString(), QString::fromLatin1(texts[s]));
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
    // Vertical headers come from the base class, which counts rows from 1, so section 2 reads 3.
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toInt(), 3) << "the generic row number";
    // Runs past the four columns on purpose of coverage: the alignment, 1 for Qt::AlignLeft,
    // depends on neither section nor orientation.
    for (int s = 0; s < 6; ++s)
        for (auto o : {Qt::Horizontal, Qt::Vertical})
            EXPECT_EQ(model.headerData(s, o, Qt::TextAlignmentRole).toInt(), 1);
    // The space before the name is a decoration 16 pixels wide and fully transparent, and just the
    // first column has one. Its width is asserted first, because the loop reads that many pixels.
    const QPixmap space = qvariant_cast<QPixmap>(model.headerData(0, Qt::Horizontal, Qt::DecorationRole));
    ASSERT_EQ(space.width(), 16);
    const QImage image = space.toImage();
    for (int x = 0; x < 16; ++x) EXPECT_EQ(qAlpha(image.pixel(x, 0)), 0);
    EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::DecorationRole).isValid());
}

// --- the busy label -------------------------------------------------------------------

class BusyLabel : public ::testing::Test {
protected:
    // Installed before a test creates its label, so the label's timers run on this clock. It is a
    // member of the fixture, so TearDown has to withdraw it before it is destroyed.
    void SetUp() override { kit::setClock(&clock); }
    void TearDown() override { kit::setClock(nullptr); }
    kit::ManualClock clock;
};

TEST_F(BusyLabel, FramesOutOfRangeShowTheFirst) {
    MY_Jdt jdt;
    // Strip and shown picture are converted to the same format, so the comparison is about pixels
    // and not storage. Frames are 22 pixels square and side by side, so frame 4 is cut out from x
    // = 88.
    const QImage strip = QImage(":/images/sys_circle.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto [asked, shown] : {std::pair{5, 0}, {-1, 0}, {4, 4}, {99, 0}, {2, 2}}) {
        jdt.showFrame(asked);
        EXPECT_EQ(jdt.shownFrame(), shown) << asked;
        EXPECT_EQ(jdt.pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  strip.copy(22 * shown, 0, 22, 22))
            << asked;
    }
}

// The first 100 ms end with frame 0, not 1, and after frame 4 the count returns to 0. Seven steps
// therefore give 0 to 4 and then 0 and 1.
TEST_F(BusyLabel, FramesTurnEvery100MsAndStopAfterTheNextOne) {
    MY_Jdt jdt;
    jdt.start();
    QList<int> frames;
    for (int i = 0; i < 7; ++i) {
        clock.advance(100);
        frames << jdt.shownFrame();
    }
    EXPECT_EQ(frames, (QList<int>{0, 1, 2, 3, 4, 0, 1}));
    // Stopping does not cut the running pause short: frame 2 still appears when it ends, and after
    // that the animation is over.
    jdt.stop();
    clock.advance(100);
    EXPECT_EQ(jdt.shownFrame(), 2) << "the frame after the pause still shows";
    // Lets events queued by the ending animation run before the animations and timers are counted.
    QCoreApplication::processEvents();
    clock.advance(1000);
    EXPECT_EQ(jdt.shownFrame(), 2);
    EXPECT_EQ(jdt.animations(), 0);
    EXPECT_EQ(clock.activeTimers(), 0);
    // A stop is final for the label: a later start() adds no animation.
    jdt.start();
    EXPECT_EQ(jdt.animations(), 0) << "a stopped label starts nothing";
}

TEST_F(BusyLabel, GoesAtOnceWhileItsAnimationsRun) {
    auto jdt = std::make_unique<MY_Jdt>();
    jdt->start();
    // A second start() does not replace the first; both animations run side by side, and both have
    // to be gone after the reset.
    jdt->start();
    EXPECT_EQ(jdt->animations(), 2);
    // 250 ms falls between two frame changes, so the label is destroyed with its animations in the
    // middle of a pause.
    clock.advance(250);
    jdt.reset();
    EXPECT_EQ(clock.activeTimers(), 0);
    // A timer that had outlived the label would fire here and reach into a destroyed object.
    clock.advance(1000);
}

}  // namespace
