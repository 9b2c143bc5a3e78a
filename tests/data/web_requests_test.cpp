/*
 * Runs the request layer and the sign-in, print-queue and address code against a scripted HTTP
 * service on this machine, checking what is sent, how each reply is judged and what a failed one
 * leaves in the models. The drivers take the service's address from an environment variable, send
 * through webreq, and the tests read the service's log back. Raw reply bytes, TLS, time-outs and
 * the size cap are driven at the request layer. The signed-in token, the account source and the
 * settings reader belong to the whole process, so a test that replaces one of those hooks takes it
 * out again.
 */
#include "app/data/jsonreply.h"
#include "app/data/localtext.h"
#include "app/data/login_datadriver.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webdatadriver.h"
#include "app/data/webrequest.h"
#include "standin_web.h"
#include "temp_home.h"

#include "app/core/localstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>

namespace {

// Every test gets its own stand-in and points the base address at it.
class WebTest : public TempHomeTest {
protected:
    // The service has to be running before its address is published, because the address includes
    // the port it listens on. The 5000 ms limit makes a lost reply end as a failed check instead
    // of a long wait.
    void SetUp() override {
        ASSERT_TRUE(web.start());
        setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
        webreq::setTimeoutMs(5000);
    }
    // The environment variable and the limit belong to the whole process and would otherwise carry
    // over into the next test.
    void TearDown() override {
        unsetenv("ORLANE_WEB_BASE");
        webreq::setTimeoutMs(0);
    }
    // Records a failure unless the log holds exactly one request, but lets the test go on. With an
    // empty log it hands out a blank record, so callers can compare fields without reaching into
    // an empty list.
    standin::WebRecord only() {
        auto r = web.records();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? standin::WebRecord() : r.back();
    }
    standin::WebService web;
};

// Sets the login model's token through a real sign-in.
void signIn(standin::WebService& web, const std::string& token) {
    // Going through login() stores the token in the shared model, where the print-queue requests
    // pick it up. The text is pasted into the JSON unescaped, so it must contain no quotes or
    // backslashes.
    web.script("/clogin/", standin::WebReply::json("{\"status\":1,\"token\":\"" + token + "\"}"));
    // ASSERT_TRUE returns from this helper, which therefore has to be void; the calling test
    // carries on.
    ASSERT_TRUE(Login_DataDriver::instance()->login("me@example.com", "pw"));
    // Without this the sign-in itself would be counted among the requests that the test checks.
    web.clear();
}

// The call must send exactly one request, as the log is read with only(). The target is compared
// unparsed, so doubled slashes and the query count.
struct RequestCase {
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* target;
    const char* authorization;  // nullptr: header must be absent
    std::string body;
};

TEST_F(WebTest, EveryRequestGoesOutWithItsMethodUrlHeadersAndBody) {
    // The spool cases below must carry this token, whereas the WebDataDriver cases pass their own.
    signIn(web, "tok42");
    WebDataDriver d;
    qint32 status = -1;
    PrintQueueModel job("0123abcd", "a@x.cn", "b@y.cn", "MIDA", "MIDB", "HP+1", "P9", "job.zrn", "dir/job.zrn", 0,
                        7, 9);
    // Status 3 must show up in the status update only: the spool add is expected to send status 1
    // whatever the job holds.
    job.setStatus(3);
    // Replaces the path for both spool requests that send it. The slashes stay as they are and the
    // blank becomes %20.
    job.setFilePath("/var/spool/a b");
    // The machine text has a prefix up to the bar and 16 characters after it. The spool listing is
    // expected to send the first 15 of those, so the prefix and the final F are both cut off.
    PrintQueue_DataDriver::setAccountSource([](QString& e, QString& m) {
        e = "me@example.com";
        m = "@C++3051|0123456789ABCDEF";
    });

    // Two levels of escaping meet here. postForm gets a finished body, so its & and = stay and
    // only the plus is replaced; the models escape each value, so the & and = in the password
    // become %26 and %3D. A token is no form value: T+1 goes into the header unchanged.
    const std::vector<RequestCase> cases = {
        {"postForm", [&] { d.postForm("clogin/", "a=1+2&b=x"); }, "POST", "/clogin/", nullptr, "a=1%2B2&b=x"},
        {"postWithToken", [&] { d.postWithToken("group/list_print/", "k=v", "T+1"); }, "POST", "/group/list_print/",
         "Token  T+1", "k=v"},
        {"postWithToken, empty token", [&] { d.postWithToken("user/print_remain/", "", ""); }, "POST",
         "/user/print_remain/", "Token  ", ""},
        {"seat list keeps its two slashes", [&] { d.postWithToken(webaddr::kSeats, "did=1", "t"); }, "POST",
         "//group/list_seat/", "Token  t", "did=1"},
        {"getWithStatus with format",
         [&] { d.getWithStatus("area/cityList/", "12", "t", status, true); }, "GET", "/area/cityList/12?format=json",
         "Token  t", ""},
        {"getWithToken without format", [&] { d.getWithToken("follow/list", "", "t", false); }, "GET",
         "/follow/list", "Token  t", ""},
        {"GET escapes plus in args",
         [&] { d.getWithToken("group/api/printerUser/", webreq::encodePathSegment("a+b 中"), "t", true); }, "GET",
         "/group/api/printerUser/a%2Bb%20%E4%B8%AD?format=json", "Token  t", ""},
        {"signed-in followers keep two slashes",
         [&] { d.getWithStatus(webaddr::kSignedInFollowers, "", "t", status, true); }, "GET",
         "//follow/login_follower_list?format=json", "Token  t", ""},
        {"deleteWithToken", [&] { d.deleteWithToken("follow", "/15", "t"); }, "DELETE", "/follow/15", "Token  t", ""},
        {"login", [&] { (void)Login_DataDriver().login("u+1@x.cn", "p&w=%#"); }, "POST", "/clogin/", nullptr,
         "email=u%2B1@x.cn&password=p%26w%3D%25%23"},
        {"error-log upload (local code page)", [&] { Cache_DataDriver::instance()->uploadErrorLog("错 1+1"); },
         "POST", "/soft/bug_log", nullptr, "clientIdentifie=me@example.com&log=%B4%ED%201%2B1"},
        {"spool add", [&] { PrintQueue_DataDriver().addJob(job); }, "POST", "/spool/add/", "Token  tok42",
         "uuid=0123abcd&origin_email=a@x.cn&accept_email=b@y.cn&origin_uuid=MIDA&accept_uuid=MIDB&printer_name=HP%"
         "2B1&printer_uuid=P9&file_path=/var/spool/a%20b&file_name=job.zrn&page_num=0&status=1&file_client_path="
         "dir/job.zrn&did=7&sid=9"},
        {"spool status update", [&] { PrintQueue_DataDriver().updateStatus(job); }, "POST", "/spool/update/",
         "Token  tok42", "uuid=0123abcd&status=3"},
        {"spool file-path update", [&] { PrintQueue_DataDriver().updateFilePath(job); }, "POST", "/spool/update/",
         "Token  tok42", "uuid=0123abcd&file_path=/var/spool/a%20b"},
        {"spool listing", [&] { PrintQueue_DataDriver().refreshJobs(); }, "POST", "/spool/select/", "Token  tok42",
         "email=me@example.com&mac=0123456789ABCDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web.clear();
        c.call();
        const auto rec = only();
        EXPECT_EQ(rec.method, c.method);
        EXPECT_EQ(rec.target, c.target);
        // Expected for every method in the table, GET and DELETE included, although those have no
        // body.
        EXPECT_EQ(rec.header("Content-Type"), "application/x-www-form-urlencoded");
        // An empty token still sends the header, with only the word and two blanks, so having no
        // header at all needs a mark of its own: the null pointer.
        if (c.authorization) {
            EXPECT_TRUE(rec.hasHeader("Authorization"));
            EXPECT_EQ(rec.header("Authorization"), c.authorization);
        } else {
            EXPECT_FALSE(rec.hasHeader("Authorization"));
        }
        EXPECT_EQ(rec.body, c.body);
    }
    // The source is shared by the process; later tests must not be given this account.
    PrintQueue_DataDriver::setAccountSource(nullptr);
}

// The two models read status in opposite ways: a sign-in succeeds on 1, a spool request on 0. No
// reply in the table can satisfy both.
TEST_F(WebTest, SuccessRulesAndWhatBadRepliesLeaveBehind) {
    struct Case {
        const char* reply;
        int http;
        bool loginOk;  // Login_DataDriver::login
        bool spoolOk;  // every spool request
    };
    // Only a JSON number that is exactly the wanted integer counts. The text "1", the text "0" and
    // 1.5 fail for both models, as do arrays and unreadable bodies.
    const Case cases[] = {
        {"{\"status\":1,\"token\":\"t\"}", 200, true, false},
        {"{\"status\":0}", 200, false, true},
        {"{\"status\":0}", 500, false, true},  // the body decides, not the HTTP status
        {"{\"status\":\"1\"}", 200, false, false},
        {"{\"status\":\"0\"}", 200, false, false},
        {"{\"status\":1.5}", 200, false, false},
        {"[1,2]", 200, false, false},
        {"not json", 200, false, false},
        {"", 200, false, false},
        {"{\"status\":2}", 200, false, false},
        // No status at all is no success either: an error reply of the
        // service's framework carries only its reason.
        {"{}", 200, false, false},
        {"{\"detail\":\"Invalid token.\"}", 401, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // One reply for all paths, so each case drives the sign-in and four spool requests with
        // the same text.
        web.scriptDefault(standin::WebReply::json(c.reply, c.http));
        Login_DataDriver login;
        EXPECT_EQ(login.login("a@b.c", "p").ok(), c.loginOk);
        PrintQueue_DataDriver q;
        PrintQueueModel job;
        EXPECT_EQ(q.addJob(job), c.spoolOk);
        EXPECT_EQ(q.updateStatus(job), c.spoolOk);
        EXPECT_EQ(q.updateFilePath(job), c.spoolOk);
        EXPECT_EQ(q.refreshJobs(), c.spoolOk);
    }
}

// Separates two kinds of failure. A reply that can't be read changes nothing, while a readable
// refusal clears the token and the signed-in state; both leave the address of the last success in
// place.
TEST_F(WebTest, LoginKeepsOrDropsTheTokenAsTheReplySays) {
    Login_DataDriver login;
    web.script("/clogin/", standin::WebReply::json("{\"status\":1,\"token\":\"abc\"}"));
    EXPECT_TRUE(login.login("first@x.cn", "p"));
    EXPECT_EQ(login.token(), "abc");
    EXPECT_EQ(login.email(), "first@x.cn");
    EXPECT_TRUE(login.isWebLoggedIn());

    // Unreadable replies of every kind change nothing.
    for (const char* bad : {"<html>busy</html>", "", "{\"status\":\"1\",\"token\":\"zzz\"}", "[]",
                            "{\"status\":1,\"token\":5}"}) {
        SCOPED_TRACE(bad);
        web.script("/clogin/", standin::WebReply::json(bad));
        // A status of 1 does not rescue a reply whose token is a number: one wrongly typed member
        // makes the whole reply unreadable, so the earlier session stays.
        EXPECT_FALSE(login.login("second@x.cn", "p"));
        EXPECT_EQ(login.token(), "abc");
        EXPECT_EQ(login.email(), "first@x.cn");
        EXPECT_TRUE(login.isWebLoggedIn());
    }
    // A connection cut without an answer counts as unreadable, not as a refusal, so the token
    // survives.
    web.script("/clogin/", standin::WebReply::drop());
    EXPECT_FALSE(login.login("second@x.cn", "p"));
    EXPECT_EQ(login.token(), "abc");

    web.script("/clogin/", standin::WebReply::json("{\"status\":0,\"info\":\"密码错误\"}"));
    const Result refused = login.login("second@x.cn", "p");
    EXPECT_FALSE(refused);
    EXPECT_EQ(login.token(), "");
    EXPECT_EQ(refused.reason(), QStringLiteral("密码错误"));
    EXPECT_FALSE(login.isWebLoggedIn());
    // The refused attempt used another address, which must not replace the stored one.
    EXPECT_EQ(login.email(), "first@x.cn");

    // A reply without a status is a refusal too, and names its reason.
    web.script("/clogin/", standin::WebReply::json("{\"status\":1,\"token\":\"abc\"}"));
    // Signs in again so that there is a token to lose; after the refusal above it was already
    // empty.
    ASSERT_TRUE(login.login("first@x.cn", "p"));
    web.script("/clogin/", standin::WebReply::json("{\"info\":\"账号已锁定\"}"));
    const Result locked = login.login("second@x.cn", "p");
    EXPECT_FALSE(locked);
    EXPECT_EQ(login.token(), "");
    EXPECT_EQ(locked.reason(), QStringLiteral("账号已锁定"));
    EXPECT_FALSE(login.isWebLoggedIn());

    // A success without a token is still a success: the address changes and the token stays empty.
    web.script("/clogin/", standin::WebReply::json("{\"status\":1}"));
    EXPECT_TRUE(login.login("third@x.cn", "p"));
    EXPECT_EQ(login.token(), "");
    EXPECT_EQ(login.email(), "third@x.cn");
}

TEST_F(WebTest, FormValuesReachTheServiceDecoderUnchanged) {
    web.script("/clogin/", standin::WebReply::json("{\"status\":0}"));
    // The value with %2B in it must arrive with those same characters, so the percent sign needs
    // its own escape; passed through, it would be decoded to a plus. The empty value must still be
    // sent as a member, or the form would have fewer than two.
    const QString values[] = {"a+b", "a&b=c", "100% #1", "  lead and trail  ", "中文 密码+&=%#", "x%2By", ""};
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        web.clear();
        (void)Login_DataDriver().login(v, v + "!");
        const auto form = only().form();
        ASSERT_EQ(form.size(), 2u);
        EXPECT_EQ(form[0].first, "email");
        EXPECT_EQ(form[0].second, v.toStdString());
        EXPECT_EQ(form[1].first, "password");
        // The password differs from the address by the added mark, so swapped members would be
        // noticed.
        EXPECT_EQ(form[1].second, (v + "!").toStdString());
    }
}

TEST_F(WebTest, StatusAndBodyOfGetCallersAndTransportFailures) {
    WebDataDriver d;
    web.script("/white/list", standin::WebReply::json("{\"x\":1}", 201));
    web.script("/user/printer", standin::WebReply::json("gone", 404));
    web.script("/follow/list", standin::WebReply::drop());
    // Starts at a value that no reply gives, so that the 0 after a transport failure shows the
    // output was written.
    qint32 status = -1;
    // The text and the status are passed on independently: 201 and 404 both come with their
    // bodies, and the caller judges them.
    EXPECT_EQ(d.getWithStatus("white/list", "", "t", status, true), "{\"x\":1}");
    EXPECT_EQ(status, 201);
    EXPECT_EQ(d.getWithStatus("user/printer", "", "t", status, false), "gone");
    EXPECT_EQ(status, 404);
    EXPECT_EQ(d.getWithStatus("follow/list", "", "t", status, true), "");
    EXPECT_EQ(status, 0);

    // Chunked and close-delimited bodies, as other servers send them.
    web.script("/user/mac_list", standin::WebReply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                        "4\r\n{\"a\"\r\n3;x=1\r\n:1}\r\n0\r\n\r\n"));
    // The chunks of 4 and 3 bytes join to the 7 characters expected. What follows the semicolon in
    // the second size line is an extension and must not enter the number or the body.
    EXPECT_EQ(d.getWithStatus("user/mac_list", "", "t", status, true), "{\"a\":1}");
    EXPECT_EQ(status, 200);
    // A chunk size near the largest number is malformed, not a sum to overflow.
    web.script("/follow/printer", standin::WebReply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                         "4\r\n{\"a\"\r\n7fffffffffffffff\r\n:1}\r\n0\r\n\r\n"));
    // The first chunk was complete before the malformed size turned up, so its four bytes are what
    // the caller gets.
    EXPECT_EQ(d.getWithStatus("follow/printer", "", "t", status, true), "{\"a\"");
    // Neither a length nor chunking is declared, so the body runs until the connection closes.
    web.script("/user/printer_wlan", standin::WebReply::raw("HTTP/1.0 201 Created\r\n\r\n[\"中\"]"));
    EXPECT_EQ(d.getWithStatus("user/printer_wlan", "", "t", status, true), QStringLiteral("[\"中\"]"));
    EXPECT_EQ(status, 201);

