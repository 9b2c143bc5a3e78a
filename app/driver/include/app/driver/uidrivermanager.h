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
// thread. A message that changes the program's state is taken only from
// this user: print jobs and the installer's answers from the private local
// channel, the transport's notices in-process; the datagram listener, which
// any user of the machine can reach, acts on nothing.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/core/records/printer_setting_record.h"
#include "app/core/records/user_information_model.h"
#include "app/driver/views.h"

#include <string>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

class AllDataDriverManager;
class ClientAction;
class Printfer_model;
namespace platform {
class DevMode;
}
class CommbridgeBinding;
class ManageNetObj;
class QMouseEvent;

// Where a local message came from.
enum class MessageSource : int {
    Channel = 0,    // the private local channel (same user, checked)
    Datagram = 1,   // the local datagram listener: any program of this machine
    Transport = 2,  // the transport in this process (its notices)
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
    // UiWindowId: the ids under which windows register (views.h: what the
    // driver calls on the window of each).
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
    // Other ids are ignored. The window's interface of its id (views.h) is
    // taken here; a window without it is only shown and hidden.
    void registerWindow(QWidget* window, int id);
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

    // --- main window shell ---------------------------------------------------------------
    // The main window registers itself; through views::MainWindow it
    // receives the tray messages, queued onto its thread.
    void setMainWindow(QWidget* window);
    QWidget* mainWindow() const { return mainWindow_.widget.data(); }
    // The window's drag, run with the top bar's mouse events.
    void forwardMousePress(QMouseEvent* event);
    void forwardMouseMove(QMouseEvent* event);
    void forwardMouseRelease(QMouseEvent* event);
    // Shows page n in the middle area and sets the bottom bar's mode.
    void SwitchShowMainPage(int page);
    // The program's version text ("3.0.5.1").
    QString getNetObjectText() const;
    // The registered window id, made on first use through its factory.
    QWidget* windowOrMake(int id) { return windowMadeOnFirstUse(id); }
    void showSearchWindow();
    // --- windows made on first use ----------------------------------------------------
    // The UI layer, which this layer does not include, installs how each
    // window made on first use is built; the window registers under its id.
    // The driver owns the windows it made and deletes them with itself.
    using WindowFactory = std::function<QWidget*()>;
    void setWindowFactory(int id, WindowFactory factory);
    bool hasWindowFactory(int id) const { return windowFactories_.count(id) != 0; }
    // Made once; every call reloads its list and shows it.
    void showShareRightsWindow();
    // true: loads the settings of the printer the settings model holds and
    // shows the window; false: hides it.
    void showPrinterSettingWindow(bool show);
    // --- remote print jobs ------------------------------------------------------------
    // Starts the remote print sender for one job on a thread of its own.
    void runPrintJob(const Printfer_model& job, const platform::DevMode& settings);
    // Test seam: what starting a job does instead (empty: the sender).
    using PrintJobStarter = std::function<void(const Printfer_model&, const platform::DevMode&)>;
    void setPrintJobStarter(PrintJobStarter starter) { printJobStarter_ = std::move(starter); }
    // --- print page, printing place and operator search ---------------------------
    // Stores kind + id as the chosen printer and has the print page reload
    // the box that showed the previous choice.
    void setMyCurrentDorm(int kind, int id);
    // The seat and printer (its driver name) of this computer's print service.
    void getServiceDormSetting(int& seatId, QString& printerName) const;
    void saveServiceDormSetting(int seatId, const QString& printerName);
    void emitApiStartLoading() { emit signal_api_start_loading(); }
    void emitApiCloseLoading() { emit signal_api_close_loading(); }
    // --- printer choice (printer_choice.cpp) ----------------------------------------
    // PrinterChoiceKey kinds.
    static constexpr int kSeatPrinter = 1000000, kFollowedPrinter = 2000000, kLanPrinter = 3000000;
    using PrinterRow = QMap<QString, QString>;
    // The print page's rows of one printer list (out emptied first).
    void fillPrinterList(int groupId, int kind, QList<PrinterRow>& out);
    // This computer's printers, those the user shares personally with share
    // state 2.
    static void getLocalPrintersWithShareState(QList<PrinterSettingRecord>& out);
    // The local name of the printer this user shares under `code`.
    static bool findLocalPrinter(const std::string& code, std::string& localName);
    struct PrinterOwner {
        QList<UserInformation_Model> machines;
        std::string owner;      // user id (seat printer) or e-mail
        std::string code;
        std::string machineId;  // the printer's machine
        bool found = false;
        int dormId = 0;
        int seatId = 0;
    };
    // The machines that offer the printer a PrinterChoiceKey names (any
    // thread; waits for web replies).
    static PrinterOwner findPrinterOwner(int key);
    static bool canAcceptPrintJobs() { return true; }
    // Leaves a group, unfollows a printer or drops a LAN printer; 0, or the
    // kind itself when it names none of them.
    int deleteFollow(int id, int kind);
    bool useGroupPrinter(int groupId);
    // --- login window, main window and the session ---------------------------------
    // The windows live in the UI layer above this one: it installs how the
    // login window (id 4) and the message pop-up (id 6) are made, and the
    // main window hands itself over. The driver reaches them through views.h.
    void setLoginScreenMaker(std::function<QWidget*()> maker) { loginMaker_ = std::move(maker); }
    void setPushWindowMaker(std::function<QWidget*()> maker) { pushMaker_ = std::move(maker); }
    // Started with the desktop session (/autoStart): the login window stays hidden.
    void setAutoStarted(bool on) { autoStarted_ = on; }
    bool isAutoStarted() const { return autoStarted_; }
    // After a successful login, on the login thread: the web data of the
    // new session; the preset group's id goes to *presetGroup (0 when none).
    bool refreshAfterLogin(int* presetGroup);
    // On the GUI thread after a successful login: the top bar shows the
    // user, the main window follows the login window, the request tick starts.
    void showMainWindow(const QByteArray& name, const QByteArray& headImage);
    // Kept for a later automatic login.
    void setLoginTexts(const QByteArray& email, const QByteArray& password);
    bool takeMainWindowFlag();
    void showPushWindow(const QString& title);
    // The bottom bar's test button.
    void showTestPushMessage();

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
    void WindowShowSmall();
    void WindowCloseHide();
    void Qclose();
    // Every request the queue ran, answered or not, with its arguments.
    void slot_request_finished(int id, bool ok, QMap<QString, QString> args);
    void showLoginScreen();
    void slot_CallPushWidget(QString title);

private:
    // The login window, made when missing; `made` tells whether it was made now.
    QWidget* loginScreen(bool* made = nullptr);
    Dispatched adoptRelayedSocket(const std::string& field);
    Dispatched peerNotice(const std::string& text, const std::string& notice);
    Dispatched printJobMessage(const QByteArray& raw, const std::string& text, const std::vector<std::string>& f);
    // A registered window and the interface the driver calls on it (null
    // when the window lacks it); both go with the window.
    template <class View>
    struct Registered {
        QPointer<QWidget> widget;
        View* view = nullptr;
        View* operator->() const { return view; }
        explicit operator bool() const { return widget && view; }
    };
    template <class View>
    static Registered<View> take(QWidget* window, int id);

