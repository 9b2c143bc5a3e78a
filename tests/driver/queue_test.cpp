// The request queue against the stand-in web service answering after 2 s:
// urgent ids first, identical requests collapsed, different arguments kept,
// nothing runs while the queue is stopped, jobs run beside one that waits
// (a bounded number, never two of one id), a slow reply holds no other
// refresh, and the GUI thread keeps handling events while jobs wait.

#include "app/data/alldatadrivermanager.h"
#include "app/data/webrequest.h"
#include "standin_web.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

class QueueTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        standin::WebReply slow = standin::WebReply::json(R"({"status": 1})");
        slow.delayMs = 2000;
        web.scriptDefault(slow);
        // The first request of a thread sets up its network state; that is
        // not a job's wait.
        web.script("/warm", standin::WebReply::json("{}"));
        webreq::send(webreq::Method::Get, QString::fromStdString(web.baseUrl()) + "warm", {}, nullptr);
        web.clear();
    }
    void TearDown() override { unsetenv("ORLANE_WEB_BASE"); }

    // A row whose model operation is one web request naming the job.
    AllDataDriverManager::Job job(int id) {
        return {[this, id](const DataDriverArgs& args) {
                    const QString url = QString::fromStdString(web.baseUrl()) + QStringLiteral("job/%1").arg(id);
                    return webreq::send(webreq::Method::Post, url, args.value("v").toUtf8(), nullptr).httpStatus == 200;
                },
                AllDataDriverManager::Answer::WhenOk};
    }

    // Runs the GUI thread's event loop until pred holds, measuring the
    // longest gap between two ticks of a 10 ms timer that both fall while a
    // job of `queue` waits for its reply (a job's own work before and after
    // its wait is not counted); without a queue, every gap counts.
    bool runUntil(const std::function<bool()>& pred, int timeoutMs, qint64& longestGap,
                  const AllDataDriverManager* queue = nullptr) {
        QElapsedTimer clock, sinceTick;
        clock.start();
        sinceTick.start();
        longestGap = 0;
        samples = 0;
        bool lastBusy = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            const bool busy = queue && queue->isBusy();
            if (!queue || (busy && lastBusy)) {
                longestGap = std::max(longestGap, gap);
                ++samples;
            }
            lastBusy = busy;
        });
        ticker.start(10);
        while (!pred() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return pred();
    }

    standin::WebService web;
    int samples = 0;  // gaps measured by the last runUntil

    // The bound for a gap while a job waits: a job that blocked the thread
    // would stall it for its whole 2 s, so a quarter of that tells the two
    // apart, with room for what a loaded machine's scheduler adds to a
    // 10 ms timer over the ten seconds of five jobs (gaps of 160 ms were
    // seen with three times as many runnable threads as processors, where
    // an idle second had shown at most 16 ms).
    static qint64 bound(qint64 idleGap) { return std::max<qint64>(500, idleGap + 400); }
};

TEST_F(QueueTest, UrgentFirstIdenticalCollapsedOthersKept) {
    AllDataDriverManager queue;
    for (int id : {10, 52, 76}) queue.setJob(id, job(id));
    QSignalSpy answers(&queue, &AllDataDriverManager::signal_data_refreshed_answer_to_ui);

    // Stopped: requests wait.
    queue.request(52, false);
    queue.request(10, false);
    queue.request(76, true);
    queue.request(52, true);  // already waiting: keeps its place
    queue.request(1, {{"error", "first"}}, false);
    queue.request(1, {{"error", "first"}}, false);   // identical: collapsed
    queue.request(1, {{"error", "second"}}, false);  // other arguments: kept
    EXPECT_EQ(queue.queuedIds(), (std::vector<int>{76, 52, 10, 1, 1}));
    qint64 idleGap = 0;
    runUntil([] { return false; }, 1200, idleGap);
    EXPECT_EQ(web.count(), 0u) << "a stopped queue runs nothing";
    EXPECT_EQ(queue.queuedIds().size(), 5u);

    // One job starts per tick, far enough apart that they reach the
    // service in the order they were taken.
    queue.start(200);
    qint64 gap = 0;
    ASSERT_TRUE(runUntil([&] { return web.count() == 5 && !queue.isBusy(); }, 20000, gap, &queue)) << web.count();
    EXPECT_GT(samples, 200) << "about four seconds of waiting were measured";
    EXPECT_LT(gap, bound(idleGap)) << "the GUI thread stalled while a job waited; idle: " << idleGap;
    queue.stop();

    const auto records = web.records();
    std::vector<std::string> paths;
    for (const auto& r : records) paths.push_back(r.path + (r.path == "/soft/bug_log" ? ":" + r.formValue("log") : ""));
    EXPECT_EQ(paths, (std::vector<std::string>{"/job/76", "/job/52", "/job/10", "/soft/bug_log:first",
                                               "/soft/bug_log:second"}));
    // The error-log upload is never answered; the others were, in order.
    ASSERT_EQ(answers.count(), 3);
    EXPECT_EQ(answers[0][0].toInt(), 76);
    EXPECT_EQ(answers[1][0].toInt(), 52);
    EXPECT_EQ(answers[2][0].toInt(), 10);
}

