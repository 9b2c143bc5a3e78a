// The delayed file removal on the kit's clock, the timer owner, and the tray
// sample's balloons.

#include "app/earlier/stores/timers_and_tray.h"

#include "app/ui/kit/seams.h"
#include "temp_home.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTimerEvent>

#include <map>

using earlier::DV_MainTimer;
using earlier::DV_WatcherFile;
using earlier::Window;

namespace {

// The kit keeps a pointer to this clock. The destructor takes it back before the member itself is
// destroyed, so no later test reaches a dead clock.
class EarlierWatcherFile : public TempHomeTest {
protected:
    EarlierWatcherFile() { kit::setClock(&clock); }
    ~EarlierWatcherFile() override { kit::setClock(nullptr); }
    kit::ManualClock clock;
};

TEST_F(EarlierWatcherFile, TheWatcherRemovesItsFileFiveSecondsLaterEvenWhenItHasGone) {
    const QString path = QDir::homePath() + QStringLiteral("/job.tmp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    {
        // The watcher is destroyed at the end of this block, before the clock moves. The pending
        // removal therefore has to stand without it and with its own copy of the path.
        DV_WatcherFile watcher;
        watcher.pathToRemove = path;
        watcher.removeLater();
        watcher.pathToRemove = QStringLiteral("/elsewhere");  // the path as it was asked
    }
    // Both sides of the limit are checked: one millisecond short the file is still there, and with
    // the last one it is gone.
    clock.advance(DV_WatcherFile::kRemoveDelayMs - 1);
    EXPECT_TRUE(QFile::exists(path));
    clock.advance(1);
    EXPECT_FALSE(QFile::exists(path));

    // A file gone already is left so.
    DV_WatcherFile again;
    again.pathToRemove = path;
    again.removeLater();
    clock.advance(DV_WatcherFile::kRemoveDelayMs);
    EXPECT_FALSE(QFile::exists(path));
}

// Counts ticks per timer id, so that several timers running on one object can be told apart.
class CountingTimer : public DV_MainTimer {
public:
    using DV_MainTimer::DV_MainTimer;
    // Reading an id that has not ticked yet creates its entry with 0, which the wait below relies
    // on.
    std::map<int, int> ticks;

protected:
    void timerEvent(QTimerEvent* e) override { ++ticks[e->timerId()]; }
};

TEST(EarlierMainTimer, AFurtherStartKeepsTheEarlierTimerAndFallsBackToTheInterval) {
    // Construction already starts a timer with the given interval. Its id is not 0, the value Qt's
    // startTimer() returns on failure.
    CountingTimer timer(nullptr, 10);
    const int first = timer.timerId();
    EXPECT_NE(first, 0);
    EXPECT_EQ(timer.interval(), 10);
    // Zero and negative periods both fall back to the 10 of the constructor and leave interval()
    // unchanged. No timer is stopped, so three are running after the second pass.
    for (int period : {0, -5}) {
        const int id = timer.start(period);
        EXPECT_NE(id, first);
        // timerId() names the latest timer only; an earlier one keeps ticking, but its id is known
        // just to whoever noted it.
        EXPECT_EQ(timer.timerId(), id);
        EXPECT_TRUE(testutil::waitUntil([&] { return timer.ticks[id] >= 2 && timer.ticks[first] >= 2; }, 3000));
    }
    EXPECT_EQ(timer.interval(), 10);
}

class EarlierTraySample : public ::testing::Test {
protected:
    EarlierTraySample() {
        // The factory must be in place before a Window is built, since the window gets its tray
        // from it. It also notes the tray for the test and captures the fixture, so it has to be
        // taken out again when the fixture goes.
        kit::setTrayFactory([this](QObject* parent) { return tray = new kit::RecordingTray(parent); });
    }
    ~EarlierTraySample() override { kit::setTrayFactory(nullptr); }
    kit::RecordingTray* tray = nullptr;
};

TEST_F(EarlierTraySample, ClicksOnTheIconShowTheirBalloonAndOthersNone) {
    Window window;
    ASSERT_TRUE(tray);
    EXPECT_TRUE(tray->visible);
    EXPECT_EQ(tray->toolTip, QStringLiteral("a trayicon example"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Harnel"));
    EXPECT_EQ(window.trayMenu()->actions().size(), 5);

    // A null title stands for a reason that shows no balloon.
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        const char* title;
    } cases[] = {
        {QSystemTrayIcon::DoubleClick, "鼠标双击！"},
        {QSystemTrayIcon::Trigger, "鼠标单击！"},
        {QSystemTrayIcon::MiddleClick, "鼠标中键！"},
        {QSystemTrayIcon::Context, nullptr},
        {QSystemTrayIcon::Unknown, nullptr},
    };
    for (const Case& c : cases) {
        // Emptied for each reason, so the count of one below belongs to this click alone.
        tray->balloons.clear();
        emit tray->activated(c.reason);
        if (!c.title) {
            EXPECT_TRUE(tray->balloons.isEmpty()) << c.reason;
            continue;
        }
        ASSERT_EQ(tray->balloons.size(), 1) << c.reason;
        EXPECT_EQ(tray->balloons[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(tray->balloons[0].text, QStringLiteral("测试内容单击、双击、中键、按钮"));
        EXPECT_EQ(tray->balloons[0].icon, QSystemTrayIcon::Information);
        EXPECT_EQ(tray->balloons[0].timeout, 5000);
    }
    tray->balloons.clear();
    // The button is a further way to a balloon, with a title of its own; click() runs the
    // connected slots before it returns.
    window.button()->click();
    ASSERT_EQ(tray->balloons.size(), 1);
    EXPECT_EQ(tray->balloons[0].title, QStringLiteral("slot需要signal相同的参数进行传递"));
}

}  // namespace
