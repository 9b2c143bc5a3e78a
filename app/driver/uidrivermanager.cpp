/*
 * Links the windows, the data request queue and the network side. Messages from any thread are
 * queued to the GUI thread, where dispatchHashMessage splits them at "#" and turns them into
 * sign-outs, sign-ins, peer sessions, refreshes or print jobs. Refresh wishes go to the queue and
 * return as numbered answers, which decide the window slot to call by name. Windows sit in a
 * registry by id and may be absent. The network object, queue and worker are set from outside and
 * not deleted here; the binding and the windows made by factories are.
 */
#include "app/driver/uidrivermanager.h"

#include "app/core/localstore.h"
#include "app/core/processutil.h"
#include "app/core/records/small_records.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/data/dorm_datadriver.h"
#include "app/data/follow_datadriver.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/login_datadriver.h"
#include "app/data/myprinter_datadriver.h"
#include "app/driver/print_owner.h"
#include "app/driver/print_sender_wiring.h"
#include "app/service/facade/system_dv.h"
#include "app/service/facade/text_buffer.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_request.h"
#include "app/service/peers/transfer_servers.h"
#include "app/core/tools/text_functions.h"
#include "platform/devmode.h"
#include "platform/vprinterspool.h"
#include "udtlink/udtlink.h"
#include "platform/log.h"

#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Atomic because the bridge's accept thread reads it through instance() while the GUI thread may
// be setting or clearing it.
std::atomic<UiDriverManager*> g_instance{nullptr};
// Held while the bridge's accept thread hands a connection to the
// ClientAction, so that the object cannot go away in between.
std::mutex g_actionMutex;

// In bytes; it limits an incoming message and, separately, each text of a tray message.
constexpr int kMaxMessage = 1024;

// registerWindow drops an id that is not in this set. A new window kind must be added here, or
// window() never finds it and windowMadeOnFirstUse makes another one at each call.
const std::set<int>& windowIds() {
    static const std::set<int> ids = {1, 2, 3, 4, 5, 6, 51, 52, 3001, 3002, 3004, 3005, 30021, 99999};
    return ids;
}

// Expects text already in the local encoding; debugLogUtf8 is the form for literals in this
// source.
void debugLog(const std::string& gbkText) { SoftLog::instance()->write(gbkText, 0); }
void debugLogUtf8(const char* text) { debugLog(utf8ToLocal(text)); }

QByteArray cut(const QByteArray& text) { return text.left(kMaxMessage); }

}  // namespace

UiDriverManager::UiDriverManager(QObject* parent) : QObject(parent), binding_(new CommbridgeBinding) {
    // Every local message is dispatched on this object's (the GUI) thread,
    // one after the other.
    connect(this, &UiDriverManager::showmessageFrom, this, &UiDriverManager::slotsShowMessageFrom,
            Qt::QueuedConnection);
    // Queued, so the dispatcher has returned before the login window is made and the sign-in
    // begins.
    connect(this, &UiDriverManager::signalAutoLogin, this, &UiDriverManager::showAutoLogin, Qt::QueuedConnection);
    connect(this, &UiDriverManager::signal_api_start_loading, this, &UiDriverManager::Slot_api_start_loading,
            Qt::QueuedConnection);
    connect(this, &UiDriverManager::signal_api_close_loading, this, &UiDriverManager::Slot_api_close_loading,
            Qt::QueuedConnection);
    // The print sender asks from its own thread; the pop-up lives on this one.
    connect(this, &UiDriverManager::signal_CallPushWidget, this, &UiDriverManager::slot_CallPushWidget,
            Qt::QueuedConnection);
    // Only the first object becomes the instance; a further one leaves it in place. The destructor
    // likewise clears the pointer only if it is its own.
    UiDriverManager* none = nullptr;
    g_instance.compare_exchange_strong(none, this);
}

UiDriverManager::~UiDriverManager() {
    // Done first: it waits for a connection that is just being handed over, and after it the
    // accept thread finds no worker in this object.
    setClientAction(nullptr);
    UiDriverManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    // A window that has already been destroyed, for instance by its parent, reads as null here,
    // and deleting null does nothing.
    for (QPointer<QWidget>& w : madeWindows_) delete w.data();
    delete binding_;
}

UiDriverManager* UiDriverManager::instance() { return g_instance.load(); }

// --- registry ------------------------------------------------------------------------

void UiDriverManager::registerWindow(QWidget* window, int id) {
    if (windowIds().count(id)) windows_[id] = window;
}

QWidget* UiDriverManager::window(int id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.data();
}

void UiDriverManager::setNetObject(ManageNetObj* net) { net_ = net; }

void UiDriverManager::setClientAction(ClientAction* action) {
    // Waits while onPeerConnected or adoptRelayedSocket is starting a session, so the caller may
    // destroy the old worker's object once this returns without cutting into a hand-over.
    std::lock_guard<std::mutex> lock(g_actionMutex);
    action_ = action;
}

void UiDriverManager::setQueue(AllDataDriverManager* queue) {
    // Both directions are disconnected from the old queue. Otherwise its answers would still reach
    // the windows, and setting the same queue twice would deliver everything double.
    if (queue_) {
        disconnect(this, nullptr, queue_, nullptr);
        disconnect(queue_, nullptr, this, nullptr);
    }
    queue_ = queue;
    if (!queue_) return;
    connect(this, &UiDriverManager::signal_data_driver_need_refresh_from_ui, queue_,
            &AllDataDriverManager::slot_data_refresh_request_from_ui);
    connect(queue_, &AllDataDriverManager::signal_data_refreshed_answer_to_ui, this,
            &UiDriverManager::slot_ui_need_refresh_from_data_driver);
    connect(queue_, &AllDataDriverManager::signal_request_finished, this, &UiDriverManager::slot_request_finished);
}

