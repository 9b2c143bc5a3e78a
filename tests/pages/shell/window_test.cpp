// The main window shell offscreen: the 928 x 688 frameless window and its
// column, the tab, page and bottom-bar tables, the links reaching the
// opener, the menus writing their options, the tray-click table, balloons
// sent from worker threads, and the restart for a downloaded update.

#include "app/core/localstore.h"
#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/update/update_check.h"
#include "app/data/webrequest.h"
#include "app/service/netidentity/loadtime.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/seams.h"
#include "app/ui/kit/text_controls.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/community_page.h"
#include "app/ui/pages/shell/main_window.h"
#include "app/ui/pages/shell/menus.h"
#include "app/ui/pages/shell/shell_services.h"
#include "platform/opener.h"
#include "fixed_machine.h"
#include "standin_web.h"
#include "temp_home.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// One probe: the start without a network gives up at once.
IdentitySource fixedIdentity(std::function<netprobe::Snapshot()> snapshot = testutil::oneAdapter) {
    IdentitySource id = testutil::fixedMachine(std::move(snapshot));
    id.probeAttempts = 1;
    id.probeRetryDelayMs = 10;
    return id;
}

// A tray that notes on which thread each balloon arrived.
class ThreadTray : public kit::RecordingTray {
public:
    using kit::RecordingTray::RecordingTray;
    // Notes the current thread before handing on to the base class. The balloon test later
    // compares these entries with the application's own thread, so the note has to be taken here,
    // where the call arrives.
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                     int timeout) override {
        threads.append(QThread::currentThread());
        kit::RecordingTray::showMessage(title, text, icon, timeout);
    }
    QList<QThread*> threads;
};

// Sends a press and a release to the middle of the widget. sendEvent delivers directly and returns
// after handling, so direct effects can be checked without running the event loop. The release
// carries no held buttons, as Qt reports them after the button has gone up.
void click(QWidget* w) {
    const QPoint local = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Takes a global point and maps it to the widget anew on each call. In a drag the window moves
// under the pointer, so a local point worked out once would be wrong for the next event.
void mouseAt(QWidget* w, QEvent::Type type, QPoint global) {
    QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Runs the shell with its outside contacts replaced: a local web service, a fixed network
// identity, and recorders for the tray, message boxes, opened links and quitting. Each test builds
// its own window through makeWindow, after SetUp has put the hooks in place.
class ShellTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        // The address is known only once the service has started, so this follows web.start(). The
        // variable belongs to the whole process, hence the unsetenv in TearDown.
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        web.script("/soft/record/", standin::WebReply::json("{\"status\":1}"));
        webreq::setTimeoutMs(5000);
        // Keeps a plain pointer to the latest tray made; a test that builds several windows sees
        // just the newest one here.
        kit::setTrayFactory([this](QObject* parent) {
            tray = new ThreadTray(parent);
            return tray;
        });
        // Answers every box with Ok at once, so no modal dialog can hold up a test, and keeps
        // title and text joined by a bar for comparison.
        kit::setMessageBoxHandler([this](const kit::BoxRequest& r) {
            boxes << r.title + "|" + r.text;
            return QMessageBox::Ok;
        });
        // Nothing is really opened. The text kept is what QUrl makes of the address, which can
        // differ from the string a page started with.
        platform::setUrlOpener([this](const QUrl& url) {
            opened << url.toString();
            return true;
        });
        ui.setQueue(&queue);
        // The source has to be set before initNetworkIdentity, which then works from the fixed
        // machine instead of the real adapters.
        net.setIdentitySource(fixedIdentity());
        ASSERT_EQ(net.initNetworkIdentity(), 0);
        ui.setNetObject(&net);
        kit::setWindowRegistrar([this](QWidget* w, int id) { ui.registerWindow(w, id); });
        shell::registerOwnPages();
        LogoLoad::instance(true)->setUpdateReady(false);
    }
    // The window goes first, while the objects and hooks it may use still exist. The hooks are
    // cleared next because several capture this fixture and would otherwise outlive it.
    void TearDown() override {
        window.reset();
        shell::setPageMaker(shell::kPrintPage, nullptr);
        OL_MainWindow::setIdentityStep(nullptr);
        kit::setWindowRegistrar(nullptr);
        kit::setTrayFactory(nullptr);
        kit::setMessageBoxHandler(nullptr);
        kit::setClock(nullptr);
        platform::setUrlOpener(nullptr);
        unsetenv("ORLANE_WEB_BASE");
        webreq::setTimeoutMs(0);
        LogoLoad::instance(true)->setUpdateReady(false);
    }
    // The new window is fully built before the assignment destroys the previous one, so in a loop
    // two exist for a moment. The fixture keeps ownership; the returned pointer is good until the
    // next makeWindow or window.reset(). Quitting is merely counted, so the test process goes on.
    OL_MainWindow* makeWindow(bool autoStart = false) {
        window = std::make_unique<OL_MainWindow>(nullptr, autoStart);
        window->setQuitAction([this] { ++quits; });
        return window.get();
    }
    // Sets the user's online state and email together on the shared net object. The web login is a
    // separate condition, which the tray test supplies through setWebLoginCheck.
    void signIn(bool on) {
        net.updateCurrentUser([on](UserInformation_Model& u) {
            u.setOnline(on ? 1 : 0);
            u.setEmail(on ? "me@x.cn" : "");
        });
    }
    // Several passes, because handling one event may post further ones, such as layout work after
    // a show.
    void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    standin::WebService web;
    AllDataDriverManager queue;
    UiDriverManager ui;
    ManageNetObj net;
    // Declared after queue, ui and net, so it would also be destroyed before them if TearDown had
    // not already released it.
    std::unique_ptr<OL_MainWindow> window;
    ThreadTray* tray = nullptr;
    QStringList boxes;
    QStringList opened;
    int quits = 0;
};

