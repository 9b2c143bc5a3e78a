// The login procedure against the web stand-in and the real bridge with the
// message stand-in: what each service receives, what the program keeps, the
// texts of every failure, and the session across a loss and return of the
// message service.

#include "login_fixture.h"

#include "app/core/textconv.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"

#include <QFile>

namespace {

using logintest::md5Hex;
using logintest::waitUntil;

const char kUserInfo[] = "1#张三,13800000000,开发部,head1.png,签名,x,uid-42,extra";

class LoginFlow : public logintest::Program {
protected:
    void startService(std::vector<std::string> args) {
        args.insert(args.end(), {"--heartbeat-ms", "500", "--password", "me@x.cn=" + md5Hex("Pa ss"), "--reply",
                                 std::string("51=") + kUserInfo});
        svc = std::make_unique<standin::MsgService>(args);
        ASSERT_TRUE(svc->start());
        svc->exportEnv();
    }
    void TearDown() override {
        logintest::Program::TearDown();
        svc.reset();
    }
    // Types the account and the password and presses the login button.
    void typeAndLogin(const QString& account, const QString& password) {
        LoginScreen* w = login();
        w->fillAccount(account, password);
        w->loginButton()->emitClicked();
        ASSERT_TRUE(w->waitForAttempt(30000));
    }
    std::vector<standin::Record> serviceLogins() const {
        std::vector<standin::Record> out;
        for (const auto& r : svc->records())
            if (r.kind == "req" && r.get("head").substr(0, 8) == "32000000") out.push_back(r);  // command 50
        return out;
    }

    std::unique_ptr<standin::MsgService> svc;
};

TEST_F(LoginFlow, TypedLoginSignsInToBothServicesAndAsksForTheMainWindow) {
    startService({});
    ui.setRememberPassword(true);
    ui.showLoginScreen();
    ASSERT_TRUE(login()->isVisible());
    EXPECT_TRUE(mainWindow.isHidden());

    typeAndLogin("  Me@X.cn ", "Pa ss");

    // The web service gets the lower-cased account and the password as typed.
    const auto weblogins = webPath("/clogin/");
    ASSERT_EQ(weblogins.size(), 1u);
    EXPECT_EQ(weblogins[0].formValue("email"), "me@x.cn");
    EXPECT_EQ(weblogins[0].formValue("password"), "Pa ss");
    ASSERT_EQ(webPath("/user/user_check/").size(), 1u);
    EXPECT_EQ(webPath("/user/user_check/")[0].formValue("email"), "me@x.cn");

    // The message service signs in only with the digest (--password).
    const auto logins = serviceLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].bytes("body").substr(0, 7), "me@x.cn");
    const UserInformation_Model me = net->currentUser();
    ASSERT_EQ(me.isOnline(), 1);
    EXPECT_EQ(me.email(), "me@x.cn");
    EXPECT_EQ(me.mac().rfind("@C++3051|0123456789ABCDEF", 0), 0u) << me.mac();
    EXPECT_EQ(me.nick(), utf8ToLocal("张三"));
    EXPECT_EQ(me.mobile(), "13800000000");
    EXPECT_EQ(me.department(), utf8ToLocal("开发部"));
    EXPECT_EQ(me.headImage(), "head1.png");
    EXPECT_EQ(me.uid(), "uid-42");
    EXPECT_EQ(login()->account().loginState(), 1);
    EXPECT_EQ(net->loginMac(), utf8ToLocal("张三"));
    EXPECT_EQ(ui.getCurrentDormId(), 7);  // from the user check, as none was chosen

    // The window hands over: hidden, the main window shown, the tick runs.
    EXPECT_TRUE(login()->isHidden());
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(queue.isRunning());

    // Remembered, with the password protected in the store.
    DV_Stting* s = net->userSettings();
    EXPECT_TRUE(s->isAutoLogin());
    EXPECT_EQ(s->lastEmail(), "me@x.cn");
    EXPECT_EQ(s->lastPassword(), "Pa ss");  // the store keeps it protected (its own tests)
    EXPECT_EQ(s->profileText(), utf8ToLocal("签名"));

    // The login log names the account and the address, nothing of the password.
    QFile log(DV_Stting().pipelineListLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains(QByteArray::fromStdString(utf8ToLocal("开始登录:用户名") + "me@x.cn" + "IP:192.168.1.5")));
    EXPECT_FALSE(text.contains("Pa ss"));
    EXPECT_FALSE(text.contains(QByteArray::fromStdString(md5Hex("Pa ss"))));
}

TEST_F(LoginFlow, WithoutRememberingTheEmailIsKeptAndThePasswordIsNot) {
    startService({});
    ui.setRememberPassword(false);
    typeAndLogin("me@x.cn", "Pa ss");
    ASSERT_EQ(net->currentUser().isOnline(), 1);
    EXPECT_EQ(net->userSettings()->lastEmail(), "me@x.cn");
    EXPECT_EQ(net->userSettings()->lastPassword(), "");
    EXPECT_FALSE(net->userSettings()->isAutoLogin());
}