// Calls a window's slot by its name, at once and in the calling thread, so it belongs on the GUI
// thread. A missing window is skipped. The name is checked only at run time: renaming a slot in a
// window breaks the call without a compile error.
void UiDriverManager::callWindow(int id, const char* slot) {
    if (QWidget* w = window(id)) QMetaObject::invokeMethod(w, slot, Qt::DirectConnection);
}

void UiDriverManager::callWindow(int id, const char* slot, bool value) {
    if (QWidget* w = window(id)) QMetaObject::invokeMethod(w, slot, Qt::DirectConnection, Q_ARG(bool, value));
}

// --- start-up -----------------------------------------------------------------------------

void UiDriverManager::startServices(int peerPort, const QString& dataFolder) {
    // The bridge has to be loaded before the other binding calls are made.
    binding_->DLL_LoadDll();
    binding_->DLL_Cont_listening(&UiDriverManager::onPeerConnected, peerPort);
    binding_->DLL_SetAppPath(toLocal(dataFolder).c_str());
    peers::installTransferServers();
    // Without the models' checks the print request server grants nothing.
    if (ManageNetObj* net = netObject()) installPrintOwner(*net);
    peers::installPrintRequestServer();
}

// Takes a connection from the bridge and starts a session for it. The lock covers both finding the
// worker and using it, so setClientAction cannot swap it in between. Closing an unserved
// connection happens after the lock is released and through a binding of its own, since there may
// be no driver whose binding could be used.
int UiDriverManager::onPeerConnected(void* connection, const char* peerCode) {
    auto* handle = static_cast<HN_Cont_Objet*>(connection);
    {
        std::lock_guard<std::mutex> lock(g_actionMutex);
        UiDriverManager* ui = instance();
        if (ClientAction* action = ui ? ui->clientAction() : nullptr) {
            action->startPeerSession(handle, peerCode);
            return 0;
        }
    }
    // Nobody to serve it: the connection is not left open.
    CommbridgeBinding().DLL_Cont_close(handle);
    return 0;
}

// --- local messages ------------------------------------------------------------------------

void UiDriverManager::postLocalMessage(const QByteArray& message, MessageSource source) {
    // May be called from any thread: the constructor connects this signal as queued. The source
    // travels as an int, a type Qt can already store in a queued call.
    emit showmessageFrom(message, static_cast<int>(source));
}

void UiDriverManager::slotsShowMessageFrom(QByteArray message, int source) {
    dispatchHashMessage(message, static_cast<MessageSource>(source));
}

// Without a network object nobody counts as signed in.
bool UiDriverManager::isSignedIn() const {
    ManageNetObj* net = netObject();
    return net && net->currentUser().isOnline() >= 1;
}

// Decides by the first field what a message means. The order of the tests matters: the source is
// checked before anything acts on the message, and the transport's notices are handled before the
// general sign-in test because some of them must work while signed out. Handled means something
// was done, Refused that the source or state forbids it, Ignored that there was nothing to do.
Dispatched UiDriverManager::dispatchHashMessage(const QByteArray& message, MessageSource source) {
    try {
        QByteArray raw = cut(message);
        const int nul = raw.indexOf('\0');
        // The text ends at the first zero byte; a print job carries binary device-mode data behind
        // its text, which must not reach the splitter.
        if (nul >= 0) raw.truncate(nul);
        const std::string text = utf8ToLocal(raw.toStdString());
        OLOG(info, ui, localToUtf8(text));
        std::vector<std::string> f;
        // For example "msg#REMAIN_PAPER,3" gives "msg" and "REMAIN_PAPER,3"; peerNotice splits the
        // second field again at the comma.
        splitString(text, "#", f);
        const std::string& kind = f.front();

        if (kind == "login" || kind == "logout") return Dispatched::Ignored;
        // Every other user of the machine can send a datagram to the local
        // port: what comes that way is never taken for the transport's word.
        if (source == MessageSource::Datagram) {
            OLOG(info, ui, "本地端口的消息不处理");
            return Dispatched::Refused;
        }
        // Without a second field there is no socket or notice to read, so the short form is
        // ignored here and in the next test.
        if (kind == "sock") return f.size() < 2 ? Dispatched::Ignored : adoptRelayedSocket(f[1]);
        if (kind == "msg") return f.size() < 2 ? Dispatched::Ignored : peerNotice(text, f[1]);
        if (kind == "offline") {
            debugLogUtf8("服务器不给心跳，下线了");
            // The transport lost the service, which has let go of this
            // machine: signing out of the transport would also end its
            // watch for the service's return ("networkisok").
            serviceLost_ = true;
            goOffline();
            // goOffline runs to its end before it returns, so the flag is up for exactly this one
            // sign-out.
            serviceLost_ = false;
            return Dispatched::Handled;
        }
        if (kind == "networkisok") {
            ManageNetObj* net = netObject();
            // A sign-in starts only when nobody is signed in and no login is under way; otherwise
            // a returning network would start a second one.
            if (!isSignedIn() && net && !net->isLoginStarted()) {
                emit signalAutoLogin();
                debugLogUtf8("发现服务器可连接了，尝试登录");
                return Dispatched::Handled;
            }
            OLOG(info, ui, "消息忽略");
            return Dispatched::Ignored;
        }
        if (kind == "netprinter") {
            // Installer answers and print jobs come only through the private
            // channel: anyone on the machine can send a datagram.
            if (source != MessageSource::Channel) return Dispatched::Refused;
            if (!isSignedIn()) {
                OLOG(info, ui, "Dravinprinter#我还未登录，不处理这个消息");
                return Dispatched::Refused;
            }
            // "1" and "2" are only logged as success and failure. "0" brings a print job and needs
            // at least nine fields, because printJobMessage reads up to f[8] without further
            // tests.
            const std::string answer = f.size() > 1 ? f[1] : std::string();
            if (answer == "1") {
                OLOG(info, ui, "成功");
                return Dispatched::Handled;
            }
            if (answer == "2") {
                OLOG(info, ui, "失败");
                return Dispatched::Handled;
            }
            // The message is cut afresh from the original bytes: raw was shortened at the zero
            // byte above and no longer holds the device-mode data.
            if (answer == "0" && f.size() >= 9) return printJobMessage(cut(message), text, f);
            return Dispatched::Ignored;
        }
        if (!isSignedIn()) {
            OLOG(info, ui, "Other#我还未登录，不处理这个消息");
            return Dispatched::Refused;
        }
        return Dispatched::Ignored;
    } catch (const std::exception&) {
        // Stopped here because the dispatcher runs from Qt's event loop, which does not support
        // exceptions passing through it.
        OLOG(info, ui, "/*******************管道消息处理异常！***************************/");
        return Dispatched::Ignored;
    }
}