    // A 100 head is only an interim answer. The status and the length have to come from the head
    // after it, giving 200 and two bytes.
    web.script("/partner/", standin::WebReply::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                                   "Content-Length: 2\r\n\r\n{}"));
    EXPECT_EQ(d.getWithStatus("partner/", "", "t", status, true), "{}");
    EXPECT_EQ(status, 200);

    // A closed port: nothing listens there once the stand-in has stopped.
    const std::string base = web.baseUrl();
    // The environment variable still names the old port, so the next requests find no listener. To
    // the caller that looks just like a dropped connection: empty text and status 0.
    web.stop();
    status = -1;
    EXPECT_EQ(d.getWithStatus("white/list", "", "t", status, true), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d.postForm("clogin/", "a=b"), "");
}

// A key that was never set gives an answer that is not ok, with status 0 and no detail. A second
// answer for a key replaces the first and leaves other keys alone.
TEST_F(WebTest, AnswersAreKeptPerKey) {
    WebDataDriver d;
    const DataDriverAnswer none = d.getAnswer("white");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.detail.isEmpty());
    d.setAnswer("white", {true, 201, "ok"});
    d.setAnswer("white", {false, 400, "已存在"});
    EXPECT_FALSE(d.getAnswer("white").ok);
    EXPECT_EQ(d.getAnswer("white").status, 400);
    EXPECT_EQ(d.getAnswer("white").detail, QStringLiteral("已存在"));
    EXPECT_EQ(d.getAnswer("follow").status, 0);
    // Only plus signs are touched. The %2B already in the text stays, where escaping the percent
    // sign again would give %252B.
    EXPECT_EQ(WebDataDriver::escapePlus("a+b++c%2B"), "a%2Bb%2B%2Bc%2B");
}

