/*
 * Builds the login form, runs a sign-in attempt from it and applies the outcome. m_Login() checks
 * the fields on the GUI thread and starts a thread for runLogin(), which signs in to the web
 * service first and the message service second. Results go into members guarded by recordMutex
 * before send_message() posts a code; m_message() then reads them on the GUI thread and shows
 * either the main window or a failure text. The network object's login-started flag holds back a
 * second attempt, and timerEvent() uses it to swap the form and the progress panel.
 */
#include "app/ui/pages/login/login_screen.h"

#include "app/core/processutil.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/data/auth_datadriver.h"
#include "app/data/login_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/webaddress.h"
#include "app/service/facade/md5.h"
#include "app/service/facade/system_dv.h"
#include "app/service/facade/text_buffer.h"
#include "app/service/netidentity/login_lists.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/core/tools/text_functions.h"
#include "app/ui/kit/art.h"
#include "login_art.h"
#include "app/ui/kit/my_button.h"
#include "app/ui/kit/text_controls.h"

#include <QApplication>
#include <QBitmap>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>

#include <cstring>

namespace {

constexpr int kWidth = 677;
constexpr int kHeight = 398;
// Size of each reply buffer handed to the message service, and the most that applyUserInfo()
// reads.
constexpr int kReply = 65535;

const char kRed[] = "<font color='#ff0000' style=' font-weight:600; font-size:12px; '>%1</font>";
const char kGrey[] = "<font color='#8b8b88' style=' font-size:12px; '>%1</font>";
// The class selector keeps the border and padding off the hint label inside the field, which a
// sheet without a selector would also style.
const char kFieldSheet[] =
    ".MyQLineEdit_B {border: 1px solid gray;border-radius: 1px;border-left: 0px;padding: 0 3px;background: "
    "white;selection-background-color: darkgray;}";

// The text is inserted as it is into rich text, so anything from outside has to be escaped by the
// caller first, as failureText() does.
QString red(const QString& text) { return QString::fromUtf8(kRed).arg(text); }

// Every text of a buffer block: cut to 1024 bytes.
std::string block(const std::string& text) { return text.substr(0, peerwire::kTextLimit); }

// A rounded mask, so the corners of the frameless picture stay clear.
QRegion roundedMask(const QSize& size, int radius) {
    QBitmap bitmap(size);
    // In a bitmap color0 marks clear pixels and color1 set ones; the region built at the end
    // covers the set ones only. Antialiasing is off because a one-bit image has no partial
    // coverage.
    bitmap.fill(Qt::color0);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRect(QPoint(0, 0), size), radius, radius);
    return QRegion(bitmap);
}

void setBackground(QWidget* w, const QString& path) {
    QPalette pal = w->palette();
    pal.setBrush(QPalette::Window, QBrush(QPixmap(path)));
    w->setPalette(pal);
    // Without auto-fill a child widget such as the inner panel would not paint its palette's
    // window brush.
    w->setAutoFillBackground(true);
}

QLabel* pictureLabel(QWidget* parent, const QString& path, const QRect& at) {
    auto* l = new QLabel(parent);
    l->setPixmap(QPixmap(path));
    l->setGeometry(at);
    return l;
}

// The two parts are joined as they are, with no slash put between them.
QString page(const char* path) { return webaddr::baseAddress() + QLatin1String(path); }

}  // namespace

// The interface is built and connected before loadSettings() fills it, so the fields' change
// handlers already run for the stored values.
LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
    kit::initArt();
    loginui::initArt();
    // The window draws its own head with close and minimise buttons and is
    // dragged by it, like the kit's other windows: no frame of the window
    // manager's on top of it.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    buildInterface();
    // With no attempt running, the first tick shows the form and stops the timer again; m_Login()
    // restarts it.
    startTick();
    setWindowTitle(QStringLiteral("Orlane 登录"));
    if (UiDriverManager* ui = UiDriverManager::instance()) {
        ui->registerWindow(this, UiDriverManager::kLoginScreen);
        // The driver's after-login work runs on its own thread's turn.
        connect(this, &LoginScreen::signal_call_login_after_succ, ui, &UiDriverManager::slot_call_login_after_succ,
                Qt::QueuedConnection);
    }
    // Queued, so m_message() runs on the GUI thread although the login thread emits the signal;
    // the slot changes widgets.
    connect(this, &LoginScreen::send_message, this, &LoginScreen::m_message, Qt::QueuedConnection);
    loadSettings();
}

