// The stand-in web service program with a state, driven through the client's
// own models: a write reads back in the list the client then refreshes, and
// a refused write carries the reason the client shows.

#include "app/core/textconv.h"
#include "app/data/follow_datadriver.h"
#include "app/data/login_datadriver.h"
#include "app/data/myprinter_datadriver.h"
#include "app/data/webrequest.h"
#include "temp_home.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace {

// Starts the standin_webservice program as a child process and drives it over HTTP through the
// client's own data drivers. The fixture writes the script below to a file, reads the service's
// port from its first output line, points the client at it through an environment variable and
// logs in. The test then walks a table of steps whose order matters, because the service keeps
// what the earlier writes left behind. At the end it provokes refusals and compares the reason
// that the driver keeps in its answer.
const char kScript[] = R"({"paths": {"/clogin/": {"json": {"status": 1, "token": "tok"}}},
 "state": {"self": "me@x.cn",
           "accounts": [{"email": "me@x.cn", "nick": "我", "role_id": 0},
                        {"email": "f@x.cn", "nick": "好友", "role_id": 0}],
           "printers": [{"owner": "f@x.cn", "print_name": "HP 好友", "print_code": "HP_1", "print_mid": "FMID"}]}})";

// Each test gets a service process of its own and so begins with the state from the script. The
// login driver, the environment variable and the request timeout belong to the whole test process,
// which is why TearDown puts them back by hand.
class StateTest : public TempHomeTest {
protected:
    // A failed assertion in here skips the test body, but TearDown still runs and must cope with a
    // service that never came up.
    void SetUp() override {
        const QString script = home.path() + QStringLiteral("/web.json");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kScript);
        // Closing flushes the file, so the child reads the whole script.
        f.close();
        // Only the error output passes through to the test's own; standard output stays readable
        // here for the port line.
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(qEnvironmentVariable("ORLANE_TEST_BIN") + QStringLiteral("/standin_webservice"),
                      {QStringLiteral("--script"), script});
        ASSERT_TRUE(service.waitForStarted(10000));
        while (!service.canReadLine()) ASSERT_TRUE(service.waitForReadyRead(10000));
        const QString line = QString::fromUtf8(service.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith(QStringLiteral("PORT "))) << line.toStdString();
        // "PORT " is five characters long, so "PORT 40123" gives "40123".
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(line.mid(5));
        // Has to be set before the login below, which is the first request to the service.
        setenv("ORLANE_WEB_BASE", base.toUtf8().constData(), 1);
        webreq::setTimeoutMs(5000);
        ASSERT_TRUE(Login_DataDriver::instance()->login("me@x.cn", "pw"));
    }
    void TearDown() override {
        Login_DataDriver::instance()->reset();
        unsetenv("ORLANE_WEB_BASE");
        webreq::setTimeoutMs(0);
        // Ends the child's standard input and gives it five seconds to finish by itself before it
        // is killed. The last wait collects a killed child, so that no process is left for the
        // next test.
        service.closeWriteChannel();
        if (!service.waitForFinished(5000)) service.kill();
        service.waitForFinished();
    }
    QProcess service;
};

QStringList emails(const QList<WhiteListEntry>& list) {
    QStringList out;
    for (const WhiteListEntry& e : list) out << e.email + QLatin1Char('/') + e.nick;
    return out;
}

}  // namespace

