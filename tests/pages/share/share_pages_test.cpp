// The join and set-up page with my printers, the share rights window and the
// printer setting window with its paper sources, driven through their
// buttons against the stand-in web service and the real models.
#include "app/data/groupprinter_datadriver.h"
#include "app/data/printersetting_datadriver.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/share/joinsetup_page.h"
#include "app/ui/pages/share/paper_source_setting.h"
#include "app/ui/pages/share/printer_setting_window.h"
#include "app/ui/pages/share/share_common.h"
#include "app/ui/pages/share/share_rights_window.h"
#include "cupsd.h"
#include "platform/printsystem.h"
#include "share_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <mutex>
#include <set>

namespace {

// The cast is unchecked and relies on the box's table holding only rows of this class. A reload
// may reuse, add or drop rows, so tests ask again after each one.
QList<MyPrinterBox_RowItem*> rowsOf(UI_MainPageJoinSetup& page) {
    QList<MyPrinterBox_RowItem*> out;
    for (QWidget* w : page.printerBox()->table()->rowList()) out.append(static_cast<MyPrinterBox_RowItem*>(w));
    return out;
}

// Which of its three buttons a printer row offers.
QString offered(MyPrinterBox_RowItem* row) {
    // isVisibleTo() tells whether a button would show if its row did, so this works on a page that
    // was never shown. A shared printer gives "delete setting", an unshared one "add".
    QStringList b;
    if (row->addShareButton()->isVisibleTo(row)) b << "add";
    if (row->deleteShareButton()->isVisibleTo(row)) b << "delete";
    if (row->printerSettingButton()->isVisibleTo(row)) b << "setting";
    return b.join(' ');
}

// Keeps the order in which the form lists its fields, so a comparison with the result checks the
// order of the keys as well as their names.
std::vector<std::string> formKeys(const standin::WebRecord& r) {
    std::vector<std::string> keys;
    for (const auto& kv : r.form()) keys.push_back(kv.first);
    return keys;
}

// Gives null both when no window is registered under the id and when it is of another class, so
// one null check in the test covers both.
template <class T>
T* windowAs(UiDriverManager& ui, int id) {
    return qobject_cast<T*>(ui.window(id));
}

// Message boxes take rich text. Parsing it as HTML gives what the user reads: an escaped
// "&lt;b&gt;" comes back as a visible "<b>", while unescaped markup would vanish from the result.
QString plainTextOf(const QString& boxText) {
    QTextDocument doc;
    doc.setHtml(boxText);
    return doc.toPlainText();
}

}  // namespace