TEST_F(QueueTest, JobsRunBesideOneThatWaitsBoundedAndNeverOneIdTwice) {
    // Each job notes how many were under way, and whether one of its own id
    // was, when it began.
    AllDataDriverManager queue;
    int running = 0, most = 0, sameIdOverlaps = 0, done = 0;
    std::map<int, int> runningById;
    for (int id : {10, 20, 40, 50, 51, 52}) {
        auto inner = job(id);
        queue.setJob(id, {[&, inner, id](const DataDriverArgs& a) {
                              most = std::max(most, ++running);
                              if (runningById[id]++) ++sameIdOverlaps;
                              const bool ok = inner.run(a);
                              --runningById[id];
                              --running;
                              ++done;
                              return ok;
                          },
                          AllDataDriverManager::Answer::WhenOk});
        queue.request(id, false);
    }
    queue.request(10, {{"v", "again"}}, false);  // other arguments: runs after the first 10
    qint64 idleGap = 0;
    runUntil([] { return false; }, 1000, idleGap);
    queue.start(20);  // many ticks arrive while the jobs wait 2 s
    qint64 gap = 0;
    ASSERT_TRUE(runUntil([&] { return done == 7; }, 15000, gap, &queue)) << done;
    EXPECT_EQ(most, AllDataDriverManager::kMaxRunning);
    EXPECT_EQ(sameIdOverlaps, 0);
    EXPECT_GT(samples, 200) << "two rounds of 2 s waits were measured";
    EXPECT_LT(gap, bound(idleGap)) << "idle: " << idleGap;
    queue.stop();
    std::vector<std::string> bodiesOf10;
    for (const auto& r : web.records())
        if (r.path == "/job/10") bodiesOf10.push_back(r.body);
    EXPECT_EQ(bodiesOf10, (std::vector<std::string>{"", "again"}));
}

TEST_F(QueueTest, ASlowReplyHoldsNoOtherRefreshAndSigningOutEndsItsWait) {
    // The group printers take the service the whole request time-out; the
    // paper count is answered at once.
    standin::WebReply slow = standin::WebReply::json(R"({"status": 1})");
    slow.delayMs = webreq::kDefaultTimeoutMs;
    web.script("/job/20", slow);
    web.script("/job/52", standin::WebReply::json(R"({"status": 1})"));
    AllDataDriverManager queue;
    for (int id : {20, 52}) queue.setJob(id, job(id));
    std::vector<int> answers;
    std::vector<std::pair<int, bool>> finished;
    QObject::connect(&queue, &AllDataDriverManager::signal_data_refreshed_answer_to_ui,
                     [&](int id) { answers.push_back(id); });
    QObject::connect(&queue, &AllDataDriverManager::signal_request_finished,
                     [&](int id, bool ok, const DataDriverArgs&) { finished.emplace_back(id, ok); });
    queue.request(20, false);
    queue.request(52, false);

    QElapsedTimer clock;
    clock.start();
    queue.start(100);
    qint64 gap = 0;
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }, 5000, gap)) << "the paper count waited for the slow reply";
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(answers, std::vector<int>{52});
    EXPECT_EQ(web.count(), 2u);
    EXPECT_TRUE(queue.isBusy()) << "the slow request is still outstanding";

    // Signing out does not wait for the slow reply: the job ends unanswered.
    clock.restart();
    queue.stop();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(queue.isBusy());
    EXPECT_EQ(answers, std::vector<int>{52});
    EXPECT_EQ(finished, (std::vector<std::pair<int, bool>>{{52, true}, {20, false}}));
}

TEST_F(QueueTest, StoredArgumentsWaitForTheirRequestAndUnknownIdsAreDropped) {
    AllDataDriverManager queue;
    DataDriverArgs seen;
    int runs = 0;
    queue.setJob(70, {[&](const DataDriverArgs& a) {
                          seen = a;
                          ++runs;
                          return false;
                      },
                      AllDataDriverManager::Answer::Always});
    QSignalSpy answers(&queue, &AllDataDriverManager::signal_data_refreshed_answer_to_ui);
    queue.slot_setRequestArgs(70, {{"email", "a@x.cn"}});
    queue.slot_setRequestArgs(70, {{"email", "b@x.cn"}});  // replaces the first
    queue.request(0, false);
    queue.request(-3, false);
    queue.request(20, false);  // no model serves it yet: taken and dropped
    queue.request(70, false);
    for (int i = 0; i < 4; ++i) queue.processRequest();
    EXPECT_TRUE(queue.queuedIds().empty());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen.value("email"), QString("b@x.cn"));
    ASSERT_EQ(answers.count(), 1);  // 70 is answered whatever the outcome
    DataDriverArgs left;
    EXPECT_FALSE(queue.takeRequestArgs(70, left));
}

}  // namespace
