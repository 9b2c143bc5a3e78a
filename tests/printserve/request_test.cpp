// A scripted sender, written from the print request's wire sequence, against
// the real ClientAction: request, device settings, answer, data blocks,
// final block; with a fake print system behind the old print core.

#include "print_owner.h"
#include "scripted_peer.h"
#include "temp_home.h"
#include "vouching_services.h"

#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/print_request.h"
#include "app/core/tools/format7z_handler.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/connection_list.h"
#include "platform/printsystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using testpeer::Msg;
using testpeer::Peer;

namespace {

const std::string kOwner = "owner@x.cn";
const std::string kPeer = "peer@x.cn";
const std::string kOther = "other@x.cn";
const std::string kPeerCode = "@C++9|NODE0000peerxcn0";
const std::string kCode = "Brand_Laser_100";
const std::string kUuid = "0123456789abcdef0123456789abcdef";

// What the owner's models and print log saw.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> log;  // UTF-8
    std::vector<std::pair<QString, int>> statuses;
    std::vector<std::pair<QString, QString>> paths;
    int personalStatus = 1;
    int groupStatus = 1, groupType = 1;
    std::vector<std::string> groupArgs;
    platform::FakePrintSystem print;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    // Waits until the log has a line containing text.
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            for (const auto& l : lines())
                if (l.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};
Seen* g_seen = nullptr;

peers::PrintOwnerHooks testHooks() {
    peers::PrintOwnerHooks h;
    // Both accounts may print; only kPeer is vouched for on the test's
    // connections, so a request naming kOther is refused by the vouching
    // alone.
    h.verifyPersonalRight = [](const std::string& email) {
        return email == kPeer || email == kOther ? g_seen->personalStatus : 0;
    };
    h.verifyGroupRight = [](const std::string& ownerUid, const std::string& code, const std::string& machine,
                            const std::string& requesterUid, int pages, int& status, int& type) {
        std::lock_guard<std::mutex> lock(g_seen->mutex);
        g_seen->groupArgs = {ownerUid, code, machine, requesterUid, std::to_string(pages)};
        status = g_seen->groupStatus;
        type = g_seen->groupType;
        return true;
    };
    h.findLocalPrinter = [](const std::string& code, std::string& local) {
        if (code != kCode) return false;
        local = "Office";
        return true;
    };
    h.serviceSetting = [](int& group, std::string& code) {
        group = 7;
        code.clear();
    };
    h.firstGroupPrinterCode = [](int group) { return group == 7 ? kCode : std::string(); };
    h.findMember = [](const std::string& email, std::string& uid) {
        if (email != kPeer && email != kOther) return false;
        uid = email == kPeer ? "u-peer" : "u-other";
        return true;
    };
    h.updateQueueStatus = [](const QString& uuid, int status) {
        std::lock_guard<std::mutex> lock(g_seen->mutex);
        g_seen->statuses.emplace_back(uuid, status);
    };
    h.updateQueueFilePath = [](const QString& uuid, const QString& folder) {
        std::lock_guard<std::mutex> lock(g_seen->mutex);
        g_seen->paths.emplace_back(uuid, folder);
    };
    h.coreState = [](const std::string&) { return 2; };
    h.printLog = [](const std::string& line) {
        std::lock_guard<std::mutex> lock(g_seen->mutex);
        g_seen->log.push_back(localToUtf8(line));
    };
    h.printSystem = []() -> platform::PrintSystem& { return g_seen->print; };
    return h;
}

std::vector<char> dataBlock(const QByteArray& data, int type) {
    std::vector<char> b(testpeer::kBlock, '\0');
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    std::memcpy(b.data() + 4, data.constData(), static_cast<size_t>(data.size()));
    b[1020] = static_cast<char>(type);
    return b;
}

class PrintServe : public TempHomeTest {
protected:
    static int port;
    static testpeer::VouchingServices* services;
    static ManageNetObj* net;

    static void SetUpTestSuite() {
        port = testpeer::freeUdpPort();
        ASSERT_TRUE(testprint::InProcessOwner::start(port));
        services = &testprint::InProcessOwner::services();
        net = &testprint::InProcessOwner::net();
    }