// A 10 ms timer on the GUI thread acts as the witness: if the request blocked the thread, the
// ticks would stop and the longest gap would approach the whole limit.
TEST_F(WebTest, SilentServiceTimesOutWhileTheGuiThreadKeepsRunning) {
    web.scriptDefault(standin::WebReply::never());
    webreq::setTimeoutMs(1200);

    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Gaps count from the first tick inside the wait: the store and the
        // TLS library are set up before it, and may be slow on a busy machine.
        if (ticks > 0) longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    // The clock starts before the timer because each tick reads it.
    clock.start();
    tick.start();

    WebDataDriver d;
    qint32 status = -1;
    const QString text = d.getWithStatus("follow/list", "", "t", status, true);
    const qint64 took = clock.elapsed();
    tick.stop();
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(status, 0);
    // The lower bound leaves 100 ms of slack under the limit of 1200; the upper one allows for a
    // slow machine.
    EXPECT_GE(took, 1100);
    EXPECT_LT(took, 4000);
    // An undisturbed timer would tick about 120 times in 1200 ms. Asking for more than 30 proves
    // the loop ran without demanding an idle machine.
    EXPECT_GT(ticks, 30);
    EXPECT_LT(longestGap, 500) << "the GUI thread stalled while the request waited";

    // The login model sees the time-out as an unreadable reply.
    Login_DataDriver login;
    // Nothing answers this request either, so it waits for a further 1200 ms.
    EXPECT_FALSE(login.login("a@b.c", "p"));
    EXPECT_TRUE(login.token().isEmpty());
}