// Takes over a connection relayed by the transport. The field reads "socket,peer code", so
// "17,abc" means socket 17 for peer abc.
Dispatched UiDriverManager::adoptRelayedSocket(const std::string& field) {
    std::vector<std::string> parts;
    splitString(field, ",", parts);
    if (parts.size() < 2) return Dispatched::Ignored;
    const int socket = toInt(parts[0]);
    const std::string& peerCode = parts[1];
    // Only a socket that this process's transport announced, with the peer
    // code it announced, is taken; anything else is not ours to touch.
    if (!UDPHOLES::claimRelayedSocket(socket, peerCode)) {
        OLOG(info, ui, "sock#未经通告的连接，不接手");
        return Dispatched::Refused;
    }
    HN_Cont_Objet* handle = binding_->DLL_Cont_setsocket(socket, 2);
    // A failed take-over shows either as null or as the binding's marker for a missing connection;
    // neither may be used as a handle.
    if (!handle || handle == CommbridgeBinding::missingConnection()) return Dispatched::Refused;
    if (isSignedIn()) {
        // The same lock as in onPeerConnected, so the worker cannot be exchanged between the
        // look-up and the start of the session.
        std::lock_guard<std::mutex> lock(g_actionMutex);
        if (ClientAction* action = clientAction()) {
            action->startPeerSession(handle, peerCode.c_str());
            return Dispatched::Handled;
        }
    }
    // Reached when nobody is signed in or there is no worker. The socket has been claimed by now,
    // so it is closed here rather than left open.
    binding_->DLL_Cont_close(handle);
    if (!isSignedIn()) OLOG(info, ui, "sock#我还未登录，不处理这个消息");
    return Dispatched::Refused;
}

Dispatched UiDriverManager::peerNotice(const std::string& text, const std::string& notice) {
    std::vector<std::string> parts;
    splitString(notice, ",", parts);
    if (parts.empty()) return Dispatched::Ignored;
    const std::string& kind = parts[0];
    // A notice without a number counts as 0.
    const int number = parts.size() > 1 ? toInt(parts[1]) : 0;
    if (kind == "offline") {
        // serviceLost_ is not raised for this notice, so the sign-out is also passed to the
        // transport, unlike the "offline" message of the dispatcher.
        goOffline();
        return Dispatched::Handled;
    }
    if (kind == "GROUP_PRINTER") {
        debugLog(text);
        // Here the notice itself names the request: "GROUP_PRINTER,20" asks for refresh 20. The
        // two notices below use fixed request ids.
        slot_ui_refresh_request_to_data_driver(number, false);
        return Dispatched::Handled;
    }
    if (kind == "REMAIN_PAPER") {
        debugLog(text);
        slot_ui_refresh_request_to_data_driver(52, false);
        return Dispatched::Handled;
    }
    if (kind == "PERSON_PRINTER") {
        debugLog(text);
        slot_ui_refresh_request_to_data_driver(76, false);
        return Dispatched::Handled;
    }
    return Dispatched::Ignored;  // "printshare", "WEB_AUTH", "PRINT_QUEUE" and others
}

// --- session ------------------------------------------------------------------------------

QWidget* UiDriverManager::loginScreen(bool* made) {
    // made tells the caller whether the window came into being in this call; showAutoLogin treats
    // a fresh window differently from an older one. It is false whenever null is returned.
    if (made) *made = false;
    if (QWidget* w = window(kLoginScreen)) return w;
    if (!loginMaker_) return nullptr;
    QWidget* w = loginMaker_();  // it registers itself
    if (made) *made = w != nullptr;
    return w;
}

