// The print page with its printer boxes, the printing-place page and the
// operator search window, driven through their controls against the
// stand-in web service, with a real UI driver, network object and request
// queue. Queue rows whose models are not wired into the program yet are
// registered here as the program will register them.

#include "app/core/localstore.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/area_datadriver.h"
#include "app/data/datajobs.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/alpha_button.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/print/print_page.h"
#include "app/ui/pages/print/printer_boxes.h"
#include "app/ui/pages/print/search_window.h"
#include "app/ui/pages/print/server_page.h"
#include "fixed_machine.h"
#include "kit_util.h"
#include "model_fixture.h"
#include "platform/opener.h"
#include "print_standin.h"
#include "wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QUrl>

#include <functional>

using printpages::kFollowedBox;
using printpages::kGroupBox;
using printpages::kLanBox;

namespace {

using testutil::waitUntil;

void click(QWidget* w) {
    kittest::press(w);
    kittest::release(w);
}

QList<ListPrint_ViewTable_RowItem*> rowsOf(ListPrinterBox* box) {
    QList<ListPrint_ViewTable_RowItem*> out;
    for (QWidget* w : box->table()->printerRows())
        if (auto* r = qobject_cast<ListPrint_ViewTable_RowItem*>(w)) out.append(r);
    return out;
}

ListPrint_ViewTable_RowItem* rowWithId(ListPrinterBox* box, int id) {
    for (ListPrint_ViewTable_RowItem* r : rowsOf(box))
        if (r->printerId() == id) return r;
    return nullptr;
}

QStringList titles(ListPrinterBox* box) {
    QStringList out;
    for (ListPrint_ViewTable_RowItem* r : rowsOf(box)) out << r->titleLabel()->text();
    return out;
}

QString grey14(const QString& text) { return "<font color='#595959' style='font-size:14px; '>" + text + "</font>"; }

class PrintPagesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        web.script("/soft/record/", standin::WebReply::json(R"({"status":1})"));
        net.setIdentitySource(testutil::fixedMachine());
        ASSERT_EQ(net.initNetworkIdentity(), 0);
        ASSERT_NE(net.userSettings(), nullptr);
        ui.setNetObject(&net);
        ui.setQueue(&queue);
        web.clear();
    }

    // Groups and dormitories in the models; followed and LAN printers
    // through the web service.
    void loadStandIn() {
        printstandin::setGroupsAndDorms();
        web.script("/follow/printer", standin::WebReply::json(printstandin::followedItems()));
        web.script("/user/printer_wlan", standin::WebReply::json(printstandin::lanItems()));
        ASSERT_TRUE(Follow_DataDriver::instance()->refreshFollowedPrinters());
        ASSERT_TRUE(Follow_DataDriver::instance()->refreshLanPrinters());
    }

    // Fills the page and waits until every box shows its rows.
    void fillAndWait(UI_MainPagePrint& page) {
        page.fillPrinterLists();
        ASSERT_TRUE(waitUntil([&] {
            for (ListPrinterBox* b : page.boxesInOrder()) {
                QList<printpages::RowMap> expected;
                ui.fillPrinterList(b->boxKey() == kGroupBox ? b->header()->boxId() : b->boxKey(), b->boxKey(),
                                   expected);
                if (rowsOf(b).size() != expected.size() || b->table()->maximumHeight() != expected.size() * 36)
                    return false;
            }
            return true;
        }));
    }

    // Takes the next request and waits until its job has ended (a job that
    // waits for the service ends on a later pass of the event loop).
    void runNext() {
        queue.processRequest();
        ASSERT_TRUE(waitUntil([&] { return !queue.isBusy(); }));
    }

    // A queue row that records the arguments it ran with.
    void recordRow(int id, bool ok) {
        queue.setJob(id, {[this, id, ok](const DataDriverArgs& args) {
                              ran.append({id, args});
                              return ok;
                          },
                          AllDataDriverManager::Answer::WhenOk});
    }

    AllDataDriverManager queue;
    ManageNetObj net;
    UiDriverManager ui;
    QList<QPair<int, DataDriverArgs>> ran;
};

