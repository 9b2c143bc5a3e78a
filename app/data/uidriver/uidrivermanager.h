#pragma once
// The hub of the main program: the registry of windows by UiWindowId, the
// start of the local services of the bridge, the dispatcher of the local
// messages, the bridge between the pages' refresh requests and the request
// queue, and small services for the print sender, the print receiver and
// the pages (tray messages, error reports, user settings, print options).
//
// The program's core (ProgramCore) creates the one instance and hands it the
// objects it works with; instance() gives that live object to code that has
// no other way to reach it. Local messages reach the dispatcher as
// QByteArray through a queued signal, so every dispatch runs on the GUI
// thread; print-job messages are taken only from the private local channel,
// never from the datagram listener.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>

class AllDataDriverManager;
class ClientAction;
class CommbridgeBinding;
class ManageNetObj;

// Where a local message came from.
enum class MessageSource : int {
    Channel = 0,   // the private local channel (same user, checked)
    Datagram = 1,  // the local datagram listener (the transport's pushes)
};

// What the dispatcher did with one message (for the log and the tests).
enum class Dispatched : int {
    Ignored,   // nothing to do for it
    Refused,   // needs a signed-in user, or not allowed on its road
    Handled,
};

class UiDriverManager : public QObject {
    Q_OBJECT
public:
    // UiWindowId: the ids under which windows register.
    static constexpr int kTopBar = 1, kBottomBar = 2, kMiddleArea = 3, kLoginScreen = 4, kSearchWindow = 5,
                         kPushWindow = 6, kShareRightsWindow = 51, kPrinterSettingWindow = 52, kPrintPage = 3001,
                         kJoinPage = 3002, kServerPage = 3004, kCommunityPage = 3005, kMyPrinterBox = 30021,
                         kLoadingMask = 99999;
    static constexpr int kPeerPort = 9333;

    explicit UiDriverManager(QObject* parent = nullptr);
    ~UiDriverManager() override;
    UiDriverManager(const UiDriverManager&) = delete;
    UiDriverManager& operator=(const UiDriverManager&) = delete;

    // The live instance; null before the program's core made it.
    static UiDriverManager* instance();

    // --- registry and wiring -------------------------------------------------
    void registerWindow(QWidget* window, int id);  // other ids are ignored
    QWidget* window(int id) const;
    void setNetObject(ManageNetObj* net);
    ManageNetObj* netObject() const { return net_.load(); }
    void setClientAction(ClientAction* action);
    ClientAction* clientAction() const { return action_.load(); }
    void setQueue(AllDataDriverManager* queue);
    AllDataDriverManager* queue() const { return queue_; }
    CommbridgeBinding& binding() { return *binding_; }

    // --- start-up ------------------------------------------------------------------
    // Loads the bridge, listens for peers on peerPort with onPeerConnected,
    // gives the bridge the per-user data folder (its LOG_TEXT/ holds the
    // resume records) and plugs the transfer servers into the sessions.
    // The bridge's results are not looked at: without it no peer arrives.
    void startServices(int peerPort, const QString& dataFolder);
    // The bridge's callback for an accepted connection; closes it when no
    // ClientAction is there to serve it. Always 0.
    static int onPeerConnected(void* connection, const char* peerCode);

    // --- local messages ----------------------------------------------------------
    // From any thread: the message goes to the dispatcher on the GUI thread.
    void postLocalMessage(const QByteArray& message, MessageSource source);
    Dispatched dispatchHashMessage(const QByteArray& message, MessageSource source);

    // --- session -----------------------------------------------------------------------
    bool isSignedIn() const;
    // The request tick and the pages' reload without the user's texts (a
    // sign-in that did not go through the login window).
    void showMainWindow();
    void logout(int reason);
    void goOffline();
    // Replaces the automatic login (tests count the requests with it).
    void setAutoLoginAction(std::function<void()> action) { autoLogin_ = std::move(action); }