// The cancel flag goes up before the join, so a running attempt ends at its next check. The join
// has to happen here because the thread uses this object's members, and destroying a joinable
// std::thread terminates the program. It waits for as long as the current network call takes.
LoginScreen::~LoginScreen() {
    if (timerId) killTimer(timerId);
    cancelled = true;
    reapFinishedThreads(true);
}

void LoginScreen::buildInterface() {
    setFixedSize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Centred across and a little above the middle: an available area of 1920 x 1040 gives x =
        // (1920 - 677) / 2 = 621 and y = (1040 - 398 - 30) / 2 = 306, where the true middle would
        // be 321.
        move((avail.width() - kWidth) / 2, (avail.height() - kHeight - 30) / 2);
    }
    setBackground(this, QStringLiteral(":/images/OL/login/login_bg.png"));
    setMask(roundedMask(size(), 3));

    closeBtn = new My_button(2, this);
    closeBtn->setImage(QStringLiteral(":images/OL/common/btn_window_close.png"));
    closeBtn->setGeometry(kWidth - 40, 0, 36, 19);
    miniBtn = new My_button(2, this);
    miniBtn->setImage(QStringLiteral(":images/OL/common/btn_window_mini.png"));
    miniBtn->setGeometry(kWidth - 76, 0, 36, 19);

    manualLink = new C_TextButton(this);
    manualLink->setButtonText(QStringLiteral("[?] 使用指南>点我"));
    manualLink->setButtonStyleSheet(QStringLiteral("color:rgb(253,253,253);font:18px;"));
    manualLink->setGeometry(58, 320, 158, 38);

    innerPanel = new QWidget(this);
    innerPanel->setGeometry(355, 54, 292, 313);
    setBackground(innerPanel, QStringLiteral(":/images/OL/login/login_inner_bg.png"));

    // The form: fields with their icons, options and links, the button, the status.
    formPanelWidget = new QWidget(innerPanel);
    formPanelWidget->setGeometry(26, 67, 236, 191);
    pictureLabel(formPanelWidget, QStringLiteral(":/images/OL/login/icon_user_name.png"), QRect(0, 0, 30, 30));
    pictureLabel(formPanelWidget, QStringLiteral(":/images/OL/login/icon_password.png"), QRect(0, 40, 30, 30));
    accountEdit = new MyQLineEdit_B(formPanelWidget);
    accountEdit->setGeometry(30, 0, 206, 30);
    accountEdit->setHintText(QStringLiteral("请输入邮箱账号"));
    passwordEdit = new MyQLineEdit_B(formPanelWidget);
    passwordEdit->setGeometry(30, 40, 206, 30);
    passwordEdit->setHintText(QStringLiteral("请输入密码"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    QFont passwordFont = passwordEdit->font();
    passwordFont.setPointSize(10);
    passwordEdit->setFont(passwordFont);
    for (MyQLineEdit_B* e : {accountEdit, passwordEdit}) {
        e->setStyleSheet(QString::fromLatin1(kFieldSheet));
        e->setHintGeometry(QRect(4, 0, 190, 30));
    }

    autoStartBtn = new My_button_Style_B(2, formPanelWidget);
    autoStartBtn->setImage(QStringLiteral(":/images/OL/login/btn_check_choose.png"));
    autoStartBtn->setGeometry(0, 84, 14, 14);
    autoStartLabel = new QLabel(QString::fromUtf8(kGrey).arg(QStringLiteral("开机启动")), formPanelWidget);
    autoStartLabel->setGeometry(18, 80, 60, 22);
    rememberBtn = new My_button_Style_B(2, formPanelWidget);
    rememberBtn->setImage(QStringLiteral(":/images/OL/login/btn_check_choose.png"));
    rememberBtn->setGeometry(84, 84, 14, 14);
    rememberLabel = new QLabel(QString::fromUtf8(kGrey).arg(QStringLiteral("记住密码")), formPanelWidget);
    rememberLabel->setGeometry(102, 80, 60, 22);
    findPasswordLink = new C_TextButton(formPanelWidget);
    findPasswordLink->setButtonText(QString::fromUtf8(kGrey).arg(QStringLiteral("找回密码")));
    findPasswordLink->setGeometry(184, 80, 52, 22);

    loginBtn = new My_button(2, formPanelWidget);
    loginBtn->setImage(QStringLiteral(":/images/OL/login/btn_login.png"));
    loginBtn->setGeometry(0, 108, 236, 36);

    registerBtn = new My_button(1, formPanelWidget);
    registerBtn->setImage(QStringLiteral(":/images/OL/login/btn_register.png"));
    registerBtn->setGeometry(0, 152, 16, 16);
    registerLink = new C_TextButton(formPanelWidget);
    registerLink->setButtonText(QString::fromUtf8(kGrey).arg(QStringLiteral("注册账号")));
    registerLink->setGeometry(20, 149, 60, 22);
    helpLinkBtn = new C_TextButton(formPanelWidget);
    helpLinkBtn->setButtonText(QStringLiteral("->帮助"));
    helpLinkBtn->setButtonStyleSheet(QStringLiteral("color:rgb(253,0,0);font:bold 12px;"));
    helpLinkBtn->setGeometry(184, 149, 52, 22);
    statusLabel = new QLabel(formPanelWidget);
    statusLabel->setGeometry(0, 170, 236, 21);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setTextFormat(Qt::RichText);

    // The panel shown while an attempt runs.
    loggingPanelWidget = new QWidget(innerPanel);
    // Same rectangle as the form, since timerEvent() shows one of the two in the other's place.
    loggingPanelWidget->setGeometry(26, 67, 236, 191);
    greetingLabel = new QLabel(loggingPanelWidget);
    greetingLabel->setGeometry(0, 4, 236, 26);
    greetingLabel->setAlignment(Qt::AlignCenter);
    greetingLabel->setTextFormat(Qt::RichText);
    loggingLabel = new QLabel(loggingPanelWidget);
    loggingLabel->setGeometry(0, 32, 236, 26);
    loggingLabel->setAlignment(Qt::AlignCenter);
    doingPicture = new My_button(3, loggingPanelWidget);
    doingPicture->setImage(QStringLiteral(":/images/OL/btn_doing_login.png"));
    doingPicture->setGeometry(88, 66, 60, 60);
    // Only a picture: timerEvent() steps its state to animate it.
    doingPicture->setClickable(false);
    cancelBtn = new My_button(2, loggingPanelWidget);
    cancelBtn->setImage(QStringLiteral(":/images/OL/login/btn_cancel_login.png"));
    cancelBtn->setGeometry(58, 142, 120, 34);
    loggingPanelWidget->hide();

    // m_Login is overloaded, so the version without arguments must be picked explicitly; it starts
    // a typed login, type 0.
    connect(loginBtn, &My_button::clicked, this, qOverload<>(&LoginScreen::m_Login));
    connect(passwordEdit, &QLineEdit::returnPressed, this, qOverload<>(&LoginScreen::m_Login));
    connect(closeBtn, &My_button::clicked, this, &LoginScreen::m_close);
    connect(miniBtn, &My_button::clicked, this, &LoginScreen::m_show_mini);
    connect(registerLink, &C_TextButton::clicked, this, &LoginScreen::m_Register);
    connect(registerBtn, &My_button::clicked, this, &LoginScreen::m_Register);
    connect(cancelBtn, &My_button::clicked, this, &LoginScreen::m_notlogin);
    connect(findPasswordLink, &C_TextButton::clicked, this, &LoginScreen::m_Back_password);
    connect(helpLinkBtn, &C_TextButton::clicked, this, &LoginScreen::m_Not_Login_Help);
    connect(passwordEdit, &QLineEdit::textChanged, this, &LoginScreen::password_change);
    connect(accountEdit, &QLineEdit::textChanged, this, &LoginScreen::username_change);
    connect(autoStartBtn, &My_button::clicked, this, &LoginScreen::m_click_auto_start);
    connect(rememberBtn, &My_button::clicked, this, &LoginScreen::m_click_remember_password);
    connect(manualLink, &C_TextButton::clicked, this, &LoginScreen::slot_click_user_manual);
}

void LoginScreen::loadSettings() {
    UiDriverManager* ui = UiDriverManager::instance();
    ManageNetObj* n = ui ? ui->netObject() : nullptr;
    DV_Stting* s = n ? n->userSettings() : nullptr;
    // The account first: editing it empties the password field.
    accountEdit->setText(s ? fromLocal(s->lastEmail()) : QString());
    // The stored password is filled in only when the remember option is on. Button state 2 stands
    // for a chosen option and 1 for one not chosen, here and in the click handlers.
    if (s && s->isAutoLogin()) {
        passwordEdit->setText(fromLocal(s->lastPassword()));
        rememberBtn->setState(2);
    } else {
        passwordEdit->clear();
        rememberBtn->setState(1);
    }
    autoStartBtn->setState(s && s->isAutoStart() ? 2 : 1);
    statusLabel->clear();
    helpLinkBtn->hide();
}

// The account must be set first: changing it triggers username_change(), which would wipe a
// password already filled in.
void LoginScreen::fillAccount(const QString& email, const QString& password) {
    accountEdit->setText(email);
    passwordEdit->setText(password);
}

void LoginScreen::refreshOptionButtons() {
    UiDriverManager* ui = UiDriverManager::instance();
    ManageNetObj* n = ui ? ui->netObject() : nullptr;
    DV_Stting* s = n ? n->userSettings() : nullptr;
    rememberBtn->setState(s && s->isAutoLogin() ? 2 : 1);
    autoStartBtn->setState(s && s->isAutoStart() ? 2 : 1);
}

UserInformation_Model LoginScreen::account() const {
    std::lock_guard<std::mutex> lock(recordMutex);
    return accountRecord;
}

QString LoginScreen::statusText() const { return statusLabel->text(); }
QString LoginScreen::greetingText() const { return greetingLabel->text(); }

// The flag lives in the network object, not in this window; without a driver or a network object
// nothing counts as running.
bool LoginScreen::loginRunning() const {
    UiDriverManager* ui = UiDriverManager::instance();
    ManageNetObj* n = ui ? ui->netObject() : nullptr;
    return n && n->isLoginStarted();
}

void LoginScreen::startTick() {
    // A non-zero timerId means the tick is already running, so repeated calls do not stack timers.
    if (!timerId) timerId = startTimer(200);
}

// --- an attempt --------------------------------------------------------------------------

void LoginScreen::m_Login() { m_Login(0); }

// Runs on the GUI thread and returns at once when an attempt is running. Empty fields are reported
// in the status label; a missing network object ends the call without a message. Only after these
// checks are the flag set and the thread started.
void LoginScreen::m_Login(int type) {
    UiDriverManager* ui = UiDriverManager::instance();
    ManageNetObj* n = ui ? ui->netObject() : nullptr;
    if (n && n->isLoginStarted()) return;
    const QString accountText = accountEdit->text().simplified();
    // The password is taken exactly as typed; one of blanks only counts as none.
    const QString passwordText = passwordEdit->text();
    if (accountText.isEmpty()) {
        statusLabel->setText(red(QStringLiteral("请输入用户名")));
        return;
    }
    if (passwordText.simplified().isEmpty()) {
        statusLabel->setText(red(QStringLiteral("请输入密码")));
        return;
    }
    if (!n) return;
    // The account text is the user's: shown as text, never as markup.
    greetingLabel->setText(
        QStringLiteral("<font color='#000000' style=' font-weight:500; font-size:14px; '>Hi,%1</font>")
            .arg(accountText.toHtmlEscaped()));
    loggingLabel->setText(
        QStringLiteral("<font color='#000000' style=' font-weight:500; font-size:14px; '>您正在登录   </font>"));

    // Set here and not in the thread, so that a second click or Return key finds the flag up even
    // before the thread has begun to run.
    n->setLoginStarted(true);
    // Stored before the thread is created, which makes it visible to runLogin() without a lock.
    net = n;
    // Clears a cancellation left from an earlier attempt, which would otherwise make this one drop
    // its result.
    cancelled = false;
    statusLabel->clear();
    startTick();
    reapFinishedThreads(false);
    // Once an attempt has run as automatic, later ones do too until the password field changes,
    // because password_change() resets the mode.
    const int effectiveType = autoLoginMode ? 1 : type;
    // Shared between the thread and its entry in the list, so the flag stays valid for the thread
    // when the vector moves or erases entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The texts are captured by value, so the thread never reads the edit widgets. The done flag
    // is set as its last step, after runLogin() has returned.
    attempts.push_back({std::thread([this, accountText, passwordText, effectiveType, done] {
                            runLogin(accountText, passwordText, effectiveType);
                            *done = true;
                        }),
                        done});
}

// With `all` false only threads that have set their done flag are joined, and these are about to
// exit, so the GUI hardly waits. With `all` true the call blocks until the running ones end too.
void LoginScreen::reapFinishedThreads(bool all) {
    for (auto it = attempts.begin(); it != attempts.end();) {
        if (all || *it->done) {
            if (it->thread.joinable()) it->thread.join();
            it = attempts.erase(it);
        } else {
            ++it;
        }
    }
}

bool LoginScreen::waitForAttempt(int ms) {
    QElapsedTimer t;
    t.start();
    // Events have to be processed while waiting, or the window's tick and the queued result would
    // never be handled.
    while (loginRunning()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Let the queued outcome arrive.
    QCoreApplication::processEvents();
    // A failure is posted before the flag is cleared, and so is a success, so the last round of
    // event processing above finds the outcome already queued.
    return true;
}

// Runs on the login thread and touches no widget. The steps are the web login, the dormitory
// lookup, the message service login, the copy into the shared user record and the machine list.
// Cancellation is checked after each of the two logins: after the first there is nothing to undo,
// after the second the sign-in is taken back with logOut().
void LoginScreen::runLogin(const QString& accountText, const QString& passwordText, int type) {
    ManageNetObj* n = net;
    // Whatever happens, the next attempt may start once this one ends.
    struct Finish {
        ManageNetObj* n;
        // Runs on every return path, so a refusal or a cancellation also releases the
        // login-started flag.
        ~Finish() {
            if (n) n->setLoginStarted(false);
        }
    } finish{n};
    if (!n) return;
    UiDriverManager* ui = UiDriverManager::instance();

    const QString user = accountText.simplified().toLower();
    const std::string email = block(toLocal(user));
    const std::string password = block(toLocal(passwordText));
    DV_Stting* settings = n->userSettings();
    const bool remember = settings && settings->isAutoLogin();
    // A copy of the shared user record, from which the LAN address and the MAC for this attempt
    // are taken.
    const UserInformation_Model me = n->currentUser();
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        accountRecord.setEmail(email);
        accountRecord.setPassword(password);
        accountRecord.setAutoLogin(remember);
        accountRecord.setLanIp(me.lanIp());
        if (type == 1) {
            // Remembered past this attempt, so that a retry after a failure still counts as
            // automatic.
            autoLoginMode = true;
            accountRecord.setAutoLogin(true);
        } else {
            accountRecord.setAutoLogin(false);
        }
        // The option as it stood when the attempt began; applySessionSettings() uses it to decide
        // whether the password is stored.
        rememberOption = remember;
    }

    const facade::TextBuffer emailBuf(email), lanBuf(me.lanIp()), idBuf(me.mac());
    facade::TextBuffer digestBuf;
    {
        // Only the digest of the password ever goes to the message service.
        MD5 md5;
        // Hashes the bytes in the local encoding, up to the first NUL or the text limit, whichever
        // comes first.
        md5.digest(password.data(), ::strnlen(password.c_str(), peerwire::kTextLimit));
        digestBuf = facade::TextBuffer(md5.toHexString());
    }

    // The state is recorded before the signal is posted, because m_message() reads it back to
    // choose the text. After a cancellation the state is still recorded but nothing is reported.
    auto fail = [&](int state) {
        {
            std::lock_guard<std::mutex> lock(recordMutex);
            accountRecord.setLoginState(state);
        }
        if (!cancelled) emit send_message(2);
    };

    Login_DataDriver* web = Login_DataDriver::instance();
    // A new sign-in: nothing of an earlier one (its token, its refusal
    // text) may stand for this one's outcome.
    web->reset();
    // A refusal here ends the attempt with state 13 before the message service is contacted;
    // failureText() shows the web service's own text for that state.
    if (!web->login(user, passwordText)) {
        SoftLog::instance()->write(toLocal(web->info()), 2);
        fail(13);
        return;
    }
    if (cancelled) return;

    UserCheckResult check;
    check.email = email;
    Auth_DataDriver::instance()->checkUser(check);
    {
        // Kept for applySessionSettings(), which reads it on the GUI thread under the same lock.
        std::lock_guard<std::mutex> lock(recordMutex);
        checkedDormId = check.dormId;
    }

    SYSTEM_DV facade(n);
    n->writeLoginLog(utf8ToLocal("开始登录:用户名") + email + "IP:" + me.lanIp());
    facade::TextBuffer code;
    // Zero-filled, so a buffer the call leaves untouched reads as empty text.
    std::vector<char> info(kReply, '\0'), friends(kReply, '\0'), messages(kReply, '\0'), pending(kReply, '\0'),
        machines(kReply, '\0');
    // Zero means signed in. Any other value goes through fail() to failureText(), for example 2
    // for a wrong password.
    const int result = facade.logIn(emailBuf.data(), digestBuf.data(), lanBuf.data(), idBuf.data(), code.data(),
                                    info.data(), friends.data(), messages.data(), pending.data(), machines.data());
    // The digest is not needed after the call, so it is wiped here and not kept until the function
    // returns.
    digestBuf.clear();
    const std::string machineCode = code.text();
    n->writeLoginLog(utf8ToLocal("登录完成《MAC") + machineCode);
    if (result != 0) {
        fail(result);
        return;
    }
    if (cancelled) {
        // The user gave up waiting: the service forgets this machine again.
        facade::TextBuffer mac(machineCode);
        facade.logOut(emailBuf.data(), mac.data(), 0);
        return;
    }

    UserInformation_Model signedIn;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        accountRecord.setOnline(1);
        accountRecord.setLoginState(1);
        accountRecord.setMac(machineCode);
        // Forces an end to the text even when the reply fills the whole buffer.
        info.back() = '\0';
        applyUserInfo(accountRecord, info.data(), profileText, mainText, secondText);
        loginIdentifierText = accountRecord.nick();
        // Copied out so that the shared record below is updated without holding recordMutex.
        signedIn = accountRecord;
    }
    // Only the listed fields are copied: the password stays in this window's record and does not
    // enter the shared one.
    n->updateCurrentUser([&](UserInformation_Model& cur) {
        cur.setOnline(signedIn.isOnline());
        cur.setEmail(signedIn.email());
        cur.setUid(signedIn.uid());
        cur.setMobile(signedIn.mobile());
        cur.setNick(signedIn.nick());
        cur.setDepartment(signedIn.department());
        cur.setHeadImage(signedIn.headImage());
        cur.setMac(signedIn.mac());
    });

    n->writeLoginLog(utf8ToLocal("开始查找我的所有MAC") + email);
    std::vector<char> all(kReply, '\0');
    facade.getUserAllMac(emailBuf.data(), all.data());
    all.back() = '\0';
    n->writeLoginLog(utf8ToLocal("结束查找我的所有MAC") + std::string(all.data()));
    // The service lists this machine with the address it came from: the
    // Internet side of the router it sits behind, which the print road
    // compares with the owner's to take the LAN. An address of an earlier
    // sign-in, perhaps on another network, does not stand for this one.
    const loginlists::Merged lists = loginlists::merge(n->currentUser(), std::string(), all.data(), std::string());
    n->updateCurrentUser([&](UserInformation_Model& cur) { cur.setWlanIp(lists.ownInternetIp); });

    int presetGroup = 0;
    if (ui) ui->refreshAfterLogin(&presetGroup);
    // Everything m_message() reads has been written by now. The signal is queued, so the main
    // window may appear while this thread is still working.
    emit send_message(1);
    n->setLoginStarted(false);
    // Disarms the guard. The flag is already down, so a new attempt may have raised it again by
    // the time this function returns, and the guard must not clear that one.
    finish.n = nullptr;
    if (ui) ui->useGroupPrinter(presetGroup);
    emit signal_call_login_after_succ();
}