void UiDriverManager::showAutoLogin() {
    // A replacement function, when set, takes over the whole step; neither the login window nor
    // the saved account is touched.
    if (autoLogin_) {
        autoLogin_();
        return;
    }
    bool made = false;
    QWidget* login = loginScreen(&made);
    if (!login) return;
    ManageNetObj* net = netObject();
    DV_Stting* settings = net ? net->userSettings() : nullptr;
    const std::string email = settings ? settings->lastEmail() : std::string();
    const std::string password = settings ? settings->lastPassword() : std::string();
    // Started with the session the program stays in the tray; a window
    // made earlier follows the main window.
    QWidget* main = mainWindow();
    login->setVisible(!(autoStarted_ || (!made && main && main->isHidden())));
    // Only a user who asked for it is signed in without typing.
    if (!settings || !settings->isAutoLogin()) return;
    // The account is filled in before m_Login, which is then started at once. Without a complete
    // saved pair the sign-in is started only in a window that existed before; a window just made
    // has received no account here and is left to the user.
    if (!email.empty() && !password.empty()) {
        QMetaObject::invokeMethod(login, "fillAccount", Qt::DirectConnection, Q_ARG(QString, fromLocal(email)),
                                  Q_ARG(QString, fromLocal(password)));
        QMetaObject::invokeMethod(login, "m_Login", Qt::DirectConnection, Q_ARG(int, 1));
    } else if (!made) {
        QMetaObject::invokeMethod(login, "m_Login", Qt::DirectConnection, Q_ARG(int, 1));
    }
}

void UiDriverManager::showLoginScreen() {
    ManageNetObj* net = netObject();
    // No login window is put in front of a user who is already online while the login model is
    // still busy.
    if (Login_DataDriver::instance()->isBusy() && net && net->currentUser().isOnline() > 0) return;
    if (QWidget* login = loginScreen()) {
        login->show();
        login->raise();
    }
    if (QWidget* main = mainWindow()) main->hide();
}

// Loads everything that depends on the account. The preset group is joined before the group
// printers and dorms are refreshed, so that the membership is already in place for them. The
// result is that of the personal printers alone; the outcome of the other steps is not part of it.
bool UiDriverManager::refreshAfterLogin(int* presetGroup) {
    // This computer's printers carry the signed-in machine's id from now on.
    GroupPrinter_DataDriver::instance()->refreshLocalPrinters();
    int group = 0;
    Group_DataDriver::instance()->joinPresetGroup(group);
    if (presetGroup) *presetGroup = group;
    GroupPrinter_DataDriver::instance()->refreshGroupPrinters();
    Dorm_DataDriver::instance()->refreshDorms();
    slot_ui_refresh_request_to_data_driver(52, false);
    Follow_DataDriver* follow = Follow_DataDriver::instance();
    follow->refreshFollowedPrinters();
    follow->refreshLanPrinters();
    follow->refreshWhiteList();
    return MyPrinter_DataDriver::instance()->refreshMyPrinters();
}

void UiDriverManager::showMainWindow() {
    refreshPrintPage();
    reloadMyPrinterBox();
    // The request queue runs only while signed in: logout() stops it and both forms of
    // showMainWindow start it again.
    if (queue_) queue_->start();
}

void UiDriverManager::showMainWindow(const QByteArray& name, const QByteArray& headImage) {
    refreshPrintPage();
    reloadMyPrinterBox();
    if (QWidget* top = window(kTopBar)) {
        // The print page is brought up before the user's name and picture are set, both while the
        // main window may still be hidden.
        QMetaObject::invokeMethod(top, "slot_btn_print_clicked", Qt::DirectConnection);
        QMetaObject::invokeMethod(top, "setUserInfo", Qt::DirectConnection, Q_ARG(QByteArray, name),
                                  Q_ARG(QByteArray, headImage));
    }
    // A login window kept hidden (a start with the session) keeps the main
    // window in the tray as well.
    if (QWidget* main = mainWindow()) {
        QWidget* login = window(kLoginScreen);
        // With no login window registered the main window is shown.
        main->setVisible(!(login && login->isHidden()));
    }
    if (queue_) queue_->start();
}

void UiDriverManager::setLoginTexts(const QByteArray& email, const QByteArray& password) {
    loginEmail_ = email;
    loginPassword_ = password;
}

bool UiDriverManager::takeMainWindowFlag() {
    // Stays false when there is no main window or the call by name fails.
    bool flag = false;
    if (QWidget* main = mainWindow())
        QMetaObject::invokeMethod(main, "takeOneShotFlag", Qt::DirectConnection, Q_RETURN_ARG(bool, flag));
    return flag;
}

void UiDriverManager::showPushWindow(const QString& title) {
    // A push window that exists gets its new title and is then asked whether a pop-up is due. Only
    // when there is none is one made, and that one shows its page directly.
    if (QWidget* push = window(kPushWindow)) {
        QMetaObject::invokeMethod(push, "setTitleText", Qt::DirectConnection, Q_ARG(QString, title));
        QMetaObject::invokeMethod(push, "isPopupDue", Qt::DirectConnection);
        return;
    }
    if (!pushMaker_) return;
    if (QWidget* push = pushMaker_())  // it registers itself
        QMetaObject::invokeMethod(push, "showPushPage", Qt::DirectConnection, Q_ARG(QString, title));
}

void UiDriverManager::slot_CallPushWidget(QString title) { showPushWindow(title); }

void UiDriverManager::showTestPushMessage() { showPushWindow(QStringLiteral("测试测试测试")); }