// Follows add-share (job 80) and withdraw (job 81) from the row's button through the queue to the
// service and back to the rows, then checks a refused share.
TEST_F(SharePagesTest, SharingAndWithdrawingReachTheServiceWithTheFourKeys) {
    // Set before the page is built, because the lister installed by the fixture copies this list
    // whenever the box loads.
    printers = {localPrinter("激光 A+B", "HP_LaserJet_1020", 2, false), localPrinter("Office", "Brother_X", 1, true),
                localPrinter("Colour", "Canon_C5", 2, false)};
    web.script("/user/printer_deal/", standin::WebReply::json(R"({"status":1})"));
    web.script("/user/printer_del/", standin::WebReply::json(R"({"status":1})"));
    UI_MainPageJoinSetup page;
    // Building the page is enough to register it and its printer box with the driver.
    EXPECT_EQ(ui->window(UiDriverManager::kJoinPage), &page);
    EXPECT_EQ(ui->window(UiDriverManager::kMyPrinterBox), page.printerBox());
    // The table fills on a later pass of the event loop, so the rows are not there right after
    // construction.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 3; }));
    QList<MyPrinterBox_RowItem*> rows = rowsOf(page);
    EXPECT_EQ(offered(rows[0]), "add");
    EXPECT_EQ(offered(rows[1]), "delete setting");
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("激光 A+B"));

    // Two quick add-shares: both wait, urgent, and the rights window is open
    // before the service has answered.
    emit rows[0]->addShareButton()->clicked();
    emit rows[2]->addShareButton()->clicked();
    // Nothing has been sent yet: a click only queues the request, and the test decides when
    // runQueue() carries it out.
    EXPECT_EQ(queue->queuedIds(), (std::vector<int>{80, 80}));
    auto* rights = windowAs<OL_SetSharePowerWindow>(*ui, UiDriverManager::kShareRightsWindow);
    ASSERT_NE(rights, nullptr);
    EXPECT_TRUE(rights->isVisible());
    // Each answer reloads the box, which binds its rows again.
    for (MyPrinterBox_RowItem* r : rows) r->nameLabel()->setText(QString());
    runQueue();
    ASSERT_TRUE(waitUntil([&] {
        // The names were blanked above, so all three being filled again shows that the reload has
        // bound the rows.
        for (MyPrinterBox_RowItem* r : rowsOf(page))
            if (r->nameLabel()->text().isEmpty()) return false;
        return rowsOf(page).size() == 3;
    }));
    rows = rowsOf(page);
    const auto deals = to("/user/printer_deal/");
    ASSERT_EQ(deals.size(), 2u);
    // A set, because the order in which the two requests go out is not the point here: an urgent
    // request goes ahead of those already waiting.
    std::set<std::string> names;
    for (const auto& d : deals) {
        EXPECT_EQ(d.method, "POST");
        EXPECT_EQ(formKeys(d), (std::vector<std::string>{"flag", "name", "code", "mid", "remark", "color"}));
        EXPECT_EQ(d.formValue("flag"), "1");
        EXPECT_EQ(d.formValue("mid"), "MYMID");
        names.insert(d.formValue("name"));
    }
    EXPECT_EQ(names, (std::set<std::string>{"激光 A+B", "Colour"}));
    for (const auto& d : deals)
        if (d.formValue("name") == "激光 A+B") {
            // The code sent is the printer's driver name, and the colour is the number given to
            // localPrinter().
            EXPECT_EQ(d.formValue("code"), "HP_LaserJet_1020");
            EXPECT_EQ(d.formValue("color"), "2");
        }

    // Withdrawing opens nothing; its answer reloads the box (whose rows
    // follow the printers' new states) and hides the setting window.
    rights->hide();
    // Opened first so that the withdrawal below has a visible setting window to hide.
    emit rows[1]->printerSettingButton()->clicked();
    QWidget* setting = ui->window(UiDriverManager::kPrinterSettingWindow);
    ASSERT_NE(setting, nullptr);
    EXPECT_TRUE(setting->isVisible());
    emit rows[1]->deleteShareButton()->clicked();
    EXPECT_EQ(queue->queuedIds(), (std::vector<int>{81}));
    EXPECT_FALSE(rights->isVisible());
    // The scripted service does not change the local list. The new states are put in by hand
    // before the queue runs, so that the reload after the answer reads them.
    printers[0].setShareState(PrinterSettingRecord::kSharedPersonally);
    printers[1].setShareState(1);
    runQueue();
    const auto dels = to("/user/printer_del/");
    ASSERT_EQ(dels.size(), 1u);
    EXPECT_EQ(dels[0].formValue("code"), "Brother_X");
    EXPECT_EQ(dels[0].formValue("mid"), "MYMID");
    EXPECT_FALSE(setting->isVisible());
    // Rows 0 and 1 have swapped their buttons: the first printer is now shared and the second is
    // not.
    ASSERT_TRUE(waitUntil([&] {
        const auto now = rowsOf(page);
        return now.size() == 3 && offered(now[0]) == "delete setting" && offered(now[1]) == "add";
    }));

    // A refused share is not answered: the rows stay as they are.
    web.script("/user/printer_deal/", standin::WebReply::json(R"({"status":0})"));
    // Row 1 offers "add" again after the withdrawal. The fixture registers job 80 with
    // Answer::WhenOk, so a job that returns false sends the page nothing.
    rows = rowsOf(page);
    emit rows[1]->addShareButton()->clicked();
    runQueue();
    QApplication::processEvents();
    EXPECT_EQ(rowsOf(page), rows);
}

