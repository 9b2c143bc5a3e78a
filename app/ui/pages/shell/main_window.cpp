/*
 * Builds the program's top-level window and runs it until the program quits. The constructor only
 * fills in replaceable callbacks and registers the window with the driver manager; init() checks
 * the network first and only then creates the interface, the tray icon and the timer, so a false
 * result leaves none of them. Afterwards the timer drives tick() and through it restartCheck(),
 * while tray clicks bring up the window or the login screen. The restart and the tray's quit entry
 * both go through Mclose(), which signs out before closeAndQuit() ends the event loop.
 */
#include "app/ui/pages/shell/main_window.h"

#include "app/core/paths.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/core/widgetutil.h"
#include "app/data/login_datadriver.h"
#include "app/driver/uidrivermanager.h"
#include "app/data/update/update_check.h"
#include "app/data/webaddress.h"
#include "app/service/netidentity/loadtime.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/ui/kit/art.h"
#include "app/ui/kit/containers.h"
#include "app/ui/kit/seams.h"
#include "app/ui/pages/shell/bars.h"
#include "app/ui/pages/shell/shell_services.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QEvent>
#include <QFileInfo>
#include <QPainterPath>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>

#include <cmath>

namespace {

// Built at first use, so a step can be set before a window exists. It starts empty, which init()
// takes as code 0.
OL_MainWindow::IdentityStep& identityStep() {
    static OL_MainWindow::IdentityStep step;
    return step;
}

const char* const kNoNetwork = "没有检测到可用网络，Orlane即将退出！code-";

}  // namespace

void OL_MainWindow::setIdentityStep(IdentityStep step) { identityStep() = std::move(step); }

OL_MainWindow::OL_MainWindow(QWidget* parent, bool autoStarted) : QWidget(parent), autoStarted(autoStarted) {
    // Reads netObj at each call: it stays null until init() sets it, and until then only the peer
    // sessions decide.
    busyCheck = [this] {
        return (netObj && netObj->hasRunningTransfer()) || ClientAction::activeSessions() > 0;
    };
    webLoginCheck = [] { return Login_DataDriver::instance()->isWebLoggedIn(); };
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    quitProgram = [] { QCoreApplication::quit(); };
    if (UiDriverManager* ui = UiDriverManager::instance()) ui->setMainWindow(this);
}

OL_MainWindow::~OL_MainWindow() {
    if (timerId) kit::clock().stopTimer(timerId);
    if (UiDriverManager* ui = UiDriverManager::instance())
        if (ui->mainWindow() == this) ui->setMainWindow(nullptr);
    // The tray icon has no parent: it goes with the window.
    delete trayIcon;
    // The menu has no parent either. It goes after the icon, whose desktop tray keeps a plain
    // pointer to it; the actions belong to the window.
    delete trayMenu;
}

// Returns false so that init() can return the call itself. An automatic start fails without a box.
bool OL_MainWindow::failStart(const QString& code) {
    exitRequested = true;
    if (!autoStarted)
        kit::showMessageBox(this, kit::BoxKind::Question, QStringLiteral("提示"), QString::fromUtf8(kNoNetwork) + code,
                            QMessageBox::Ok);
    return false;
}