// Splits the reply at commas and takes the fields by position. "7#Ann,555,Sales,a.png,note,x,42"
// gives nick Ann, mobile 555, department Sales, head image a.png, profile note and uid 42; field 5
// is skipped. A shorter reply leaves the remaining members of the account as they were.
void LoginScreen::applyUserInfo(UserInformation_Model& account, const char* reply, std::string& profile,
                                std::string& main, std::string& second) {
    const std::string text = utf8ToLocal(std::string(reply, ::strnlen(reply, kReply)));
    std::vector<std::string> fields;
    splitString(text, ",", fields);
    // An empty reply still has to pass through case 0, which then sets the placeholder nick.
    if (fields.empty()) fields.emplace_back();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        switch (i) {
        case 0: {
            std::vector<std::string> pieces;
            splitString(fields[0], "#", pieces);
            // The nick is the part after the first '#'. Without a '#' there is no second piece,
            // and the placeholder is used.
            account.setNick(pieces.size() >= 2 ? block(pieces[1]) : utf8ToLocal("未获取到"));
            break;
        }
        case 1: account.setMobile(block(fields[1])); break;
        case 2: account.setDepartment(block(fields[2])); break;
        case 3: account.setHeadImage(block(fields[3])); break;
        case 4: profile = fields[4]; break;
        case 6: account.setUid(fields[6]); break;
        default: break;
        }
    }
    main = account.nick();
    second = account.headImage();
}