TEST_F(SharePagesTest, PrintersAddedToCupsWhileTheProgramRunsShowUp) {
    // As in the program: the box shows the cached list of CUPS's printers,
    // which a look at CUPS renews.
    std::mutex cupsLock;
    // Both the lister and addToCups() hold cupsLock while they touch this list, so it may be read
    // on another thread while the test appends to it.
    QList<PrinterSettingRecord> cups{localPrinter("Office", "Brother_X", 1, false)};
    localprinters::installLister([&](QList<PrinterSettingRecord>& out) {
        std::lock_guard<std::mutex> hold(cupsLock);
        out = cups;
    });
    // Replaces the fixture's lister, which hands out the printers member, by one that reads the
    // cached list. TearDown() removes it again.
    localprinters::installShareStateLister(
        [](QList<PrinterSettingRecord>& out) { GroupPrinter_DataDriver::instance()->getLocalPrinters(out); });
    // Fills the cache before the page exists, so the box has its first row without any poll.
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
    const auto addToCups = [&](const char* name) {
        std::lock_guard<std::mutex> hold(cupsLock);
        cups.append(localPrinter(name, "Canon_C5", 2, false));
    };

    UI_MainPageJoinSetup page;
    MyPrinterBox* box = page.printerBox();
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 1; }));
    // The page has been built but not shown, and polling is tied to being shown.
    EXPECT_FALSE(box->printerPollTimer()->isActive());

    // Shown: CUPS is asked again, and asked every few seconds while shown.
    addToCups("Added before showing");
    page.show();
    // The test calls no poll here: showing the page is what brings the second row.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 2; }));
    EXPECT_TRUE(box->printerPollTimer()->isActive());
    EXPECT_EQ(box->printerPollTimer()->interval(), MyPrinterBox::kPollMs);
    addToCups("Added while shown");
    // Called directly so that the test need not wait out the timer's interval.
    box->pollLocalPrinters();
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 3; }));
    EXPECT_EQ(rowsOf(page)[2]->nameLabel()->text(), QStringLiteral("Added while shown"));

    // A poll that finds nothing new leaves the rows alone (no flicker, a
    // hovered row stays hovered).
    const QList<MyPrinterBox_RowItem*> rows = rowsOf(page);
    box->pollLocalPrinters();
    // Watches for 8 times 100 ms. QTest::qWait() keeps the event loop running, so a late result of
    // the poll could still reach the box, and each round checks that the row pointers are
    // unchanged.
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(100);
        ASSERT_EQ(rowsOf(page), rows);
    }
    EXPECT_FALSE(rows[0]->addShareButton()->toolTip().isEmpty());

    page.hide();
    EXPECT_FALSE(box->printerPollTimer()->isActive());
    // The lister refers to cups and cupsLock by reference, so it must go before these locals do.
    localprinters::installLister(nullptr);
}

// Drives the rights window through the LAN rule and the removal of a user. Both use job 71, which
// deletes a white-list entry by its id.
TEST_F(SharePagesTest, RightsWindowShowsTheWhiteListAndTheSameLanRule) {
    const QString marker = sharepages::lanRuleMarker();
    // The marker entry sits between two users, so the test sees that it is taken out of the table
    // without upsetting the order of the rest.
    Follow_DataDriver::instance()->setWhiteList({{3, "a@x.cn", "", 0}, {9, marker, "", 0}, {4, "b@x.cn", "Bob", 0}});
    ui->showShareRightsWindow();
    auto* w = windowAs<OL_SetSharePowerWindow>(*ui, UiDriverManager::kShareRightsWindow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->table()->rowList().size() == 2; }));
    // Looks the row up anew at each call, because the table is reloaded several times in this
    // test.
    auto row = [&](int i) { return static_cast<OL_SetSharePowerWindow_ViewTableItem*>(w->table()->rowList()[i]); };
    // A user without a nick is shown by e-mail, one with a nick by the nick.
    EXPECT_EQ(row(0)->nameLabel()->text(), "a@x.cn");
    EXPECT_EQ(row(1)->nameLabel()->text(), "Bob");
    // Row colours alternate, starting with the grey one at index 0.
    EXPECT_EQ(row(0)->palette().color(QPalette::Window), QColor(249, 249, 249));
    EXPECT_EQ(row(1)->palette().color(QPalette::Window), QColor(255, 255, 255));
    // Waited for on its own, since the table having its rows does not show that the LAN row has
    // been set too.
    ASSERT_TRUE(waitUntil([&] { return w->lanRow()->isAllowed(); }));
    EXPECT_EQ(w->lanRow()->entry().id, 9);
    EXPECT_EQ(w->lanRow()->label()->text(), QStringLiteral("允许同局域网用户使用"));
    // The button's state is 1 while the rule allows LAN users and 2 while it forbids them.
    EXPECT_EQ(w->lanRow()->button()->state(), 1);

    // Forbidding sends the rule's id; the answer's reload finds no marker.
    web.script("/white/9", standin::WebReply::json(R"({"status":200})"));
    // The reply to the reload that follows the deletion. It lacks the marker, which is what turns
    // the LAN row to forbidden, and it leaves one user in the table.
    web.script("/white/list", standin::WebReply::json(R"([{"id":3,"target":{"email":"a@x.cn","nick":""}}])"));
    emit w->lanRow()->button()->clicked();
    // The mask covers the window as soon as the request is queued, before anything is sent, and it
    // stays until the answer arrives.
    EXPECT_TRUE(w->waitingMask()->isVisibleTo(w));
    EXPECT_EQ(queue->queuedIds(), (std::vector<int>{71}));
    runQueue();
    ASSERT_EQ(to("/white/9").size(), 1u);
    EXPECT_EQ(to("/white/9")[0].method, "DELETE");
    EXPECT_FALSE(w->waitingMask()->isVisibleTo(w));
    ASSERT_TRUE(waitUntil([&] { return !w->lanRow()->isAllowed() && w->table()->rowList().size() == 1; }));
    EXPECT_EQ(w->lanRow()->label()->text(), QStringLiteral("禁止同局域网用户使用"));
    EXPECT_EQ(w->lanRow()->button()->state(), 2);

    // Allowing sends the marker as the e-mail.
    web.script("/white", standin::WebReply::json(R"({"status":201})"));
    // The same button now does the opposite, because the LAN row has changed to forbidden.
    emit w->lanRow()->button()->clicked();
    runQueue();
    // to() matches the whole path: the earlier requests to /white/9 and /white/list are not
    // counted here.
    ASSERT_EQ(to("/white").size(), 1u);
    EXPECT_EQ(to("/white")[0].formValue("email"), marker.toStdString());

    // Removing a user: its id as text; a refusal is answered too, so the
    // waiting mask goes.
    web.script("/white/3", standin::WebReply::json(R"({"status":500})"));
    // Row 0 is the user with id 3. Job 71 is registered with Answer::Always, so the window hears
    // of a failure as well, and a deletion that fails skips the reload of the list.
    emit row(0)->deleteButton()->clicked();
    EXPECT_TRUE(w->waitingMask()->isVisibleTo(w));
    runQueue();
    EXPECT_EQ(to("/white/3").size(), 1u);
    EXPECT_FALSE(w->waitingMask()->isVisibleTo(w));

    // Opening it again reloads the same window.
    Follow_DataDriver::instance()->setWhiteList({});
    // The list was emptied just above, so the table running empty shows that a second opening
    // reloads the existing window.
    ui->showShareRightsWindow();
    EXPECT_EQ(ui->window(UiDriverManager::kShareRightsWindow), w);
    EXPECT_TRUE(waitUntil([&] { return w->table()->rowList().isEmpty(); }));
}