TEST_F(ShellTest, TheMainWindowIsAFramelessColumnOf928By688) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    EXPECT_FALSE(w->isExitRequested());
    EXPECT_EQ(w->size(), QSize(928, 688));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    EXPECT_EQ(w->minimumSize(), QSize(928, 688));
    EXPECT_EQ(w->maximumSize(), QSize(928, 688));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w->isHidden());  // shown by the driver after a login
    EXPECT_EQ(ui.mainWindow(), w);

    w->show();
    drain();
    EXPECT_EQ(w->top()->height(), 116);
    EXPECT_EQ(w->bottom()->height(), 62);
    EXPECT_EQ(w->top()->geometry().topLeft(), QPoint(5, 5));
    // QRect::bottom() is top plus height minus one, so with a margin of 5 the last row is 688 - 5
    // - 1 = 682.
    EXPECT_EQ(w->bottom()->geometry().bottom(), 688 - 5 - 1);
    EXPECT_EQ(w->middle()->geometry().left(), 6);  // one pixel inside the column
    EXPECT_TRUE(w->mask()->isHidden());
    w->mask()->slot_turn_on_mask(true);
    drain();
    // The margin of 5 on each side leaves 928 - 10 = 918 by 688 - 10 = 678 for the column.
    EXPECT_EQ(w->mask()->geometry(), QRect(5, 5, 918, 678));  // over the whole column

    // The registry: the three bars, the mask and the community page.
    for (int id : {UiDriverManager::kTopBar, UiDriverManager::kBottomBar, UiDriverManager::kMiddleArea,
                   UiDriverManager::kLoadingMask, UiDriverManager::kCommunityPage})
        EXPECT_NE(ui.window(id), nullptr) << id;

    // The tray with its menu.
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->visible);
    QStringList entries;
    // Separators become a dash, so the joined string checks order and grouping as well as the
    // texts. Other tests reach entries by index: help is 0, about 1, and quit 3, as the separator
    // takes 2.
    for (QAction* a : w->menu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(entries.join("|"), QString("帮助 (&H)|关于 (&A)|-|退出 (&Q)"));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ShellTest, AStartWithoutNetworkEndsWithACodeAndABoxUnlessAutoStarted) {
    ManageNetObj offline;
    // An empty snapshot stands for a machine with no adapter. initNetworkIdentity still returns 0
    // then, so the missing network shows only through isNetworkOk().
    offline.setIdentitySource(fixedIdentity([] { return netprobe::Snapshot(); }));
    ASSERT_EQ(offline.initNetworkIdentity(), 0);
    ASSERT_FALSE(offline.isNetworkOk());

    struct Case {
        std::function<int()> step;
        bool networkOk;
        QString code;
    };
    // Three ways to fail and the code each one shows: an exception gives 0, a non-zero result is
    // shown as it is (4), and a step that succeeds without a usable network gives -100.
    const Case cases[] = {
        {[]() -> int { throw std::runtime_error("probe"); }, true, "0"},
        {[] { return 4; }, true, "4"},
        {[] { return 0; }, false, "-100"},
    };
    for (const Case& k : cases) {
        // The same failure is run for a manual and an automatic start. Both must end the start;
        // they differ only in whether the user sees a box.
        for (bool autoStart : {false, true}) {
            boxes.clear();
            ui.setNetObject(k.networkOk ? &net : &offline);
            OL_MainWindow::setIdentityStep(k.step);
            OL_MainWindow* w = makeWindow(autoStart);
            EXPECT_FALSE(w->init());
            EXPECT_TRUE(w->isExitRequested());
            // A failed init stops before the bars are made, so callers must not use top() after it
            // returned false.
            EXPECT_EQ(w->top(), nullptr);
            if (autoStart) {
                EXPECT_TRUE(boxes.isEmpty());
            } else {
                EXPECT_EQ(boxes, QStringList("提示|没有检测到可用网络，Orlane即将退出！code-" + k.code));
            }
        }
    }
    // offline is a local and dies when this test body ends, while ui lives on into TearDown, so ui
    // is pointed back to the fixture's own object.
    ui.setNetObject(&net);
}

