// The test seams: message boxes answered by a handler, a tray that records,
// and a manual clock whose timers fire in order as time is advanced.
#include "app/ui/kit/seams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <thread>

TEST(Seams, MessageBoxesGoToTheHandler) {
    QList<kit::BoxRequest> asked;
    kit::setMessageBoxHandler([&](const kit::BoxRequest& r) {
        // Each request is copied into the list, so its fields can be checked after both calls have
        // returned.
        asked.append(r);
        return r.kind == kit::BoxKind::Question ? QMessageBox::No : QMessageBox::Ok;
    });
    QWidget parent;
    EXPECT_EQ(kit::showMessageBox(&parent, kit::BoxKind::Question, "提示", "确定删除吗？",
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::No);
    EXPECT_EQ(kit::showMessageBox(nullptr, kit::BoxKind::Warning, "警告", "打印失败"), QMessageBox::Ok);
    // The handler holds a reference to the local list, so it is taken out before the test ends; a
    // box shown later would otherwise append to a dead object.
    kit::setMessageBoxHandler({});
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].parent, &parent);
    EXPECT_EQ(asked[0].text, QString("确定删除吗？"));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(asked[1].kind, kit::BoxKind::Warning);
    // The second call named no buttons, so this Ok comes from the default arguments.
    EXPECT_EQ(asked[1].buttons, QMessageBox::Ok);
}

TEST(Seams, TrayFactoryGivesTheRecordingTray) {
    QObject owner;
    kit::setTrayFactory([](QObject* parent) { return new kit::RecordingTray(parent); });
    kit::TrayIcon* tray = kit::createTray(&owner);
    // Taken out at once, so that the second createTray below runs without a factory.
    kit::setTrayFactory({});
    auto* recording = qobject_cast<kit::RecordingTray*>(tray);
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(tray->parent(), &owner);
    tray->setVisible(true);
    tray->showMessage("新消息", "有人请求打印", QSystemTrayIcon::Information, 3000);
    EXPECT_TRUE(tray->isVisible());
    ASSERT_EQ(recording->balloons.size(), 1);
    EXPECT_EQ(recording->balloons[0].text, QString("有人请求打印"));
    int activations = 0;
    QObject::connect(tray, &kit::TrayIcon::activated, [&](QSystemTrayIcon::ActivationReason r) {
        // The comparison adds 1 for a double click and 0 for any other reason.
        activations += r == QSystemTrayIcon::DoubleClick;
    });
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(activations, 1);

    // Without a factory: the desktop's tray, which offscreen has nowhere to show.
    kit::TrayIcon* desktop = kit::createTray(&owner);
    EXPECT_EQ(qobject_cast<kit::RecordingTray*>(desktop), nullptr);
    desktop->setToolTip("Orlane");
}

TEST(Seams, ManualClockFiresTimersInOrder) {
    kit::ManualClock manual;
    kit::setClock(&manual);
    const QDateTime start = kit::clock().now();
    QStringList fired;
    auto* context = new QObject;
    const int every301 = kit::clock().startTimer(context, 301000, true, [&] {
        fired << QString("update@%1").arg(start.secsTo(kit::clock().now()));
    });
    kit::clock().startTimer(context, 500000, false, [&] { fired << "once"; });
    QObject other;
    kit::clock().startTimer(&other, 100000, true, [&] { fired << "other"; });

    manual.advance(299000);
    // At 299 s the 100 s timer has fired at 100 and 200, and the 301 s one is not yet due.
    EXPECT_EQ(fired, QStringList({"other", "other"}));
    fired.clear();
    manual.advance(400000);  // to 699 s
    // From 299 s to 699 s "other" falls due at 300, 400, 500 and 600, the update at 301 and 602,
    // and "once" at 500. In the tie at 500 the timer started first goes first. The callbacks read
    // the time they were due, 301 and 602, not the 699 that the advance ends on.
    EXPECT_EQ(fired, QStringList({"other", "update@301", "other", "once", "other", "other", "update@602"}));
    fired.clear();
    kit::clock().stopTimer(every301);
    delete context;  // its timers go with it
    manual.advance(1000000);
    // From 699 s to 1699 s "other" fires at 700, 800 and so on to 1600, which makes ten.
    EXPECT_EQ(fired.size(), 10);
    EXPECT_EQ(fired.count("other"), 10);
    EXPECT_EQ(manual.activeTimers(), 1);
    EXPECT_EQ(start.secsTo(kit::clock().now()), 1699);
    // The clock is a local that was installed by address, so it is taken out before it is
    // destroyed.
    kit::setClock(nullptr);
}

TEST(Seams, RealClockTimerRuns) {
    QObject context;
    int ticks = 0;
    const int id = kit::clock().startTimer(&context, 5, true, [&] { ++ticks; });
    QElapsedTimer t;
    t.start();
    // The timer needs the event loop to run; the 3 s limit turns a dead timer into a failure
    // instead of a hang.
    while (ticks < 3 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(ticks, 3);
    kit::clock().stopTimer(id);
    const int stopped = ticks;
    t.restart();
    // 50 ms is ten periods of the 5 ms timer, enough for one still running to raise the count.
    while (t.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ticks, stopped);
}