QString LoginScreen::failureText(int loginState, const QString& webError) {
    switch (loginState) {
    case 1: return red(QStringLiteral("用户名不存在"));
    case 2: return red(QStringLiteral("密码错误"));
    case 3: return red(QStringLiteral("帐户未激活"));
    case 4: return red(QStringLiteral("帐号被封禁"));
    case 11: return red(QStringLiteral("帐号已被登录"));
    case 13:
        // The service's text: shown as text, never as markup.
        return red(webError.isEmpty() ? QStringLiteral("web验证失败") : webError.toHtmlEscaped());
    // Codes without a text of their own are shown as a number, so state 7 gives "登录失败(7)".
    default: return red(QStringLiteral("登录失败(") + QString::number(loginState) + QStringLiteral(")"));
    }
}

void LoginScreen::applySessionSettings() {
    UiDriverManager* ui = UiDriverManager::instance();
    ManageNetObj* n = ui ? ui->netObject() : nullptr;
    DV_Stting* s = n ? n->userSettings() : nullptr;
    // account() takes recordMutex itself, and the mutex is not recursive, so it must be called
    // before the lock below and not inside it.
    const UserInformation_Model acc = account();
    int dormId = 0;
    bool remember = false;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        dormId = checkedDormId;
        remember = rememberOption;
    }
    // A dormitory already chosen wins: with a current id of 0 and a checked id of 12 the driver
    // gets 12, with a current id of 5 nothing changes.
    if (ui && ui->getCurrentDormId() == 0 && dormId > 0) ui->setCurrentDormId(dormId);
    if (s) {
        s->setAutoLogin(remember);
        s->setLastEmail(acc.email());
        // The store keeps it protected.
        s->setLastPassword(remember ? acc.password() : std::string());
        {
            std::lock_guard<std::mutex> lock(recordMutex);
            s->setProfileText(profileText);
        }
        s->save();
    }
}