TEST_F(ShellTest, TabsPagesAndTheBottomBarFollowThePageNumber) {
    QLabel* printPage = nullptr;
    // The maker must be registered before the window is made, so that it is there when the pages
    // are built. It also hands the label out through printPage, which lets the test recognise its
    // own page.
    shell::setPageMaker(shell::kPrintPage, [&](QWidget* parent) { return printPage = new QLabel("print", parent); });
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    OL_TopBar* top = w->top();
    OL_MainMiddle* middle = w->middle();
    OL_BottomBar* bottom = w->bottom();
    EXPECT_EQ(middle->page(1), printPage);
    ASSERT_NE(qobject_cast<AppuiMainPageBBS*>(middle->page(3)), nullptr);
    // Pages without a maker here say so.
    EXPECT_NE(middle->page(2)->findChild<QLabel*>(), nullptr);
    EXPECT_NE(middle->page(101)->findChild<QLabel*>(), nullptr);
    w->show();
    drain();
    // After construction: the print page, both the contact line and the
    // search button, no tab selected.
    EXPECT_TRUE(printPage->isVisible());
    EXPECT_TRUE(bottom->contact()->isVisible());
    EXPECT_TRUE(bottom->search()->isVisible());

    struct Case {
        int page;
        int shownPage;  // 0: unchanged from the previous row
        int tabs[3];    // state of each tab; selected = not clickable
        bool searchShown;
    };
    // The rows build on one another and must keep their order. Page 101 leaves the tabs as page 2
    // set them, {1, 3, 1}, and the numbers 4 and 0 match no page, so 101 stays on view until the
    // last row returns to 1.
    const Case cases[] = {
        {3, 3, {1, 1, 3}, false}, {1, 1, {3, 1, 1}, true}, {2, 2, {1, 3, 1}, false},
        {101, 101, {1, 3, 1}, false},  // tabs untouched, server page and contact line
        {4, 101, {1, 3, 1}, false},    {0, 101, {1, 3, 1}, false}, {1, 1, {3, 1, 1}, true},
    };
    for (const Case& k : cases) {
        top->switchTab(k.page);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(top->tab(n)->state(), k.tabs[n - 1]) << "page " << k.page << " tab " << n;
            EXPECT_EQ(top->tab(n)->isClickable(), k.tabs[n - 1] != 3) << "page " << k.page << " tab " << n;
        }
        // Checks all four pages for each row, so a page that stays visible beside the new one is
        // caught too. isVisible() needs visible parents, which is why the window was shown first.
        for (int p : {1, 2, 3, 101}) EXPECT_EQ(middle->page(p)->isVisible(), p == k.shownPage) << k.page << "/" << p;
        if (k.page == 4 || k.page == 0) continue;  // the bar's mode follows any number
        EXPECT_EQ(bottom->search()->isVisible(), k.searchShown) << k.page;
        EXPECT_EQ(bottom->contact()->isVisible(), !k.searchShown) << k.page;
    }

    // A click on a tab, as the user makes it.
    click(top->tab(3));
    EXPECT_EQ(top->tab(3)->state(), 3);
    EXPECT_TRUE(middle->page(3)->isVisible());
    EXPECT_FALSE(printPage->isVisible());
    // State 3 marks the selected tab, which takes no clicks; the second click must therefore leave
    // the page as it is.
    click(top->tab(3));  // selected: not clickable again
    EXPECT_TRUE(middle->page(3)->isVisible());
    EXPECT_EQ(bottom->contact()->text(), QString("合作及建议，请加QQ群： ") + shell::contactGroupNumber());
    EXPECT_EQ(bottom->version()->text(), QString("版本:3.0.5.1"));
    EXPECT_TRUE(bottom->test()->isHidden());
}