QList<int> keys(const UI_MainPagePrint& page) {
    QList<int> out;
    for (ListPrinterBox* b : page.boxesInOrder()) out << (b->boxKey() == kGroupBox ? b->header()->boxId() : b->boxKey());
    return out;
}

}  // namespace

TEST_F(PrintPagesTest, BoxesStandInTheirOrderWithEscapedTextsAndFollowTheModels) {
    loadStandIn();
    UI_MainPagePrint page;
    EXPECT_EQ(ui.window(UiDriverManager::kPrintPage), &page);
    EXPECT_EQ(page.countLabel()->text(), "<font color='#595959' style='font-size:16px; '>0.0</font>");
    ASSERT_NO_FATAL_FAILURE(fillAndWait(page));

    // Newer groups above older ones, then the LAN, then followed people.
    EXPECT_EQ(keys(page), (QList<int>{9, 7, kLanBox, kFollowedBox}));
    EXPECT_FALSE(page.balanceArea()->isHidden());
    EXPECT_TRUE(page.sloganLabel()->isHidden());
    EXPECT_TRUE(page.noResultButton()->isHidden());

    ListPrint_Header* east = page.box(7)->header();
    ListPrint_Header* west = page.box(9)->header();
    EXPECT_EQ(east->priceLabel()->text(), grey14("【0.50元/张】"));
    EXPECT_EQ(west->priceLabel()->text(), grey14("【1.20元/张】"));
    EXPECT_EQ(west->nameLabel()->text(), grey14("> &lt;西区&gt; 快印"));
    EXPECT_TRUE(west->operatorLabel()->text().contains("运营：西区 &amp; 图文"));
    EXPECT_TRUE(east->qqLabel()->text().contains("：12345678"));
    EXPECT_TRUE(page.box(kLanBox)->header()->operatorLabel()->isHidden());
    EXPECT_TRUE(page.box(kFollowedBox)->header()->isHidden());
    EXPECT_FALSE(page.box(kLanBox)->header()->isHidden());

    // Seats of printing places only; a group without one keeps its head row.
    EXPECT_EQ(titles(page.box(7)), (QStringList{grey14("东区1号楼 一楼大厅"), grey14("东区1号楼 三楼走廊"),
                                                grey14("东区2号楼 二楼自习室")}));
    EXPECT_TRUE(titles(page.box(9)).isEmpty());
    EXPECT_EQ(page.box(9)->table()->maximumHeight(), 0);
    EXPECT_EQ(titles(page.box(kLanBox)),
              (QStringList{grey14("张三 的打印机： Brother HL-2140"), grey14("赵四 的打印机： EPSON L360")}));
    EXPECT_EQ(titles(page.box(kFollowedBox)).value(1),
              grey14("&lt;b&gt;老王&lt;/b&gt; 的打印机： Canon &lt;i&gt;X&lt;/i&gt;"));

    // A group that left loses its box; one that stays is not reloaded; the
    // personal boxes reload at every fill.
    Group_DataDriver::instance()->setGroups({printstandin::group(7, "东区打印店", 50, "东区快印", "1", "2")});
    ListPrinterBox* kept = page.box(7);
    const int lanReloads = page.box(kLanBox)->reloadCount();
    page.fillPrinterLists();
    EXPECT_EQ(keys(page), (QList<int>{7, kLanBox, kFollowedBox}));
    EXPECT_EQ(page.box(7), kept);
    EXPECT_EQ(kept->reloadCount(), 1);
    EXPECT_EQ(page.box(kLanBox)->reloadCount(), lanReloads + 1);

    // Nothing at all: only the no-result button, and the slogan.
    Group_DataDriver::instance()->setGroups({});
    Follow_DataDriver::instance()->setLanPrinters({});
    Follow_DataDriver::instance()->setFollowedPrinters({});
    page.fillPrinterLists();
    EXPECT_TRUE(page.boxesInOrder().isEmpty());
    EXPECT_FALSE(page.noResultButton()->isHidden());
    EXPECT_FALSE(page.sloganLabel()->isHidden());
    EXPECT_TRUE(page.balanceArea()->isHidden());
}