// Runs on the GUI thread with the code posted by runLogin(): 1 for success, 2 for failure,
// anything else is ignored.
void LoginScreen::m_message(int result) {
    UiDriverManager* ui = UiDriverManager::instance();
    if (result == 1) {
        statusLabel->clear();
        helpLinkBtn->hide();
        // The settings are stored first, so they are in place when the main window is shown below.
        applySessionSettings();
        std::string identifier, main, second;
        {
            // The texts are copied under the lock and used after it, so the driver calls below run
            // without holding the mutex.
            std::lock_guard<std::mutex> lock(recordMutex);
            identifier = block(loginIdentifierText);
            main = mainText;
            second = secondText;
        }
        const UserInformation_Model acc = account();
        if (ui) {
            if (ManageNetObj* n = ui->netObject()) n->setLoginMac(identifier.c_str());
            ui->showMainWindow(QByteArray::fromStdString(main), QByteArray::fromStdString(second));
            ui->setLoginTexts(QByteArray::fromStdString(acc.email()), QByteArray::fromStdString(acc.password()));
        }
        hide();
        return;
    }
    if (result != 2) return;
    ManageNetObj* n = ui ? ui->netObject() : nullptr;
    if (ui && n && n->currentUser().isOnline() != -1) ui->takeMainWindowFlag();
    // Uses the state fail() recorded; the web service's text only matters for state 13.
    statusLabel->setText(failureText(account().loginState(), Login_DataDriver::instance()->info()));
    helpLinkBtn->show();
}