// Once the program has been told to quit, Qt's nested event loops return at
// once; a request the GUI thread makes then (a queued job run in the same
// pass) must still end with its reply or at its time-out.
TEST_F(WebTest, ARequestMadeWhileTheProgramQuitsEndsWithItsReplyOrItsTimeOut) {
    // A request that never ends would hold the GUI thread for good: give up
    // on the whole program instead of waiting for the test runner's limit.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(m);
        // The condition is tested under the lock before sleeping, so a notification sent before
        // this thread got here is not lost. After 20 s without it the wait gives false and the
        // program ends.
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            std::fprintf(stderr, "a request made while quitting never ended\n");
            // _Exit runs no destructors and no exit handlers, which could otherwise get stuck
            // behind the GUI thread that is hanging.
            std::_Exit(1);
        }
    });
    web.script("/answer", standin::WebReply::json(R"({"status":1})"));
    web.script("/silent", standin::WebReply::never());
    webreq::Reply answered, silent;
    qint64 silentTook = 0;
    // Both requests have to be made inside this callback: after quit() has been called, but before
    // exec() gets back to the test.
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit();
        answered = webreq::send(webreq::Method::Get, QString::fromStdString(web.baseUrl()) + "answer", {}, nullptr);
        QElapsedTimer clock;
        clock.start();
        // The last argument sets a limit of 800 ms for this call alone, in place of the 5000 ms of
        // the fixture.
        silent = webreq::send(webreq::Method::Get, QString::fromStdString(web.baseUrl()) + "silent", {}, nullptr, 800);
        silentTook = clock.elapsed();
    });
    QCoreApplication::exec();
    {
        // Changed under the lock that the guard tests it with; otherwise the change could fall
        // between the guard's test and its going to sleep and be missed.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_EQ(answered.text, QStringLiteral(R"({"status":1})"));
    EXPECT_EQ(answered.httpStatus, 200);
    EXPECT_TRUE(silent.timedOut);
    EXPECT_TRUE(silent.text.isEmpty());
    // The lower bound matters most: a wait cut short by the pending quit would come back almost at
    // once instead of after about 800 ms.
    EXPECT_GE(silentTook, 700);
    EXPECT_LT(silentTook, 5000);
}