// Each refusal ends in its own text; the fields keep what was typed and a
// web refusal never reaches the message service.
TEST_F(LoginFlow, EveryRefusalShowsItsText) {
    startService({"--reply", "50=-1#", "--reply", "50=-4#", "--reply", "50=1#"});
    struct Case {
        const char* name;
        standin::WebReply web;
        QString password;
        const char* expected;  // the text inside the red font
        bool reachesService;
    };
    const Case cases[] = {
        {"no such user", standin::WebReply::json(R"({"status":1,"token":"t"})"), "Pa ss", "用户名不存在", true},
        {"banned", standin::WebReply::json(R"({"status":1,"token":"t"})"), "Pa ss", "帐号被封禁", true},
        {"digest refused", standin::WebReply::json(R"({"status":1,"token":"t"})"), "wrong", "密码错误", true},
        {"web refusal with its text", standin::WebReply::json(R"({"status":0,"info":"账号<b>停用</b>"})"), "Pa ss",
         "账号&lt;b&gt;停用&lt;/b&gt;", false},
        // The earlier refusal's text is not this failure's.
        {"web unreachable", standin::WebReply::drop(), "Pa ss", "web验证失败", false},
        {"web refusal without text", standin::WebReply::json(R"({"status":0})"), "Pa ss", "web验证失败", false},
    };
    DV_Stting* s = net->userSettings();
    s->setLastEmail("before@x.cn");
    for (const Case& c : cases) {
        web.script("/clogin/", c.web);
        const size_t before = serviceLogins().size();
        typeAndLogin("me@x.cn", c.password);
        EXPECT_EQ(login()->statusText(),
                  QStringLiteral("<font color='#ff0000' style=' font-weight:600; font-size:12px; '>%1</font>")
                      .arg(QString::fromUtf8(c.expected)))
            << c.name;
        EXPECT_EQ(serviceLogins().size(), before + (c.reachesService ? 1 : 0)) << c.name;
        // The form comes back with the next tick.
        EXPECT_TRUE(waitUntil([&] { return login()->formPanel()->isVisibleTo(login()); }, 2000)) << c.name;
        EXPECT_TRUE(login()->helpLink()->isVisibleTo(login())) << c.name;
        EXPECT_EQ(login()->passwordField()->text(), c.password) << c.name;
        EXPECT_EQ(net->currentUser().isOnline(), 0) << c.name;
        EXPECT_EQ(s->lastEmail(), "before@x.cn") << c.name;
    }
}

// A refusal's text used to wait in the web model until the window read it,
// and the next attempt's start cleared it: an attempt begun before the
// window had shown the refusal left it saying "web验证失败" instead.
TEST_F(LoginFlow, ARefusalShowsItsOwnTextWhateverStartsBeforeTheWindowShowsIt) {
    startService({});
    web.script("/clogin/", standin::WebReply::json(R"({"status":0,"info":"账号停用"})"));
    LoginScreen* w = login();
    w->fillAccount("me@x.cn", "Pa ss");
    w->loginButton()->emitClicked();
    // The attempt ends with its outcome still queued for the window (no
    // events are delivered here); then the next sign-in begins as it does.
    for (int i = 0; i < 3000 && net->isLoginStarted(); ++i) QThread::msleep(10);
    ASSERT_FALSE(net->isLoginStarted());
    Login_DataDriver::instance()->reset();
    ASSERT_TRUE(w->waitForAttempt(5000));
    EXPECT_EQ(w->statusText(),
              QStringLiteral("<font color='#ff0000' style=' font-weight:600; font-size:12px; '>账号停用</font>"));
}

// The service goes away: the transport pushes "offline", the user is signed
// out and the login window comes back. It returns: "networkisok" signs the
// remembered account in again.
TEST_F(LoginFlow, LossAndReturnOfTheServiceSignOutAndBackIn) {
    startService({});
    ui.setRememberPassword(true);
    mainWindow.show();
    typeAndLogin("me@x.cn", "Pa ss");
    ASSERT_TRUE(ui.isSignedIn());
    ASSERT_TRUE(mainWindow.isVisible());
    ASSERT_TRUE(login()->isHidden());

    svc->kill();
    ASSERT_TRUE(waitUntil([&] { return !ui.isSignedIn(); }, 15000));
    EXPECT_EQ(net->currentUser().email(), "");
    EXPECT_FALSE(queue.isRunning());
    EXPECT_TRUE(login()->isVisible());
    EXPECT_TRUE(mainWindow.isHidden());

    const size_t webLogins = webPath("/clogin/").size();
    ASSERT_TRUE(svc->start());
    ASSERT_TRUE(waitUntil([&] { return ui.isSignedIn(); }, 20000));
    EXPECT_EQ(webPath("/clogin/").size(), webLogins + 1);
    EXPECT_EQ(net->currentUser().email(), "me@x.cn");
    EXPECT_TRUE(login()->isAutoLoginMode());
}

// A user who did not ask to be remembered is not signed in by the return
// of the service.
TEST_F(LoginFlow, ReturnOfTheServiceSignsNobodyInWithoutTheOption) {
    startService({});
    ui.setRememberPassword(false);
    typeAndLogin("me@x.cn", "Pa ss");
    ASSERT_TRUE(ui.isSignedIn());
    svc->kill();
    ASSERT_TRUE(waitUntil([&] { return !ui.isSignedIn(); }, 15000));
    const size_t webLogins = webPath("/clogin/").size();
    ASSERT_TRUE(svc->start());
    waitUntil([] { return false; }, 5000);
    EXPECT_FALSE(ui.isSignedIn());
    EXPECT_EQ(webPath("/clogin/").size(), webLogins);
}

}  // namespace