// --- buttons and links ----------------------------------------------------------------------

void LoginScreen::m_close() {
    // The window stays open while an attempt runs, even a cancelled one that has not ended yet.
    if (loginRunning()) return;
    // The main window's close path ends the program; without one the
    // program ends here.
    UiDriverManager* ui = UiDriverManager::instance();
    // invokeMethod() looks the slot up by name and gives false when the driver has none it can
    // call, and the program then quits here.
    if (!ui || !QMetaObject::invokeMethod(ui, "Qclose", Qt::DirectConnection)) QCoreApplication::quit();
}

void LoginScreen::m_show_mini() { showMinimized(); }

void LoginScreen::m_Register() {
    if (!loginRunning()) openWebPage(page("user/register"));
}

void LoginScreen::m_notlogin() {
    // The running attempt is abandoned: its outcome is dropped, and a
    // sign-in it still completes is undone.
    if (loginRunning()) cancelled = true;
}

void LoginScreen::m_Back_password() {
    if (!loginRunning()) openWithShell(page("user/find_pwd"));
}

void LoginScreen::m_Not_Login_Help() { openWebPage(page(webaddr::kForumTopic2)); }

void LoginScreen::m_Modify_password() {
    if (!loginRunning()) openWithShell(page("user/change_pwd"));
}

