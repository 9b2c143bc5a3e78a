/*
 * Schedules the delayed removal of a file, wraps a QObject timer that starts on construction, and
 * builds a small window driven from the system tray. In the window the four menu actions act
 * directly on the window or the application, while the button and the tray's activation signal
 * both lead to balloon(). The button, the menu and the actions have the window as parent and go
 * with it.
 */
#include "app/earlier/stores/timers_and_tray.h"

#include "app/ui/kit/seams.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

namespace earlier {

// Neither object gets a parent, so the destructor has to delete both.
DV_WatcherFile::DV_WatcherFile() : process_(new QProcess), watcher_(new QFileSystemWatcher) {}

DV_WatcherFile::~DV_WatcherFile() {
    delete watcher_;
    delete process_;
}

void DV_WatcherFile::removeLater() {
    // The removal belongs to the application, not to this object: it
    // happens also when the object has gone in the meantime.
    const QString path = pathToRemove;
    QObject* owner = QCoreApplication::instance();
    if (!owner) return;
    // The path is copied into the callback, so a later change of pathToRemove does not alter what
    // gets removed; an empty path is noticed only when the timer fires.
    kit::clock().startTimer(owner, kRemoveDelayMs, false, [path] {
        if (!path.isEmpty()) QFile::remove(path);
    });
}

DV_MainTimer::DV_MainTimer(QObject* parent, int intervalMs) : QObject(parent), interval_(intervalMs) {
    timerId_ = startTimer(interval_);
}

// startTimer() returns 0 when it could not start a timer, so 0 means there is nothing to kill.
DV_MainTimer::~DV_MainTimer() {
    if (timerId_ != 0) killTimer(timerId_);
}

// A period of zero or less falls back to the constructor's interval: with an interval of 1000,
// start(0) runs at 1000 ms and start(250) at 250 ms.
int DV_MainTimer::start(int periodMs) {
    timerId_ = startTimer(periodMs > 0 ? periodMs : interval_);
    return timerId_;
}

DV_QSystemTrayIcon::DV_QSystemTrayIcon(QObject* parent) : QSystemTrayIcon(parent) {}

Window::Window() {
    setMinimumSize(200, 100);
    button_ = new QPushButton(QStringLiteral("Hello World"), this);
    button_->setGeometry(20, 20, 160, 40);

    const QIcon icon(QStringLiteral(":/images/OL/logo_orlane.png"));
    setWindowIcon(icon);
    trayIcon_ = kit::createTray(this);
    trayIcon_->setIcon(icon);
    trayIcon_->setToolTip(QStringLiteral("a trayicon example"));

    minimizeAction_ = new QAction(QStringLiteral("最小化 (&I)"), this);
    connect(minimizeAction_, &QAction::triggered, this, &QWidget::hide);
    maximizeAction_ = new QAction(QStringLiteral("最大化 (&X)"), this);
    connect(maximizeAction_, &QAction::triggered, this, &QWidget::showMaximized);
    restoreAction_ = new QAction(QStringLiteral("还原 (&R)"), this);
    connect(restoreAction_, &QAction::triggered, this, &QWidget::showNormal);
    quitAction_ = new QAction(QStringLiteral("退出 (&Q)"), this);
    connect(quitAction_, &QAction::triggered, qApp, &QCoreApplication::quit);

    // The menu does not own the actions added to it; their parent is the window.
    trayMenu_ = new QMenu(this);
    trayMenu_->addAction(minimizeAction_);
    trayMenu_->addAction(maximizeAction_);
    trayMenu_->addAction(restoreAction_);
    trayMenu_->addSeparator();
    trayMenu_->addAction(quitAction_);
    // The desktop's tray takes the menu; a test's tray has none.
    if (auto* desktopTray = trayIcon_->findChild<QSystemTrayIcon*>()) desktopTray->setContextMenu(trayMenu_);
    trayIcon_->setVisible(true);

    setWindowTitle(tr("Harnel"));
    connect(trayIcon_, &kit::TrayIcon::activated, this, &Window::iconActivated);
    connect(button_, &QPushButton::clicked, this, &Window::showMessage);
}

void Window::balloon(const QString& title) {
    trayIcon_->showMessage(title, QStringLiteral("测试内容单击、双击、中键、按钮"), QSystemTrayIcon::Information, 5000);
}

void Window::showMessage() { balloon(tr("slot需要signal相同的参数进行传递")); }

void Window::iconActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::DoubleClick: balloon(QStringLiteral("鼠标双击！")); break;
    case QSystemTrayIcon::Trigger: balloon(QStringLiteral("鼠标单击！")); break;
    case QSystemTrayIcon::MiddleClick: balloon(QStringLiteral("鼠标中键！")); break;
    // Context, the request for the menu, and Unknown stay without a balloon.
    default: break;
    }
}

}  // namespace earlier