    // --- services to other parts -----------------------------------------------------
    // Tray balloon: texts cut to 1024 bytes; delivered on the GUI thread.
    void sendRozaruMessage(int type, const QByteArray& title, const QByteArray& text, const QByteArray& extra);
    void showPrintMessage(const QByteArray& text);
    void reportError(const QString& text);
    int getCurrentDormId() const;
    void setCurrentDormId(int key);
    void saveUserSetting(int id, const QString& text);
    void loadUserSetting(int id, QString& text);  // text keeps its default when there is no row
    bool isAutoInstallPrinter();
    QString printSpecialArgs();
    void countPrintedPages(int pages);
    void setRememberPassword(bool on);
    void setAutoStart(bool on);

    void refreshPrintPage();
    void reloadMyPrinterBox();

    // --- login window, main window and the session ---------------------------------
    // The windows live in the UI layer above this one: it installs how the
    // login window (id 4) and the message pop-up (id 6) are made, and the
    // main window hands itself over. The driver reaches them by their slots.
    void setLoginScreenMaker(std::function<QWidget*()> maker) { loginMaker_ = std::move(maker); }
    void setPushWindowMaker(std::function<QWidget*()> maker) { pushMaker_ = std::move(maker); }
    void setMainWindow(QWidget* window);
    QWidget* mainWindow() const { return mainWindow_.data(); }
    // Started with the desktop session (/autoStart): the login window stays hidden.
    void setAutoStarted(bool on) { autoStarted_ = on; }
    bool isAutoStarted() const { return autoStarted_; }
    // After a successful login, on the login thread: the web data of the
    // new session; the preset group's id goes to *presetGroup (0 when none).
    bool refreshAfterLogin(int* presetGroup);
    void useGroupPrinter(int groupId);
    // On the GUI thread after a successful login: the top bar shows the
    // user, the main window follows the login window, the request tick starts.
    void showMainWindow(const QByteArray& name, const QByteArray& headImage);
    // Kept for a later automatic login.
    void setLoginTexts(const QByteArray& email, const QByteArray& password);
    bool takeMainWindowFlag();
    void showPushWindow(const QString& title);

signals:
    void showmessageFrom(QByteArray message, int source);
    void signalAutoLogin();
    void signal_sendMessageToRozaru(int type, QByteArray title, QByteArray text, QByteArray extra);
    void signal_data_driver_need_refresh_from_ui(int id, bool urgent);
    void signal_CallPushWidget(QString title);
    void signal_api_start_loading();
    void signal_api_close_loading();

public slots:
    void showAutoLogin();
    void slot_logout(int reason);
    void slot_call_login_after_succ();
    void slotsShowMessageFrom(QByteArray message, int source);
    void Slot_api_start_loading();
    void Slot_api_close_loading();
    void slot_ui_refresh_request_to_data_driver(int id, bool urgent);
    void slot_ui_refresh_request_to_data_driver(int id);
    void slot_ui_refresh_request_to_data_driver_args(int id, QMap<QString, QString> args, bool urgent);
    void slot_ui_refresh_request_to_data_driver_args(int id, QMap<QString, QString> args);
    void slot_ui_need_refresh_from_data_driver(int id);
    void showLoginScreen();
    void slot_CallPushWidget(QString title);

private:
    // The login window, made when missing; `made` tells whether it was made now.
    QWidget* loginScreen(bool* made = nullptr);
    Dispatched adoptRelayedSocket(const std::string& field);
    Dispatched peerNotice(const std::string& text, const std::string& notice);
    // Calls a slot of a registered window by name, when it has one.
    void callWindow(int id, const char* slot);
    void callWindow(int id, const char* slot, bool value);

    std::map<int, QPointer<QWidget>> windows_;
    std::atomic<ManageNetObj*> net_{nullptr};
    std::atomic<ClientAction*> action_{nullptr};
    AllDataDriverManager* queue_ = nullptr;
    CommbridgeBinding* binding_;
    std::function<void()> autoLogin_;
    int printedPages_ = 0;
    std::function<QWidget*()> loginMaker_;
    std::function<QWidget*()> pushMaker_;
    QPointer<QWidget> mainWindow_;
    bool autoStarted_ = false;
    QByteArray loginEmail_, loginPassword_;  // never logged
    bool serviceLost_ = false;  // while the transport's "offline" is handled
};