// A password edited by hand makes the next attempt a typed one, not an automatic one.
void LoginScreen::password_change(const QString&) { autoLoginMode = false; }

// A password belongs to one account, so any change of the account text discards it.
void LoginScreen::username_change(const QString&) { passwordEdit->clear(); }

void LoginScreen::m_click_auto_start() {
    UiDriverManager* ui = UiDriverManager::instance();
    SYSTEM_DV facade;
    // A change the desktop did not take puts the button back.
    if (autoStartBtn->state() == 1) {
        // The button shows the new state at once and is set back if the desktop refuses. The
        // driver is told only after the desktop has taken the change.
        autoStartBtn->setState(2);
        if (facade.setAutostart()) {
            if (ui) ui->setAutoStart(true);
        } else {
            autoStartBtn->setState(1);
        }
    } else {
        autoStartBtn->setState(1);
        if (facade.removeAutostart()) {
            if (ui) ui->setAutoStart(false);
        } else {
            autoStartBtn->setState(2);
        }
    }
}

void LoginScreen::m_click_remember_password() {
    // State 1 means the option was off before this click, so the click turns it on.
    const bool on = rememberBtn->state() == 1;
    rememberBtn->setState(on ? 2 : 1);
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->setRememberPassword(on);
}

void LoginScreen::slot_click_user_manual() { openWebPage(page(webaddr::kForumTopic1)); }

