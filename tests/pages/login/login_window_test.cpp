// The login window without the message service: input checks, the panels,
// the options, the links, the failure texts, the user-information reply and
// the window's drag.

#include "login_fixture.h"

#include "app/core/textconv.h"
#include "app/service/facade/system_dv.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>

namespace {

using logintest::waitUntil;

// The top bar as the session operations reach it: by its interface.
class FakeTopBar : public QWidget, public views::TopBar {
    Q_OBJECT
public:
    QStringList calls;
    void setUserInfo(const QByteArray& name, const QByteArray& other) override {
        calls << "user:" + QString::fromUtf8(name) + "/" + QString::fromUtf8(other);
    }
    void resetUserInfo() override { calls << "reset"; }
    void slot_btn_print_clicked() override { calls << "print"; }
};

class LoginWindow : public logintest::Program {};

QString red(const char* text) {
    return QStringLiteral("<font color='#ff0000' style=' font-weight:600; font-size:12px; '>%1</font>")
        .arg(QString::fromUtf8(text));
}

TEST_F(LoginWindow, EmptyFieldsStartNothing) {
    LoginScreen* w = login();
    struct Case {
        const char* account;
        const char* password;
        const char* expected;
    };
    const Case cases[] = {
        {"", "secret", "请输入用户名"},
        {"   ", "secret", "请输入用户名"},
        {"me@x.cn", "", "请输入密码"},
        {"me@x.cn", " \t ", "请输入密码"},
    };
    for (const Case& c : cases) {
        w->fillAccount(QString::fromUtf8(c.account), QString::fromUtf8(c.password));
        w->loginButton()->emitClicked();
        EXPECT_EQ(w->statusText(), red(c.expected)) << c.account << "/" << c.password;
        EXPECT_FALSE(net->isLoginStarted());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(webPath("/clogin/").empty());
}

TEST_F(LoginWindow, EditingTheAccountEmptiesThePasswordAndEditingThePasswordEndsAutoMode) {
    LoginScreen* w = login();
    w->fillAccount("me@x.cn", "secret");
    w->accountField()->setText("other@x.cn");
    EXPECT_EQ(w->passwordField()->text(), "");

    // An automatic attempt (refused by the web) sets the mode; it lasts
    // until the password is edited.
    web.script("/clogin/", standin::WebReply::json(R"({"status":0})"));
    w->fillAccount("me@x.cn", "secret");
    w->m_Login(1);
    ASSERT_TRUE(w->waitForAttempt(10000));
    EXPECT_TRUE(w->isAutoLoginMode());
    w->m_Login(0);
    ASSERT_TRUE(w->waitForAttempt(10000));
    EXPECT_TRUE(w->isAutoLoginMode());
    EXPECT_TRUE(w->account().isAutoLogin());  // the typed attempt counted as automatic
    w->passwordField()->setText("secreT");
    EXPECT_FALSE(w->isAutoLoginMode());
}

TEST_F(LoginWindow, ASecondClickWhileAnAttemptRunsStartsNothing) {
    web.script("/clogin/", [] {
        standin::WebReply r = standin::WebReply::json(R"({"status":0})");
        r.delayMs = 600;
        return r;
    }());
    LoginScreen* w = login();
    w->fillAccount("me@x.cn", "secret");
    w->loginButton()->emitClicked();
    ASSERT_TRUE(net->isLoginStarted());
    w->loginButton()->emitClicked();
    // The timer switches to the logging-in panel while it runs.
    ASSERT_TRUE(waitUntil([&] { return w->loggingInPanel()->isVisibleTo(w); }, 2000));
    EXPECT_FALSE(w->formPanel()->isVisibleTo(w));
    EXPECT_EQ(w->greetingText(),
              QStringLiteral("<font color='#000000' style=' font-weight:500; font-size:14px; '>Hi,me@x.cn</font>"));
    // Links do nothing meanwhile.
    w->m_Register();
    w->m_Back_password();
    ASSERT_TRUE(w->waitForAttempt(10000));
    EXPECT_EQ(webPath("/clogin/").size(), 1u);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return w->formPanel()->isVisibleTo(w); }, 2000));
}

TEST_F(LoginWindow, ACancelledAttemptShowsTheFormAndReportsNothing) {
    web.script("/clogin/", [] {
        standin::WebReply r = standin::WebReply::json(R"({"status":0})");
        r.delayMs = 800;
        return r;
    }());
    LoginScreen* w = login();
    w->fillAccount("me@x.cn", "secret");
    w->loginButton()->emitClicked();
    ASSERT_TRUE(waitUntil([&] { return w->loggingInPanel()->isVisibleTo(w); }, 2000));
    w->cancelButton()->emitClicked();
    ASSERT_TRUE(waitUntil([&] { return w->formPanel()->isVisibleTo(w); }, 2000));
    ASSERT_TRUE(w->waitForAttempt(10000));
    EXPECT_EQ(w->statusText(), "");
    EXPECT_FALSE(w->helpLink()->isVisibleTo(w));
}