// Runs the add row through blank input and four replies of the service, in one and the same
// window. Each round must therefore leave the row closed and empty for the next.
TEST_F(SharePagesTest, AddingAUserAnswersEveryOutcome) {
    ui->showShareRightsWindow();
    auto* w = windowAs<OL_SetSharePowerWindow>(*ui, UiDriverManager::kShareRightsWindow);
    ASSERT_NE(w, nullptr);
    My_AddEmailFriend* adder = w->addRow();

    // Blanks alone send nothing and leave the input open.
    emit adder->addButton()->clicked();
    // The first button only opens the input. The confirm button is the one that queues job 70.
    ASSERT_TRUE(adder->isInputShown());
    adder->input()->setText("   ");
    emit adder->confirmButton()->clicked();
    EXPECT_TRUE(queue->queuedIds().empty());
    EXPECT_TRUE(adder->isInputShown());

    struct Case {
        // Sent as the body of the answer to /white. An empty one selects status 502 in the loop
        // below.
        const char* reply;
        bool warned;
        // Null where no warning is expected, and read only when warned is true.
        const char* shown;  // the warning as the user reads it
    } cases[] = {
        {R"({"status":0})", false, nullptr},
        {R"({"status":201})", false, nullptr},
        {R"({"status":400,"detail":"<b>没有这个用户</b> &amp; co"})", true,
         "错误：<b>没有这个用户</b> &amp; co，请核查输入的邮箱账号"},
        {"", true, "错误：，请核查输入的邮箱账号"},  // no reply the service could be read from
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Forgets the requests and boxes of the round before, so the counts below are those of
        // this case alone.
        web.clear();
        boxes.clear();
        web.script("/white", *c.reply ? standin::WebReply::json(c.reply) : standin::WebReply::json("", 502));
        web.script("/white/list", standin::WebReply::json(R"([{"id":7,"target":{"email":"new@x.cn","nick":""}}])"));
        // Starts from an empty list, so the single row expected after a success can only come from
        // the reload.
        Follow_DataDriver::instance()->setWhiteList({});
        emit adder->addButton()->clicked();
        // Blanks and the tab around the address must be gone from what is sent, as the check of
        // the form value shows.
        adder->input()->setText("  new@x.cn \t ");
        emit adder->confirmButton()->clicked();
        EXPECT_TRUE(w->waitingMask()->isVisibleTo(w));
        runQueue();
        ASSERT_EQ(to("/white").size(), 1u);
        EXPECT_EQ(to("/white")[0].formValue("email"), "new@x.cn");
        EXPECT_FALSE(w->waitingMask()->isVisibleTo(w));
        // Closed and emptied after a failure too, so the user starts over with a fresh input
        // whatever the service said.
        EXPECT_FALSE(adder->isInputShown());
        EXPECT_TRUE(adder->input()->text().isEmpty());
        if (c.warned) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, QStringLiteral("错误提示"));
            // The detail in the reply contains markup and an entity. Both must reach the user
            // letter by letter, so "&amp;" is still read as "&amp;" and not as "&".
            EXPECT_EQ(plainTextOf(boxes[0].text), QString::fromUtf8(c.shown));
        } else {
            EXPECT_TRUE(boxes.empty());
            // Statuses 0 and 201 both count as success: no box appears, and the list is fetched
            // again.
            EXPECT_TRUE(waitUntil([&] { return w->table()->rowList().size() == 1; }));
        }
    }
}