// --- the tick and dragging ---------------------------------------------------------------------

void LoginScreen::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // After a cancellation the form returns at the next tick although the thread may still be
    // busy; m_Login() then does nothing until the login-started flag is down.
    if (loginRunning() && !cancelled) {
        formPanelWidget->hide();
        loggingPanelWidget->show();
        if (counter < 0 || counter > 5) counter = 0;
        // The counter runs from 0 to 5 and gives the states 1, 1, 2, 2, 3, 3, so each picture
        // stays for two ticks of 200 ms before the cycle restarts.
        doingPicture->setState(counter / 2 + 1);
        ++counter;
        return;
    }
    formPanelWidget->show();
    loggingPanelWidget->hide();
    // Nothing is left to animate, so the timer stops. Clearing timerId lets startTick() start a
    // new one.
    killTimer(timerId);
    timerId = 0;
}

void LoginScreen::mousePressEvent(QMouseEvent* event) {
    pressWindowPos = pos();
    pressGlobalPos = event->globalPos();
    // The distance from the window's corner to the pointer stays fixed during a drag: a window at
    // (100, 50) pressed at (130, 60) gives (30, 10), and moving the pointer to (230, 160) puts the
    // window at (200, 150).
    dragOffset = pressGlobalPos - pressWindowPos;
    dragging = true;
    QWidget::mousePressEvent(event);
}

void LoginScreen::mouseMoveEvent(QMouseEvent* event) {
    if (dragging) move(event->globalPos() - dragOffset);
    QWidget::mouseMoveEvent(event);
}

void LoginScreen::mouseReleaseEvent(QMouseEvent* event) {
    pressWindowPos = pos();
    // A window dropped above the top edge is brought back to it, since its head with the close and
    // minimise buttons would otherwise be out of reach.
    if (y() < 0) move(x(), 0);
    dragging = false;
    QWidget::mouseReleaseEvent(event);
}
