// The remote print sender against the real owner's side over loopback: the
// owner is a ClientAction behind the bridge's listener on the peer port with
// its print request server (a fake print system behind the old print core,
// its printer look-up injected); the sender packs real page images with
// 7-Zip and connects through the bridge as the program does.

#include "print_owner.h"
#include "scripted_peer.h"
#include "temp_home.h"
#include "vouching_services.h"
#include "wait_until.h"

#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/printqueue_datadriver.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_request.h"
#include "app/service/peers/print_sender.h"
#include "app/core/tools/text_functions.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "platform/printsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

const std::string kOwner = "owner@x.cn";
const std::string kSender = "sender@x.cn";
const std::string kSenderMac = "@C++3051|AAAA000000000001";
const std::string kOwnerMac = "@C++3051|BBBB000000000002";
// findLocalPrinter below accepts no other code, so lookup.code has to carry this one for a job to
// be printed.
const std::string kCode = "Brand_Laser_100";

// What both sides showed, logged and asked for. Texts UTF-8.
struct Seen {
    // Hooks of both sides write into this struct, the owner's while the test thread is inside the
    // sender, so list writes take the lock. The test bodies read the fields directly once a run
    // has returned.
    std::mutex mutex;
    // owner
    std::vector<std::string> ownerLog;
    // One pair of queue UUID and status for each updateQueueStatus call; a job that prints leaves
    // a single pair with status 2.
    std::vector<std::pair<QString, int>> statuses;
    // Verdict of the personal route, taken when the printer's owner is given by email: 1 allows, 0
    // means no right, 2 means the owner's quota is used up.
    int personalStatus = 1;
    // Verdict of the group route, taken when the printer's owner is given by user id: 1 allows, 2
    // means the user's quota is used up.
    int groupStatus = 1;
    int printerMissingFor = 0;  // the owner's printer look-up fails this many times first
    // Runs on the owner's side after the status is recorded and before the final block is sent, so
    // a function that blocks here holds that block back.
    std::function<void()> beforeFinal;
    platform::FakePrintSystem print;
    // sender
    std::vector<std::string> senderLog, tray, reports, traces;
    std::vector<PrintQueueModel> queue;
    int refreshes = 0;

    // Copies the member under the lock and returns the copy, so the caller can walk through it
    // while the owner's side goes on writing.
    template <class T>
    T get(T Seen::*member) {
        std::lock_guard<std::mutex> lock(mutex);
        return this->*member;
    }
    // Counts the log line the owner writes on receiving a request. A machine that could not be
    // reached adds nothing, and two machine entries that lead to the same owner can give 2.
    int requestsAtOwner() {
        int n = 0;
        for (const auto& l : get(&Seen::ownerLog)) n += l == "收到好友的打印请求";
        return n;
    }
};
// The hooks read this pointer at each call, so a case gets fresh records by pointing it to a new
// Seen, without installing the hooks again.
Seen* g_seen = nullptr;

// Takes a pointer to member so that one function serves all the text lists. It locks a
// non-recursive mutex, so a caller must not hold that mutex already.
void add(std::vector<std::string> Seen::*list, const std::string& utf8) {
    std::lock_guard<std::mutex> lock(g_seen->mutex);
    (g_seen->*list).push_back(utf8);
}