TEST_F(StateTest, WritesReadBackAndRefusalsSayWhy) {
    Follow_DataDriver follow;
    MyPrinter_DataDriver mine;
    // DriverName reads back as the printer's code. Its plus sign is a test of the encoding: in
    // form data a bare "+" means a blank, so "CN+1" survives only when it is sent escaped.
    const QMap<QString, QString> printer{
        {"PrinterName", "Canon 我的"}, {"DriverName", "CN+1"}, {"mid", "MYMID"}, {"PrinterColor", "1"}};
    auto follows = [&] {
        QList<WhiteListEntry> l;
        EXPECT_TRUE(follow.refreshFollows());
        follow.getFollows(l);
        return emails(l);
    };
    auto followedPrinters = [&] {
        QList<PrinterInfo_Model> l;
        EXPECT_TRUE(follow.refreshFollowedPrinters());
        follow.getFollowedPrinters(l);
        QStringList out;
        for (const PrinterInfo_Model& p : l) out << fromLocal(p.printer.name) + QLatin1Char('/') + p.owner.email;
        return out;
    };
    auto white = [&] {
        QList<WhiteListEntry> l;
        EXPECT_TRUE(follow.refreshWhiteList());
        follow.getWhiteList(l);
        return emails(l);
    };
    auto myPrinters = [&] {
        QList<PrinterRecord> l;
        EXPECT_TRUE(mine.refreshMyPrinters());
        mine.getPrinters(l);
        QStringList out;
        for (const PrinterRecord& p : l)
            out << fromLocal(p.name) + QLatin1Char('/') + fromLocal(p.code) + QLatin1Char('/') + fromLocal(p.mid);
        return out;
    };
    // Reads the list that the driver already holds, without a refresh, so it depends on an earlier
    // white() call. Once the entry is removed the list is empty and the id is 0, which is what
    // "remove it again" sends and expects to see refused.
    auto firstWhiteId = [&] {
        QList<WhiteListEntry> l;
        follow.getWhiteList(l);
        return l.isEmpty() ? 0 : l.first().id;
    };
    // Also works without a refresh: the list dates from the step that read the followed account's
    // printer.
    auto firstPrinterId = [&] {
        QList<PrinterInfo_Model> l;
        follow.getFollowedPrinters(l);
        return l.isEmpty() ? 0 : l.first().id;
    };

    // In order: each write, then the list the client reads after it.
    struct Step {
        const char* name;
        std::function<bool()> write;
        bool ok;
        std::function<QStringList()> readBack;
        QStringList expected;
    } steps[] = {
        {"follow an unknown account", [&] { return follow.follow("nobody@x.cn"); }, false, follows, {}},
        {"follow oneself", [&] { return follow.follow("me@x.cn"); }, false, follows, {}},
        {"follow", [&] { return follow.follow("F@x.cn"); }, true, follows, {"f@x.cn/好友"}},
        {"follow again", [&] { return follow.follow("f@x.cn"); }, true, follows, {"f@x.cn/好友"}},
        {"the followed account's printer", [] { return true; }, true, followedPrinters, {"HP 好友/f@x.cn"}},
        {"add to the white list", [&] { return follow.addWhite("f@x.cn"); }, true, white, {"f@x.cn/好友"}},
        {"remove from the white list", [&] { return follow.deleteWhite(firstWhiteId()); }, true, white, {}},
        {"remove it again", [&] { return follow.deleteWhite(firstWhiteId()); }, false, white, {}},
        {"share a printer", [&] { return mine.addMyPrinter(printer, true); }, true, myPrinters,
         {"Canon 我的/CN+1/MYMID"}},
        {"share it again", [&] { return mine.addMyPrinter(printer, true); }, true, myPrinters,
         {"Canon 我的/CN+1/MYMID"}},
        {"unshare it", [&] { return mine.removeMyPrinter(printer); }, true, myPrinters, {}},
        {"unshare it again", [&] { return mine.removeMyPrinter(printer); }, false, myPrinters, {}},
        {"unfollow by the printer", [&] { return follow.unfollowPrinter(firstPrinterId()); }, true, follows, {}},
        {"no followed printer left", [] { return true; }, true, followedPrinters, {}},
    };
    // The write finishes before the list is read. A failure does not stop the loop, so one broken
    // write can make later steps fail as well; look at the first one reported. An empty expected
    // list joins to "" and so demands an empty answer.
    for (const Step& s : steps) {
        EXPECT_EQ(s.write(), s.ok) << s.name;
        EXPECT_EQ(s.readBack().join(" | ").toStdString(), s.expected.join(" | ").toStdString()) << s.name;
    }

    // The white-list window shows the reason of a refusal.
    struct Refusal {
        const char* email;
        const char* detail;
    } refusals[] = {{"nobody@x.cn", "没有这个账号"}, {"ME@x.cn", "不能添加自己"}};
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(follow.addWhite(r.email)) << r.email;
        // Read straight after the refused write, before another white-list call can replace the
        // answer.
        const DataDriverAnswer a = follow.getAnswer(Follow_DataDriver::kWhiteAnswerKey);
        EXPECT_EQ(a.detail, QString::fromUtf8(r.detail)) << r.email;
        EXPECT_GT(a.status, 0) << r.email;
    }
    // Neither refused write may have left an entry behind.
    EXPECT_TRUE(white().isEmpty());
}
