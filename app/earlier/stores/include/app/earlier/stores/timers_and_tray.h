#pragma once
// Small classes of the earlier generation: a file removed five seconds after
// being asked, a timer owner with an interval, a tray icon with enter and
// leave signals, and a sample window with a tray icon, its menu and balloon
// messages.

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

class QAction;
class QEvent;
class QFileSystemWatcher;
class QMenu;
class QProcess;
class QPushButton;

namespace kit {
class TrayIcon;
}

namespace earlier {

class DV_WatcherFile : public QObject {
public:
    static constexpr int kRemoveDelayMs = 5000;

    DV_WatcherFile();
    ~DV_WatcherFile() override;

    QString pathToRemove;
    QString text;

    // Removes the file named by pathToRemove (as it is now) after the delay,
    // on the kit's clock; a file already gone is left so.
    void removeLater();

private:
    QProcess* process_;
    QFileSystemWatcher* watcher_;
};

class DV_MainTimer : public QObject {
public:
    DV_MainTimer(QObject* parent, int intervalMs);
    ~DV_MainTimer() override;

    // Starts a further timer with the period, or with the interval when the
    // period is 0 or less; an earlier timer keeps running. The new id.
    int start(int periodMs);
    int timerId() const { return timerId_; }
    int interval() const { return interval_; }

protected:
    void timerEvent(QTimerEvent*) override {}

private:
    int timerId_ = 0;
    int interval_;
};

class DV_MainTimer_main : public DV_MainTimer {
public:
    using DV_MainTimer::DV_MainTimer;
};

class DV_QSystemTrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    explicit DV_QSystemTrayIcon(QObject* parent);

signals:
    void signal_enterEvent(QEvent* event);
    void signal_leaveEvent(QEvent* event);
};

class Window : public QWidget {
    Q_OBJECT
public:
    Window();

    kit::TrayIcon* trayIcon() const { return trayIcon_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QPushButton* button() const { return button_; }

public slots:
    void showMessage();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void balloon(const QString& title);

    QPushButton* button_;
    kit::TrayIcon* trayIcon_;
    QMenu* trayMenu_;
    QAction* minimizeAction_;
    QAction* maximizeAction_;
    QAction* restoreAction_;
    QAction* quitAction_;
};

}  // namespace earlier