// Ends the session: first the transport, then the account data, the queue and the windows. It also
// works without a network object, in which case only the queue, the kept password and the windows
// are dealt with.
void UiDriverManager::logout(int reason) {
    if (ManageNetObj* net = netObject()) {
        // A copy on purpose: the e-mail is blanked in the account further down, while the
        // transport still needs the old values.
        const UserInformation_Model me = net->currentUser();
        const facade::TextBuffer user(me.email());
        facade::TextBuffer mac(me.mac());
        // Left out when the transport reported the service lost, since signing out there would end
        // its watch for the service's return.
        if (!serviceLost_) SYSTEM_DV().logOut(user.data(), mac.data(), reason);
        net->updateCurrentUser([](UserInformation_Model& a) {
            a.setOnline(0);
            a.setEmail(std::string());
            a.setHeadImage(std::string());
        });
        net->restoreMachineId();
        net->updateCurrentUser([](UserInformation_Model& a) { a.setLoginState(0); });
        net->restoreComputerName();
        net->setLoginMac(net->currentUser().lanIp().c_str());
    }
    if (queue_) queue_->stop();
    loginPassword_.clear();
    // The login window comes back, visible unless the program sits in the tray.
    QWidget* login = window(kLoginScreen);
    // An existing login window gets its option buttons refreshed; only when there is none is one
    // made.
    if (login)
        QMetaObject::invokeMethod(login, "refreshOptionButtons", Qt::DirectConnection);
    else
        login = loginScreen();
    QWidget* main = mainWindow();
    // Must come before the main window is hidden. The other way round isHidden() would be true
    // each time there is a main window, and the login window would never appear.
    if (login) login->setVisible(!(main && main->isHidden()));
    if (main) main->hide();
}

void UiDriverManager::goOffline() {
    // The top bar drops the user's details before the sign-out itself, which runs with reason 1.
    if (QWidget* top = window(kTopBar)) QMetaObject::invokeMethod(top, "resetUserInfo", Qt::DirectConnection);
    logout(1);
}

void UiDriverManager::slot_logout(int reason) { logout(reason); }

void UiDriverManager::slot_call_login_after_succ() { ensureTempDir(); }

void UiDriverManager::Slot_api_start_loading() {
    if (QWidget* mask = window(kLoadingMask))
        QMetaObject::invokeMethod(mask, "slot_turn_on_mask", Qt::DirectConnection, Q_ARG(bool, true),
                                  Q_ARG(QString, QStringLiteral("loading...")));
}

void UiDriverManager::Slot_api_close_loading() {
    if (QWidget* mask = window(kLoadingMask))
        QMetaObject::invokeMethod(mask, "slot_turn_on_mask", Qt::DirectConnection, Q_ARG(bool, false),
                                  Q_ARG(QString, QStringLiteral("loading...")));
}

// --- refresh bridge -------------------------------------------------------------------------

void UiDriverManager::slot_ui_refresh_request_to_data_driver(int id, bool urgent) {
    // Only a signal: it reaches the queue through the connection made in setQueue, and without a
    // queue the wish is lost.
    emit signal_data_driver_need_refresh_from_ui(id, urgent);
}

void UiDriverManager::slot_ui_refresh_request_to_data_driver(int id) {
    slot_ui_refresh_request_to_data_driver(id, false);
}

void UiDriverManager::slot_ui_refresh_request_to_data_driver_args(int id, QMap<QString, QString> args, bool urgent) {
    // The arguments travel with their request, so that two wishes with the
    // same id and different arguments are both carried out.
    if (queue_) queue_->request(id, args, urgent);
}

void UiDriverManager::slot_ui_refresh_request_to_data_driver_args(int id, QMap<QString, QString> args) {
    slot_ui_refresh_request_to_data_driver_args(id, std::move(args), false);
}

void UiDriverManager::refreshPrintPage() { callWindow(kPrintPage, "fillPrinterLists"); }

void UiDriverManager::reloadMyPrinterBox() { callWindow(kMyPrinterBox, "reloadTable"); }

void UiDriverManager::setWindowFactory(int id, WindowFactory factory) {
    // An empty factory removes the entry, so windowMadeOnFirstUse never calls an empty function.
    if (factory) windowFactories_[id] = std::move(factory);
    else windowFactories_.erase(id);
}

// Gives the registered window or makes it with its factory. Null means that there is no factory or
// that it made nothing.
QWidget* UiDriverManager::windowMadeOnFirstUse(int id) {
    if (QWidget* w = window(id)) return w;
    auto it = windowFactories_.find(id);
    if (it == windowFactories_.end()) return nullptr;
    QWidget* w = it->second();
    if (!w) return nullptr;
    // Remembered for the destructor, which deletes what was made here; windows registered from
    // outside are not in this list.
    madeWindows_.emplace_back(w);
    // A window may already have registered itself while it was being made; only otherwise is it
    // done here.
    if (!window(id)) registerWindow(w, id);
    return w;
}

void UiDriverManager::showShareRightsWindow() {
    QWidget* w = windowMadeOnFirstUse(kShareRightsWindow);
    if (!w) return;
    // Reloaded before it is shown, so that the user does not see the old contents first.
    callWindow(kShareRightsWindow, "slot_reload_this");
    w->show();
}

void UiDriverManager::showPrinterSettingWindow(bool show) {
    // Made on first use either way, so that a later show finds it ready.
    QWidget* w = windowMadeOnFirstUse(kPrinterSettingWindow);
    if (!w) return;
    if (!show) {
        w->hide();
        return;
    }
    // Settings are loaded at each show, not only when the window is made; hiding returns before
    // this point.
    callWindow(kPrinterSettingWindow, "loadSettings");
    w->showNormal();
}