TEST_F(WebTest, WorkerThreadsRequestConcurrentlyWithTheirOwnManagers) {
    web.script("/spool/update/", standin::WebReply{200, "{\"status\":0}", "application/json", 100});
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            // Each thread has its own driver object. The request layer and the sign-in state are
            // what the threads share, and that is what this test puts under load.
            PrintQueue_DataDriver q;
            for (int k = 0; k < 3; ++k) {
                PrintQueueModel job;
                job.setUuid(QString("job-%1-%2").arg(i).arg(k));
                job.setStatus(2);
                if (q.updateStatus(job)) ++ok;
            }
        });
    // The GUI thread makes its own requests meanwhile.
    PrintQueue_DataDriver q;
    PrintQueueModel job;
    // Made before the joins, so it runs alongside the workers instead of after them.
    EXPECT_TRUE(q.updateStatus(job));
    for (auto& t : threads) t.join();
    // Six threads with three updates each make 18 successes; the GUI thread's own update brings
    // the requests to 19.
    EXPECT_EQ(ok.load(), 18);
    EXPECT_EQ(web.count(), 19u);
}

TEST_F(WebTest, QueueListingReadsBothListsAndRejectsWrongTypes) {
    // A full record in the origin list and two sparse ones in the accept list. Members that are
    // missing must fall back to defaults, as sid does below.
    const std::string good = R"({"status":0,
      "origin":[{"uuid":"u1","origin_email":"me@x.cn","accept_email":"o@x.cn","origin_uuid":"M1",
                 "accept_uuid":"M2","printer_name":"打印机","printer_uuid":"P1","file_name":"f.zrn",
                 "file_path":"/p","page_num":3,"print_time":"t1","create_at":"c1","status":1,
                 "status_time":"s1","file_client_path":"d/f.zrn","did":4}],
      "accept":[{"uuid":"u2","status":2},{"uuid":"u3","status":3}]})";
    PrintQueue_DataDriver q;
    web.script("/spool/select/", standin::WebReply::json(good));
    ASSERT_TRUE(q.refreshJobs());
    QList<PrintQueueModel> pending, finished;
    // The record with status 1 comes out as pending, those with 2 and 3 as finished.
    q.pendingJobs(pending);
    q.finishedJobs(finished);
    ASSERT_EQ(pending.size(), 1);
    ASSERT_EQ(finished.size(), 2);
    const PrintQueueModel& j = pending[0];
    EXPECT_EQ(j.uuid(), "u1");
    EXPECT_EQ(j.printerName(), QStringLiteral("打印机"));
    // The reply gives the page count as a number; the model holds it as text.
    EXPECT_EQ(j.pageNum(), "3");
    EXPECT_EQ(j.filePath(), "/p");
    EXPECT_EQ(j.printTime(), "t1");
    EXPECT_EQ(j.createAt(), "c1");
    EXPECT_EQ(j.statusTime(), "s1");
    EXPECT_EQ(j.fileClientPath(), "d/f.zrn");
    EXPECT_EQ(j.originEmail(), "me@x.cn");
    // No member of the reply reaches the three trailing texts.
    EXPECT_EQ(j.spareText1() + j.spareText2() + j.spareText3(), QString());
    EXPECT_EQ(j.did(), 4);
    EXPECT_EQ(j.sid(), 0);
    // The direction records which list a job came from: 0 for origin, 1 for accept.
    EXPECT_EQ(j.direction(), 0);
    EXPECT_EQ(finished[0].direction(), 1);
    EXPECT_EQ(finished[1].uuid(), "u3");

    // Wrong types anywhere leave the list as it was.
    for (const char* bad : {R"({"status":0,"origin":{"uuid":"x"}})", R"({"status":0,"accept":[5]})",
                            R"({"status":0,"accept":[{"uuid":7}]})", R"({"status":0,"origin":[{"page_num":"3"}]})",
                            R"({"status":1})"}) {
        // The table goes down level by level: a list that is an object, an item that is a number,
        // a numeric uuid, a page count given as text, and last a well-formed reply whose status is
        // no success.
        SCOPED_TRACE(bad);
        web.script("/spool/select/", standin::WebReply::json(bad));
        EXPECT_FALSE(q.refreshJobs());
        QList<PrintQueueModel> all;
        // Both calls append, so one list collects the single pending and the two finished jobs of
        // the good reply: 3.
        q.pendingJobs(all);
        q.finishedJobs(all);
        EXPECT_EQ(all.size(), 3);
    }
    // Success without either list means that there are no jobs, so the old ones have to go. That
    // is the difference from the bad replies above.
    web.script("/spool/select/", standin::WebReply::json(R"({"status":0})"));
    EXPECT_TRUE(q.refreshJobs());
    QList<PrintQueueModel> all;
    q.pendingJobs(all);
    q.finishedJobs(all);
    EXPECT_TRUE(all.isEmpty());
}