TEST_F(ShellTest, LinksReachTheOpenerAndOnlyWebAddressesOpen) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    const QString base = QString::fromStdString(web.baseUrl());
    click(w->bottom()->version());
    click(w->bottom()->donation());
    auto* page = qobject_cast<AppuiMainPageBBS*>(w->middle()->page(3));
    ASSERT_NE(page, nullptr);
    for (C_TextButton_BBS* link : page->links()) click(link);
    w->menu()->actions().at(0)->trigger();  // help
    w->menu()->actions().at(1)->trigger();  // about
    drain();
    // In the order of the clicks above: version, donation, the links of the community page, then
    // help and about, which both lead to the base address. The second forum address goes through
    // QUrl because the recorder stores the text after the same conversion.
    const QStringList expected = {
        base + "bbs/tid/55", base + "bbs/tid/73", base + "bbs/", base + "bbs/tid/11", base + "bbs/tid/40",
        shell::outsideForum(1).address, QUrl(shell::outsideForum(2).address).toString(), shell::outsideForum(3).address,
        base, base,
    };
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(page->donation()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(page->donation()->textInteractionFlags() & Qt::TextEditable);
    EXPECT_TRUE(page->donation()->text().startsWith(
        "Orlane是永久免费软件，为了维持服务器运转和进一步开发，希望能得到您的帮助。"));

    opened.clear();
    // Other schemes, a web scheme without a host, an empty string and a bare word are all refused.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "http://", "", "x"})
        EXPECT_FALSE(shell::openLink(bad)) << bad;
    // The scheme is compared without regard to case. The count of 1 afterwards shows that the
    // refused addresses never reached the opener, rather than just returning false.
    EXPECT_TRUE(shell::openLink("HTTPS://www.orlane.net/a"));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ShellTest, TheSettingsMenuWritesEachOptionAtOnce) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    C_Setting_Menu* menu = w->top()->settings()->menu();
    DV_Stting* settings = net.userSettings();
    ASSERT_NE(settings, nullptr);
    // A password and automatic login are stored first, so that the last step of the table has
    // something to erase.
    settings->setLastPassword("s3cret");
    settings->setAutoLogin(true);
    settings->save();

    // A fresh installation: automatic installation on, high definition off.
    click(w->top()->settings()->gear());
    EXPECT_TRUE(menu->isVisible());
    // For these check buttons state 1 is off and state 2 is on.
    EXPECT_EQ(menu->autoStart()->state(), 1);
    EXPECT_EQ(menu->remember()->state(), 2);
    EXPECT_EQ(menu->autoInstall()->state(), 2);
    EXPECT_EQ(menu->hdMode()->state(), 1);

    // Reads a setting straight from the store, past the menu's own state. The starting text is one
    // that no step expects, so it cannot pass for a stored choice.
    auto stored = [](int id) {
        QString v = "none";
        LocalStore_DataDriver::instance()->readUserSetting(id, v);
        return v;
    };
    const QString autostart = home.path() + "/.config/autostart/Orlane.desktop";
    struct Step {
        My_button* check;
        int state;
        std::function<void()> expect;
    };
    // Each click toggles, so a row relies on the state left by the one before: automatic
    // installation goes from 2 to 1 and back to 2. Setting 2 holds automatic installation and
    // setting 1 high definition, both stored as the button's state.
    const Step steps[] = {
        {menu->autoInstall(), 1, [&] { EXPECT_EQ(stored(2), "1"); }},
        {menu->autoInstall(), 2, [&] { EXPECT_EQ(stored(2), "2"); }},
        {menu->hdMode(), 2, [&] { EXPECT_EQ(stored(1), "2"); }},
        {menu->hdMode(), 1, [&] { EXPECT_EQ(stored(1), "1"); }},
        {menu->autoStart(), 2,
         [&] {
             QFile f(autostart);
             // Inside a lambda a failed ASSERT leaves only the lambda; the loop over the steps
             // would carry on.
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             EXPECT_TRUE(f.readAll().contains("/autoStart"));
             EXPECT_TRUE(settings->isAutoStart());
         }},
        {menu->autoStart(), 1,
         [&] {
             EXPECT_FALSE(QFile::exists(autostart));
             EXPECT_FALSE(settings->isAutoStart());
         }},
        {menu->remember(), 1,
         [&] {
             // The password goes with the choice, also from the store.
             EXPECT_FALSE(settings->isAutoLogin());
             EXPECT_EQ(settings->lastPassword(), "");
             // A fresh object loaded from the store shows that the password is gone there too, not
             // just from the object in memory.
             DV_Stting reread;
             reread.load();
             EXPECT_FALSE(reread.isAutoLogin());
             EXPECT_EQ(reread.lastPassword(), "");
         }},
    };
    for (const Step& s : steps) {
        click(s.check);
        EXPECT_EQ(s.check->state(), s.state);
        s.expect();
    }
    // The next opening shows what is stored.
    menu->hide();
    // Written behind the menu's back while it is hidden, so the button can show 2 only if opening
    // the menu reads the store again.
    LocalStore_DataDriver::instance()->writeUserSetting(1, "2");
    click(w->top()->settings()->gear());
    EXPECT_EQ(menu->hdMode()->state(), 2);
    click(menu->close());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(ShellTest, TheAvatarShowsTheNameAsTextAndSignsOut) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    UserAvatarMenu* avatar = w->top()->avatar();
    EXPECT_EQ(avatar->name()->text(), QString("你还未登录"));
    click(avatar->dropDown());
    EXPECT_FALSE(avatar->menu()->isVisible());  // nobody to sign out

    signIn(true);
    // Only the first argument appears as the name. It carries markup on purpose: with plain text
    // format the tags must show as typed characters.
    w->top()->setUserInfo(QByteArray("<b>me</b>"), QByteArray("other"));
    EXPECT_EQ(avatar->name()->textFormat(), Qt::PlainText);
    EXPECT_EQ(avatar->name()->text(), QString("<b>me</b>"));
    click(avatar->dropDown());
    EXPECT_TRUE(avatar->menu()->isVisible());
    QList<int> values;
    QObject::connect(avatar, &UserAvatarMenu::signal_click_logout, [&](int v) { values << v; });
    click(avatar->menu()->logout());
    EXPECT_EQ(values, QList<int>{1});
    EXPECT_FALSE(avatar->menu()->isVisible());
    // Signing out resets the label to a general text and locks the drop-down, so the menu cannot
    // be opened for a user who is no longer there.
    EXPECT_EQ(avatar->name()->text(), QString("用户名"));
    EXPECT_FALSE(avatar->dropDown()->isClickable());
    EXPECT_FALSE(ui.isSignedIn());  // the driver signed the user out
}