// Saves options for one printer, looks at another, and comes back to the first. One window serves
// both printers, so nothing may leak from one to the other.
TEST_F(SharePagesTest, SettingsWindowEditsTheClickedPrinterAndRoundTrips) {
    // Both are shared, because a row offers its setting button only for a shared printer.
    printers = {localPrinter("一号", "Drv_One", 1, true), localPrinter("二号", "Drv_Two", 2, true)};
    UI_MainPageJoinSetup page;
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 2; }));
    const auto rows = rowsOf(page);
    emit rows[1]->printerSettingButton()->clicked();
    auto* w = windowAs<WindowPrinterSetting>(*ui, UiDriverManager::kPrinterSettingWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->printerNameLabel()->text(), QStringLiteral("二号"));
    // The settings are kept under the driver name and not under the name shown to the user.
    EXPECT_EQ(w->code(), "Drv_Two");

    // Reads the options back from the store by code. The "code" entry is taken out again, so an
    // empty map means that nothing is stored for that printer.
    auto stored = [](const char* code) {
        QMap<QString, QString> m{{"code", code}};
        PrinterSetting_DataDriver::instance()->getPaperSetting(m, true);
        m.remove("code");
        return m;
    };
    // Untouched options of a printer with none stored.
    emit w->saveButton()->clicked();
    EXPECT_FALSE(w->isVisible());
    // What the plain controls stand for: standard size with 100 by 100 left in the inputs, not
    // landscape, not the old core.
    EXPECT_EQ(stored("Drv_Two"), (QMap<QString, QString>{{"paper_size_state", "1"},
                                                        {"paper_size_w", "100"},
                                                        {"paper_size_h", "100"},
                                                        {"printer_orientation_state", "2"},
                                                        {"printer_core_state", "1"}}));

    emit rows[1]->printerSettingButton()->clicked();
    emit w->customSizeButton()->clicked();
    // The size inputs appear and become usable only once the custom size is chosen.
    EXPECT_TRUE(w->widthInput()->isVisibleTo(w) && w->widthInput()->isEnabled());
    w->widthInput()->setValue("210");
    w->heightInput()->setValue("297");
    // Landscape is stored as "1", whereas the old core and the custom size are stored as "2" when
    // chosen.
    emit w->landscapeButton()->clicked();
    emit w->oldCoreButton()->clicked();
    emit w->saveButton()->clicked();
    EXPECT_FALSE(w->isVisible());
    const QMap<QString, QString> custom{{"paper_size_state", "2"},
                                        {"paper_size_w", "210"},
                                        {"paper_size_h", "297"},
                                        {"printer_orientation_state", "1"},
                                        {"printer_core_state", "2"}};
    EXPECT_EQ(stored("Drv_Two"), custom);
    // Saving the second printer must not create an entry for the first.
    EXPECT_TRUE(stored("Drv_One").isEmpty());

    // The other printer starts from the plain controls, not the last shown.
    emit rows[0]->printerSettingButton()->clicked();
    EXPECT_EQ(w->printerNameLabel()->text(), QStringLiteral("一号"));
    // Each button's state is the number stored for its option. At the defaults the custom size and
    // old core buttons are at 1, and the landscape button is at 2.
    EXPECT_EQ(w->customSizeButton()->state(), 1);
    EXPECT_FALSE(w->widthInput()->isVisibleTo(w));
    EXPECT_EQ(w->widthInput()->value(), "100");
    EXPECT_EQ(w->landscapeButton()->state(), 2);
    EXPECT_EQ(w->oldCoreButton()->state(), 1);

    emit rows[1]->printerSettingButton()->clicked();
    // Back on the second printer, the controls come from the store: 2, 297, 1 and 2 are the values
    // saved above.
    EXPECT_EQ(w->customSizeButton()->state(), 2);
    EXPECT_TRUE(w->heightInput()->isVisibleTo(w) && w->heightInput()->isEnabled());
    EXPECT_EQ(w->heightInput()->value(), "297");
    EXPECT_EQ(w->landscapeButton()->state(), 1);
    EXPECT_EQ(w->landscapeLabel()->styleSheet(), "color:rgb(68,68,68);font:12px;");
    EXPECT_EQ(w->oldCoreButton()->state(), 2);
    EXPECT_TRUE(boxes.empty());

    // Without a printer nothing can be saved, and the window says so.
    PrinterSetting_DataDriver::instance()->selectPrinter(PrinterSettingRecord());
    ui->showPrinterSettingWindow(true);
    // The window takes its code from the selected printer, so an empty record leaves it without a
    // key to save under.
    EXPECT_TRUE(w->code().isEmpty());
    emit w->saveButton()->clicked();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("错误:"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("保存失败！"));
    // It closes only after a successful save, so the user's input is not lost with the message.
    EXPECT_TRUE(w->isVisible());
}