// A TLS server on the test's thread: the client's nested loop serves it too.
class TlsServer : public QTcpServer {
public:
    // Has to be filled in before a client connects, since each new socket takes a copy.
    QSslConfiguration conf;

protected:
    // Overridden because QTcpServer would wrap the descriptor in a plain socket. The certificate
    // must be set before the handshake begins, and the server as parent frees the socket.
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setSslConfiguration(conf);
        // The request may arrive in pieces, so the text read so far has to outlast one readyRead.
        // The handler holds the shared pointer by value, which ties the buffer to the connection.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(s, &QSslSocket::readyRead, s, [s, head] {
            *head += s->readAll();
            // The blank line ends the request head. The reply goes out as soon as it is seen,
            // without waiting for the body.
            if (!head->contains("\r\n\r\n")) return;
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            // Qt closes the connection only after the pending bytes have been written, so the
            // reply is not cut off.
            s->disconnectFromHost();
        });
        s->startServerEncryption();
    }
};

// The same server is asked three times: with a certificate that is not trusted, with it added to
// the trusted ones, and with it trusted but under a host name it does not carry. Only the second
// request may get through.
TEST_F(WebTest, HttpsChecksTheServerCertificate) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS library";
    const QString dir = qEnvironmentVariable("ORLANE_TEST_SRC") + "/fixtures/";
    QFile certFile(dir + "tls_cert.pem"), keyFile(dir + "tls_key.pem");
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(&certFile, QSsl::Pem);  // self-signed, names 127.0.0.1
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    TlsServer server;
    server.conf = QSslConfiguration::defaultConfiguration();
    server.conf.setLocalCertificate(cert);
    server.conf.setPrivateKey(key);
    // No port is given, so the system picks a free one, which is read back for the address.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("https://127.0.0.1:%1/clogin/").arg(server.serverPort());

    // A certificate nobody vouches for gets no request.
    webreq::Reply r = webreq::send(webreq::Method::Post, url, "a=b", nullptr);
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_EQ(r.httpStatus, 0);
    // The refused handshake must end the call by itself. Reaching the time-out would also give
    // empty text and status 0, hence the separate check.
    EXPECT_FALSE(r.timedOut);

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.setCaCertificates(trusting.caCertificates() << cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    r = webreq::send(webreq::Method::Post, url, "a=b", nullptr);
    // A trusted certificate for another name is refused as well.
    const webreq::Reply other = webreq::send(
        webreq::Method::Post, QStringLiteral("https://localhost:%1/clogin/").arg(server.serverPort()), "a=b", nullptr);
    // The default configuration applies to the whole process. It is restored before the results
    // are checked, right after the two requests that need the added certificate.
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(r.text, "{}");
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_TRUE(other.text.isEmpty());
    EXPECT_EQ(other.httpStatus, 0);
}

// A token with a line break or another control character would put headers
// of the service's choosing into every later request. Neither the login
// model nor the request layer lets such a value out.
TEST_F(WebTest, TokensAndHeaderValuesWithControlCharactersAreNeverSent) {
    struct Case {
        const char* name;
        std::string jsonToken;  // as it stands in the login reply
        QString token;          // the same text, handed straight to a request
    };
    // The JSON column escapes its backslashes twice, so the service sends a JSON escape and the
    // reader turns it into the real character. The split literals after \x1b and \x7f are needed
    // because d, e and f are hex digits and would be drawn into the escape.
    const Case cases[] = {
        {"CR LF", "abc\\r\\nX-Injected: yes\\r\\n", QStringLiteral("abc\r\nX-Injected: yes\r\n")},
        {"LF", "abc\\nX-Injected: yes", QStringLiteral("abc\nX-Injected: yes")},
        {"CR", "abc\\rX", QStringLiteral("abc\rX")},
        {"NUL", "abc\\u0000def", QStringLiteral("abc") + QChar(0) + QStringLiteral("def")},
        {"tab", "abc\\tdef", QStringLiteral("abc\tdef")},
        {"escape", "abc\\u001bdef", QStringLiteral("abc\x1b" "def")},
        {"delete", "abc\\u007fdef", QStringLiteral("abc\x7f" "def")},
    };
    signIn(web, "good");
    Login_DataDriver* login = Login_DataDriver::instance();
    WebDataDriver d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.clear();
        web.script("/clogin/", standin::WebReply::json("{\"status\":1,\"token\":\"" + c.jsonToken + "\"}"));
        // The status says 1, yet the sign-in fails and the previous token stays, just as with an
        // unreadable reply.
        EXPECT_FALSE(login->login("me@example.com", "pw"));
        EXPECT_EQ(login->token(), "good");
        // Shows what the next request really carries. Record 0 is the sign-in and record 1 this
        // update, which must still use the old token.
        PrintQueue_DataDriver().updateStatus(PrintQueueModel());
        const auto recs = web.records();
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[1].header("Authorization"), "Token  good");
        EXPECT_FALSE(recs[1].hasHeader("X-Injected"));

        // The request layer refuses the value itself: nothing leaves.
        web.clear();
        // Must end as 0, the status of a request that got no reply, though here none was even
        // sent.
        qint32 status = -1;
        EXPECT_EQ(d.postWithToken("spool/update/", "a=b", c.token), "");
        EXPECT_EQ(d.getWithStatus("white/list", "", c.token, status, true), "");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(d.deleteWithToken("follow", "/1", c.token), "");
        EXPECT_EQ(web.count(), 0u);
    }
    // Blanks and text beyond ASCII are no control characters.
    web.clear();
    EXPECT_EQ(d.postWithToken("spool/update/", "a=b", QStringLiteral("a b 中")), "");
    // The expected bytes come from localtext::fromUnicode because the header leaves in that
    // encoding, not in UTF-8.
    EXPECT_EQ(only().header("Authorization"), localtext::fromUnicode(QStringLiteral("Token  a b 中")).toStdString());
}