// Scripts the owner's decisions from the current Seen. Whatever a test wants to vary has to be set
// there before the job reaches the owner.
peers::PrintOwnerHooks ownerHooks() {
    peers::PrintOwnerHooks h;
    h.verifyPersonalRight = [](const std::string& email) { return email == kSender ? g_seen->personalStatus : 0; };
    // The return value stays true and the verdict travels in status, so groupStatus alone decides
    // the answer.
    h.verifyGroupRight = [](const std::string&, const std::string&, const std::string&, const std::string&, int,
                            int& status, int& type) {
        status = g_seen->groupStatus;
        type = 1;
        return true;
    };
    h.findLocalPrinter = [](const std::string& code, std::string& local) {
        {
            std::lock_guard<std::mutex> lock(g_seen->mutex);
            // The count goes down before the code is compared. With printerMissingFor = 1 and two
            // machines, the first request fails and leaves 0, and the second finds "Office".
            if (g_seen->printerMissingFor > 0) {
                --g_seen->printerMissingFor;
                return false;
            }
        }
        if (code != kCode) return false;
        // Has to equal the name of a queue in Seen::print, since the job is expected to arrive in
        // the queue with this name.
        local = "Office";
        return true;
    };
    h.serviceSetting = [](int& group, std::string& code) {
        group = 7;
        code = kCode;
    };
    h.findMember = [](const std::string& email, std::string& uid) {
        uid = "u-" + email;
        return true;
    };
    h.updateQueueStatus = [](const QString& uuid, int status) {
        // The function is copied under the lock but called after it is released: it may block for
        // a long time, and other hooks need the same mutex meanwhile.
        std::function<void()> before;
        {
            std::lock_guard<std::mutex> lock(g_seen->mutex);
            g_seen->statuses.emplace_back(uuid, status);
            before = g_seen->beforeFinal;
        }
        // Most cases leave it unset, and calling an empty std::function would throw.
        if (before) before();
    };
    h.coreState = [](const std::string&) { return 2; };
    // The log line arrives in the local encoding; it is converted so that it can be compared with
    // the UTF-8 literals in the tests.
    h.printLog = [](const std::string& line) { add(&Seen::ownerLog, localToUtf8(line)); };
    // Hands out a reference into the current Seen, which therefore has to stay alive while the
    // owner is printing.
    h.printSystem = []() -> platform::PrintSystem& { return g_seen->print; };
    return h;
}

// Sender and owner get the same LAN and Internet-side addresses, so accounts differ in email and
// machine value alone. The test for an unreachable machine replaces the LAN address afterwards.
UserInformation_Model account(const std::string& email, const std::string& mac) {
    UserInformation_Model a;
    a.setEmail(email);
    a.setMac(mac);
    a.setLanIp("127.0.0.1");
    a.setWlanIp("203.0.113.9");
    a.setOnline(1);
    return a;
}

// Fixture that shares one running owner among its tests. What belongs to a single test (records,
// printer look-up, device settings, work folder) is built anew in SetUp and reaches the owner
// through the hooks.
class PrintRoad : public TempHomeTest {
protected:
    static testpeer::VouchingServices* services;
    static ManageNetObj* net;

    static void SetUpTestSuite() {
        // The sender reaches a machine's LAN address on the fixed peer port.
        ASSERT_TRUE(testprint::InProcessOwner::start(commbridge::kLanPort));
        services = &testprint::InProcessOwner::services();
        net = &testprint::InProcessOwner::net();
    }

    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it has to
        // cope with a SetUp that stopped here.
        if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "7zz (Debian 7zip) not installed";
        ASSERT_TRUE(work.isValid());
        seen.reset(new Seen);
        // Has to be set before the owner's hooks are installed below, because they dereference it.
        g_seen = seen.get();
        platform::PrintDestination d;
        d.name = "Office";
        d.makeAndModel = "Brand Laser 100";
        seen->print.queues.push_back(d);
        peers::setPrintOwnerHooks(ownerHooks());
        UserInformation_Model owner = account(kOwner, kOwnerMac);
        // The same id stands as lookup.owner in the user's quota case, which sends the request
        // down the group route.
        owner.setUid("u-owner");
        net->setCurrentUser(owner);
        services->clear();
        // The message service lists the sender's machine at the address its
        // datagrams come from, which vouches for it on the LAN.
        services->list(kSender, "1#" + kSenderMac + ",127.0.0.1#");

