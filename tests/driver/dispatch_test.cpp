// The UI driver's dispatcher of local messages and its answer table: which
// message asks for which request, what needs a signed-in user, what is
// refused on the datagram road, and which registered window is refreshed.

#include "app/data/alldatadrivermanager.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <thread>

namespace {

// One fake for the print page, the server page and the share rights window.
class FakePage : public QWidget, public views::PrintPage, public views::ServerPage, public views::ShareRightsWindow {
    Q_OBJECT
public:
    // Calls are kept in the order they arrive, with the argument written into the text. A bool
    // comes out as 1 or 0, so slot_after_add_email(true) leaves "add:1".
    QStringList calls;
    void fillPrinterLists() override { calls << "fillPrinterLists"; }
    void refreshListBoxes(int previous) override { calls << QString("boxes:%1").arg(previous); }
    void slot_reload_paper_num() override { calls << "slot_reload_paper_num"; }
    void slot_reload_paper_failed() override { calls << "slot_reload_paper_failed"; }
    void slot_refresh() override { calls << "slot_refresh"; }
    void slot_reload_this() override { calls << "slot_reload_this"; }
    void slot_after_add_email(bool ok) override { calls << QString("add:%1").arg(ok); }
    void slot_after_del_email(bool ok) override { calls << QString("del:%1").arg(ok); }
};

// Wires a real queue, dispatcher and user state together. The set-up does not start the queue, so
// a dispatched request stays in queuedIds() until a test calls processRequest() or drain().
class DispatchTest : public TempHomeTest {
protected:
    void SetUp() override {
        ui.setQueue(&queue);
        ui.setNetObject(&net);
    }
    // Sets the online flag and the email together, so the signed-out state also has an empty
    // email.
    void signIn(bool on) {
        net.updateCurrentUser([on](UserInformation_Model& u) {
            u.setOnline(on ? 1 : 0);
            u.setEmail(on ? "me@x.cn" : "");
        });
    }
    // Returns the ids that were waiting, in queue order, after calling processRequest() once for
    // each. The count is taken beforehand, so a job that queued a further request could not keep
    // the loop going; that request would stay behind and show up in a later check.
    std::vector<int> drain() {
        std::vector<int> ids = queue.queuedIds();
        for (std::size_t i = 0; i < ids.size(); ++i) queue.processRequest();
        return ids;
    }