// Can a plain socket reach host:port? (0.0.0.0 reaches this machine.)
bool reachable(const QString& host, quint16 port) {
    // Goes round the request layer on purpose: the result tells only whether the address can be
    // reached within 2 s, not whether a request would be allowed there.
    QTcpSocket s;
    s.connectToHost(host, port);
    return s.waitForConnected(2000);
}

TEST_F(WebTest, BuiltInBaseIsHttpsAndPlainHttpOnlyGoesToLoopback) {
    EXPECT_TRUE(QByteArray(webaddr::kBuiltInBaseAddress).startsWith("https://www.orlane.net/"));

    standin::WebService any;
    // Listening on all local addresses lets every host in the table reach this one service. A
    // missing request is then due to the address rule, which the reachable() check below confirms
    // for each case.
    ASSERT_TRUE(any.start("0.0.0.0"));
    any.scriptDefault(standin::WebReply::json("{\"status\":0}"));
    struct Case {
        QString host;
        bool sent;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},  // all of 127/8 is loopback
        {"0.0.0.0", false},    // reaches this machine, but is no loopback address
        {"localhost", false},  // a name may resolve anywhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        ASSERT_TRUE(reachable(c.host, any.port()));
        any.clear();
        setenv("ORLANE_WEB_BASE", QStringLiteral("http://%1:%2/").arg(c.host).arg(any.port()).toUtf8().constData(), 1);
        // Status 0 refuses a sign-in even when it is sent, so this result is the same for every
        // host. The spool update, which succeeds on 0, and the request count of 2 or 0 make the
        // difference.
        EXPECT_FALSE(Login_DataDriver().login("a@b.c", "secret"));
        PrintQueue_DataDriver q;
        EXPECT_EQ(q.updateStatus(PrintQueueModel()), c.sent);
        EXPECT_EQ(any.count(), c.sent ? 2u : 0u);
    }
}

// Uses no fixture, so it provides its own home directory and takes care of the environment
// variable itself.
TEST(WebIpv6, BaseAddressHostGoesInBrackets) {
    TempHome home;
    standin::WebService web6;
    if (!web6.start("::1")) GTEST_SKIP() << "no IPv6 loopback here";
    web6.scriptDefault(standin::WebReply::json("{\"status\":0}"));
    setenv("ORLANE_WEB_BASE", web6.baseUrl().c_str(), 1);
    EXPECT_TRUE(PrintQueue_DataDriver().updateStatus(PrintQueueModel()));
    // Done before the first ASSERT, which would leave the test early and skip it.
    unsetenv("ORLANE_WEB_BASE");
    const auto recs = web6.records();
    ASSERT_EQ(recs.size(), 1u);
    // The brackets keep the colons of the address apart from the one in front of the port.
    EXPECT_EQ(recs[0].header("Host"), "[::1]:" + std::to_string(web6.port()));
}

// Interim answers are read one after another, never by recursion, and
// consumed bytes are passed over, not moved, so even a reply made of tens of
// thousands of heads or chunks is read whole, well within the time-out.
TEST_F(WebTest, ManyInterimHeadsAndChunksAreReadInALoop) {
    webreq::setTimeoutMs(30000);
    std::string interim;
    for (int i = 0; i < 50000; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    // Each head is 25 bytes long including its blank line, and 50000 of them make 1250000.
    ASSERT_EQ(interim.size(), 1250000u);
    std::string manyChunks;
    std::string expectChunked;
    // One byte per chunk, so 200000 body bytes take 1200000 on the wire. The letters run through
    // the alphabet, so a lost or misplaced chunk would alter the text.
    for (int i = 0; i < 200000; ++i) {
        manyChunks += "1\r\n" + std::string(1, static_cast<char>('a' + i % 26)) + "\r\n";
        expectChunked += static_cast<char>('a' + i % 26);
    }
    struct Case {
        const char* name;
        std::string reply;
        int status;
        std::string body;
    };
    // The heads are followed by each of the three ways a body can end: a declared length, a final
    // chunk of size 0 and the closing of the connection.
    const Case cases[] = {
        {"length", interim + "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"status\":0}", 200, "{\"status\":0}"},
        {"chunked", interim + "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n" + manyChunks + "0\r\n\r\n",
         201, expectChunked},
        {"until close", interim + "HTTP/1.1 200 OK\r\n\r\n[1,2]", 200, "[1,2]"},
    };
    const QString url = QString::fromStdString(web.baseUrl()) + "white/list";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.script("/white/list", standin::WebReply::raw(c.reply));
        const webreq::Reply r = webreq::send(webreq::Method::Get, url, QByteArray(), nullptr);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.text.toStdString(), c.body);
        EXPECT_EQ(r.httpStatus, c.status);
    }
}