TEST_F(ShellTest, TrayClicksBringBackTheWindowOrTheLogin) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    // A login window that, while it is being shown, gets a second click.
    int loginShown = 0;
    struct Login : QWidget {
        std::function<void()> onShow;
        // show() ends in setVisible, which makes this the place to step in. onShow runs before the
        // base call, so the widget still counts as hidden when the nested tray click arrives.
        // Showing the login again from there would raise loginShown above 1.
        void setVisible(bool visible) override {
            if (visible && !isVisible() && onShow) onShow();
            QWidget::setVisible(visible);
        }
    } login;
    ui.registerWindow(&login, UiDriverManager::kLoginScreen);
    login.onShow = [&] {
        ++loginShown;
        w->iconActivated(QSystemTrayIcon::Trigger);
    };

    bool webLoggedIn = false;
    w->setWebLoginCheck([&] { return webLoggedIn; });
    struct Case {
        const char* name;
        bool web, online;
        QPoint at;
        bool visibleBefore;
        QSystemTrayIcon::ActivationReason reason;
        int loginShows;
        bool visibleAfter;
        QPoint after;  // (-1, -1): centred
    };
    const QPoint centred(-1, -1);
    // The web login and the online user are both needed for the main window; with either missing
    // the login appears. At x = -1000 the right edge is at -1000 + 928 = -72, wholly off the
    // screen, so the window is centred. At -500 it reaches 428 and stays where it is. Only Trigger
    // acts; the other reasons change nothing.
    const Case cases[] = {
        {"signed out", false, false, QPoint(10, 10), false, QSystemTrayIcon::Trigger, 1, false, QPoint(10, 10)},
        {"web only", true, false, QPoint(10, 10), false, QSystemTrayIcon::Trigger, 1, false, QPoint(10, 10)},
        {"hidden", true, true, QPoint(10, 10), false, QSystemTrayIcon::Trigger, 0, true, QPoint(10, 10)},
        {"far off", true, true, QPoint(-1000, 50), true, QSystemTrayIcon::Trigger, 0, true, centred},
        {"partly off", true, true, QPoint(-500, 50), true, QSystemTrayIcon::Trigger, 0, true, QPoint(-500, 50)},
        {"context menu", false, false, QPoint(10, 10), false, QSystemTrayIcon::Context, 0, false, QPoint(10, 10)},
        {"double click", true, true, QPoint(10, 10), false, QSystemTrayIcon::DoubleClick, 0, false, QPoint(10, 10)},
    };
    for (const Case& k : cases) {
        login.hide();
        loginShown = 0;
        webLoggedIn = k.web;
        signIn(k.online);
        w->move(k.at);
        w->setVisible(k.visibleBefore);
        // Moved a second time because showing a window may change its position, and the row must
        // start from exactly k.at.
        w->move(k.at);
        w->iconActivated(k.reason);
        EXPECT_EQ(loginShown, k.loginShows) << k.name;
        EXPECT_EQ(w->isVisible(), k.visibleAfter) << k.name;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint want = k.after == centred ? QPoint((screen.width() - 928) / 2, (screen.height() - 688) / 2) : k.after;
        EXPECT_EQ(w->pos(), want) << k.name;
    }
    // The tray's own signal reaches the slot.
    webLoggedIn = true;
    signIn(true);
    w->hide();
    // The cases above call the slot directly; this one goes through the tray's signal and so
    // checks the connection itself.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(ShellTest, BalloonsFromWorkerThreadsArriveOnTheGuiThreadAsText) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    std::vector<std::thread> senders;
    // Types 1, 2 and 3 give a balloon, while 0 and 7 must give none, so five senders lead to three
    // balloons.
    for (int type : {0, 1, 2, 3, 7}) {
        senders.emplace_back([this, type] {
            ui.sendRozaruMessage(type, QByteArray::fromStdString(utf8ToLocal("<b>打印机</b>")),
                                 QByteArray::fromStdString(utf8ToLocal("a & b <i>" + std::to_string(type) + "</i>")),
                                 QByteArray("extra"));
        });
    }
    // The GUI thread handles no events while it waits here, so sending must not wait for the
    // balloon to be shown; otherwise this join would never return.
    for (auto& t : senders) t.join();
    // Waits up to about a second, 200 rounds of 5 ms, and stops as soon as three balloons are
    // there. The drain that follows gives an unwanted fourth one the chance to turn up before the
    // count is checked.
    for (int i = 0; i < 200 && tray->balloons.size() < 3; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    drain();
    ASSERT_EQ(tray->balloons.size(), 3);
    QMap<int, int> timeouts;
    for (const auto& b : tray->balloons) {
        EXPECT_EQ(b.title, QString("&lt;b&gt;打印机&lt;/b&gt;"));
        EXPECT_EQ(b.icon, QSystemTrayIcon::Information);
        // The threads may arrive in any order, so the type is read from the text. The escaped tag
        // is 9 characters long (4 + 1 + 4), and the digit follows directly after it.
        const int type = b.text.mid(b.text.indexOf("&lt;i&gt;") + 9, 1).toInt();
        EXPECT_EQ(b.text, QString("a &amp; b &lt;i&gt;%1&lt;/i&gt;").arg(type));
        timeouts[type] = b.timeout;
    }
    // A map keyed by type makes the comparison independent of arrival order and also shows that no
    // type came twice in place of another.
    EXPECT_EQ(timeouts, (QMap<int, int>{{1, 5000}, {2, 3000}, {3, 2000}}));
    for (QThread* t : tray->threads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
    (void)w;
}

TEST_F(ShellTest, ClosingHidesToTheTrayOrMinimisesWithoutOne) {
    OL_MainWindow* w = makeWindow();
    ASSERT_TRUE(w->init());
    for (bool trayThere : {true, false}) {
        w->setTrayAvailableCheck([trayThere] { return trayThere; });
        w->showNormal();
        drain();
        click(w->top()->closeWindow());
        drain();
        // Qt still counts a minimised window as visible. With a tray the window is hidden and not
        // minimised; without one it is both visible and minimised, so the user can still get it
        // back.
        EXPECT_EQ(w->isVisible(), !trayThere) << trayThere;
        EXPECT_EQ(w->isMinimized(), !trayThere) << trayThere;
    }
    w->showNormal();
    click(w->top()->minimise());
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(quits, 0);

    // The top bar drags the window; a release above the screen puts it back.
    w->showNormal();
    w->move(100, 100);
    // The drag is reckoned in global points from here. A move of (30, -150) takes the window from
    // (100, 100) to (130, -50); the release then lifts y to 0 and keeps x.
    const QPoint start = w->top()->mapToGlobal(QPoint(200, 10));
    mouseAt(w->top(), QEvent::MouseButtonPress, start);
    mouseAt(w->top(), QEvent::MouseMove, start + QPoint(30, -150));
    EXPECT_EQ(w->pos(), QPoint(130, -50));
    mouseAt(w->top(), QEvent::MouseButtonRelease, start + QPoint(30, -150));
    EXPECT_EQ(w->pos(), QPoint(130, 0));

    // Quitting from the tray hides the icon and ends the loop.
    w->menu()->actions().at(3)->trigger();
    EXPECT_FALSE(tray->visible);
    EXPECT_EQ(quits, 1);
}

TEST_F(ShellTest, TheProgramRestartsForAReadyUpdateOnlyWhenItIsSafe) {
    const QString loadTime = loadtime::filePath(userDataDir());
    struct Case {
        const char* name;
        int hour;
        bool dayOld;  // the program has run for more than a day
        bool ready;
        bool busy;
        bool fileThere;
        bool quits;
    };
    // An update restarts the program in the small hours or after more than a day of running. The
    // later rows each take away one condition: the hour and the running time, the ready update,
    // the idle state, or the load-time file.
    const Case cases[] = {
        {"four o'clock", 4, false, true, false, true, true},
        {"a day of running", 13, true, true, false, true, true},
        {"ten o'clock, just started", 10, false, true, false, true, false},
        {"no update", 4, true, false, false, true, false},
        {"a transfer runs", 4, true, true, true, true, false},
        {"no load-time file", 4, true, true, false, false, false},
    };
    for (const Case& k : cases) {
        kit::ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(k.hour, 30), Qt::LocalTime));
        // Set before the window is made, so that its timers and its start time come from the
        // manual clock.
        kit::setClock(&clock);
        // Clears what the previous row left behind, so the row without a file really starts
        // without one.
        QFile::remove(loadTime);
        if (k.fileThere) {
            LoadTimeRecord record;
            record.hours = 1;
            record.minutes = 2;
            record.date = "2026-03-02";
            ASSERT_TRUE(loadtime::writeFile(loadTime, record));
        }
        quits = 0;
        OL_MainWindow* w = makeWindow();
        ASSERT_TRUE(w->init());
        w->setBusyCheck([&] { return k.busy; });
        // A day and 60 seconds back puts the running time just over the limit of one day.
        if (k.dayOld) w->setStartReference(clock.now().addDays(-1).addSecs(-60));
        LogoLoad::instance(true)->setUpdateReady(k.ready);

        // The first check comes with the 301st tick.
        clock.advance(300 * 1000);
        EXPECT_EQ(quits, 0) << k.name;
        clock.advance(1000);
        EXPECT_EQ(quits, k.quits ? 1 : 0) << k.name;
        LoadTimeRecord after;
        if (k.fileThere) {
            ASSERT_TRUE(loadtime::readFile(loadTime, after));
            // The restart mark is written just when the program quits for the update. The minutes
            // must still be 2, so the rest of the record survives the rewrite.
            EXPECT_EQ(after.restart, k.quits ? 1 : 0) << k.name;
            EXPECT_EQ(after.minutes, 2) << k.name;
        } else {
            EXPECT_FALSE(QFile::exists(loadTime)) << k.name;
        }
        // The countdown starts again at 300 after the check whatever its outcome, so a refused
        // restart is looked at again later.
        EXPECT_EQ(w->countdown(), 300) << k.name;
        // The window has to go before the clock, which is a local of this loop body, and the clock
        // is unhooked before it goes out of scope.
        window.reset();
        kit::setClock(nullptr);
    }
}

}  // namespace