TEST_F(PrintPagesTest, ChoosingARowStoresTheChoiceAndReloadsOnlyThePreviousChoicesBox) {
    loadStandIn();
    ASSERT_TRUE(net.setPrinterDormId(kFollowedBox + 7));
    UI_MainPagePrint page;
    ASSERT_NO_FATAL_FAILURE(fillAndWait(page));
    ListPrinterBox* lan = page.box(kLanBox);
    ListPrinterBox* followed = page.box(kFollowedBox);
    ListPrinterBox* east = page.box(7);
    EXPECT_TRUE(rowWithId(followed, 7)->isChosen());
    EXPECT_FALSE(rowWithId(followed, 7)->inUseIcon()->isHidden());
    EXPECT_TRUE(rowWithId(followed, 7)->useButton()->isHidden());
    // The same id in another box is another printer.
    for (ListPrinterBox* b : {lan, east})
        for (ListPrint_ViewTable_RowItem* r : rowsOf(b)) EXPECT_FALSE(r->isChosen()) << r->printerId();

    auto reloads = [&] { return QList<int>{east->reloadCount(), lan->reloadCount(), followed->reloadCount()}; };
    auto storedChoice = [] {
        QMap<QString, QString> kv;
        LocalStore_DataDriver::instance()->readKvSettings(kv);
        return kv.value("printer_dorm_id");
    };
    struct Step {
        ListPrinterBox* box;
        int row;
        int stored;
        QList<int> reloaded;  // group, LAN, followed
    } steps[] = {
        {lan, 5, kLanBox + 5, {0, 0, 1}},          // the followed printer was chosen
        {east, 43, kGroupBox + 43, {0, 1, 0}},     // the LAN printer was chosen
        {followed, 8, kFollowedBox + 8, {1, 1, 1}},  // a group seat was chosen: every box
    };
    for (const Step& s : steps) {
        const QList<int> before = reloads();
        ListPrint_ViewTable_RowItem* row = rowWithId(s.box, s.row);
        ASSERT_NE(row, nullptr) << s.row;
        click(row->useButton());
        EXPECT_TRUE(row->isChosen());
        EXPECT_EQ(net.printerDormId(), s.stored);
        EXPECT_EQ(storedChoice(), QString::number(s.stored));
        const QList<int> after = reloads();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i] - before[i], s.reloaded[i]) << s.stored << " box " << i;
    }
    // The reloaded boxes show the new choice only.
    ASSERT_TRUE(waitUntil([&] {
        ListPrint_ViewTable_RowItem* r = rowWithId(lan, 5);
        return r && !r->isChosen();
    }));
    ASSERT_TRUE(waitUntil([&] {
        ListPrint_ViewTable_RowItem* r = rowWithId(followed, 8);
        return r && r->isChosen() && !rowWithId(followed, 7)->isChosen();
    }));

    // The chosen row again: nothing stored, nothing reloaded.
    const QList<int> before = reloads();
    rowWithId(followed, 8)->slot_click_btn_choose_printer();
    EXPECT_EQ(reloads(), before);
    EXPECT_EQ(net.printerDormId(), kFollowedBox + 8);
}