    void SetUp() override {
        if (QStandardPaths::findExecutable("7zz").isEmpty()) GTEST_SKIP() << "7zz (Debian 7zip) not installed";
        seen.reset(new Seen);
        g_seen = seen.get();
        platform::PrintDestination d;
        d.name = "Office";
        d.makeAndModel = "Brand Laser 100";
        seen->print.queues.push_back(d);
        peers::setPrintOwnerHooks(testHooks());
        UserInformation_Model me;
        me.setEmail(kOwner);
        me.setUid("u-owner");
        me.setMac("00-11-22-33-44-55");
        me.setOnline(1);
        net->setCurrentUser(me);
        services->clear();
        services->list(kPeer, "1#" + kPeerCode + ",127.0.0.1#");
        ASSERT_TRUE(work.isValid());
    }
    void TearDown() override {
        peers::setPrintOwnerHooks({});
        peers::setPrintUnpackLimitForTests(std::chrono::milliseconds(0));
        g_seen = nullptr;
    }

    // A 7z archive of `pages` page images in folder "pages", as the sender
    // packs it.
    QByteArray packPages(int pages) {
        const QString folder = work.path() + "/pages";
        EXPECT_TRUE(testprint::writeNoisePages(folder, pages));
        Format7zHandler packer(QString(), webaddr::archivePassword());
        EXPECT_TRUE(packer.Call7zWithArgs(true, folder, work.path() + "/job.zrn"));
        return readAll(work.path() + "/job.zrn");
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    struct Request {
        std::string jobPath = "pages/report.doc.zrn";
        std::string owner = kOwner;
        std::string requester = kPeer;
        std::string code = kCode;
        int pages = 20;
        int settingsLength = 220;
        bool withUuid = true;
    };
    // Connects, opens a request session and sends the request with the
    // device settings; returns the answer text.
    std::string ask(Peer& p, const Request& r, const platform::DevMode& dm) {
        EXPECT_TRUE(p.connect(port, kPeerCode));
        EXPECT_EQ(p.next(), "dravinok");
        EXPECT_TRUE(p.send(Msg().i(1000).text()));
        Msg m;
        m.i(1001).s(r.jobPath).s(r.owner).s(r.requester).s(r.code).i(r.pages).i(r.settingsLength);
        if (r.withUuid) m.s(kUuid).s("{\"1\":\"1\"}");
        EXPECT_TRUE(p.send(m.text()));
        std::vector<char> block(testpeer::kBlock, '\0');
        std::memcpy(block.data(), dm.bytes().data(), platform::DevMode::kSize);
        EXPECT_TRUE(p.sendRaw(block));
        return p.next();
    }
    // Sends the archive in blocks of 1016 bytes, the last of type 2;
    // stops after `upTo` bytes when that is smaller.
    static void sendArchive(Peer& p, const QByteArray& archive, int upTo = -1) {
        int off = 0;
        if (upTo < 0) upTo = archive.size() + 1;
        while (off < upTo) {
            const QByteArray chunk = archive.mid(off, 1016);
            const bool last = off + chunk.size() >= archive.size() && chunk.size() < 1016;
            ASSERT_TRUE(p.sendRaw(dataBlock(chunk, last ? 2 : 1)));
            off += chunk.size();
            if (off == 1016 * 3) {
                ASSERT_TRUE(p.sendRaw(dataBlock("ignored", 7)));  // other types are skipped
            }
            if (last) return;
            if (chunk.isEmpty()) return;
        }
    }
    static QStringList jobFolders() {
        return QDir(userDataDir()).entryList({"2*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<Seen> seen;
    QTemporaryDir work;
};
int PrintServe::port = 0;
testpeer::VouchingServices* PrintServe::services = nullptr;
ManageNetObj* PrintServe::net = nullptr;

TEST_F(PrintServe, TwentyPagesArriveArePrintedAndLeaveNothing) {
    const QByteArray archive = packPages(20);
    ASSERT_GT(archive.size(), 1016 * 4);
    Peer p;
    const platform::DevMode dm = platform::DevMode::make(platform::DevMode::kLandscape, 9, 2,
                                                         platform::DevMode::kColor, platform::DevMode::kSimplex);
    ASSERT_EQ(ask(p, Request(), dm), "0*");
    sendArchive(p, archive);
    ASSERT_EQ(p.next(20000), "over");

    EXPECT_EQ(seen->lines(), std::vector<std::string>({"收到好友的打印请求", kPeer + "权限OK", "开始打印"}));
    ASSERT_EQ(seen->print.jobs.size(), 1u);
    const auto& job = seen->print.jobs[0];
    EXPECT_EQ(job.queue, "Office");
    EXPECT_EQ(job.title, "report.doc.zrn");
    EXPECT_EQ(job.files.size(), 20);
    const auto options = platform::jobOptionsForDevMode(dm).options;
    EXPECT_EQ(job.options, options);
    EXPECT_EQ(seen->statuses, (std::vector<std::pair<QString, int>>{{QString::fromStdString(kUuid), 2}}));
    EXPECT_TRUE(jobFolders().isEmpty()) << jobFolders().join(",").toStdString();
}

// Every answer but "0" ends the request before any data; the owner's log
// line says why.
TEST_F(PrintServe, RefusalsAnswerTheirCodes) {
    struct Case {
        const char* name;
        std::string owner, requester, code;
        int personal, group;
        std::string answer, logLine;
    } cases[] = {
        {"no right", kOwner, kPeer, kCode, 5, 1, "1*", kPeer + "对方没有权限"},
        {"permitted but vouched for another account", kOwner, kOther, kCode, 1, 1, "1*", kOther + "对方没有权限"},
        {"printer not found", kOwner, kPeer, "Nope_9", 1, 1, "2*", "Nope_9打印机不存在"},
        {"owner quota used up", kOwner, kPeer, kCode, 2, 1, "3*", kPeer + "主机端的打印额度已用完"},
        {"group quota not enough", "dorm-7", kPeer, kCode, 1, 2, "8*", ""},
        {"group no right", "dorm-7", kPeer, kCode, 1, 4, "1*", ""},
        {"group member vouched for another account", "dorm-7", kOther, kCode, 1, 1, "1*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->log.clear();
            seen->personalStatus = c.personal;
            seen->groupStatus = c.group;
        }
        Peer p;
        Request r;
        r.owner = c.owner;
        r.requester = c.requester;
        r.code = c.code;
        EXPECT_EQ(ask(p, r, platform::DevMode()), c.answer);
        std::vector<std::string> want{"收到好友的打印请求"};
        if (!c.logLine.empty()) want.push_back(c.logLine);
        EXPECT_EQ(seen->lines(), want);
    }
    EXPECT_TRUE(seen->print.jobs.empty());
    EXPECT_TRUE(jobFolders().isEmpty());
    // The group check got the owner's ids, the group's printer and the
    // requester's member id.
    EXPECT_EQ(seen->groupArgs,
              (std::vector<std::string>{"u-owner", kCode, "00-11-22-33-44-55", "u-peer", "20"}));
}

// The group quota is asked for sheets, pages times copies; a job that asks
// more than the quota holds gets the quota's answer, and one granted prints
// the copies that were counted.
TEST_F(PrintServe, GroupQuotaCountsCopies) {
    struct Case {
        const char* name;
        int pages;
        std::int16_t copies;
        int status;
        std::string answer;
        std::string asked;  // the count the group check got; empty: not asked
    } cases[] = {
        {"one page, 500 copies, quota short", 1, 500, 2, "8*", "500"},
        {"three pages twice", 3, 2, 2, "8*", "6"},
        {"no copies set: once", 4, 0, 2, "8*", "4"},
        {"more sheets than a count holds", 2147483647, 2, 1, "8*", ""},
        {"one page, 500 copies, granted", 1, 500, 1, "0*", "500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->groupStatus = c.status;
            seen->groupArgs.clear();
        }
        Peer p;
        Request r;
        r.owner = "dorm-7";
        r.pages = c.pages;
        const platform::DevMode dm = platform::DevMode::make(platform::DevMode::kPortrait, 9, c.copies,
                                                             platform::DevMode::kColor, platform::DevMode::kSimplex);
        ASSERT_EQ(ask(p, r, dm), c.answer);
        EXPECT_EQ(seen->groupArgs.empty() ? std::string() : seen->groupArgs[4], c.asked);
        if (c.answer != "0*") continue;
        sendArchive(p, packPages(c.pages));
        ASSERT_EQ(p.next(20000), "over");
    }
    ASSERT_EQ(seen->print.jobs.size(), 1u);
    EXPECT_EQ(seen->print.jobs[0].files.size(), 1);
    int copies = 0;
    for (const auto& o : seen->print.jobs[0].options)
        if (o.first == "copies") copies = o.second.toInt();
    EXPECT_EQ(copies, 500);
}

// A page missing from the archive prints blank in its place and the pages
// after it still print; a job whose last pages never came is not reported
// printed.
TEST_F(PrintServe, MissingPagesKeepTheirPlaces) {
    struct Case {
        const char* name;
        int pages;
        std::vector<int> missing;
        int files;
        int status;
    } cases[] = {
        {"page 2 of 3 missing", 3, {2}, 3, 2},
        {"pages 2 and 3 of 4 missing", 4, {2, 3}, 4, 2},
        {"page 3 of 3 missing", 3, {3}, 2, 3},
        {"a count far past the pages", 1000000, {}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen->print.jobs.clear();
        seen->statuses.clear();
        const QString folder = work.path() + "/pages";
        QDir(folder).removeRecursively();
        ASSERT_TRUE(testprint::writeNoisePages(folder, c.pages == 1000000 ? 2 : c.pages));
        for (int k : c.missing) ASSERT_TRUE(QFile::remove(QString("%1/%2.bmp").arg(folder).arg(k)));
        Format7zHandler packer(QString(), webaddr::archivePassword());
        ASSERT_TRUE(packer.Call7zWithArgs(true, folder, work.path() + "/job.zrn"));
        Peer p;
        Request r;
        r.pages = c.pages;
        ASSERT_EQ(ask(p, r, platform::DevMode()), "0*");
        sendArchive(p, readAll(work.path() + "/job.zrn"));
        ASSERT_EQ(p.next(20000), "over");
        ASSERT_EQ(seen->print.jobs.size(), 1u);
        const QStringList files = seen->print.jobs[0].files;
        ASSERT_EQ(files.size(), c.files);
        for (int k = 1; k <= c.files; ++k)
            EXPECT_TRUE(files[k - 1].endsWith(QString("/%1.bmp").arg(k))) << files[k - 1].toStdString();
        EXPECT_EQ(seen->statuses, (std::vector<std::pair<QString, int>>{{QString::fromStdString(kUuid), c.status}}));
    }
}

// A group job that the reply says to store: the archive and the 1025-byte
// device settings stay in the job folder, named by the announced length.
TEST_F(PrintServe, StoredGroupJobKeepsArchiveAndSettings) {
    seen->groupType = 2;
    const QByteArray archive = packPages(2);
    Peer p;
    Request r;
    r.owner = "dorm-7";
    r.settingsLength = 300;
    const platform::DevMode dm = platform::DevMode::make(1, 9, 1, 2, 1);
    ASSERT_EQ(ask(p, r, dm), "0*");
    sendArchive(p, archive);
    ASSERT_EQ(p.next(20000), "over");
    ASSERT_EQ(seen->paths.size(), 1u);
    const QString folder = seen->paths[0].second;
    EXPECT_EQ(readAll(folder + "/printeimg.zip"), archive);
    const QByteArray settings = readAll(folder + "/300.devmode");
    ASSERT_EQ(settings.size(), 1025);
    EXPECT_EQ(settings.left(220), QByteArray(dm.toString().data(), 220));
    EXPECT_TRUE(seen->print.jobs.empty());
    EXPECT_EQ(seen->groupArgs[3], "u-peer");
}

// Jobs that are granted but go wrong on the owner's side: the pages never
// reach the printer and the job folder is gone; the sender still gets its
// final block unless the connection itself was cut.
TEST_F(PrintServe, BrokenJobsPrintNothingAndLeaveNothing) {
    // An archive that would write outside the job folder.
    QDir().mkpath(work.path() + "/h/pages");
    QFile(work.path() + "/h/pages/1.bmp").open(QIODevice::WriteOnly);
    QFile(work.path() + "/h/x").open(QIODevice::WriteOnly);
    QProcess zip;
    zip.setWorkingDirectory(work.path() + "/h/pages");
    zip.start(QStandardPaths::findExecutable("7zz"), {"a", "-spf", work.path() + "/hostile.7z", "1.bmp", "../x"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    const QByteArray hostile = readAll(work.path() + "/hostile.7z");
    ASSERT_FALSE(hostile.isEmpty());
    const QByteArray good = packPages(3);

    // A 7-Zip that hangs, put first on the tool path.
    QDir().mkpath(work.path() + "/bin");
    {
        QFile f(work.path() + "/bin/7zz");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec sleep 60\n");
    }
    QFile::setPermissions(work.path() + "/bin/7zz", QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    struct Case {
        const char* name;
        const QByteArray* archive;
        bool hang, cut, lie;
        const char* logLine;
    } cases[] = {
        {"hostile archive", &hostile, false, false, false, "文件解压失败"},
        {"hanging 7-Zip", &good, true, false, false, "文件解压失败"},
        {"cut at 40%", &good, false, true, false, "接收打印图片zip失败"},
        {"a block whose length lies", &good, false, false, true, "接收打印图片zip失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->log.clear();
        }
        const QByteArray oldPath = qgetenv("PATH");
        if (c.hang) {
            qputenv("PATH", (work.path() + "/bin:").toLocal8Bit() + oldPath);
            peers::setPrintUnpackLimitForTests(std::chrono::milliseconds(300));
        }
        {
            Peer p;
            ASSERT_EQ(ask(p, Request(), platform::DevMode()), "0*");
            if (c.cut) {
                sendArchive(p, *c.archive, c.archive->size() * 4 / 10);
            } else if (c.lie) {
                // Two honest blocks, then one that claims 2000 bytes, more
                // than a block holds and well within what the job may take.
                sendArchive(p, *c.archive, 1016 * 2);
                std::vector<char> liar = dataBlock("x", 1);
                liar[0] = static_cast<char>(2000 & 0xff);
                liar[1] = static_cast<char>(2000 >> 8);
                ASSERT_TRUE(p.sendRaw(liar));
                EXPECT_TRUE(p.closedWithin(20000)) << "the owner ends the session";
            } else {
                sendArchive(p, *c.archive);
                EXPECT_EQ(p.next(20000), "over");
            }
        }
        EXPECT_TRUE(seen->waitFor(c.logLine));
        qputenv("PATH", oldPath);
        // Give the session time to clear up after a cut connection.
        for (int i = 0; i < 100 && !jobFolders().isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(jobFolders().isEmpty()) << jobFolders().join(",").toStdString();
        EXPECT_FALSE(QFileInfo::exists(userDataDir() + "x"));
        EXPECT_TRUE(seen->print.jobs.empty());
        EXPECT_TRUE(seen->statuses.empty());
    }
}

// A request without the queue record's id still prints; the log says the
// id could not be read.
TEST_F(PrintServe, MissingQueueIdStillPrints) {
    const QByteArray archive = packPages(1);
    Peer p;
    Request r;
    r.withUuid = false;
    r.pages = 1;
    ASSERT_EQ(ask(p, r, platform::DevMode()), "0*");
    sendArchive(p, archive);
    ASSERT_EQ(p.next(20000), "over");
    const auto lines = seen->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "接受打印配置消息ERROR版本不兼容照成的，不能解析出打印队列UUID");
    ASSERT_EQ(seen->print.jobs.size(), 1u);
    EXPECT_EQ(seen->statuses, (std::vector<std::pair<QString, int>>{{QString(), 2}}));
}

}  // namespace

namespace {

// A job path without a page folder and without ".zrn": the archive is a
// zip with the pages at its top, unpacked through the zip library.
TEST_F(PrintServe, ZipJobWithoutPageFolderPrints) {
    QDir().mkpath(work.path() + "/flat");
    for (int k = 1; k <= 2; ++k) {
        QImage img(80, 60, QImage::Format_RGB32);
        img.fill(Qt::green);
        ASSERT_TRUE(img.save(QString("%1/flat/%2.bmp").arg(work.path()).arg(k)));
    }
    QProcess zip;
    zip.setWorkingDirectory(work.path() + "/flat");
    zip.start(QStandardPaths::findExecutable("7zz"), {"a", "-tzip", work.path() + "/flat.zip", "1.bmp", "2.bmp"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    const QByteArray archive = readAll(work.path() + "/flat.zip");
    ASSERT_FALSE(archive.isEmpty());
    Peer p;
    Request r;
    r.jobPath = "report.doc";
    r.pages = 2;
    ASSERT_EQ(ask(p, r, platform::DevMode()), "0*");
    sendArchive(p, archive);
    ASSERT_EQ(p.next(20000), "over");
    ASSERT_EQ(seen->print.jobs.size(), 1u);
    EXPECT_EQ(seen->print.jobs[0].title, "report.doc");
    EXPECT_EQ(seen->print.jobs[0].files.size(), 2);
    EXPECT_TRUE(jobFolders().isEmpty());
}

}  // namespace

namespace {

// A job folder goes with hidden files and nested folders; a link inside it
// goes as a link, its target stays; short paths are refused.
TEST(PrintJobFolder, RemovalTakesEverythingButLinkTargets) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString job = tmp.path() + "/job";
    QDir().mkpath(job + "/pages/.deep");
    for (const QString& f : {job + "/.hidden", job + "/pages/1.bmp", job + "/pages/.deep/x"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(tmp.path() + "/keep");
    QFile keep(tmp.path() + "/keep/file");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ASSERT_TRUE(QFile::link(tmp.path() + "/keep", job + "/pages/folderlink"));
    ASSERT_TRUE(QFile::link(tmp.path() + "/keep/file", job + "/filelink"));

    EXPECT_FALSE(ClientAction::removeFolderTree("ab"));
    EXPECT_TRUE(ClientAction::removeFolderTree(job));
    EXPECT_FALSE(QFileInfo::exists(job));
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/keep/file"));
    EXPECT_TRUE(ClientAction::removeFolderTree(job));  // gone already: done
}

}  // namespace

namespace {

// A stored job printed later from its queue record: the zip in its job
// folder is unpacked, the pages go to the printer whose driver the record
// names with the stored device settings, the queue hears the outcome and
// the folder goes. A record naming any folder but a job folder of the data
// folder prints and deletes nothing.
TEST_F(PrintServe, StoredJobPrintsFromItsQueueRecord) {
    QDir().mkpath(work.path() + "/pages");
    for (int k = 1; k <= 2; ++k) {
        QImage img(80, 60, QImage::Format_RGB32);
        img.fill(Qt::blue);
        ASSERT_TRUE(img.save(QString("%1/pages/%2.bmp").arg(work.path()).arg(k)));
    }
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    zip.start(QStandardPaths::findExecutable("7zz"),
              {"a", "-tzip", work.path() + "/stored.zip", "pages/1.bmp", "pages/2.bmp"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    const QByteArray archive = readAll(work.path() + "/stored.zip");
    ASSERT_FALSE(archive.isEmpty());
    const platform::DevMode dm = platform::DevMode::make(platform::DevMode::kLandscape, 9, 3,
                                                         platform::DevMode::kColor, platform::DevMode::kSimplex);

    struct Case {
        const char* name;
        std::string printer;
        QByteArray archive;
        bool inDataFolder;
        bool printed;
        std::vector<std::pair<QString, int>> statuses;
        std::string logLine;
    } cases[] = {
        {"printed", kCode, archive, true, true, {{"q-1", 2}}, "开始打印"},
        {"no such printer", "Nope_9", archive, true, false, {{"q-1", 3}}, "开始打印"},
        {"not a zip", kCode, "garbage", true, false, {}, "文件解压失败"},
        {"not a job folder", kCode, archive, false, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.reset(new Seen);
        g_seen = seen.get();
        platform::PrintDestination d;
        d.name = "Office";
        d.makeAndModel = "Brand Laser 100";
        seen->print.queues.push_back(d);
        const QString folder = c.inDataFolder ? peers::makeJobFolder() : work.path() + "/elsewhere";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile a(folder + "/printeimg.zip");
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write(c.archive);
        a.close();
        QFile s(folder + "/220.devmode");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QByteArray(dm.toString().data(), 220) + QByteArray(805, '\0'));
        s.close();
        PrintQueueModel job("q-1", kPeer.c_str(), kOwner.c_str(), "", "", c.printer.c_str(), "", "pages/report.doc", "",
                            2, 0, 0);
        job.setFilePath(folder);

        std::thread t = testprint::InProcessOwner::action().startStoredJobPrint(job);
        t.join();
        EXPECT_EQ(testprint::InProcessOwner::action().printStoredJob(job), false);  // nothing left to print a second time
        if (c.printed) {
            ASSERT_EQ(seen->print.jobs.size(), 1u);
            const auto& printed = seen->print.jobs[0];
            EXPECT_EQ(printed.queue, "Office");
            EXPECT_EQ(printed.title, "pages/report.doc");
            EXPECT_EQ(printed.files.size(), 2);
            EXPECT_EQ(printed.options, platform::jobOptionsForDevMode(dm).options);
        } else {
            EXPECT_TRUE(seen->print.jobs.empty());
        }
        EXPECT_EQ(seen->statuses, c.statuses);
        std::vector<std::string> want;
        if (!c.logLine.empty()) want.push_back(c.logLine);
        EXPECT_EQ(seen->lines(), want);
        EXPECT_EQ(QFileInfo::exists(folder), !c.inDataFolder);
    }
    EXPECT_TRUE(jobFolders().isEmpty());
}

}  // namespace
