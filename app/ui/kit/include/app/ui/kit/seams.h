#pragma once
// What GUI tests replace: message boxes, the tray icon and the clock with its
// timers. Production code asks here instead of using QMessageBox,
// QSystemTrayIcon or long QTimers directly; tests install a handler, a tray
// factory or a manual clock, and run offscreen without blocking or waiting.
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <map>

namespace kit {

// --- message boxes -------------------------------------------------------------

enum class BoxKind { Information, Warning, Critical, Question };

struct BoxRequest {
    BoxKind kind;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QWidget* parent;
};

using MessageBoxHandler = std::function<QMessageBox::StandardButton(const BoxRequest&)>;

// An empty handler restores the real, modal QMessageBox. The real box runs a
// nested event loop: a caller checks its QPointers again after it returns.
void setMessageBoxHandler(MessageBoxHandler handler);
QMessageBox::StandardButton showMessageBox(QWidget* parent, BoxKind kind, const QString& title,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// --- tray icon -----------------------------------------------------------------

class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                             int millisecondsTimeout) = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
};

// Records what it was asked to show; tests emit its signals themselves.
class RecordingTray : public TrayIcon {
    Q_OBJECT
public:
    struct Balloon {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon;
        int timeout;
    };
    using TrayIcon::TrayIcon;
    void setIcon(const QIcon& icon) override { currentIcon = icon; }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                     int timeout) override {
        balloons.append({title, text, icon, timeout});
    }

    QIcon currentIcon;
    QString toolTip;
    bool visible = false;
    QList<Balloon> balloons;
};

using TrayFactory = std::function<TrayIcon*(QObject* parent)>;
// An empty factory restores the desktop's tray (QSystemTrayIcon).
void setTrayFactory(TrayFactory factory);
TrayIcon* createTray(QObject* parent);

// --- clock and timers ----------------------------------------------------------

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Calls fn every intervalMs (once when repeat is false) on the GUI
    // thread while context lives. Returns an id for stopTimer.
    virtual int startTimer(QObject* context, int intervalMs, bool repeat, std::function<void()> fn) = 0;
    virtual void stopTimer(int id) = 0;
};

// Time that moves only when a test says so; due timers fire inside advance,
// earliest first.
class ManualClock : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC))
        : current(start) {}
    QDateTime now() const override { return current; }
    int startTimer(QObject* context, int intervalMs, bool repeat, std::function<void()> fn) override;
    void stopTimer(int id) override { timers.erase(id); }
    void advance(qint64 ms);
    int activeTimers() const { return static_cast<int>(timers.size()); }

private:
    struct Timer {
        QPointer<QObject> context;
        qint64 due;
        int interval;
        bool repeat;
        std::function<void()> fn;
    };
    QDateTime current;
    qint64 elapsed = 0;
    int nextId = 1;
    std::map<int, Timer> timers;
};

// The clock in use; a null pointer restores the real one. The caller keeps
// ownership of the clock it installs and removes it before deleting it.
void setClock(Clock* clock);
Clock& clock();

}  // namespace kit