bool OL_MainWindow::init() {
    UiDriverManager* ui = UiDriverManager::instance();
    netObj = ui ? ui->netObject() : nullptr;
    int code = 0;
    try {
        if (identityStep()) code = identityStep()();
    } catch (...) {
        // A throwing step is shown as code 0, which can't be mistaken for success: a returned 0 is
        // never shown.
        return failStart(QStringLiteral("0"));
    }
    if (code != 0) return failStart(QString::number(code));
    // Checked after the step, so that the step's own code wins over the general -100. Past this
    // line ui is known to be non-null, because netObj could only come from it; the calls on ui
    // below rely on that.
    if (!netObj || !netObj->isNetworkOk()) return failStart(QStringLiteral("-100"));

    dragging = false;
    dragLocked = false;
    // Changing the flags of a visible window hides it, so they are set before the first show.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    centre();
    buildInterface();
    clientAction = ui->clientAction();

    kit::initArt();
    const QIcon icon(QStringLiteral(":/images/OL/logo_orlane.png"));
    setWindowTitle(tr("Orlane"));
    setWindowIcon(icon);
    trayIcon = kit::createTray(nullptr);
    trayIcon->setIcon(icon);
    buildTray();
    trayIcon->setVisible(true);
    connect(trayIcon, &kit::TrayIcon::activated, this, &OL_MainWindow::iconActivated);

    ui->showAutoLogin();

    checkIntervalMinutes = 5;
    tickCountdown = checkIntervalMinutes * 60;
    // The restart waits for four o'clock or for a day of running.
    referenceTime = kit::clock().now();
    // The guarded pointer turns null when the window is deleted, so a late tick does nothing.
    QPointer<OL_MainWindow> self(this);
    timerId = kit::clock().startTimer(this, 1000, true, [self] {
        if (self) self->tick();
    });
    return true;
}

void OL_MainWindow::centre() {
    desktop = QApplication::desktop();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a 1024 x 768 area stands in, which puts the window at (48, 40). An area of
    // 1920 x 1040 gives (496, 176).
    availableRect = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    windowRect = QRect((availableRect.width() - windowWidth) / 2, (availableRect.height() - windowHeight) / 2,
                       windowWidth, windowHeight);
    setFixedSize(windowWidth, windowHeight);
    setGeometry(windowRect);
}

// The outer grid keeps 5 pixels free on each side for the shadow. That leaves 918 x 678 in cell
// (1, 1), the rectangle paintEvent() fills with white, so the margin must be changed in both
// places.
void OL_MainWindow::buildInterface() {
    mainGrid = new QGridLayout;
    zeroGridLayoutMargins(mainGrid);
    setLayout(mainGrid);
    mainGrid->setRowStretch(0, 0);
    mainGrid->setRowMinimumHeight(0, 5);
    mainGrid->setRowStretch(1, 1);
    mainGrid->setRowStretch(2, 0);
    mainGrid->setRowMinimumHeight(2, 5);
    mainGrid->setColumnStretch(0, 0);
    mainGrid->setColumnMinimumWidth(0, 5);
    mainGrid->setColumnStretch(1, 1);
    mainGrid->setColumnStretch(2, 0);
    mainGrid->setColumnMinimumWidth(2, 5);

    topHolder = new QGridLayout;
    middleHolder = new QGridLayout;
    bottomHolder = new QGridLayout;
    innerGrid = new QGridLayout;
    for (QGridLayout* g : {topHolder, middleHolder, bottomHolder, innerGrid}) zeroGridLayoutMargins(g);
    innerGrid->setRowStretch(0, 0);
    innerGrid->setRowMinimumHeight(0, 116);
    innerGrid->setRowStretch(1, 1);
    innerGrid->setRowStretch(2, 0);
    innerGrid->setRowMinimumHeight(2, 47);

    kit::initArt();
    // Siblings are stacked in the order they are made: the background comes first and lies under
    // the bars, the mask comes last and covers them.
    backgroundWidget = new QWidget(this);
    setWidgetBackgroundImage(backgroundWidget, QStringLiteral(":/images/OL/main/bg_main.png"), 0, false);

    topBar = new OL_TopBar(this);
    bottomBar = new OL_BottomBar(this);
    middleArea = new OL_MainMiddle(this);
    loadingMask = new UiLoadingMask(this);

    mainGrid->addWidget(backgroundWidget, 1, 1);
    mainGrid->addLayout(innerGrid, 1, 1);
    mainGrid->addWidget(loadingMask, 1, 1);

    innerGrid->addLayout(topHolder, 0, 0);
    innerGrid->addLayout(middleHolder, 1, 0);
    innerGrid->addLayout(bottomHolder, 2, 0);
    topHolder->addWidget(topBar);
    bottomHolder->addWidget(bottomBar);
    middleHolder->addWidget(middleArea);
    middleHolder->setContentsMargins(1, 0, 1, 0);
}