        // The default look-up names the owner by email, which leads to the personal right check.
        // Tests change single fields of it before they run a job.
        lookup.owner = kOwner;
        lookup.code = kCode;
        lookup.mid = extractBarField(kOwnerMac);
        lookup.did = -2;
        lookup.sid = -2;
        lookup.found = true;
        // The sender tries these in order, so the length of the list sets how many requests the
        // owner can get.
        lookup.machines = {account(kOwner, kOwnerMac)};
        settings = platform::DevMode::make(platform::DevMode::kPortrait, 9, 1, platform::DevMode::kColor,
                                           platform::DevMode::kSimplex);
    }
    void TearDown() override {
        // The hooks go first, because they use g_seen, which is cleared next.
        peers::setPrintOwnerHooks({});
        g_seen = nullptr;
    }

    // These hooks capture the fixture and read key and lookup when called, so a test may change
    // both after building them. packer stays unset, which leaves the packing to the real 7-Zip.
    peers::PrintSenderHooks senderHooks() {
        peers::PrintSenderHooks h;
        h.currentUser = [] { return account(kSender, kSenderMac); };
        h.printerKey = [this] { return key; };
        h.findPrinterOwner = [this](int k) {
            // The owner has to be looked up with the same key that printerKey gave.
            EXPECT_EQ(k, key);
            return lookup;
        };
        h.printLog = [](const std::string& line) { add(&Seen::senderLog, localToUtf8(line)); };
        // This balloon has no title of its own, so the prefix gives it the same form as the
        // entries from sendRozaruMessage.
        h.showPrintMessage = [](const QByteArray& text) { add(&Seen::tray, "打印机|" + localToUtf8(text.toStdString())); };
        h.sendRozaruMessage = [](int type, const QByteArray& title, const QByteArray& text, const QByteArray& extra) {
            EXPECT_EQ(type, 1);
            EXPECT_TRUE(extra.isEmpty());
            add(&Seen::tray, localToUtf8(title.toStdString()) + "|" + localToUtf8(text.toStdString()));
        };
        h.reportError = [](const QString& text) { add(&Seen::reports, text.toStdString()); };
        h.addQueueJob = [](const PrintQueueModel& job) {
            std::lock_guard<std::mutex> lock(g_seen->mutex);
            // Returning true below makes the sender log the upload of the queue record as a
            // success.
            g_seen->queue.push_back(job);
            return true;
        };
        h.printSpecialArgs = [] { return QStringLiteral("{\n   \"1\" : \"0\"\n}\n"); };
        h.refreshPaper = [] {
            std::lock_guard<std::mutex> lock(g_seen->mutex);
            ++g_seen->refreshes;
        };
        h.supportContact = [] { return QStringLiteral("客服"); };
        h.trace = [](const std::string& t) { add(&Seen::traces, t); };
        return h;
    }

    // A job folder of `pages` noise images, as the virtual printer writes it.
    QString jobFolder(int pages, const QString& name = "000001abcdef") {
        const QString folder = work.path() + "/netprinter/" + name;
        // Noise hardly compresses, so the archive stays large enough for an upload to be cut
        // partway.
        EXPECT_TRUE(testprint::writeNoisePages(folder, pages));
        // The job carries its folder with a trailing slash, while the packer is given the path
        // without it.
        return folder + "/";
    }
    // Every job of a test uses the same default folder name, so a run has to clear it away before
    // the next job writes its pages. The document name comes back as the title with ".zrn" added.
    Printfer_model job(int pages, const QString& document = "report") {
        Printfer_model j(QStringLiteral("Orlane网络打印机"), QStringLiteral("alice"), document);
        j.setJobFolder(jobFolder(pages));
        j.setPageCount(pages);
        return j;
    }
    // Returns when the job is over, which is why the tests can check the results straight after
    // it.
    void run(const Printfer_model& j, peers::PrintSenderHooks h) { peers::runPrintJob(j, settings, h); }
    void run(const Printfer_model& j) { run(j, senderHooks()); }

    // Nothing of the job is left on either side.
    void expectNothingLeft() {
        // Covers the job folder and the archive packed beside it; the netprinter folder itself may
        // remain.
        EXPECT_TRUE(QDir(work.path() + "/netprinter").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << QDir(work.path() + "/netprinter").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(",").toStdString();
        // Looks just for folders whose names begin with 2, so other contents of the user data
        // folder do not fail the check.
        EXPECT_TRUE(QDir(userDataDir()).entryList({"2*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
    // Searches for a part of a line, because the messages have the document name in front of the
    // text looked for.
    static bool has(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<Seen> seen;
    QTemporaryDir work;
    // Any value but 0 counts as a chosen printer here; the case with key 0 expects the "not
    // chosen" message.
    int key = 2000005;
    peers::PrinterOwner lookup;
    platform::DevMode settings;
};
testpeer::VouchingServices* PrintRoad::services = nullptr;
ManageNetObj* PrintRoad::net = nullptr;

TEST_F(PrintRoad, TwentyPagesReachTheOwnersPrinterAndNothingIsLeft) {
    // Differs from the settings made in SetUp, so the options checked below show that the job's
    // own settings crossed to the owner.
    settings = platform::DevMode::make(platform::DevMode::kLandscape, 9, 2, platform::DevMode::kColor,
                                       platform::DevMode::kLongEdge);
    run(job(20));

    ASSERT_EQ(seen->print.jobs.size(), 1u);
    const auto& printed = seen->print.jobs[0];
    EXPECT_EQ(printed.queue, "Office");
    EXPECT_EQ(printed.title, "report.zrn");
    EXPECT_EQ(printed.files.size(), 20);
    EXPECT_EQ(printed.options, platform::jobOptionsForDevMode(settings).options);

    // Comparing the whole list checks the order too, and that nothing else was logged.
    EXPECT_EQ(seen->senderLog, (std::vector<std::string>{
                                   "主动打印:<report><alice><sender@x.cn><Orlane网络打印机><imageNum:20>",
                                   "已搜索到打印机，开始连接。",
                                   "打印机连接成功，开始发送数据到打印机……",
                                   "打印队列上传到WEB服务器:成功",
                                   "《report.zrn》开始打印了，具体情况以打印机为准。",
                               }));
    EXPECT_EQ(seen->tray, (std::vector<std::string>{
                              "打印机|开始压缩打印数据，如打印页面很多请耐心等待",
                              "打印机|已搜索到打印机，开始连接。",
                              "打印机|打印机连接成功，开始发送数据到打印机……",
                              "打印机|《report.zrn》开始打印了，具体情况以打印机为准。",
                          }));
    EXPECT_EQ(seen->traces, (std::vector<std::string>{"开始上传", "发送结束了", "打印结束了"}));
    EXPECT_EQ(seen->ownerLog, (std::vector<std::string>{"收到好友的打印请求", kSender + "权限OK", "开始打印"}));

    // The queue record names the job by the UUID the owner reports on.
    ASSERT_EQ(seen->queue.size(), 1u);
    const PrintQueueModel& q = seen->queue[0];
    EXPECT_EQ(q.uuid().size(), 32);
    // The sender records the job with status 1, and the owner then reports 2 under the same UUID.
    EXPECT_EQ(seen->statuses, (std::vector<std::pair<QString, int>>{{q.uuid(), 2}}));
    EXPECT_EQ(q.originEmail().toStdString(), kSender);
    EXPECT_EQ(q.acceptEmail().toStdString(), kOwner);
    EXPECT_EQ(q.originUuid().toStdString(), extractBarField(kSenderMac));
    EXPECT_EQ(q.acceptUuid().toStdString(), extractBarField(kOwnerMac));
    EXPECT_EQ(q.printerName().toStdString(), kCode);
    EXPECT_EQ(q.fileName(), "report.zrn");
    // The last part of the job folder's path, followed by the title.
    EXPECT_EQ(q.fileClientPath(), "000001abcdef/report.zrn");
    EXPECT_EQ(q.pageNum(), "20");
    EXPECT_EQ(q.status(), 1);
    EXPECT_EQ(q.did(), -2);
    EXPECT_EQ(q.sid(), -2);

    EXPECT_EQ(seen->refreshes, 1);
    EXPECT_TRUE(seen->reports.empty());
    expectNothingLeft();
}

// The owner's answer decides: "1" ends the job, "2" and other codes move on
// to the next machine, and with none left the last cause is shown.
TEST_F(PrintRoad, AnswersDecideBetweenTheNextMachineAndTheEnd) {
    struct Case {
        const char* name;
        int machines;
        // An email leads to the personal check and a user id to the group check, so this picks
        // which of the two statuses below matters.
        std::string owner;
        int personal, group, printerMissingFor;
        int requests;   // reaching the owner
        bool printed;
        std::string tray;  // the last balloon (beginning)
        std::string log;   // the last print-log line
    } cases[] = {
        {"1: no right, the second machine is not tried", 2, kOwner, 0, 1, 0, 1, false, "打印机|您没有打印权限",
         "您没有打印权限"},
        {"2 then 0: the next machine takes it", 2, kOwner, 1, 1, 1, 2, true,
         "打印机|《report.zrn》开始打印了，具体情况以打印机为准。", "《report.zrn》开始打印了，具体情况以打印机为准。"},
        {"2 on the last machine", 1, kOwner, 1, 1, 1, 1, false, "打印机|打印机不存在",
         "打印机不存在，对方的打印机已经不存在了，可能已经删除了"},
        {"8: the user's quota", 1, "u-owner", 1, 2, 0, 1, false, "打印额度不够|您的打印额度不够了,请充值;",
         "用户打印额度不够了"},
        {"3: the owner's quota", 1, kOwner, 2, 1, 0, 1, false, "打印机|打印机主人的打印额度已用完",
         "打印机主人的打印额度已用完"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.reset(new Seen);
        g_seen = seen.get();
        seen->print.queues.push_back({});
        seen->print.queues.back().name = "Office";
        seen->print.queues.back().makeAndModel = "Brand Laser 100";
        seen->personalStatus = c.personal;
        seen->groupStatus = c.group;
        seen->printerMissingFor = c.printerMissingFor;
        lookup.owner = c.owner;
        lookup.machines.clear();
        // All entries are the same reachable machine, so the request count shows whether the
        // sender went on: two machines with "no right" give 1, two with the printer missing once
        // give 2.
        for (int i = 0; i < c.machines; ++i) lookup.machines.append(account(kOwner, kOwnerMac));
        run(job(3));

        EXPECT_EQ(seen->requestsAtOwner(), c.requests);
        EXPECT_EQ(seen->print.jobs.size(), c.printed ? 1u : 0u);
        ASSERT_FALSE(seen->tray.empty());
        // rfind with position 0 matches at the start or not at all, so this tests for a prefix.
        EXPECT_EQ(seen->tray.back().rfind(c.tray, 0), 0u) << seen->tray.back();
        ASSERT_FALSE(seen->senderLog.empty());
        EXPECT_EQ(seen->senderLog.back(), c.log);
        EXPECT_EQ(has(seen->senderLog, "打印队列上传到WEB服务器"), c.printed);
        // Once per job, however many machines were tried.
        EXPECT_EQ(seen->refreshes, 1);
        expectNothingLeft();
    }
}

// A machine that cannot be reached moves on to the next one.
TEST_F(PrintRoad, AnUnreachableMachineMovesOnToTheNext) {
    UserInformation_Model away = account(kOwner, kOwnerMac);
    away.setLanIp("127.0.0.77");  // nobody listens there
    lookup.machines = {away};
    run(job(2));
    EXPECT_EQ(seen->requestsAtOwner(), 0);
    EXPECT_EQ(seen->tray.back(), "打印机|打印机连接失败，请查看打印机是否在线");
    EXPECT_EQ(seen->senderLog.back(), "打印机连接失败，请查看打印机是否在线——连接失败");

    lookup.machines = {away, account(kOwner, kOwnerMac)};
    run(job(2));
    // The records are not reset between the two runs. The first run added 0 requests, so this 1
    // comes from the second machine of the second run.
    EXPECT_EQ(seen->requestsAtOwner(), 1);
    EXPECT_EQ(seen->print.jobs.size(), 1u);
    expectNothingLeft();
}

// A job that breaks after the answer "0" is over: no other machine is
// asked, and "开始打印了" is never shown.
TEST_F(PrintRoad, ACutUploadOrAMissingFinalBlockEndsTheJob) {
    lookup.machines = {account(kOwner, kOwnerMac), account(kOwner, kOwnerMac)};

    // The connection is cut at 40 % of the archive.
    {
        peers::PrintSenderHooks h = senderHooks();
        std::atomic<bool> cut{false};
        h.uploadProgress = [&cut](std::int64_t sent, std::int64_t total) {
            // Keeps the 40 % test in whole numbers: with a total of 1,000,000 bytes it fires from
            // 400,000 on. The flag makes sure the sessions are stopped once, although progress
            // goes on being reported.
            if (!cut && sent * 10 >= total * 4) {
                cut = true;
                testprint::InProcessOwner::action().stopSessions();
            }
        };
        run(job(20), h);
        EXPECT_TRUE(cut);
        // Two machines are listed, so a count of 1 proves that the second was left alone.
        EXPECT_EQ(seen->requestsAtOwner(), 1);
        EXPECT_TRUE(seen->print.jobs.empty());
        EXPECT_TRUE(seen->statuses.empty());
        EXPECT_FALSE(has(seen->tray, "开始打印了"));
        EXPECT_FALSE(has(seen->senderLog, "开始打印了"));
        EXPECT_EQ(seen->refreshes, 1);
        expectNothingLeft();
    }

    // The owner printed but its final block never comes.
    {
        seen.reset(new Seen);
        g_seen = seen.get();
        seen->print.queues.push_back({});
        seen->print.queues.back().name = "Office";
        seen->print.queues.back().makeAndModel = "Brand Laser 100";
        // stopSessions waits for the sessions to end, and the hook runs inside one of them.
        // Calling it there directly would make the session wait for itself, hence the separate
        // thread.
        std::thread stopper;
        seen->beforeFinal = [&stopper] {
            // Closes the owner's session from outside it, before it can answer.
            stopper = std::thread([] { testprint::InProcessOwner::action().stopSessions(); });
            // Gives the other thread time to close the connection before the hook returns and the
            // owner could send its final block.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        };
        run(job(3));
        // The thread exists only if the hook was reached. Destroying a std::thread that is still
        // joinable would end the program.
        if (stopper.joinable()) stopper.join();
        EXPECT_EQ(seen->requestsAtOwner(), 1);
        EXPECT_EQ(seen->tray.back(), "打印机|《report.zrn》打印异常无法打印");
        EXPECT_EQ(seen->senderLog.back(), "《report.zrn》打印异常无法打印");
        EXPECT_EQ(seen->traces.back(), "打印异常");
        expectNothingLeft();
    }
}

// An owner that takes the connection and then says nothing holds the job
// no longer than one block's bound: before the answer the next machine is
// tried (none is left here), before the final block the job is over.
TEST_F(PrintRoad, ASilentOwnerEndsTheJobWithinTheBlockBound) {
    // The limits are global to the process, so they are put back at the end for the tests that
    // follow.
    const commbridge::AcceptLimits saved = commbridge::acceptLimits();
    commbridge::AcceptLimits limits = saved;
    limits.blockMs = 1500;
    commbridge::setAcceptLimitsForTests(limits);
    struct Case {
        const char* name;
        bool beforeAnswer;
        std::string tray, log;
    } cases[] = {
        {"silent instead of the answer", true, "打印机|打印机连接失败，请查看打印机是否在线",
         "打印机连接失败，请查看打印机是否在线——接收时候失败"},
        {"silent instead of the final block", false, "打印机|《report.zrn》打印异常无法打印",
         "《report.zrn》打印异常无法打印"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.reset(new Seen);
        g_seen = seen.get();
        seen->print.queues.push_back({});
        seen->print.queues.back().name = "Office";
        seen->print.queues.back().makeAndModel = "Brand Laser 100";
        // The owner's session stays in its step until the sender is done.
        std::promise<void> done;
        // A shared future can be copied into the hook and waited on from the owner's side, while
        // the promise stays here.
        std::shared_future<void> released = done.get_future().share();
        // The 20 seconds are a cap that lets the owner's session end by itself. They lie well
        // above the time allowed for the sender, so the cap cannot be what ends the job.
        auto hold = [released] { released.wait_for(std::chrono::seconds(20)); };
        peers::PrintOwnerHooks h = ownerHooks();
        if (c.beforeAnswer) {
            h.verifyPersonalRight = [hold](const std::string&) {
                hold();
                return 0;  // too late: the sender has gone
            };
        } else {
            seen->beforeFinal = hold;
        }
        peers::setPrintOwnerHooks(h);
        // Built before the clock starts, so that writing the pages does not count.
        const Printfer_model j = job(3);
        const auto start = std::chrono::steady_clock::now();
        run(j);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Has to come before stopSessions below, which would otherwise wait for a session still
        // held in its hook.
        done.set_value();
        // Leaves room for packing and connecting on top of the 1.5 second bound, yet stays far
        // below the 20 second hold, so it passes only if the sender gave up by itself.
        EXPECT_LT(seconds, 8.0);
        EXPECT_EQ(seen->requestsAtOwner(), 1);
        ASSERT_FALSE(seen->tray.empty());
        EXPECT_EQ(seen->tray.back(), c.tray);
        ASSERT_FALSE(seen->senderLog.empty());
        EXPECT_EQ(seen->senderLog.back(), c.log);
        EXPECT_FALSE(has(seen->senderLog, "开始打印了"));
        EXPECT_EQ(seen->refreshes, 1);
        // The owner's session ends once released (joined here); what it
        // kept is removed.
        testprint::InProcessOwner::action().stopSessions();
        expectNothingLeft();
    }
    commbridge::setAcceptLimitsForTests(saved);
}

// Steps that end the job before any machine is asked, and the size report.
TEST_F(PrintRoad, JobsThatEndBeforeAnyMachineIsAsked) {
    struct Case {
        const char* name;
        // The size report starts above 30 × 1024 × 1024 = 31457280 bytes. One byte more is
        // reported as 30(M), and the job still goes on to its next check.
        qint64 archiveSize;  // -1: packing fails
        int key;
        bool ownMachine, found;
        // In order of appearance: the size is reported before the missing printer, because packing
        // comes before the check of the chosen printer.
        std::vector<std::string> reports;
        // tray is compared as a prefix. An empty log means that the print log is not checked.
        std::string tray, log;
        int refreshes;
    } cases[] = {
        {"30 MiB exactly, no printer chosen", 31457280, 0, false, true,
         {"5001-您还未选择使用哪一台打印机。点击[使用该打印机]按钮,对应打印机前会出现打勾标识。"},
         "打印机|您还未选择使用哪一台打印机。点击[使用该打印机]按钮,对应打印机前会出现打勾标识。", "", 0},
        {"one byte more is reported and the job goes on", 31457281, 0, false, true,
         {"1002-打印压缩文件大小预警:30(M)",
          "5001-您还未选择使用哪一台打印机。点击[使用该打印机]按钮,对应打印机前会出现打勾标识。"},
         "打印机|您还未选择使用哪一台打印机。", "", 0},
        {"the printer is on this computer", 5000, 2000005, true, true,
         {"5002-您选择的目标打印机就在这台电脑上，该操作不允许，请在两台电脑间打印。"},
         "打印机|您选择的目标打印机就在这台电脑上，该操作不允许，请在两台电脑间打印。", "", 0},
        {"the printer is not found", 5000, 2000005, false, false, {},
         "打印机|您所选择位置的打印机不在线或故障，无法打印，可以稍后再试", "打印机不存在", 1},
        {"packing fails", -1, 2000005, false, true, {},
         "打印机|打印数据获取(压缩)失败，请尝试以管理员权限运行软件", "打印压缩失败", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.reset(new Seen);
        g_seen = seen.get();
        key = c.key;
        lookup.found = c.found;
        // The sender takes the printer for its own when this id equals the one of its own machine.
        lookup.mid = extractBarField(c.ownMachine ? kSenderMac : kOwnerMac);
        peers::PrintSenderHooks h = senderHooks();
        QString packedFolder;
        // Stands in for 7-Zip to give an archive of an exact size. Its contents do not matter,
        // since no machine is asked and nothing is unpacked.
        h.packer = [&](const QString& folder, const QString& archive) {
            packedFolder = folder;
            if (c.archiveSize < 0) return false;
            QFile f(archive);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            EXPECT_TRUE(f.resize(c.archiveSize));
            return true;
        };
        const Printfer_model j = job(1);
        run(j, h);
        EXPECT_EQ(packedFolder + "/", j.jobFolder());
        EXPECT_EQ(seen->reports, c.reports);
        ASSERT_FALSE(seen->tray.empty());
        EXPECT_EQ(seen->tray.back().rfind(c.tray, 0), 0u) << seen->tray.back();
        if (!c.log.empty()) EXPECT_EQ(seen->senderLog.back(), c.log);
        EXPECT_EQ(seen->requestsAtOwner(), 0);
        EXPECT_EQ(seen->refreshes, c.refreshes);
        expectNothingLeft();
    }
}

// A document name too long for the request block is shortened by whole
// characters, keeping ".zrn", and the owner still prints it.
TEST_F(PrintRoad, ALongDocumentNameIsShortenedNotCut) {
    const QString longName = QString(500, QChar(0x6587));  // 文 × 500: 1000 bytes of GBK
    run(job(2, longName));
    ASSERT_EQ(seen->print.jobs.size(), 1u);
    const QString title = seen->print.jobs[0].title;
    EXPECT_TRUE(title.endsWith(".zrn"));
    // Without the four characters of ".zrn" the title has to be an exact beginning of the name,
    // which half a character at the cut would spoil.
    EXPECT_TRUE(longName.startsWith(title.chopped(4)));
    EXPECT_LT(title.size(), longName.size());
    // The lower limit makes sure that the name is not shortened far more than needed.
    EXPECT_GT(title.size(), 300);
    expectNothingLeft();
}

}  // namespace

// A job counts as running from its start until its thread has ended, so the
// main window does not quit for an update in between.
TEST(PrintJobThreads, AJobCountsAsRunningUntilItEnds) {
    TempHome home;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    peers::PrintSenderHooks hooks;
    // Holds the job in the middle of its work until the promise is set, so that the count can be
    // checked while the thread is surely alive.
    hooks.currentUser = [&] {
        entered = true;
        released.wait();
        return UserInformation_Model();
    };
    // Makes the job end soon after its release, with no 7-Zip, page files or owner needed.
    hooks.packer = [](const QString&, const QString&) { return false; };
    peers::PrintJobs jobs;
    ASSERT_EQ(jobs.running(), 0u);
    Printfer_model job(QStringLiteral("doc"), QStringLiteral("a"), QStringLiteral("b"));
    job.setJobFolder(home.path() + "/job/");
    ASSERT_TRUE(jobs.start(job, platform::DevMode(), hooks));
    // Waiting for the hook shows that the thread is really inside the job, not merely that start
    // accepted it.
    ASSERT_TRUE(testutil::waitUntil([&] { return entered.load(); }, 5000));
    EXPECT_EQ(jobs.running(), 1u);
    release.set_value();
    // Its result is not used: if the time runs out, the next line fails and shows the count.
    testutil::waitUntil([&] { return jobs.running() == 0; }, 5000);
    EXPECT_EQ(jobs.running(), 0u);
    jobs.stop();
    EXPECT_EQ(jobs.running(), 0u);
}