    AllDataDriverManager queue;
    UiDriverManager ui;
    ManageNetObj net;
};

// Walks one table of messages and checks the returned verdict, the queued requests and the absence
// of side effects on the user. The same text can appear with several sources or sign-in states,
// since the verdict depends on all three.
TEST_F(DispatchTest, MessagesByKindSignedInOrNot) {
    using D = Dispatched;
    using S = MessageSource;
    struct Case {
        const char* text;
        S source;
        bool signedIn;
        D expected;
        // The request ids expected after the dispatch. GROUP_PRINTER passes its number on, so
        // ",20" queues 20, while PERSON_PRINTER,99 queues 76 whatever its number; an empty list
        // means that nothing was asked for.
        std::vector<int> queued;
    };
    const Case cases[] = {
        {"msg#GROUP_PRINTER,20", S::Transport, false, D::Handled, {20}},
        {"msg#GROUP_PRINTER,40", S::Transport, true, D::Handled, {40}},
        {"msg#PERSON_PRINTER,99", S::Transport, false, D::Handled, {76}},
        {"msg#REMAIN_PAPER", S::Transport, true, D::Handled, {52}},
        {"msg#REMAIN_PAPER,7", S::Transport, true, D::Handled, {52}},
        {"msg#GROUP_PRINTER", S::Transport, true, D::Handled, {0}},  // the queue drops it
        {"msg#printshare,1", S::Transport, true, D::Ignored, {}},
        {"msg", S::Transport, true, D::Ignored, {}},
        {"login#a", S::Channel, false, D::Ignored, {}},
        {"logout", S::Channel, true, D::Ignored, {}},
        {"login#a", S::Datagram, true, D::Ignored, {}},
        {"sock#123", S::Transport, true, D::Ignored, {}},
        // Never announced by this process's transport: not touched.
        {"sock#123,@C++3051|ABCDEF0123456789", S::Transport, true, D::Refused, {}},
        {"netprinter#1", S::Transport, true, D::Refused, {}},  // only through the private channel
        // The datagram port is open to every user of the machine: nothing
        // that comes that way acts, signed in or not.
        {"msg#GROUP_PRINTER,20", S::Datagram, true, D::Refused, {}},
        {"msg#REMAIN_PAPER", S::Datagram, false, D::Refused, {}},
        {"msg#PERSON_PRINTER", S::Datagram, true, D::Refused, {}},
        {"msg#offline", S::Datagram, true, D::Refused, {}},
        {"offline", S::Datagram, true, D::Refused, {}},
        {"networkisok", S::Datagram, false, D::Refused, {}},
        {"sock#123,@C++3051|ABCDEF0123456789", S::Datagram, true, D::Refused, {}},
        {"netprinter#1", S::Datagram, true, D::Refused, {}},
        {"netprinter#1", S::Channel, false, D::Refused, {}},
        {"netprinter#1", S::Channel, true, D::Handled, {}},
        {"netprinter#2", S::Channel, true, D::Handled, {}},
        {"netprinter#7", S::Channel, true, D::Ignored, {}},
        {"whatever#1", S::Channel, false, D::Refused, {}},
        {"whatever#1", S::Channel, true, D::Ignored, {}},
        {"", S::Channel, false, D::Refused, {}},
    };
    int logins = 0;
    ui.setAutoLoginAction([&] { ++logins; });
    for (const Case& c : cases) {
        // The state is set anew for each row, so no row depends on what the one before it left.
        signIn(c.signedIn);
        EXPECT_EQ(ui.dispatchHashMessage(QByteArray(c.text), c.source), c.expected) << c.text;
        EXPECT_EQ(drain(), c.queued) << c.text;
        // Runs whatever the dispatch posted to this thread, so that a delayed sign-out or login
        // would show in the two checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(net.currentUser().isOnline(), c.signedIn ? 1 : 0) << c.text;
        // The counter is not reset between rows, so a login caused by one row would fail that row
        // and those after it.
        EXPECT_EQ(logins, 0) << c.text;
    }
    EXPECT_TRUE(queue.queuedIds().empty());
}

TEST_F(DispatchTest, TextAfterANulByteAndBeyond1024BytesIsNotRead) {
    QByteArray m("msg#REMAIN_PAPER");
    // The NUL is appended as a single character because one inside the literal would end the text
    // there. The second half names a valid request, so reading past the NUL could queue 20 beside
    // 52.
    m.append('\0').append("#GROUP_PRINTER,20");
    EXPECT_EQ(ui.dispatchHashMessage(m, MessageSource::Channel), Dispatched::Handled);
    EXPECT_EQ(queue.queuedIds(), std::vector<int>{52});
    // Empties the queue so that the next check sees the second message's request alone.
    drain();
    QByteArray longer("msg#PERSON_PRINTER,");
    // The prefix is 19 bytes, so 1081 digits bring the message to 1100, past the 1024 limit. The
    // kind sits at the front, so the request is still recognised.
    longer.append(QByteArray(1100 - longer.size(), '1'));
    ui.dispatchHashMessage(longer, MessageSource::Transport);
    EXPECT_EQ(queue.queuedIds(), std::vector<int>{76});
}

TEST_F(DispatchTest, NetworkBackAsksForAnAutomaticLoginOnlyWhenSignedOut) {
    int logins = 0;
    ui.setAutoLoginAction([&] { ++logins; });
    signIn(true);
    EXPECT_EQ(ui.dispatchHashMessage("networkisok", MessageSource::Transport), Dispatched::Ignored);
    signIn(false);
    // Signed out, but with a login already under way: a second one must not be started.
    net.setLoginStarted(true);
    EXPECT_EQ(ui.dispatchHashMessage("networkisok", MessageSource::Transport), Dispatched::Ignored);
    net.setLoginStarted(false);
    EXPECT_EQ(ui.dispatchHashMessage("networkisok", MessageSource::Transport), Dispatched::Handled);
    QCoreApplication::processEvents();
    // The total of one also shows that the two ignored messages left no login waiting in the event
    // loop.
    EXPECT_EQ(logins, 1);
}

TEST_F(DispatchTest, OfflineSignsOutAndStopsTheQueue) {
    signIn(true);
    queue.start();
    queue.request(52, false);
    EXPECT_EQ(ui.dispatchHashMessage("offline", MessageSource::Transport), Dispatched::Handled);
    EXPECT_EQ(net.currentUser().isOnline(), 0);
    EXPECT_TRUE(net.currentUser().email().empty());
    EXPECT_FALSE(queue.isRunning());
    EXPECT_EQ(queue.queuedIds(), std::vector<int>{52});  // kept for the next login
    // Signed in again so that the second spelling, "msg#offline", has a user to sign out.
    signIn(true);
    EXPECT_EQ(ui.dispatchHashMessage("msg#offline", MessageSource::Transport), Dispatched::Handled);
    EXPECT_EQ(net.currentUser().isOnline(), 0);
}

TEST_F(DispatchTest, MessagesPostedFromAnyThreadAreDispatchedOnTheGuiThread) {
    QThread* seenOn = nullptr;
    // The job notes the thread it runs on, which is compared with the GUI thread at the end.
    queue.setJob(20, {[&](const DataDriverArgs&) {
                          seenOn = QThread::currentThread();
                          return false;
                      },
                      AllDataDriverManager::Answer::Never});
    // Joining at once means the post has finished before the queue is looked at, so an empty queue
    // cannot be a matter of timing.
    std::thread([&] { ui.postLocalMessage("msg#GROUP_PRINTER,20", MessageSource::Transport); }).join();
    EXPECT_TRUE(queue.queuedIds().empty()) << "not dispatched on the posting thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(queue.queuedIds(), std::vector<int>{20});
    // The queue was not started, so the job runs on the thread that calls this.
    queue.processRequest();
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST_F(DispatchTest, RegistryAndAnswerTable) {
    FakePage first, page, server, rights;
    ui.registerWindow(&first, UiDriverManager::kPrintPage);
    ui.registerWindow(&page, UiDriverManager::kPrintPage);  // replaces the first
    ui.registerWindow(&server, 301);                        // not an id: nothing stored
    EXPECT_EQ(ui.window(UiDriverManager::kPrintPage), &page);
    EXPECT_EQ(ui.window(301), nullptr);

    // This answer finds no window and is dropped, not saved: the server page registered next ends
    // with a single slot_refresh, from the 51 in the loop.
    ui.slot_ui_need_refresh_from_data_driver(51);  // no server page yet
    ui.registerWindow(&server, UiDriverManager::kServerPage);
    ui.registerWindow(&rights, UiDriverManager::kShareRightsWindow);
    // Seven answers lead to four calls in all, so at least three of these ids touch none of the
    // registered fakes.
    for (int id : {1, 30, 10, 51, 52, 20, 70}) ui.slot_ui_need_refresh_from_data_driver(id);
    EXPECT_TRUE(first.calls.isEmpty());
    EXPECT_EQ(page.calls, (QStringList{"slot_reload_paper_num", "fillPrinterLists"}));
    EXPECT_EQ(server.calls, QStringList{"slot_refresh"});
    EXPECT_EQ(rights.calls, QStringList{"add:1"});

    // The queue's answers reach the table.
    queue.setJob(76, {[](const DataDriverArgs&) { return false; }, AllDataDriverManager::Answer::Always});
    queue.request(76, false);
    queue.processRequest();
    EXPECT_EQ(page.calls.last(), QString("fillPrinterLists"));
}

// Titles given to setTitleText get a prefix, which tells them apart from those given to
// showPushPage.
class FakePush : public QWidget, public views::PushMessageWindow {
    Q_OBJECT
public:
    QStringList shown;
    void showPushPage(const QString& title) override { shown << title; }
    void setTitleText(const QString& title) override { shown << "title:" + title; }
    void isPopupDue() override { shown << "due"; }
};

TEST_F(DispatchTest, WindowsTheDriverMakes) {
    // A shared printer added or removed makes the setting window, hidden.
    std::vector<QWidget*> made;  // the driver owns them
    ui.setWindowFactory(UiDriverManager::kPrinterSettingWindow, [&] {
        made.push_back(new QWidget);
        return made.back();
    });
    // The first id has the factory make the window and the second must find it registered, so the
    // count stays at one.
    for (int id : {80, 81}) {
        ui.slot_ui_need_refresh_from_data_driver(id);
        ASSERT_EQ(made.size(), 1u) << id;
        EXPECT_EQ(ui.window(UiDriverManager::kPrinterSettingWindow), made[0]);
        EXPECT_TRUE(made[0]->isHidden()) << id;
    }
    // The factory holds a reference to the local vector, while the driver belongs to the fixture
    // and outlives this body, so it is taken back here.
    ui.setWindowFactory(UiDriverManager::kPrinterSettingWindow, nullptr);

    // The bottom bar's test message.
    FakePush push;
    // The maker both registers the window and returns it. The bare title expected below means one
    // showPushPage call and no setTitleText.
    ui.setPushWindowMaker([&] {
        ui.registerWindow(&push, UiDriverManager::kPushWindow);
        return &push;
    });
    ui.showTestPushMessage();
    EXPECT_EQ(push.shown, QStringList{"测试测试测试"});
}

TEST_F(DispatchTest, PaperCounterSettingsAndPrintOptions) {
    QStringList reports;
    queue.setJob(1, {[&](const DataDriverArgs& a) {
                         reports << a.value("error");
                         return false;
                     },
                     AllDataDriverManager::Answer::Never});
    // The pages add up across calls, and a report is due when the total gets to a multiple of 30:
    // 29 gives none, 30 and 60 give one each, 88 gives none.
    ui.countPrintedPages(29);
    ui.countPrintedPages(1);   // 30
    ui.countPrintedPages(30);  // 60
    ui.countPrintedPages(28);  // 88: no multiple of 30 reached
    // The reports are requests in the queue, so the job sees them only once they are processed.
    drain();
    EXPECT_EQ(reports, (QStringList{"1001-打印纸张数达到30", "1001-打印纸张数达到60"}));

    // With nothing saved, option 1 reads as "0". The text is compared whole, including its
    // three-space indent and final newline.
    EXPECT_EQ(ui.printSpecialArgs(), QString("{\n   \"1\" : \"0\"\n}\n"));
    ui.saveUserSetting(1, "2");
    EXPECT_EQ(ui.printSpecialArgs(), QString("{\n   \"1\" : \"2\"\n}\n"));

    EXPECT_TRUE(ui.isAutoInstallPrinter());  // no row
    // Only the number 1 turns automatic installation off: "01" counts as 1, while "0", an empty
    // value and "x" leave it on, just as a missing row does.
    for (const char* v : {"0", "", "x", "01"}) {
        ui.saveUserSetting(2, v);
        EXPECT_EQ(ui.isAutoInstallPrinter(), QString(v) != "01") << v;
    }
    ui.saveUserSetting(2, "1");
    EXPECT_FALSE(ui.isAutoInstallPrinter());
}

}  // namespace

#include "dispatch_test.moc"