TEST_F(PrintPagesTest, UnfollowQueuesUrgentRequestsAndForgetsLanPrintersHere) {
    loadStandIn();
    UI_MainPagePrint page;
    ASSERT_NO_FATAL_FAILURE(fillAndWait(page));
    recordRow(12, true);
    recordRow(75, true);
    ui.slot_ui_refresh_request_to_data_driver(76, false);  // waiting before them

    // The unfollow button shows on hover in personal rows only, and never in
    // the LAN box's head row.
    ListPrint_ViewTable_RowItem* followedRow = rowWithId(page.box(kFollowedBox), 7);
    ListPrint_ViewTable_RowItem* seatRow = rowWithId(page.box(7), 41);
    kittest::enter(followedRow);
    EXPECT_FALSE(followedRow->unfollowButton()->isHidden());
    EXPECT_FALSE(followedRow->statusLink()->isHidden());
    kittest::leave(followedRow);
    EXPECT_TRUE(followedRow->unfollowButton()->isHidden());
    kittest::enter(seatRow);
    EXPECT_TRUE(seatRow->unfollowButton()->isHidden());
    kittest::enter(page.box(kLanBox)->header());
    EXPECT_TRUE(page.box(kLanBox)->header()->unfollowButton()->isHidden());
    kittest::enter(page.box(9)->header());
    EXPECT_FALSE(page.box(9)->header()->unfollowButton()->isHidden());

    click(followedRow->unfollowButton());
    EXPECT_TRUE(followedRow->isHidden());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{75, 76}));
    click(page.box(9)->header()->unfollowButton());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{12, 75, 76}));

    // Another kind is none of these: nothing happens, and it says so.
    EXPECT_EQ(ui.deleteFollow(7, 4000000), 4000000);
    QList<printpages::RowMap> none{{{"_id", "1"}}};
    ui.fillPrinterList(7, 4000000, none);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(queue.queuedIds().size(), 3u);

    // A LAN printer is only forgotten here.
    click(rowWithId(page.box(kLanBox), 5)->unfollowButton());
    EXPECT_EQ(queue.queuedIds().size(), 3u);
    QList<PrinterInfo_Model> lan;
    Follow_DataDriver::instance()->getLanPrinters(lan);
    ASSERT_EQ(lan.size(), 1);
    EXPECT_EQ(lan[0].id, 6);

    // The answers refill the page.
    Group_DataDriver::instance()->setGroups({printstandin::group(7, "东区打印店", 50, "东区快印", "1", "2")});
    queue.processRequest();
    queue.processRequest();
    ASSERT_EQ(ran.size(), 2);
    EXPECT_EQ(ran[0].first, 12);
    EXPECT_EQ(ran[0].second, (DataDriverArgs{{"_gid", "9"}}));
    EXPECT_EQ(ran[1].first, 75);
    EXPECT_EQ(ran[1].second, (DataDriverArgs{{"_pid", "7"}}));
    EXPECT_EQ(keys(page), (QList<int>{7, kLanBox, kFollowedBox}));
}

// A reload binds the rows it has to the new items: a reused row shows its
// new item, and its buttons reach their handler once, with that item.
TEST_F(PrintPagesTest, ReloadedTablesReuseTheirRowsForTheNewItems) {
    loadStandIn();
    ASSERT_TRUE(net.setPrinterDormId(kFollowedBox + 7));
    UI_MainPagePrint page;
    ASSERT_NO_FATAL_FAILURE(fillAndWait(page));
    ListPrinterBox* followed = page.box(kFollowedBox);
    const QList<ListPrint_ViewTable_RowItem*> before = rowsOf(followed);
    ASSERT_EQ(before.size(), 2);
    // The second row has looked up its owner's machine.
    before[1]->statusLink()->setButtonText("在线(点击刷新)");
    Follow_DataDriver::instance()->setFollowedPrinters({printstandin::printer(21, "New A", "MID21", "a@x.cn", "A"),
                                                        printstandin::printer(22, "New B", "MID22", "b@x.cn", "B")});
    page.fillPrinterLists();
    ASSERT_TRUE(waitUntil([&] { return rowWithId(followed, 22) != nullptr; }));
    QList<ListPrint_ViewTable_RowItem*> rows = rowsOf(followed);
    EXPECT_EQ(rows, before);
    EXPECT_EQ(rows[1]->statusLink()->getButtonText(), "(点此获取在线状态)");
    // The first row showed the chosen printer; its printer now is not.
    EXPECT_FALSE(rows[0]->isChosen());
    EXPECT_FALSE(rows[0]->useButton()->isHidden());
    click(rows[0]->useButton());
    EXPECT_EQ(net.printerDormId(), kFollowedBox + 21);
    recordRow(75, true);
    click(rows[1]->unfollowButton());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{75}));
    queue.processRequest();
    ASSERT_EQ(ran.size(), 1);
    EXPECT_EQ(ran[0].second, (DataDriverArgs{{"_pid", "22"}}));

    // The operator search's results.
    printpages::installWindowMakers();
    ui.showSearchWindow();
    auto* window = qobject_cast<OL_SearchOperatorWindow*>(ui.window(UiDriverManager::kSearchWindow));
    ASSERT_NE(window, nullptr);
    registerDataJobs(queue);
    recordRow(11, true);
    recordRow(74, true);
    ran.clear();
    OL_SearchOperatorWindow_ViewTable* table = window->resultTable();
    struct Search {
        const char* word;
        const char* answer;
        const char* firstEmail;
    } searches[] = {
        {"one", R"([{"email":"li@x.cn","nick":"小李","role_id":0},{"email":"shop@x.cn","nick":"店","role_id":4}])",
         "li@x.cn"},
        {"two", R"([{"email":"op@y.cn","nick":"Op","role_id":4},{"email":"me@y.cn","nick":"Me","role_id":0}])",
         "op@y.cn"},
    };
    QList<OL_SearchOperatorWindow_ViewTableItem*> first;
    for (const Search& s : searches) {
        web.script(std::string("/group/api/printerUser/") + s.word, standin::WebReply::json(s.answer));
        window->keyWordField()->setText(s.word);
        click(window->searchButton());
        runNext();
        ASSERT_TRUE(waitUntil([&] {
            return table->resultRows().size() == 2 && table->resultRows()[0]->result().email == s.firstEmail;
        }));
        if (first.isEmpty()) {
            first = table->resultRows();
            // The owner's account is added: its row carries the mark.
            click(first[0]->addButton());
            queue.processRequest();
            ASSERT_FALSE(first[0]->addedMark()->isHidden());
        }
    }
    QList<OL_SearchOperatorWindow_ViewTableItem*> results = table->resultRows();
    EXPECT_EQ(results, first);
    EXPECT_EQ(results[0]->emailLabel()->text(), "op@y.cn");
    EXPECT_TRUE(results[0]->addedMark()->isHidden());
    EXPECT_FALSE(results[0]->addButton()->isHidden());
    ran.clear();
    click(results[0]->addButton());
    click(results[1]->addButton());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{74, 11}));
    queue.processRequest();
    queue.processRequest();
    ASSERT_EQ(ran.size(), 2);
    EXPECT_EQ(ran[0].second, (DataDriverArgs{{"email", "me@y.cn"}, {"id", "0"}}));
    EXPECT_EQ(ran[1].second, (DataDriverArgs{{"email", "op@y.cn"}, {"id", "4"}}));
}

