// A print job from this process (client B, signed in at the stand-in
// message service) to the program's core of another account in a process of
// its own (client A, uidriver_core_peer, listening on the peer port), over
// the LAN and through the message service's relay. A serves with the hooks
// the program installs from its models: the group route, checked at the
// stand-in web service, told to keep the job; A's disk then holds exactly
// the archive that B packed and the device settings, and the web service got
// B's queue record and A's update for the same job.

#include "print_owner.h"
#include "two_clients.h"

#include "app/core/textconv.h"
#include "app/data/login_datadriver.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/service/peers/print_sender.h"
#include "app/core/tools/format7z_handler.h"
#include "app/core/tools/text_functions.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const std::string kA = "owner@x.cn";
const std::string kB = "sender@x.cn";

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST(PrintRoadTwoClients, AJobReachesAnotherAccountsProgramOverTheLanAndThroughTheRelay) {
    if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "7zz (Debian 7zip) not installed";
    testutil::TwoClients::Options o;
    o.accountA = kA;
    o.accountB = kB;
    o.peerPortA = commbridge::kLanPort;  // the sender reaches a machine's LAN address there
    testutil::TwoClients c(o);
    standin::WebService& web = c.web();
    web.script("/clogin/", standin::WebReply::json(R"({"status":1,"token":"t0"})"));
    web.script("/group/print_verify/", standin::WebReply::json(R"({"status":1,"type":2})"));
    web.scriptDefault(standin::WebReply::json(R"({"status":0})"));
    ASSERT_TRUE(c.start());
    testutil::CorePeer& a = c.a();
    const std::string codeA = c.codeA();
    const std::string code = c.codeB();
    QTemporaryDir work;

    // B signs in at the web service too, as the login window does.
    setenv("ORLANE_WEB_BASE", web.baseUrl().c_str(), 1);
    ASSERT_TRUE(Login_DataDriver::instance()->login(QString::fromStdString(kB), "pw"));

    const struct {
        const char* road;
        std::string wlan;  // both machines' Internet-side address
    } roads[] = {{"lan", "203.0.113.9"}, {"relay", ""}};
    int n = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        web.clear();
        const QString folder = work.path() + QString("/netprinter/%1abcdef").arg(++n, 6, 10, QChar('0'));
        ASSERT_TRUE(testprint::writeNoisePages(folder, 5, 200, 150, 88172645u));
        const QString pagesCopy = work.path() + "/original";
        QDir(pagesCopy).removeRecursively();
        QDir().mkpath(pagesCopy);
        for (int k = 1; k <= 5; ++k) QFile::copy(QString("%1/%2.bmp").arg(folder).arg(k), QString("%1/%2.bmp").arg(pagesCopy).arg(k));

        UserInformation_Model me, machine;
        me.setEmail(kB);
        me.setMac(code);
        me.setLanIp("127.0.0.1");
        me.setWlanIp(road.wlan);
        machine.setEmail(kA);
        machine.setMac(codeA);
        machine.setLanIp("127.0.0.1");
        machine.setWlanIp(road.wlan);

        std::vector<std::string> trays;
        peers::PrintSenderHooks h;
        h.currentUser = [&] { return me; };
        h.printerKey = [] { return 1000003; };
        h.findPrinterOwner = [&](int) {
            peers::PrinterOwner o;
            o.owner = "u-owner";  // a group printer: its owner's user id
            o.code = "Brand_Laser_100";
            o.mid = extractBarField(codeA);
            o.did = 7;
            o.sid = 3;
            o.found = true;
            o.machines = {machine};
            return o;
        };
        h.showPrintMessage = [&](const QByteArray& t) { trays.push_back(localToUtf8(t.toStdString())); };
        h.addQueueJob = [](const PrintQueueModel& job) { return PrintQueue_DataDriver::instance()->addJob(job); };
        h.printSpecialArgs = [] { return QStringLiteral("{\n   \"1\" : \"0\"\n}\n"); };
        Printfer_model job(QStringLiteral("Orlane"), QStringLiteral("alice"), QStringLiteral("road"));
        job.setJobFolder(folder + "/");
        job.setPageCount(5);
        const platform::DevMode dm = platform::DevMode::make(1, 9, 1, 2, 1);
        peers::runPrintJob(job, dm, h);

        ASSERT_FALSE(trays.empty());
        EXPECT_EQ(trays.back(), "《road.zrn》开始打印了，具体情况以打印机为准。") << a.output().constData();
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(QFileInfo::exists(folder + ".zrn"));

        // B's queue record, then A's update naming the folder it kept.
        const auto records = web.records();
        std::string uuid, keptFolder;
        for (const auto& r : records) {
            if (r.path == "/spool/add/") {
                uuid = r.formValue("uuid");
                const std::string folderName = QFileInfo(folder).fileName().toStdString();
                EXPECT_EQ(r.form(), (std::vector<std::pair<std::string, std::string>>{
                                        {"uuid", uuid},
                                        {"origin_email", kB},
                                        {"accept_email", kA},
                                        {"origin_uuid", extractBarField(code)},
                                        {"accept_uuid", extractBarField(codeA)},
                                        {"printer_name", "Brand_Laser_100"},
                                        {"printer_uuid", "Brand_Laser_100"},
                                        {"file_path", ""},
                                        {"file_name", "road.zrn"},
                                        {"page_num", "5"},
                                        {"status", "1"},
                                        {"file_client_path", folderName + "/road.zrn"},
                                        {"did", "7"},
                                        {"sid", "3"},
                                    }));
            }
            if (r.path == "/spool/update/") {
                EXPECT_EQ(r.formValue("uuid"), uuid);
                keptFolder = r.formValue("file_path");
            }
        }
        ASSERT_EQ(uuid.size(), 32u);
        ASSERT_FALSE(keptFolder.empty());

        // A kept the archive B packed and the device settings; the archive
        // unpacks to B's pages.
        const QString kept = QString::fromStdString(keptFolder);
        EXPECT_EQ(readAll(kept + "/220.devmode").left(platform::DevMode::kSize),
                  QByteArray(reinterpret_cast<const char*>(dm.bytes().data()), platform::DevMode::kSize));
        const QString out = work.path() + "/unpacked";
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        Format7zHandler unpack(QString(), webaddr::archivePassword());
        ASSERT_TRUE(unpack.Call7zWithArgs(false, kept + "/printeimg.zip", out));
        const QString unpacked = out + "/" + QFileInfo(folder).fileName();
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(readAll(QString("%1/%2.bmp").arg(unpacked).arg(k)), readAll(QString("%1/%2.bmp").arg(pagesCopy).arg(k)))
                << k;
    }

    unsetenv("ORLANE_WEB_BASE");
}

}  // namespace
