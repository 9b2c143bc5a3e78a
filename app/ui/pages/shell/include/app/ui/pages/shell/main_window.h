#pragma once
// The program's one main window: frameless and translucent, 928 x 688, with
// its painted white body and soft shadow, holding the top bar, the middle
// area and the bottom bar, and the loading mask over them. It owns the tray
// icon with its menu and balloons, and a one-second timer whose restart
// check quits the program for a downloaded update (the watchdog starts it
// again, and the new instance applies the update).
//
// The network identity and the peer-message worker are made by the
// program's core; init() checks what the identity step reported.
#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/driver/views.h"

#include <functional>

class ClientAction;
class ManageNetObj;
class OL_BottomBar;
class OL_MainMiddle;
class OL_TopBar;
class QAction;
class QDesktopWidget;
class QGridLayout;
class QMenu;
class QMouseEvent;
class UiLoadingMask;

namespace kit {
class TrayIcon;
}

class OL_MainWindow : public QWidget, public views::MainWindow {
    Q_OBJECT
public:
    OL_MainWindow(QWidget* parent, bool autoStarted);
    ~OL_MainWindow() override;

    bool init();
    bool isExitRequested() const { return exitRequested; }
    bool isAutoStart() const { return autoStarted; }
    Q_INVOKABLE bool takeOneShotFlag() override;
    ManageNetObj* netObject() const { return netObj; }
    void closeAndQuit();

    Q_INVOKABLE void beginDrag(QMouseEvent* event) override;
    Q_INVOKABLE void dragTo(QMouseEvent* event) override;
    Q_INVOKABLE void endDrag(QMouseEvent* event) override;

    // --- seams -----------------------------------------------------------------
    // The identity step's result: 0 when it ran through, another number for
    // the step that failed; it may throw. By default the core already ran
    // it and reported 0.
    using IdentityStep = std::function<int()>;
    static void setIdentityStep(IdentityStep step);
    // True while a transfer or a print job runs (no restart then).
    void setBusyCheck(std::function<bool()> busy) { busyCheck = std::move(busy); }
    // True when the user is signed in to the web service (tray clicks).
    void setWebLoginCheck(std::function<bool()> check) { webLoginCheck = std::move(check); }
    // Whether the desktop has a tray to hide into.
    void setTrayAvailableCheck(std::function<bool()> check) { trayAvailable = std::move(check); }
    // What ends the event loop (tests record it).
    void setQuitAction(std::function<void()> quit) { quitProgram = std::move(quit); }

    // --- for tests and the driver -------------------------------------------
    OL_TopBar* top() const { return topBar; }
    OL_BottomBar* bottom() const { return bottomBar; }
    OL_MainMiddle* middle() const { return middleArea; }
    UiLoadingMask* mask() const { return loadingMask; }
    kit::TrayIcon* tray() const { return trayIcon; }
    QMenu* menu() const { return trayMenu; }
    int countdown() const { return tickCountdown; }
    void tick();
    // True when it quit the program.
    bool restartCheck();
    QDateTime startReference() const { return referenceTime; }
    void setStartReference(const QDateTime& t) { referenceTime = t; }

public slots:
    void Mclose();
    void openAbout();
    void openHelp();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void showSmall() override;
    void McloseHide() override;
    void Qclose() override;
    void slot_sendMessageToRozaru(int type, QByteArray title, QByteArray text, QByteArray extra) override;
    void slot_sendMessageToRozaru(int type, QString title, QString text);
    void slot_SoftUpdateIsReady(int);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildInterface();
    void buildTray();
    bool failStart(const QString& code);
    void centre();
    bool writeRestartFlag();

    QWidget* backgroundWidget = nullptr;
    OL_TopBar* topBar = nullptr;
    OL_BottomBar* bottomBar = nullptr;
    OL_MainMiddle* middleArea = nullptr;
    UiLoadingMask* loadingMask = nullptr;
    int windowWidth = 928;
    int windowHeight = 688;
    QGridLayout* topHolder = nullptr;
    QGridLayout* middleHolder = nullptr;
    QGridLayout* bottomHolder = nullptr;
    QGridLayout* innerGrid = nullptr;
    QGridLayout* mainGrid = nullptr;
    QDesktopWidget* desktop = nullptr;
    QRect availableRect;
    QRect windowRect;
    QPoint pressGlobalPos, dragOffset, windowPos;
    bool dragging = false;
    bool dragLocked = false;
    bool autoStarted;
    bool exitRequested = false;
    bool oneShotFlag = false;
    bool lockedDragAllowed = false;
    ManageNetObj* netObj = nullptr;
    ClientAction* clientAction = nullptr;
    kit::TrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QAction* aboutAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* quitAction = nullptr;
    int timerId = 0;
    int tickCountdown = 300;
    int checkIntervalMinutes = 5;
    QDateTime referenceTime;
    bool trayBusy = false;

    std::function<bool()> busyCheck;
    std::function<bool()> webLoginCheck;
    std::function<bool()> trayAvailable;
    std::function<void()> quitProgram;
};