TEST_F(PrintPagesTest, PaperCountReloadEndsOnFailureTooAndLinksOpenTheSitePages) {
    UI_MainPagePrint page;
    MyLoadingButton* reload = page.reloadButton();
    click(reload->button());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{52, 10, 50, 76}));
    EXPECT_TRUE(reload->button()->isHidden());  // turning

    // No answer for a failed request: the button turns no longer.
    web.script("/user/print_remain/", standin::WebReply::json(R"({"status":0})"));
    queue.setJob(52, {[](const DataDriverArgs&) { return Dorm_DataDriver::instance()->refreshRemainPaper(); },
                      AllDataDriverManager::Answer::WhenOk});
    runNext();
    EXPECT_FALSE(reload->button()->isHidden());
    EXPECT_TRUE(page.countLabel()->text().contains(">0.0<"));
    for (int i = 0; i < 3; ++i) queue.processRequest();  // 10, 50, 76: no model here

    click(reload->button());
    ASSERT_EQ(queue.queuedIds().front(), 52);
    web.script("/user/print_remain/", standin::WebReply::json(R"({"status":1,"num":42})"));
    runNext();
    EXPECT_EQ(page.countLabel()->text(), "<font color='#595959' style='font-size:16px; '>42</font>");
    EXPECT_FALSE(reload->button()->isHidden());

    QList<QUrl> opened;
    platform::setUrlOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    page.slot_goto_charge();
    page.slot_clicked_mbtn_no_result();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    platform::setUrlOpener({});
    const QString base = QString::fromStdString(web.baseUrl());
    EXPECT_TRUE(opened.contains(QUrl(base + "card/pay/")));
    EXPECT_TRUE(opened.contains(QUrl(base + "bbs/tid/11")));
}

