/*
 * Gives the program one place to get message boxes, a tray icon and the time, each replaceable at
 * run time and falling back to the real Qt one when nothing is installed. The setters store the
 * replacement under one shared mutex; showMessageBox and createTray copy it out under that mutex
 * and call it after unlocking. ManualClock is a clock whose timers fire only inside advance.
 */
#include "app/ui/kit/seams.h"

#include <QTimer>

#include <mutex>

namespace kit {

namespace {

// A local static is built on first use, so the lock is ready even for callers that run during
// static initialisation.
std::mutex& seamLock() {
    static std::mutex m;
    return m;
}

MessageBoxHandler& boxHandler() {
    static MessageBoxHandler h;
    return h;
}

TrayFactory& trayFactory() {
    static TrayFactory f;
    return f;
}

// Returns a reference to the pointer itself, so setClock can assign through it.
Clock*& installedClock() {
    static Clock* c = nullptr;
    return c;
}

QMessageBox::Icon iconOf(BoxKind kind) {
    switch (kind) {
    case BoxKind::Information: return QMessageBox::Information;
    case BoxKind::Warning: return QMessageBox::Warning;
    case BoxKind::Critical: return QMessageBox::Critical;
    case BoxKind::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Wraps a QSystemTrayIcon that is its child and so is deleted with it; the icon's signals are
// passed straight on.
class DesktopTray : public TrayIcon {
public:
    explicit DesktopTray(QObject* parent) : TrayIcon(parent), tray(new QSystemTrayIcon(this)) {
        connect(tray, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
        connect(tray, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
    }
    void setIcon(const QIcon& icon) override { tray->setIcon(icon); }
    void setToolTip(const QString& text) override { tray->setToolTip(text); }
    void setVisible(bool v) override { tray->setVisible(v); }
    bool isVisible() const override { return tray->isVisible(); }
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                     int timeout) override {
        tray->showMessage(title, text, icon, timeout);
    }

private:
    QSystemTrayIcon* tray;
};

class RealClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    int startTimer(QObject* context, int intervalMs, bool repeat, std::function<void()> fn) override {
        // The timer belongs to context and dies with it. The map holds a QPointer, which then
        // turns null.
        auto* timer = new QTimer(context);
        timer->setSingleShot(!repeat);
        timer->setInterval(intervalMs);
        QObject::connect(timer, &QTimer::timeout, context, std::move(fn));
        timer->start();
        const int id = nextId++;
        timers[id] = timer;
        return id;
    }
    void stopTimer(int id) override {
        auto it = timers.find(id);
        if (it == timers.end())
            return;
        // Deleting null does nothing, so stopping a timer whose context has already gone only
        // removes its entry.
        delete it->second.data();
        timers.erase(it);
    }

private:
    int nextId = 1;
    std::map<int, QPointer<QTimer>> timers;
};

}  // namespace

void setMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(seamLock());
    boxHandler() = std::move(handler);
}

QMessageBox::StandardButton showMessageBox(QWidget* parent, BoxKind kind, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
    // The handler runs on a copy, outside the lock. The mutex is not recursive, so a handler that
    // shows another box or installs a new handler would otherwise deadlock.
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(seamLock());
        handler = boxHandler();
    }
    if (handler)
        return handler(BoxRequest{kind, title, text, buttons, defaultButton, parent});
    QMessageBox box(iconOf(kind), title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setTrayFactory(TrayFactory factory) {
    std::lock_guard<std::mutex> guard(seamLock());
    trayFactory() = std::move(factory);
}

TrayIcon* createTray(QObject* parent) {
    TrayFactory factory;
    {
        std::lock_guard<std::mutex> guard(seamLock());
        factory = trayFactory();
    }
    return factory ? factory(parent) : new DesktopTray(parent);
}

int ManualClock::startTimer(QObject* context, int intervalMs, bool repeat, std::function<void()> fn) {
    const int id = nextId++;
    // Due times count from the clock's own elapsed time: 100 ms started at 250 is due at 350.
    timers[id] = Timer{context, elapsed + intervalMs, intervalMs, repeat, std::move(fn)};
    return id;
}

// Fires due timers one by one in time order, moving the clock to each due time before its call.
// With a repeating 100 ms timer started at 0, advance(250) calls it at 100 and 200, then stops at
// 250 with the next call due at 300.
void ManualClock::advance(qint64 ms) {
    const qint64 target = elapsed + ms;
    for (;;) {
        // The earliest due timer (ties by id, i.e. by start order).
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second.due <= target && (next == timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers.end())
            break;
        Timer& t = next->second;
        current = current.addMSecs(t.due - elapsed);
        elapsed = t.due;
        // A timer whose context is gone is dropped without a call.
        if (!t.context) {
            timers.erase(next);
            continue;
        }
        // Copied first, because the erase below destroys the entry and the callback may itself
        // change the timer map.
        std::function<void()> fn = t.fn;
        // An interval of 0 still moves on by 1 ms; otherwise the timer would stay due and the loop
        // would never end.
        if (t.repeat)
            t.due += t.interval > 0 ? t.interval : 1;
        else
            timers.erase(next);
        // The search starts afresh after each call, so a timer started in this callback also fires
        // now if it is due by the target.
        fn();
    }
    current = current.addMSecs(target - elapsed);
    elapsed = target;
}

// The pointer is only stored, so the caller keeps the clock alive while it is installed. Null
// brings back the real clock.
void setClock(Clock* c) {
    std::lock_guard<std::mutex> guard(seamLock());
    installedClock() = c;
}

Clock& clock() {
    // One shared instance, so a timer id from one call can be stopped through a later one.
    static RealClock real;
    std::lock_guard<std::mutex> guard(seamLock());
    return installedClock() ? *installedClock() : real;
}

}  // namespace kit