// A reload binds the rows it has to the new items: a reused row shows its
// new item, and its buttons reach their handler once, with that item.
TEST_F(SharePagesTest, ReloadedTablesReuseTheirRowsForTheNewItems) {
    web.script("/user/printer_deal/", standin::WebReply::json(R"({"status":1})"));
    web.script("/user/printer_del/", standin::WebReply::json(R"({"status":1})"));
    // One shared and one plain printer. The new list below has them the other way round, so each
    // reused row has to change its buttons as well as its text.
    printers = {localPrinter("Old shared", "Old_A", 1, true), localPrinter("Old plain", "Old_B", 1, false)};
    UI_MainPageJoinSetup page;
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 2; }));
    const QList<MyPrinterBox_RowItem*> before = rowsOf(page);
    printers = {localPrinter("New plain", "New_C", 2, false), localPrinter("New shared", "New_D", 1, true),
                localPrinter("New third", "New_E", 1, false)};
    // Reads the new list through the fixture's lister, and the rows follow on a later pass of the
    // event loop.
    page.printerBox()->reloadTable();
    // Waits for the third row's text as well as the count, because a row can exist before it is
    // bound.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(page).size() == 3 && rowsOf(page)[2]->nameLabel()->text() == "New third"; }));
    QList<MyPrinterBox_RowItem*> rows = rowsOf(page);
    // Compares pointers: the first two rows are the same widgets as before, and only the third is
    // new.
    EXPECT_EQ(rows.mid(0, 2), before);
    EXPECT_EQ(rows[0]->nameLabel()->text(), "New plain");
    EXPECT_EQ(offered(rows[0]), "add");  // it showed a shared printer
    EXPECT_EQ(offered(rows[1]), "delete setting");
    emit rows[0]->addShareButton()->clicked();
    EXPECT_EQ(queue->queuedIds(), (std::vector<int>{80}));
    emit rows[1]->deleteShareButton()->clicked();
    EXPECT_EQ(queue->queuedIds(), (std::vector<int>{81, 80}));  // each urgent, the later first
    runQueue();
    // Exactly one request, with the new code. A handler left over from the first binding would
    // show up as a second request or as an "Old_" code.
    ASSERT_EQ(to("/user/printer_deal/").size(), 1u);
    EXPECT_EQ(to("/user/printer_deal/")[0].formValue("code"), "New_C");
    ASSERT_EQ(to("/user/printer_del/").size(), 1u);
    EXPECT_EQ(to("/user/printer_del/")[0].formValue("code"), "New_D");

    // The white list.
    Follow_DataDriver::instance()->setWhiteList({{1, "a@x.cn", "", 0}, {2, "b@x.cn", "", 0}});
    ui->showShareRightsWindow();
    auto* w = windowAs<OL_SetSharePowerWindow>(*ui, UiDriverManager::kShareRightsWindow);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->table()->rowList().size() == 2; }));
    // Remembers the row widgets, to be compared after the second load.
    const QList<QWidget*> whiteBefore = w->table()->rowList();
    Follow_DataDriver::instance()->setWhiteList({{5, "c@x.cn", "", 0}, {6, "d@x.cn", "Dee", 0}});
    ui->showShareRightsWindow();
    auto row = [&](int i) { return static_cast<OL_SetSharePowerWindow_ViewTableItem*>(w->table()->rowList()[i]); };
    // Both lists have two entries, so the count cannot tell the old rows from the new ones. The
    // nick "Dee" occurs only in the second list.
    ASSERT_TRUE(waitUntil([&] { return w->table()->rowList().size() == 2 && row(1)->nameLabel()->text() == "Dee"; }));
    EXPECT_EQ(w->table()->rowList(), whiteBefore);
    web.script("/white/6", standin::WebReply::json(R"({"status":200})"));
    emit row(1)->deleteButton()->clicked();
    EXPECT_EQ(queue->queuedIds(), (std::vector<int>{71}));
    runQueue();
    EXPECT_EQ(to("/white/6").size(), 1u);
    // This row showed the user with id 2 before the reload, and its button must no longer act on
    // that id.
    EXPECT_EQ(to("/white/2").size(), 0u);
}