void OL_MainWindow::buildTray() {
    trayMenu = new QMenu;
    helpAction = new QAction(QIcon(QStringLiteral(":/images/sys_about.png")), tr("帮助 (&H)"), this);
    aboutAction = new QAction(tr("关于 (&A)"), this);
    quitAction = new QAction(tr("退出 (&Q)"), this);
    connect(helpAction, &QAction::triggered, this, &OL_MainWindow::openHelp);
    connect(aboutAction, &QAction::triggered, this, &OL_MainWindow::openAbout);
    connect(quitAction, &QAction::triggered, this, &OL_MainWindow::Mclose);
    trayMenu->addAction(helpAction);
    trayMenu->addAction(aboutAction);
    trayMenu->addSeparator();
    trayMenu->addAction(quitAction);
    // The desktop's tray takes the menu; a test's tray has none.
    if (auto* desktopTray = trayIcon->findChild<QSystemTrayIcon*>()) desktopTray->setContextMenu(trayMenu);
}

bool OL_MainWindow::takeOneShotFlag() {
    const bool value = oneShotFlag;
    oneShotFlag = false;
    return value;
}

void OL_MainWindow::closeAndQuit() {
    close();
    if (quitProgram) quitProgram();
}

// --- drag ---------------------------------------------------------------------------------------------

void OL_MainWindow::beginDrag(QMouseEvent* event) {
    // Keeps the distance from the window's corner to the pointer. With the window at (100, 50), a
    // press at (140, 60) stores (40, 10), and a move to (200, 100) puts the window at (160, 90).
    windowPos = pos();
    pressGlobalPos = event->globalPos();
    dragOffset = pressGlobalPos - windowPos;
    dragging = true;
}

void OL_MainWindow::dragTo(QMouseEvent* event) {
    if (dragLocked && !lockedDragAllowed) return;
    if (dragging) move(event->globalPos() - dragOffset);
}

void OL_MainWindow::endDrag(QMouseEvent*) {
    windowPos = pos();
    // A window dropped at y = -20 is pulled down to 0, so that its top bar can be reached again.
    if (windowPos.y() < 0) move(windowPos.x(), 0);
    dragging = false;
}

// --- slots --------------------------------------------------------------------------------------------

void OL_MainWindow::Mclose() {
    if (trayIcon) trayIcon->setVisible(false);
    // Signing out tells the message service; the core then has nothing left
    // to sign out at shutdown.
    UiDriverManager* ui = UiDriverManager::instance();
    if (ui && ui->isSignedIn()) ui->logout(0);
    closeAndQuit();
}

void OL_MainWindow::openAbout() { shell::openLink(webaddr::baseAddress()); }

void OL_MainWindow::openHelp() { shell::openLink(webaddr::baseAddress()); }

void OL_MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason) {
    // The flag drops a second click that arrives while the calls below still run, for instance
    // inside a nested event loop.
    if (reason != QSystemTrayIcon::Trigger || trayBusy) return;
    trayBusy = true;
    QPointer<OL_MainWindow> self(this);
    const bool signedIn = webLoginCheck && webLoginCheck() && netObj && netObj->currentUser().isOnline() > 0;
    if (signedIn) {
        // Tested before the hidden state, because showing a window that lies far off the screen
        // would leave it there; centre() brings it back.
        if (x() < -900 || y() < -900) {
            centre();
            show();
        } else if (isHidden() || isMinimized()) {
            showNormal();
        } else {
            bringWindowToFront(this);
        }
    } else if (UiDriverManager* ui = UiDriverManager::instance()) {
        ui->showLoginScreen();
    }
    if (self) trayBusy = false;
}

void OL_MainWindow::showSmall() { showMinimized(); }

