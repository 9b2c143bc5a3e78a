#pragma once
// The login window: the account and password fields, the two options
// (remember the password, start with the desktop session), the links to the
// operator's account pages, and the login procedure, which signs the user in
// to the web service and then to the message service on a thread of the
// window's own. The window registers with the UI driver under id 4 and
// hands a successful login to it; it reaches no other window.
//
// The procedure's thread is owned by the window: one attempt at a time
// (the network object's login-started flag), joined at the latest in the
// destructor. It reads nothing of the window's widgets; its results reach
// the window through send_message(int), queued onto the GUI thread.
#include "app/core/records/user_information_model.h"
#include "app/driver/views.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class C_TextButton;
class DV_Stting;
class ManageNetObj;
class MyQLineEdit_B;
class My_button;
class My_button_Style_B;
class QLabel;

class LoginScreen : public QWidget, public views::LoginWindow {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    Q_INVOKABLE void fillAccount(const QString& email, const QString& password) override;
    Q_INVOKABLE void refreshOptionButtons() override;

    // The procedure (on the login thread): the texts as the fields held them
    // when the attempt started, and the login type (1 automatic, 0 typed).
    void runLogin(const QString& accountText, const QString& passwordText, int type);
    // The service's user-information reply (UTF-8, at most 65535 bytes)
    // into the account record; the profile text (field 4) goes to
    // `profileText`. Gives the display name and the head-image text.
    static void applyUserInfo(UserInformation_Model& account, const char* reply, std::string& profileText,
                              std::string& mainText, std::string& secondText);
    // The status label's text for a failed login.
    static QString failureText(int loginState, const QString& webError);

    // --- what tests and the screenshots look at ---------------------------------------
    UserInformation_Model account() const;
    QString statusText() const;
    QString greetingText() const;
    MyQLineEdit_B* accountField() const { return accountEdit; }
    MyQLineEdit_B* passwordField() const { return passwordEdit; }
    My_button* loginButton() const { return loginBtn; }
    My_button* cancelButton() const { return cancelBtn; }
    My_button_Style_B* autoStartButton() const { return autoStartBtn; }
    My_button_Style_B* rememberButton() const { return rememberBtn; }
    C_TextButton* helpLink() const { return helpLinkBtn; }
    QWidget* formPanel() const { return formPanelWidget; }
    QWidget* loggingInPanel() const { return loggingPanelWidget; }
    bool isAutoLoginMode() const { return autoLoginMode.load(); }
    // Waits (processing events) until no attempt runs; false after ms.
    bool waitForAttempt(int ms);

signals:
    void send_message(int result);
    void signal_call_login_after_succ();

public slots:
    void m_Login(int type) override;
    void m_Login();
    void m_message(int result);
    void m_close();
    void m_show_mini();
    void m_Register();
    void m_notlogin();
    void m_Back_password();
    void m_Not_Login_Help();
    void m_Modify_password();
    void password_change(const QString& text);
    void username_change(const QString& text);
    void m_click_auto_start();
    void m_click_remember_password();
    void slot_click_user_manual();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildInterface();
    void loadSettings();
    bool loginRunning() const;
    void startTick();
    void reapFinishedThreads(bool all);
    // The steps of a success that touch shared records, on the GUI thread.
    void applySessionSettings();

    // Children.
    My_button* closeBtn = nullptr;
    My_button* miniBtn = nullptr;
    C_TextButton* manualLink = nullptr;
    QWidget* innerPanel = nullptr;
    QWidget* formPanelWidget = nullptr;
    MyQLineEdit_B* accountEdit = nullptr;
    MyQLineEdit_B* passwordEdit = nullptr;
    C_TextButton* findPasswordLink = nullptr;
    C_TextButton* registerLink = nullptr;
    My_button* registerBtn = nullptr;
    C_TextButton* helpLinkBtn = nullptr;
    My_button* loginBtn = nullptr;
    QLabel* autoStartLabel = nullptr;
    My_button_Style_B* autoStartBtn = nullptr;
    QLabel* rememberLabel = nullptr;
    My_button_Style_B* rememberBtn = nullptr;
    QLabel* statusLabel = nullptr;
    QWidget* loggingPanelWidget = nullptr;
    QLabel* greetingLabel = nullptr;
    QLabel* loggingLabel = nullptr;
    My_button* doingPicture = nullptr;
    My_button* cancelBtn = nullptr;

    // Drag state.
    QPoint pressWindowPos, pressGlobalPos, dragOffset;
    bool dragging = false;

    int counter = 0;
    int timerId = 0;

    // Written by the procedure, read by the GUI thread after send_message(1).
    mutable std::mutex recordMutex;
    UserInformation_Model accountRecord;
    std::string loginIdentifierText, mainText, secondText, profileText;
    int checkedDormId = 0;
    bool rememberOption = false;

    std::atomic<bool> autoLoginMode{false};
    std::atomic<bool> cancelled{false};
    ManageNetObj* net = nullptr;  // the UI driver's, taken at the start of an attempt

    struct Attempt {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Attempt> attempts;
};