// Follows tray choices from the print layer into the pop-up, through its table of size and source
// pairs, to the number a print job looks up.
TEST_F(SharePagesTest, PaperSourcesListTheQueueTraysAndKeepOnePairPerSize) {
    platform::FakePrintSystem fake;
    platform::PrintDestination d;
    d.name = "tray_printer";
    fake.queues.push_back(d);
    // Four cases in one list: two slots with numbers of their own, one without such a number, and
    // a second "Lower".
    fake.sources["tray_printer"] = {{"Upper", "Tray 1"}, {"Lower", "Tray 2"}, {"Tray9", "Big tray"}, {"Lower", "Again"}};
    // The factory keeps a copy of the fake as it is now, so trays added to the local object later
    // would not reach the window.
    Ui_PrinterPaperSourceSetting::setPrintSystemFactory(
        [fake] { return std::unique_ptr<platform::PrintSystem>(new platform::FakePrintSystem(fake)); });
    printers = {localPrinter("tray_printer", "Tray_Drv", 1, true)};
    PrinterSetting_DataDriver::instance()->selectPrinter(printers[0]);
    ui->showPrinterSettingWindow(true);
    auto* w = windowAs<WindowPrinterSetting>(*ui, UiDriverManager::kPrinterSettingWindow);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();  // laid out, as by the time a user clicks
    emit w->paperSourceButton()->clicked();
    Ui_PrinterPaperSourceSetting* popup = w->paperSourcePopup();
    EXPECT_TRUE(popup->isVisible());
    // The offscreen platform draws no frame but counts one into pos().
    const QMargins frame = popup->windowHandle()->frameMargins();
    // The pop-up opens at a fixed offset from the button's top left corner, 160 to the right and
    // 30 up.
    EXPECT_EQ(popup->geometry().topLeft() - QPoint(frame.left(), frame.top()),
              w->paperSourceButton()->mapToGlobal(QPoint(0, 0)) + QPoint(160, -30))
        << popup->pos().x() << "," << popup->pos().y() << " " << popup->geometry().x() << "," << popup->geometry().y();

    QComboBox* sources = popup->paperSourceBox();
    QStringList texts;
    QList<int> ids;
    for (int i = 0; i < sources->count(); ++i) {
        texts << sources->itemText(i);
        ids << sources->itemData(i).toInt();
    }
    // "Upper" is listed as OnlyOne with 0 and "Lower" with 1. "Tray9" has no number of its own and
    // gets 256 plus its position 2, so 258. The repeated "Lower" finds 1 taken and gets 256 + 3 =
    // 259.
    EXPECT_EQ(texts, (QStringList{"OnlyOne", "Lower", "CustomID:258", "CustomID:259"}));
    EXPECT_EQ(ids, (QList<int>{0, 1, 258, 259}));
    // The print receiver turns a kept number back into the queue's tray.
    const auto& choices = fake.sources["tray_printer"];
    // The way back needs the same list in the same order, because 258 means position 2. A number
    // that matches no tray, such as 2 here, gives no slot.
    EXPECT_EQ(platform::inputSlotOfSource(choices, 0), "Upper");
    EXPECT_EQ(platform::inputSlotOfSource(choices, 258), "Tray9");
    EXPECT_EQ(platform::inputSlotOfSource(choices, 2), "");
    EXPECT_EQ(popup->paperTypeBox()->count(), PrinterSetting_DataDriver::instance()->paperNames().size());
    EXPECT_EQ(popup->paperTypeBox()->itemText(0), "A4");

    // A printer the print layer does not know changes nothing.
    popup->setPrinter("no_such_printer");
    // The trays and the name of the last known printer stay in place.
    EXPECT_EQ(sources->count(), 4);
    EXPECT_EQ(popup->printerName(), "tray_printer");

    // Puts the table into one string, such as "A4=Lower B5=OnlyOne", so a wait can compare all
    // rows at once. An empty table gives an empty string.
    auto tableText = [&] {
        QStringList out;
        for (QWidget* r : popup->table()->rowList()) {
            auto* row = static_cast<Ui_PrinterPaperSourceSetting_TableItem*>(r);
            out << row->typeLabel()->text() + "=" + row->sourceLabel()->text();
        }
        return out.join(' ');
    };
    // Takes positions in the two boxes and not the source numbers: source index 2 is CustomID:258.
    auto add = [&](int typeIndex, int sourceIndex) {
        popup->paperTypeBox()->setCurrentIndex(typeIndex);
        sources->setCurrentIndex(sourceIndex);
        emit popup->addButton()->clicked();
    };
    add(0, 2);
    EXPECT_TRUE(waitUntil([&] { return tableText() == "A4=CustomID:258"; })) << tableText().toStdString();
    // The same size a second time replaces its pair, so A4 goes from CustomID:258 to Lower and the
    // table does not grow.
    add(0, 1);
    add(1, 0);
    EXPECT_TRUE(waitUntil([&] { return tableText() == "A4=Lower B5=OnlyOne"; })) << tableText().toStdString();
    // Kept across the deletion to show that the table reuses this widget for the pair that moves
    // up.
    QWidget* first = popup->table()->rowList()[0];
    emit static_cast<Ui_PrinterPaperSourceSetting_TableItem*>(first)->deleteButton()->clicked();
    EXPECT_TRUE(waitUntil([&] { return tableText() == "B5=OnlyOne"; })) << tableText().toStdString();
    // The row that showed A4 shows B5 now, and its button removes B5.
    EXPECT_EQ(popup->table()->rowList(), QList<QWidget*>{first});
    // The pair is what the print receiver finds for a B5 job (paper code 13).
    EXPECT_EQ(PrinterSetting_DataDriver::instance()->findPaperSource("Tray_Drv", 13), 0);
    // No pair gives -1. Zero cannot stand for that, since 0 is the number of a real source,
    // OnlyOne.
    EXPECT_EQ(PrinterSetting_DataDriver::instance()->findPaperSource("Tray_Drv", 9), -1);
    emit static_cast<Ui_PrinterPaperSourceSetting_TableItem*>(first)->deleteButton()->clicked();
    EXPECT_TRUE(waitUntil([&] { return tableText().isEmpty(); })) << tableText().toStdString();
    EXPECT_EQ(PrinterSetting_DataDriver::instance()->findPaperSource("Tray_Drv", 13), -1);
    // The factory is static and would outlast this test, so later tests would get the fake trays.
    Ui_PrinterPaperSourceSetting::setPrintSystemFactory(nullptr);
}