    std::map<int, QPointer<QWidget>> windows_;
    Registered<views::LoginWindow> login_;
    Registered<views::TopBar> topBar_;
    Registered<views::BottomBar> bottomBar_;
    Registered<views::MiddleArea> middleArea_;
    Registered<views::PrintPage> printPage_;
    Registered<views::PrinterBox> printerBox_;
    Registered<views::ServerPage> serverPage_;
    Registered<views::SearchWindow> searchWindow_;
    Registered<views::ShareRightsWindow> shareRights_;
    Registered<views::PrinterSettingWindow> printerSetting_;
    Registered<views::PushMessageWindow> pushWindow_;
    Registered<views::LoadingMask> mask_;
    Registered<views::MainWindow> mainWindow_;
    std::atomic<ManageNetObj*> net_{nullptr};
    std::atomic<ClientAction*> action_{nullptr};
    AllDataDriverManager* queue_ = nullptr;
    CommbridgeBinding* binding_;
    std::function<void()> autoLogin_;
    int printedPages_ = 0;
    QWidget* windowMadeOnFirstUse(int id);
    std::map<int, WindowFactory> windowFactories_;
    std::vector<QPointer<QWidget>> madeWindows_;
    // The last print-job message taken and its job key (GUI thread only).
    std::string lastJobText_;
    std::string lastJobKey_;
    PrintJobStarter printJobStarter_;
    std::function<QWidget*()> loginMaker_;
    std::function<QWidget*()> pushMaker_;
    bool autoStarted_ = false;
    QByteArray loginEmail_, loginPassword_;  // never logged
    bool serviceLost_ = false;  // while the transport's "offline" is handled
};
