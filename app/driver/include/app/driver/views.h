#pragma once
// What the UI driver calls on its windows. The windows live in the layers
// above the driver; each kind the driver drives implements its interface
// here beside its QWidget base (`class OL_TopBar : public QWidget, public
// views::TopBar`) and registers under its window id. The driver takes the
// interface when the window registers and calls nothing else on it, so a
// window that lacks a method the driver needs does not compile, and a test
// fake implements the same interface.
//
// The interfaces are plain: no QObject, no signals. The method names are the
// windows' own (most are slots other code also connects to).
//
// Window id (UiDriverManager::k...) -> interface:
//   kLoginScreen          LoginWindow
//   kTopBar               TopBar
//   kBottomBar            BottomBar
//   kMiddleArea           MiddleArea
//   kPrintPage            PrintPage
//   kMyPrinterBox         PrinterBox
//   kServerPage           ServerPage
//   kSearchWindow         SearchWindow
//   kShareRightsWindow    ShareRightsWindow
//   kPrinterSettingWindow PrinterSettingWindow
//   kPushWindow           PushMessageWindow
//   kLoadingMask          LoadingMask
//   (setMainWindow)       MainWindow
// kJoinPage and kCommunityPage register only to be found; the driver calls
// nothing on them.

class QByteArray;
class QMouseEvent;
class QString;

namespace views {

class LoginWindow {
public:
    virtual ~LoginWindow() = default;
    // The account fields as a remembered login fills them.
    virtual void fillAccount(const QString& email, const QString& password) = 0;
    // Starts a login: type 1 automatic, 0 typed.
    virtual void m_Login(int type) = 0;
    // After a logout: the option buttons show the stored settings again.
    virtual void refreshOptionButtons() = 0;
};

class TopBar {
public:
    virtual ~TopBar() = default;
    virtual void slot_btn_print_clicked() = 0;
    virtual void setUserInfo(const QByteArray& name, const QByteArray& other) = 0;
    virtual void resetUserInfo() = 0;
};

class BottomBar {
public:
    virtual ~BottomBar() = default;
    virtual void switchMode(int page) = 0;
};

class MiddleArea {
public:
    virtual ~MiddleArea() = default;
    virtual void switchPage(int page) = 0;
};

class MainWindow {
public:
    virtual ~MainWindow() = default;
    // True once, for the first login after the start.
    virtual bool takeOneShotFlag() = 0;
    // The window's drag, with the top bar's mouse events.
    virtual void beginDrag(QMouseEvent* event) = 0;
    virtual void dragTo(QMouseEvent* event) = 0;
    virtual void endDrag(QMouseEvent* event) = 0;
    virtual void showSmall() = 0;
    virtual void McloseHide() = 0;
    virtual void Qclose() = 0;
    // A tray balloon; the driver queues it onto the window's thread.
    virtual void slot_sendMessageToRozaru(int type, QByteArray title, QByteArray text, QByteArray extra) = 0;
};

class PrintPage {
public:
    virtual ~PrintPage() = default;
    virtual void fillPrinterLists() = 0;
    // The chosen printer changed: the box that showed the previous one reloads.
    virtual void refreshListBoxes(int previousChoice) = 0;
    virtual void slot_reload_paper_num() = 0;
    // The paper count's request ended without an answer.
    virtual void slot_reload_paper_failed() = 0;
};

// The box of the printers the user shares personally.
class PrinterBox {
public:
    virtual ~PrinterBox() = default;
    virtual void reloadTable() = 0;
};

class ServerPage {
public:
    virtual ~ServerPage() = default;
    virtual void slot_refresh() = 0;
};

class SearchWindow {
public:
    virtual ~SearchWindow() = default;
    virtual void slot_reload_this() = 0;
    // The service added the account to the followed ones.
    virtual void slot_follow_answered(QString email) = 0;
};

class ShareRightsWindow {
public:
    virtual ~ShareRightsWindow() = default;
    virtual void slot_reload_this() = 0;
    virtual void slot_after_add_email(bool done) = 0;
    virtual void slot_after_del_email(bool done) = 0;
};

class PrinterSettingWindow {
public:
    virtual ~PrinterSettingWindow() = default;
    // The settings of the printer the settings model holds.
    virtual void loadSettings() = 0;
};

class PushMessageWindow {
public:
    virtual ~PushMessageWindow() = default;
    // A pop-up just made: shows the message.
    virtual void showPushPage(const QString& title) = 0;
    // A pop-up already there: takes the title and shows itself when due.
    virtual void setTitleText(const QString& title) = 0;
    virtual void isPopupDue() = 0;
};

class LoadingMask {
public:
    virtual ~LoadingMask() = default;
    virtual void slot_turn_on_mask(bool on, const QString& text) = 0;
};

}  // namespace views