TEST_F(PrintPagesTest, ServerPageShowsTheSavedPlaceAndSavesWithTheServiceAndTheSettings) {
    printstandin::setGroupsAndDorms();
    printstandin::installLocalPrinters();
    msg.groupsReply = "1#7,G#";
    web.script("/group/list_print/", standin::WebReply::json(R"({"status":0})"));
    kit::ManualClock clock;
    kit::setClock(&clock);
    net.setPrinterServiceSetting(43, "Canon_X");

    MainPageServer page;
    EXPECT_EQ(ui.window(UiDriverManager::kServerPage), &page);
    queue.setJob(51, {[](const DataDriverArgs&) { return true; }, AllDataDriverManager::Answer::WhenOk});
    click(page.reloadButton());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{51}));
    queue.processRequest();  // the answer refreshes the page

    // The saved seat's dormitory, the seat and the printer; filling is no change.
    EXPECT_EQ(page.dormBox()->currentText(), "东区2号楼");
    EXPECT_EQ(page.seatBox()->currentData().toInt(), 43);
    EXPECT_EQ(page.printerBox()->currentText(), "Canon X+");
    EXPECT_EQ(page.printerBox()->currentData().toString(), "Canon_X");
    EXPECT_TRUE(page.statusLabel()->isHidden());

    // Another dormitory: its first seat, marked as changed, nothing saved.
    page.dormBox()->setCurrentIndex(0);
    EXPECT_EQ(page.seatBox()->currentData().toInt(), 41);
    EXPECT_TRUE(page.statusLabel()->text().contains("设置已变动，请保存"));
    EXPECT_EQ(web.count(), 0u);

    struct Case {
        const char* reply;
        const char* status;
        int storedSeat;
    } cases[] = {{R"({"status":2})", "保存失败", 43}, {R"({"status":1})", "保存OK", 41}};
    for (const Case& c : cases) {
        web.clear();
        web.script("/group/save_print/", standin::WebReply::json(c.reply));
        click(page.saveButton());
        const auto saves = to("/group/save_print/");
        ASSERT_EQ(saves.size(), 1u) << c.status;
        EXPECT_EQ(saves[0].formValue("sid"), "41");
        EXPECT_EQ(saves[0].formValue("gid"), "7");
        EXPECT_EQ(saves[0].formValue("name"), "Canon X+");
        EXPECT_TRUE(page.statusLabel()->text().contains(QString::fromUtf8(c.status)));
        int seat = 0;
        QString printer;
        ui.getServiceDormSetting(seat, printer);
        EXPECT_EQ(seat, c.storedSeat);
        EXPECT_EQ(printer, "Canon_X");
    }
    QMap<QString, QString> kv;
    LocalStore_DataDriver::instance()->readKvSettings(kv);
    EXPECT_EQ(kv.value("printer_service_dorm_id"), "41");
    EXPECT_EQ(kv.value("printer_service_drive_name"), "Canon_X");

    // The status goes after six to seven seconds.
    clock.advance(6000);
    EXPECT_FALSE(page.statusLabel()->isHidden());
    clock.advance(1000);
    EXPECT_TRUE(page.statusLabel()->isHidden());

    // A saved seat that no dormitory lists: the first dormitory and seat.
    net.setPrinterServiceSetting(99, "HP_LaserJet_1020");
    page.slot_refresh();
    EXPECT_EQ(page.dormBox()->currentIndex(), 0);
    EXPECT_EQ(page.seatBox()->currentData().toInt(), 41);
    EXPECT_EQ(page.printerBox()->currentText(), "HP LaserJet 1020");

    // Nothing to place: refused here, nothing sent.
    Dorm_DataDriver::instance()->setDorms({});
    page.slot_refresh();
    web.clear();
    click(page.saveButton());
    EXPECT_EQ(web.count(), 0u);
    EXPECT_TRUE(page.statusLabel()->text().contains("请先选择机位和打印机"));
    kit::setClock(nullptr);
    localprinters::installLister({});
}