// The same listing as with the fake, but asked of a private CUPS server that holds one queue with
// three trays.
TEST_F(SharePagesTest, PaperSourcesOfARealQueueComeFromItsPpd) {
    // Where no private server can be run the test is skipped with the reason, so it does not fail
    // there.
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    PrivateCupsd cupsd{PrivateCupsd::Options()};
    QString error;
    ASSERT_TRUE(cupsd.start(&error)) << error.toStdString();
    // Has to come before the window is opened, so that the print layer asks the private server and
    // not the computer's own.
    useCupsServer(cupsd.socketPath());
    QFile base(qEnvironmentVariable("ORLANE_TEST_BIN") + "/ppd/orlane-colour.ppd");
    ASSERT_TRUE(base.open(QIODevice::ReadOnly));
    QByteArray ppd = base.readAll();
    // Adds an InputSlot option to the base PPD. The order of its lines is the order of the trays:
    // Upper, Manual, Tray3.
    ppd += "*OpenUI *InputSlot/Media Source: PickOne\n*OrderDependency: 20 AnySetup *InputSlot\n"
           "*DefaultInputSlot: Upper\n*InputSlot Upper/Top Tray: \"\"\n*InputSlot Manual/Manual Feed: \"\"\n"
           "*InputSlot Tray3/Big Tray: \"\"\n*CloseUI: *InputSlot\n";
    const QString ppdPath = root.path() + "/trays.ppd";
    QFile out(ppdPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Closing the file right after writes out what is buffered. lpadmin reads it from another
    // process and would otherwise find it incomplete.
    out.write(ppd);
    out.close();
    QString output;
    // The -E after -p enables the queue and lets it accept jobs, and the device throws away
    // whatever is printed.
    ASSERT_EQ(cupsd.run("lpadmin", {"-p", "trays", "-E", "-v", "file:///dev/null", "-P", ppdPath}, &output), 0)
        << output.toStdString();

    // The printer's name must equal the queue's name, by which the pop-up asks for the trays.
    printers = {localPrinter("trays", "Tray_Drv", 1, true)};
    PrinterSetting_DataDriver::instance()->selectPrinter(printers[0]);
    ui->showPrinterSettingWindow(true);
    auto* w = windowAs<WindowPrinterSetting>(*ui, UiDriverManager::kPrinterSettingWindow);
    ASSERT_NE(w, nullptr);
    emit w->paperSourceButton()->clicked();
    QComboBox* sources = w->paperSourcePopup()->paperSourceBox();
    QStringList texts;
    for (int i = 0; i < sources->count(); ++i) texts << sources->itemText(i);
    // Upper becomes OnlyOne, Manual keeps its name, and Tray3 at position 2 gets 256 + 2 = 258, as
    // with the fake.
    EXPECT_EQ(texts, (QStringList{"OnlyOne", "Manual", "CustomID:258"}));
    cupsd.stop();
}