void OL_MainWindow::McloseHide() {
    // Without a tray there is nothing to bring a hidden window back from:
    // the window goes to the task bar instead.
    if (trayAvailable && trayAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

void OL_MainWindow::Qclose() {
    if (trayIcon) trayIcon->setVisible(false);
    closeAndQuit();
}

void OL_MainWindow::slot_sendMessageToRozaru(int type, QByteArray title, QByteArray text, QByteArray extra) {
    (void)extra;
    slot_sendMessageToRozaru(type, fromLocal(title.toStdString()), fromLocal(text.toStdString()));
}

// The type only chooses how long the balloon is asked to stay; a type other than 1 to 3 shows
// nothing.
void OL_MainWindow::slot_sendMessageToRozaru(int type, QString title, QString text) {
    int timeout = 0;
    switch (type) {
    case 1: timeout = 5000; break;
    case 2: timeout = 3000; break;
    case 3: timeout = 2000; break;
    default: return;
    }
    // Some desktops render balloon text as markup: what peers and printers
    // named stays text.
    if (trayIcon)
        trayIcon->showMessage(title.toHtmlEscaped(), text.toHtmlEscaped(), QSystemTrayIcon::Information, timeout);
}

void OL_MainWindow::slot_SoftUpdateIsReady(int) {}

// --- timer and restart -------------------------------------------------------------------------------

void OL_MainWindow::timerEvent(QTimerEvent* event) { QWidget::timerEvent(event); }

void OL_MainWindow::tick() {
    // Compares the value before the decrement: from 300, ticks 1 to 300 take 300 down to 1, and
    // tick 301 takes 0 and checks. Refilling first means a refused restart is tried again 301
    // ticks later.
    const int taken = tickCountdown--;
    if (taken > 0) return;
    tickCountdown = checkIntervalMinutes * 60;
    restartCheck();
}

bool OL_MainWindow::writeRestartFlag() {
    if (!netObj) return false;
    const QString folder = userDataDir();
    const QString path = loadtime::filePath(folder);
    // Without the load-time file the watchdog would not start the program
    // again.
    if (!QFileInfo::exists(path)) return false;
    // The record is read back from disk, and only a stored 1 lets the restart go on; otherwise the
    // program keeps running.
    netObj->loadLoadTime(true);
    LoadTimeRecord record;
    return loadtime::readFile(path, record) && record.restart == 1;
}

bool OL_MainWindow::restartCheck() {
    const QDateTime now = kit::clock().now();
    const int hour = now.toLocalTime().toString(QStringLiteral("hh")).toInt();
    // Started on Monday at 10:00, the program is due on Tuesday from 04:00 to 04:59 local time,
    // and at each check after 10:00. An invalid reference counts as due.
    const bool due = hour == 4 || (referenceTime.isValid() ? referenceTime.addDays(1) < now : true);
    if (!due) return false;
    if (!LogoLoad::instance(true)->isUpdateReady()) return false;
    // A restart now would cut a transfer or a print job.
    if (busyCheck && busyCheck()) return false;
    // Comes last because it changes the file: set before the other checks, the flag could stay
    // behind while the program keeps running.
    if (!writeRestartFlag()) return false;
    Mclose();
    return true;
}

// --- painting -----------------------------------------------------------------------------------------

void OL_MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.addRect(5, 5, width() - 10, height() - 10);
    painter.fillPath(body, QBrush(Qt::white));
    QColor colour(5, 5, 5);
    // Five outlines form the shadow, from the body's edge outwards. i = 0 lies 5 pixels in with
    // alpha 155, then come 100, 77 and 59, and i = 4 lies 1 pixel in with 155 - 2 * 55 = 45.
    for (int i = 0; i < 5; ++i) {
        QPainterPath outline;
        outline.setFillRule(Qt::WindingFill);
        outline.addRoundedRect(5 - i, 5 - i, width() - 2 * (5 - i), height() - 2 * (5 - i), 2, 2);
        colour.setAlpha(static_cast<int>(155 - std::sqrt(static_cast<double>(i)) * 55));
        painter.setPen(colour);
        painter.drawPath(outline);
    }
}

void OL_MainWindow::showEvent(QShowEvent* event) {
    // Posted, so the repaint comes after the show has been handled. Qt deletes a posted event,
    // hence the plain new.
    QApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
    QWidget::showEvent(event);
}