// A login that the web accepted but whose greeting would carry markup: the
// account text is shown as text.
TEST_F(LoginWindow, TheGreetingShowsTheAccountAsText) {
    web.script("/clogin/", [] {
        standin::WebReply r = standin::WebReply::json(R"({"status":0})");
        r.delayMs = 300;
        return r;
    }());
    LoginScreen* w = login();
    w->fillAccount("<b>me</b>", "secret");
    w->loginButton()->emitClicked();
    EXPECT_TRUE(w->greetingText().contains("Hi,&lt;b&gt;me&lt;/b&gt;"));
    ASSERT_TRUE(w->waitForAttempt(10000));
}

TEST(LoginTexts, EveryLoginStateHasItsText) {
    struct Case {
        int state;
        QString webError;
        const char* expected;
    };
    const Case cases[] = {
        {1, "", "用户名不存在"},      {2, "", "密码错误"},       {3, "", "帐户未激活"},
        {4, "", "帐号被封禁"},        {11, "", "帐号已被登录"},  {13, "", "web验证失败"},
        {13, "密码不对", "密码不对"}, {13, "<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
        {5, "", "登录失败(5)"},       {-2, "", "登录失败(-2)"}, {0, "", "登录失败(0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoginScreen::failureText(c.state, c.webError), red(c.expected)) << c.state;
}

TEST(LoginReply, UserInformationFieldsByPosition) {
    struct Case {
        const char* reply;
        const char* nick;
        const char* mobile;
        const char* uid;
        const char* profile;
    };
    const Case cases[] = {
        {"1#名字,139,部门,h.png,签名,x,77", "名字", "139", "77", "签名"},
        {"nohash,139", "未获取到", "139", "old-uid", "old-profile"},
        {"1#", "", "old-mobile", "old-uid", "old-profile"},
        {"", "未获取到", "old-mobile", "old-uid", "old-profile"},
        {"1#a,,,,,", "a", "", "old-uid", ""},
    };
    for (const Case& c : cases) {
        UserInformation_Model account;
        account.setMobile("old-mobile");
        account.setUid("old-uid");
        std::string profile = "old-profile", main, second;
        LoginScreen::applyUserInfo(account, c.reply, profile, main, second);
        EXPECT_EQ(account.nick(), utf8ToLocal(c.nick)) << c.reply;
        EXPECT_EQ(account.mobile(), c.mobile) << c.reply;
        EXPECT_EQ(account.uid(), c.uid) << c.reply;
        EXPECT_EQ(profile, utf8ToLocal(c.profile)) << c.reply;
        EXPECT_EQ(main, account.nick()) << c.reply;
        EXPECT_EQ(second, account.headImage()) << c.reply;
    }
    // A field is cut at 1024 bytes.
    UserInformation_Model account;
    std::string profile, main, second;
    const std::string longName = "1#" + std::string(2000, 'n');
    LoginScreen::applyUserInfo(account, longName.c_str(), profile, main, second);
    EXPECT_EQ(account.nick().size(), 1024u);
}

TEST_F(LoginWindow, OptionsFollowTheSettingsAndAFailedAutostartChangeRevertsTheButton) {
    DV_Stting* s = net->userSettings();
    LoginScreen* w = login();
    EXPECT_EQ(w->rememberButton()->state(), 1);
    w->rememberButton()->emitClicked();
    EXPECT_EQ(w->rememberButton()->state(), 2);
    EXPECT_TRUE(s->isAutoLogin());

    // The autostart entry is written for real (in the test's home).
    EXPECT_EQ(w->autoStartButton()->state(), 1);
    w->autoStartButton()->emitClicked();
    EXPECT_EQ(w->autoStartButton()->state(), 2);
    EXPECT_TRUE(s->isAutoStart());
    EXPECT_TRUE(QFileInfo::exists(facade::autostartFile()));
    w->autoStartButton()->emitClicked();
    EXPECT_EQ(w->autoStartButton()->state(), 1);
    EXPECT_FALSE(s->isAutoStart());
    EXPECT_FALSE(QFileInfo::exists(facade::autostartFile()));

    // A file where the autostart folder should be: the entry cannot be
    // written, the button goes back and the option stays off.
    const QString folder = QFileInfo(facade::autostartFile()).absolutePath();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w->autoStartButton()->emitClicked();
    EXPECT_EQ(w->autoStartButton()->state(), 1);
    EXPECT_FALSE(s->isAutoStart());

    // Shown again at logout: the buttons follow the settings.
    s->setAutoLogin(false);
    s->setAutoStart(true);
    w->refreshOptionButtons();
    EXPECT_EQ(w->rememberButton()->state(), 1);
    EXPECT_EQ(w->autoStartButton()->state(), 2);
}

TEST_F(LoginWindow, LinksOpenTheOperatorsPages) {
    LoginScreen* w = login();
    const QString base = QString::fromStdString(web.baseUrl());
    w->m_Register();
    w->m_Not_Login_Help();
    w->slot_click_user_manual();
    w->m_Back_password();  // through the shell: queued
    w->m_Modify_password();
    ASSERT_TRUE(waitUntil([&] { return opened.size() >= 5; }, 2000));
    const QList<QUrl> expected = {QUrl(base + "user/register"), QUrl(base + "bbs/tid/40"), QUrl(base + "bbs/tid/11"),
                                  QUrl(base + "user/find_pwd"), QUrl(base + "user/change_pwd")};
    EXPECT_EQ(opened, expected);
}

TEST_F(LoginWindow, SavedAccountIsFilledInAndDroppedAboveTheScreenSnapsToTheTop) {
    DV_Stting* s = net->userSettings();
    s->setLastEmail("saved@x.cn");
    s->setLastPassword("kept");
    s->setAutoLogin(true);
    LoginScreen* w = login();
    EXPECT_EQ(w->accountField()->text(), "saved@x.cn");
    EXPECT_EQ(w->passwordField()->text(), "kept");
    EXPECT_EQ(w->rememberButton()->state(), 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Orlane 登录"));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));  // its own head, no second one
    EXPECT_EQ(w->size(), QSize(677, 398));
    EXPECT_EQ(ui.window(UiDriverManager::kLoginScreen), w);

    w->move(100, 100);
    const QPoint press(110, 110);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 10), press, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), press + QPoint(30, -200), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    EXPECT_EQ(w->pos(), QPoint(130, -100));
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10, 10), press + QPoint(30, -200), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
    EXPECT_EQ(w->pos(), QPoint(130, 0));
}

// Started with the session and nothing remembered: the window is made
// hidden and nothing is attempted.
TEST_F(LoginWindow, AStartWithTheSessionWithoutASavedPasswordAttemptsNothing) {
    ui.setAutoStarted(true);
    ui.showAutoLogin();
    ASSERT_NE(session->loginScreen(), nullptr);
    EXPECT_TRUE(session->loginScreen()->isHidden());
    EXPECT_FALSE(net->isLoginStarted());
    QCoreApplication::processEvents();
    EXPECT_TRUE(webPath("/clogin/").empty());
}

// Logout brings the login window back, unless the program sits in the
// tray (its main window hidden); the options show the settings again.
TEST_F(LoginWindow, LogoutShowsTheLoginWindowUnlessTheProgramIsInTheTray) {
    for (const bool mainShown : {true, false}) {
        LoginScreen* w = login();
        w->hide();
        mainWindow.setVisible(mainShown);
        net->userSettings()->setAutoLogin(true);
        net->updateCurrentUser([](UserInformation_Model& me) {
            me.setOnline(1);
            me.setEmail("me@x.cn");
        });
        ui.logout(0);
        EXPECT_FALSE(ui.isSignedIn());
        EXPECT_EQ(w->isVisible(), mainShown) << mainShown;
        EXPECT_TRUE(mainWindow.isHidden()) << mainShown;
        EXPECT_EQ(w->rememberButton()->state(), 2) << mainShown;
        net->userSettings()->setAutoLogin(false);
    }
}

// After a login the top bar shows the user on the print tab, and the main
// window follows the login window: a login window kept hidden (a start with
// the session) keeps the main window in the tray.
TEST_F(LoginWindow, TheMainWindowFollowsTheLoginWindowAndTheTopBarShowsTheUser) {
    FakeTopBar top;
    ui.registerWindow(&top, UiDriverManager::kTopBar);
    for (const bool loginShown : {true, false}) {
        login()->setVisible(loginShown);
        mainWindow.hide();
        top.calls.clear();
        ui.showMainWindow("name", "head.png");
        EXPECT_EQ(top.calls, QStringList({"print", "user:name/head.png"})) << loginShown;
        EXPECT_EQ(mainWindow.isVisible(), loginShown);
        EXPECT_TRUE(queue.isRunning());
        ui.goOffline();
        EXPECT_EQ(top.calls.last(), "reset");
        EXPECT_FALSE(queue.isRunning());
    }
}

}  // namespace

#include "login_window_test.moc"