// The ids are those of the requests: the 12 and 75 sent by deleteFollow come back here and refill
// the print page. Changes to groups, group printers or followed printers refill that page, the
// rest go to the window concerned. An id without a case is only logged.
void UiDriverManager::slot_ui_need_refresh_from_data_driver(int id) {
    debugLog(std::to_string(id) + utf8ToLocal("#UI可以刷新了-来自数据驱动中心的通知"));
    switch (id) {
    case 10: debugLogUtf8("某个UI可以刷新了-来自数据驱动中心的通知-群数据更新了"); break;
    case 11: debugLogUtf8("UI可以刷新了-加入群"); refreshPrintPage(); break;
    case 12: debugLogUtf8("UI可以刷新了-退出群"); refreshPrintPage(); break;
    case 20: debugLogUtf8("某个UI可以刷新了-来自数据驱动中心的通知-群打印机数据更新了"); refreshPrintPage(); break;
    case 30: debugLogUtf8("某个UI可以刷新了-来自数据驱动中心的通知-我的验证设置 更新了"); break;
    case 40: debugLogUtf8("某个UI可以刷新了-来自数据驱动中心的通知-其他人请求我的验证信息 更新了"); break;
    case 50: debugLogUtf8("某个UI可以刷新了-宿舍数据"); break;
    case 51: debugLogUtf8("某个UI可以刷新了-宿舍数据-服务端"); callWindow(kServerPage, "slot_refresh"); break;
    case 52: debugLogUtf8("某个UI可以刷新了-剩余纸张数量"); callWindow(kPrintPage, "slot_reload_paper_num"); break;
    case 60:
        debugLogUtf8("某个UI可以刷新了-根据关键字 查找 运营商或打印机所有者");
        callWindow(kSearchWindow, "slot_reload_this");
        break;
    case 70: debugLogUtf8("某个UI可以刷新了-添加白名单"); callWindow(kShareRightsWindow, "slot_after_add_email", true); break;
    case 71: debugLogUtf8("某个UI可以刷新了-删除白名单"); callWindow(kShareRightsWindow, "slot_after_del_email", true); break;
    case 74: debugLogUtf8("UI可以刷新了-添加关注"); refreshPrintPage(); break;
    case 75: debugLogUtf8("UI可以刷新了-删除关注"); refreshPrintPage(); break;
    case 76: debugLogUtf8("UI可以刷新了-刷新关注"); refreshPrintPage(); break;
    case 80:
    case 81:
        debugLogUtf8(id == 80 ? "某个UI可以刷新了-添加个人打印机共享" : "某个UI可以刷新了-删除个人打印机共享");
        reloadMyPrinterBox();
        // The printer settings are closed after a share was added or removed; the table behind
        // them has been reloaded just before.
        showPrinterSettingWindow(false);
        break;
    default: break;
    }
}

// --- services to other parts -------------------------------------------------------------------

void UiDriverManager::sendRozaruMessage(int type, const QByteArray& title, const QByteArray& text,
                                        const QByteArray& extra) {
    // Can be called from worker threads, since setMainWindow connects the signal as queued.
    // Without a main window nobody receives it.
    emit signal_sendMessageToRozaru(type, cut(title), cut(text), cut(extra));
}

void UiDriverManager::showPrintMessage(const QByteArray& text) {
    // The title is turned into the local encoding, while the text is passed on as the caller gave
    // it.
    sendRozaruMessage(1, QByteArray::fromStdString(utf8ToLocal("打印机")), text, QByteArray());
}

void UiDriverManager::reportError(const QString& text) {
    // An error report is an ordinary request with id 1 that carries its text as an argument.
    // Without a queue it is dropped.
    slot_ui_refresh_request_to_data_driver_args(1, {{QStringLiteral("error"), text}}, false);
}

int UiDriverManager::getCurrentDormId() const {
    ManageNetObj* net = netObject();
    // 0 stands for no choice when there is no network object.
    return net ? net->printerDormId() : 0;
}

void UiDriverManager::setCurrentDormId(int key) {
    if (ManageNetObj* net = netObject()) net->setPrinterDormId(key);
}

void UiDriverManager::saveUserSetting(int id, const QString& text) {
    LocalStore_DataDriver::instance()->writeUserSetting(id, text);
}

void UiDriverManager::loadUserSetting(int id, QString& text) {
    LocalStore_DataDriver::instance()->readUserSetting(id, text);
}

// Setting 2 works the other way round from this method's name: a stored "1" switches the
// installation off. Any other text, also one that is no number, leaves it on, since toInt() then
// gives 0.
bool UiDriverManager::isAutoInstallPrinter() {
    QString value = QStringLiteral("0");
    loadUserSetting(2, value);
    return value.toInt() != 1;
}

QString UiDriverManager::printSpecialArgs() {
    QString mode = QStringLiteral("0");
    loadUserSetting(1, mode);
    Json::Value root(Json::objectValue);
    // A JSON object with the single key "1", whose value is the mode as a string, not as a number.
    root["1"] = mode.toStdString();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    // As the styled writer wrote it: three blanks of indentation, a final line end.
    return QString::fromStdString(Json::writeString(builder, root) + "\n");
}

// Reports each time the running total passes a multiple of 30. From 28, a job of 5 makes 33: 28 /
// 30 is 0 and 33 / 30 is 1, so 33 is reported; the next 5 make 38 and stay silent. A job that
// passes several multiples at once gives one report.
void UiDriverManager::countPrintedPages(int pages) {
    const int total = printedPages_ + pages;
    if (printedPages_ / 30 < total / 30) reportError(QStringLiteral("1001-打印纸张数达到%1").arg(total));
    printedPages_ = total;
}