TEST_F(PrintPagesTest, SearchReachesTheServiceAndAddShowsOnlyWhatTheServiceAdded) {
    printpages::installWindowMakers();
    ui.showSearchWindow();
    auto* window = qobject_cast<OL_SearchOperatorWindow*>(ui.window(UiDriverManager::kSearchWindow));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(768, 567));
    registerDataJobs(queue);  // the program's own search (60)
    recordRow(11, false);
    recordRow(74, true);

    // Blanks only: nothing is sent.
    window->keyWordField()->setText("   ");
    click(window->searchButton());
    EXPECT_TRUE(queue.queuedIds().empty());

    // The word as typed, encoded as one path segment.
    web.script("/group/api/printerUser/%20a%2Bb%20",
               standin::WebReply::json(R"([{"email":"shop@x.cn","nick":"<b>店</b>","role_id":4},)"
                                       R"({"email":"li@x.cn","nick":"小李","role_id":0}])"));
    window->keyWordField()->setText(" a+b ");
    click(window->searchButton());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{60}));
    runNext();
    ASSERT_EQ(web.count(), 1u);
    EXPECT_EQ(web.records()[0].target, "/group/api/printerUser/%20a%2Bb%20?format=json");
    OL_SearchOperatorWindow_ViewTable* table = window->resultTable();
    ASSERT_TRUE(waitUntil([&] { return table->resultRows().size() == 2; }));
    OL_SearchOperatorWindow_ViewTableItem* shop = table->resultRows()[0];
    OL_SearchOperatorWindow_ViewTableItem* owner = table->resultRows()[1];
    EXPECT_EQ(shop->nickLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shop->nickLabel()->text(), "<b>店</b>");
    EXPECT_EQ(shop->roleLabel()->text(), "运营商");
    EXPECT_EQ(owner->roleLabel()->text(), "非运营商");
    EXPECT_TRUE(table->noResultLabel()->isHidden());

    // An operator is joined (11), an owner followed (74), both urgent; the
    // mark shows only where the service answered.
    click(shop->addButton());
    click(owner->addButton());
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{74, 11}));
    EXPECT_TRUE(owner->addedMark()->isHidden());
    queue.processRequest();
    queue.processRequest();
    ASSERT_EQ(ran.size(), 2);
    EXPECT_EQ(ran[0].second, (DataDriverArgs{{"email", "li@x.cn"}, {"id", "0"}}));
    EXPECT_EQ(ran[1].second, (DataDriverArgs{{"email", "shop@x.cn"}, {"id", "4"}}));
    EXPECT_FALSE(owner->addedMark()->isHidden());
    EXPECT_TRUE(owner->addButton()->isHidden());
    EXPECT_TRUE(shop->addedMark()->isHidden());  // the join failed
    EXPECT_FALSE(shop->addButton()->isHidden());

    // Closed and opened again: the same window with the same results.
    click(window->head()->closeButton());
    EXPECT_TRUE(window->isHidden());
    ui.showSearchWindow();
    EXPECT_EQ(ui.window(UiDriverManager::kSearchWindow), window);
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(table->resultRows().size(), 2);

    // No match: the no-result text, which a click hides.
    web.script("/group/api/printerUser/zz", standin::WebReply::json("[]"));
    window->keyWordField()->setText("zz");
    click(window->searchButton());
    runNext();
    ASSERT_TRUE(waitUntil([&] { return !table->noResultLabel()->isHidden(); }));
    EXPECT_TRUE(table->resultRows().isEmpty());
    EXPECT_EQ(table->noResultLabel()->getButtonText(), "搜索不到打印机信息。。。");
    click(table->noResultLabel());
    EXPECT_TRUE(table->noResultLabel()->isHidden());

    // A search that gets no list back (a refusal, an unreachable service)
    // says so, and never shows an earlier search's rows as its answer.
    web.script("/group/api/printerUser/a%2Bb", standin::WebReply::json(R"([{"email":"li@x.cn","nick":"小李","role_id":0}])"));
    window->keyWordField()->setText("a+b");
    click(window->searchButton());
    runNext();
    ASSERT_TRUE(waitUntil([&] { return table->resultRows().size() == 1; }));
    for (const standin::WebReply& failure : {standin::WebReply::json(R"({"status":0})", 500), standin::WebReply::drop()}) {
        web.script("/group/api/printerUser/nobody", failure);
        window->keyWordField()->setText("nobody");
        click(window->searchButton());
        runNext();
        ASSERT_TRUE(waitUntil([&] { return !table->noResultLabel()->isHidden(); }));
        EXPECT_TRUE(table->resultRows().isEmpty());
        EXPECT_EQ(table->noResultLabel()->getButtonText(), "查找失败，请检查网络后重试");
        click(table->noResultLabel());
    }
}