// However the service keeps sending, a reply stops at the size cap (a user
// setting): the call fails before its time-out, having taken in no more
// than the cap plus what the socket buffers held.
TEST_F(WebTest, EndlessRepliesStopAtTheSizeCap) {
    webreq::setTimeoutMs(30000);
    const std::string block(64 * 1024, 'x');
    std::string heads;
    for (int i = 0; i < 2000; ++i) heads += "HTTP/1.1 100 Continue\r\n\r\n";
    char hex[16];
    // 65536 in hex is 10000, the size line each chunk of the filler begins with. It counts the
    // block alone, not the line break after it.
    std::snprintf(hex, sizeof hex, "%zx", block.size());
    struct Case {
        const char* name;
        std::string prefix, filler;
    };
    // Each case grows in a different part of the reply: the body, the chunks, one header after
    // another, interim heads and a declared length. The cap has to hold in all of them, not just
    // for body bytes.
    const Case cases[] = {
        {"body until close", "HTTP/1.1 200 OK\r\n\r\n", block},
        {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         std::string(hex) + "\r\n" + block + "\r\n"},
        {"endless head", "HTTP/1.1 200 OK\r\n", "X-Pad: " + block + "\r\n"},
        {"endless interim heads", "", heads},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n", block},
    };
    // The service counts what it has handed to its socket, which includes bytes that the client
    // never read. The allowance is 48 MiB.
    const qint64 slack = 48ll << 20;  // socket buffers on both sides
    // The cap is the user setting web_reply_max_bytes (read through the
    // settings reader, as the store's table is in WebAddressTest).
    static QString setting;
    // The lambda captures nothing; it can read the setting because that is static. Empty text
    // yields the built-in value, as if the user had set none.
    webaddr::setSettingReader([](const char* key, const QString& builtIn) {
        return QByteArray(key) == webaddr::kMaxReplyBytesKey && !setting.isEmpty() ? setting : builtIn;
    });
    const QString url = QString::fromStdString(web.baseUrl()) + "white/list";
    // A cap of 4194304 bytes runs all five cases. With 0 only the last one runs: its declared
    // 10000000000 bytes exceed the built-in cap, so the reply can be refused from the head.
    for (qint64 cap : {qint64(4) << 20, qint64(0)}) {  // 0: no setting, the built-in cap
        setting = cap ? QString::number(cap) : QString();
        const qint64 limit = cap ? cap : QByteArray(webaddr::kBuiltInMaxReplyBytes).toLongLong();
        EXPECT_EQ(webaddr::maxReplyBytes(), limit);
        // The built-in cap is met by the declared length alone (streaming
        // 64 MiB through a sanitizer build takes long on a busy machine).
        for (const Case& c : cap ? std::vector<Case>(std::begin(cases), std::end(cases)) : std::vector<Case>{cases[4]}) {
            SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(limit));
            web.script("/white/list", standin::WebReply::endless(c.prefix, c.filler));
            // The counter goes on across cases, so each one measures the difference.
            const uint64_t before = web.bytesSent();
            const webreq::Reply r = webreq::send(webreq::Method::Get, url, QByteArray(), nullptr);
            EXPECT_FALSE(r.timedOut);
            // An oversized reply is dropped whole: no partial text, and status 0 although the head
            // may have said 200.
            EXPECT_EQ(r.text, "");
            EXPECT_EQ(r.httpStatus, 0);
            EXPECT_LT(static_cast<qint64>(web.bytesSent() - before), limit + slack);
        }
    }
    setting = "not a number";
    EXPECT_EQ(webaddr::maxReplyBytes(), QByteArray(webaddr::kBuiltInMaxReplyBytes).toLongLong());
    // This one is a number, but a cap has to be positive, so the built-in value applies again.
    setting = "-5";
    EXPECT_EQ(webaddr::maxReplyBytes(), QByteArray(webaddr::kBuiltInMaxReplyBytes).toLongLong());
    webaddr::setSettingReader(nullptr);
}

// Needs a home directory of its own because settings are written to the local store; no service is
// involved.
class WebAddressTest : public TempHomeTest {};

TEST_F(WebAddressTest, SettingsOverrideAndBuiltInValues) {
    // The variable takes precedence over any setting, so it has to be out of the way before the
    // settings can be seen.
    unsetenv("ORLANE_WEB_BASE");
    webaddr::setSettingReader(nullptr);
    EXPECT_EQ(webaddr::baseAddress(), webaddr::kBuiltInBaseAddress);
    EXPECT_EQ(webaddr::archivePassword(), "Kv.mbt.804");
    EXPECT_EQ(webaddr::reportKey().size(), 6);
    // Stored in the user-settings table, a value replaces the built-in one.
    QMap<QString, QString> stored{{webaddr::kReportKeyKey, "Zz@999"}, {webaddr::kBaseAddressKey, "http://127.0.0.1:7/"}};
    // With no reader installed the values come from the local store, and the checks below see the
    // new ones without any reload.
    ASSERT_TRUE(LocalStore_DataDriver::instance()->writeKvSettings(stored));
    EXPECT_EQ(webaddr::reportKey(), "Zz@999");
    EXPECT_EQ(webaddr::baseAddress(), "http://127.0.0.1:7/");
    // Keys it does not know get the default back; returning empty text instead would blank out the
    // remaining settings.
    webaddr::setSettingReader([](const char* key, const QString& def) -> QString {
        if (QByteArray(key) == webaddr::kBaseAddressKey) return "http://127.0.0.1:1/base";
        if (QByteArray(key) == webaddr::kArchivePasswordKey) return "Ab.cde.123";
        return def;
    });
    // The reader's address has no slash at the end and gets one. Otherwise a page path joined to
    // it, as in the next check, would run into the last part of the address.
    EXPECT_EQ(webaddr::baseAddress(), "http://127.0.0.1:1/base/");
    EXPECT_EQ(webaddr::promotionPage2(), "http://127.0.0.1:1/base/ad/taobao/tejia");
    EXPECT_EQ(webaddr::archivePassword(), "Ab.cde.123");
    // The reader is still installed here, so this shows that the environment variable wins over
    // it.
    setenv("ORLANE_WEB_BASE", "http://127.0.0.1:2/", 1);
    EXPECT_EQ(webaddr::baseAddress(), "http://127.0.0.1:2/");
    unsetenv("ORLANE_WEB_BASE");
    webaddr::setSettingReader(nullptr);
}

}  // namespace