void UiDriverManager::setRememberPassword(bool on) {
    ManageNetObj* net = netObject();
    // Without a network object or its settings the wish is dropped and nothing is saved;
    // setAutoStart does the same.
    if (DV_Stting* s = net ? net->userSettings() : nullptr) {
        s->setAutoLogin(on);
        // A password the user no longer wants remembered is not kept.
        if (!on) s->setLastPassword(std::string());
        s->save();
    }
}

void UiDriverManager::setAutoStart(bool on) {
    ManageNetObj* net = netObject();
    if (DV_Stting* s = net ? net->userSettings() : nullptr) {
        s->setAutoStart(on);
        s->save();
    }
}

// --- main window shell ------------------------------------------------------------------------

void UiDriverManager::setMainWindow(QWidget* window) {
    // The former window is disconnected first, or both would show each balloon. The new connection
    // goes by slot name, because only a plain QWidget is known here.
    if (mainWindow_) disconnect(this, &UiDriverManager::signal_sendMessageToRozaru, mainWindow_, nullptr);
    mainWindow_ = window;
    if (!window) return;
    // Senders run on worker threads (the remote print sender): the balloon
    // is shown on the window's thread.
    connect(this, SIGNAL(signal_sendMessageToRozaru(int, QByteArray, QByteArray, QByteArray)), window,
            SLOT(slot_sendMessageToRozaru(int, QByteArray, QByteArray, QByteArray)), Qt::QueuedConnection);
}

namespace {
// The event lives only as long as the handler that received it, so its pointer must go through a
// direct call and never a queued one.
void callWithEvent(QWidget* w, const char* method, QMouseEvent* event) {
    if (w) QMetaObject::invokeMethod(w, method, Qt::DirectConnection, Q_ARG(QMouseEvent*, event));
}
}  // namespace

void UiDriverManager::forwardMousePress(QMouseEvent* event) { callWithEvent(mainWindow(), "beginDrag", event); }
void UiDriverManager::forwardMouseMove(QMouseEvent* event) { callWithEvent(mainWindow(), "dragTo", event); }
void UiDriverManager::forwardMouseRelease(QMouseEvent* event) { callWithEvent(mainWindow(), "endDrag", event); }

void UiDriverManager::SwitchShowMainPage(int page) {
    // Both areas get the same page number so that they stay in step; either may be missing without
    // holding up the other.
    if (QWidget* w = window(kMiddleArea)) QMetaObject::invokeMethod(w, "switchPage", Qt::DirectConnection, Q_ARG(int, page));
    if (QWidget* w = window(kBottomBar)) QMetaObject::invokeMethod(w, "switchMode", Qt::DirectConnection, Q_ARG(int, page));
}

QString UiDriverManager::getNetObjectText() const {
    ManageNetObj* net = netObject();
    if (DV_Stting* s = net ? net->userSettings() : nullptr) return s->versionText;
    // Falls back to the text a freshly made settings object carries, so the caller gets a version
    // also before the network object is set.
    return DV_Stting().versionText;
}

void UiDriverManager::showSearchWindow() {
    if (QWidget* w = windowOrMake(kSearchWindow)) {
        w->show();
        // show() alone does not bring forward a window that is already visible behind others.
        w->raise();
        w->activateWindow();
    }
}

void UiDriverManager::WindowShowSmall() {
    if (QWidget* w = mainWindow()) QMetaObject::invokeMethod(w, "showSmall", Qt::DirectConnection);
}

void UiDriverManager::WindowCloseHide() {
    if (QWidget* w = mainWindow()) QMetaObject::invokeMethod(w, "McloseHide", Qt::DirectConnection);
}

void UiDriverManager::Qclose() {
    if (QWidget* w = mainWindow()) QMetaObject::invokeMethod(w, "Qclose", Qt::DirectConnection);
}

// --- remote print jobs ---------------------------------------------------------------------

namespace {

void printLog(ManageNetObj* net, const std::string& gbkLine) {
    // Accepts null, so that the job code can log without testing for a network object each time.
    if (net) net->writePrintLog(gbkLine);
}

// The job folder a message names is packed, sent away and deleted, so it
// must be one of the virtual printer's own: a folder (not a link) directly
// in this user's spool folder, owned by this user.
bool isOwnJobFolder(const QString& folder) {
    const QString spool = QDir::cleanPath(QString::fromStdString(platform::virtualPrinterSpoolDir(::geteuid())));
    const QFileInfo info(folder);
    // The parent must be the spool folder itself: with spool /s, /s/job1 passes, while /s/a/b
    // fails because its parent is /s/a. The name ".." is excluded separately, since it would lead
    // out of the spool although its parent looks right.
    if (QDir::cleanPath(info.absolutePath()) != spool || info.fileName().isEmpty() || info.fileName() == "..")
        return false;
    struct stat st {};
    const uid_t me = ::geteuid();
    // lstat does not follow links, so a link in place of the spool folder shows up as a link and
    // fails the directory test. The same holds for the job folder below.
    if (::lstat(QFile::encodeName(spool).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
        return false;
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me;
}

}  // namespace

// Turns one message into a print job: drop repeats, read the device mode, check the folder, work
// out the pages, start the job. raw holds the binary tail, text only the part before it, f the
// fields of text.
Dispatched UiDriverManager::printJobMessage(const QByteArray& raw, const std::string& text,
                                            const std::vector<std::string>& f) {
    ManageNetObj* net = netObject();
    // Only the latest text is remembered, so the same job is taken again after a different one.
    // The device-mode bytes are not part of the comparison.
    if (text == lastJobText_) {
        OLOG(info, ui, "重复的打印消息");
        return Dispatched::Ignored;
    }
    // Stored before the checks below, so a message that fails one of them is not examined again
    // when it is repeated straight away.
    lastJobText_ = text;
    // With exactly nine fields the last "#" stands before the length instead of after it, so the
    // device-mode bytes could not be located.
    if (f.size() == 9) {
        printLog(net, utf8ToLocal("管道打印消息异常：") + lastJobText_);
        return Dispatched::Ignored;
    }
    // The job key: the spool marker and the job folder's name after it.
    const QString qText = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    // Latin-1 turns each byte into one character, so a position in qText is also the byte position
    // in text, whatever encoding the path uses.
    const int at = qText.indexOf(QLatin1String(platform::kSpoolMarker), 0, Qt::CaseInsensitive);
    if (text.size() > 30 && at > 0) {
        // At most 28 bytes from the marker on. Two messages that differ elsewhere but share this
        // part count as the same job, which the comparison of whole texts would miss.
        const std::string key = text.substr(static_cast<size_t>(at), 28);
        if (key == lastJobKey_) {
            OLOG(info, ui, "重复的打印消息qs");
            return Dispatched::Ignored;
        }
        lastJobKey_ = key;
    }

    const QString pagePath = fromLocal(f[2]);
    const int copies = toInt(f[7]);
    const int length = toInt(f[8]);

    // The device-mode bytes follow the last "#" of the text; the copy stays
    // within the record and within what arrived.
    const int nul = raw.indexOf('\0');
    // Searched only before the zero byte, because the binary data behind it may contain the value
    // of "#" by chance.
    const int hash = raw.left(nul < 0 ? raw.size() : nul).lastIndexOf('#');
    platform::DevMode dm;
    if (hash >= 0 && length > 0) {
        const long available = raw.size() - hash - 1;
        // The smallest of the three wins: a stated length of 220 with only 100 bytes left copies
        // 100. The message was already cut to kMaxMessage, so that limit is included in what is
        // available.
        const long n = std::min<long>({static_cast<long>(length), static_cast<long>(platform::DevMode::kSize), available});
        dm = platform::DevMode::fromBytes(raw.constData() + hash + 1, n);
    }
    // A size above 500 is treated as damaged and set to 220. Only in this case are the copies
    // compared with the message and taken from there; otherwise the device mode's own number
    // stands.
    if (dm.size() > 500) {
        printLog(net, utf8ToLocal("DEVMODE_obj异常,dmsize:") + std::to_string(dm.size()) + utf8ToLocal("，正在重置"));
        dm.setU16(platform::DevMode::kDmSize, 220);
        printLog(net, utf8ToLocal("重置后DEVMODE_obj长度,dmsize:220"));
        // A message that states 0 copies gives nothing to correct with.
        if (copies != 0 && dm.copies() != copies) {
            printLog(net, "int_print_time=" + f[7] + " dmCopies=" + std::to_string(dm.copies()));
            dm.setI16(platform::DevMode::kDmCopies, static_cast<std::int16_t>(copies));
        }
    }

    const QFileInfo page(pagePath);
    // The folder is taken from the page's path and cleaned, since isOwnJobFolder compares its
    // parent with a cleaned spool path.
    const QString folder = QDir::cleanPath(page.absolutePath());
    if (!isOwnJobFolder(folder)) {
        printLog(net, utf8ToLocal("管道打印消息异常：任务文件夹不在虚拟打印机的目录里：") + toLocal(folder));
        return Dispatched::Refused;
    }
    Printfer_model job(fromLocal(f[6]), fromLocal(f[5]), fromLocal(f[3]));
    job.setJobFolder(folder + '/');
    const std::string baseName = toLocal(page.completeBaseName());
    // The page file's name is the number of images made: "12.png" with 3 copies gives 12 / 3 = 4
    // pages. The division rounds down, and a result below 1 is raised to 1. With 0 copies in the
    // device mode the images are counted undivided.
    const int images = toInt(baseName);
    int pages = dm.copies() != 0 ? images / dm.copies() : images;
    if (pages < 1) pages = 1;
    job.setPageCount(pages);

    printLog(net, utf8ToLocal("管道打印记录-") + toLocal(job.jobFolder()) + utf8ToLocal("-生成的图片总数-") + baseName +
                      utf8ToLocal("-结构体的cop-") + std::to_string(dm.copies()) + utf8ToLocal("-管道cop-") + f[7]);
    printLog(net, utf8ToLocal("管道打印记录2-filenumber=") + std::to_string(pages) +
                      ",DEVMODE_obj.dmCopies=" + std::to_string(dm.copies()));
    runPrintJob(job, dm);
    // Counts the pages of one copy, not the images of all copies.
    countPrintedPages(pages);
    return Dispatched::Handled;
}

void UiDriverManager::runPrintJob(const Printfer_model& job, const platform::DevMode& settings) {
    // A starter set from outside takes the job instead of the print sender, and its outcome is not
    // looked at.
    if (printJobStarter_) {
        printJobStarter_(job, settings);
        return;
    }
    // The hooks refer back to this driver, so the print jobs have to be ended before it is
    // destroyed, as ProgramCore::shutdown does.
    if (!peers::startPrintJob(job, settings, printSenderHooks(*this))) OLOG(info, ui, "打印任务无法启动");
}
