// The dispatcher's print-job branch: the virtual printer's messages as its
// backend builds them, checked for repeats, completed with their device
// settings and handed to the sender (recorded here instead of started) —
// and only for job folders of this user's own spool folder.

#include "temp_home.h"

#include "app/core/records/small_records.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/data/alldatadrivermanager.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "platform/devmode.h"
#include "platform/jobmessage.h"
#include "platform/vprinterspool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Started {
    Printfer_model job;
    platform::DevMode settings;
};

class PrintJobDispatch : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        qputenv("ORLANE_RUNTIME_DIR", runtime.path().toUtf8());
        const int fd = platform::openOwnSpoolDir();
        ASSERT_GE(fd, 0);
        ::close(fd);
        spool = QString::fromStdString(platform::virtualPrinterSpoolDir(::geteuid()));
        ui.setQueue(&queue);
        ui.setNetObject(&net);
        net.updateCurrentUser([](UserInformation_Model& u) {
            u.setOnline(1);
            u.setEmail("me@x.cn");
        });
        ui.setPrintJobStarter([this](const Printfer_model& j, const platform::DevMode& d) {
            started.push_back({j, d});
        });
    }
    void TearDown() override { qunsetenv("ORLANE_RUNTIME_DIR"); }

    // A job folder with `images` page files, in the spool folder unless
    // another parent is given.
    QString makeFolder(const QString& name, int images, const QString& parent = QString()) {
        const QString folder = (parent.isEmpty() ? spool : parent) + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int k = 1; k <= images; ++k) QFile(QString("%1/%2.bmp").arg(folder).arg(k)).open(QIODevice::WriteOnly);
        return folder;
    }
    QByteArray message(const QString& pagePath, const std::string& document, int copies,
                       const platform::DevMode& dm) {
        platform::JobMessage m;
        m.pagePath = pagePath.toStdString();
        m.documentName = document;
        m.jobId = "12";
        m.owner = "alice";
        m.printer = "Orlane";
        m.copies = copies;
        m.devMode = dm;
        const std::string text = platform::buildJobMessage(m);
        EXPECT_FALSE(text.empty());
        return QByteArray::fromStdString(text);
    }
    Dispatched dispatch(const QByteArray& m) { return ui.dispatchHashMessage(m, MessageSource::Channel); }
    static QString printLog() {
        QFile f(DV_Stting().printerListLog);
        f.open(QIODevice::ReadOnly);
        return QString::fromStdString(localToUtf8(f.readAll().toStdString()));
    }

    QTemporaryDir runtime, elsewhere;
    QString spool;
    ManageNetObj net;
    AllDataDriverManager queue;
    UiDriverManager ui;
    std::vector<Started> started;
};

TEST_F(PrintJobDispatch, AJobIsHandedOnOnceWithItsSettingsAndPages) {
    const QString folder = makeFolder("000001abcdef", 7);
    const platform::DevMode dm = platform::DevMode::make(2, 9, 2, 2, 1);
    const QByteArray m = message(folder + "/7.bmp", "报告.pdf", 2, dm);

    EXPECT_EQ(dispatch(m), Dispatched::Handled);
    ASSERT_EQ(started.size(), 1u);
    const Printfer_model& job = started[0].job;
    EXPECT_EQ(job.jobFolder(), folder + "/");
    EXPECT_EQ(job.documentName(), QStringLiteral("报告.pdf"));
    EXPECT_EQ(job.noticeField5(), "alice");
    EXPECT_EQ(job.noticeField6(), "Orlane");
    EXPECT_EQ(job.pageCount(), 3);  // 7 images / 2 copies
    EXPECT_EQ(started[0].settings, dm);
    EXPECT_TRUE(printLog().contains("管道打印记录-" + folder + "/-生成的图片总数-7-结构体的cop-2-管道cop-2"));
    EXPECT_TRUE(printLog().contains("管道打印记录2-filenumber=3,DEVMODE_obj.dmCopies=2"));

    // The same message again, and another text for the same job folder.
    EXPECT_EQ(dispatch(m), Dispatched::Ignored);
    EXPECT_EQ(dispatch(message(folder + "/7.bmp", "other.pdf", 2, dm)), Dispatched::Ignored);
    EXPECT_EQ(started.size(), 1u);

    // A message cut before its device settings: logged, then a repeat.
    const QByteArray nine = "netprinter#0#" + (folder + "/1.bmp").toUtf8() + "#d#1#alice#Orlane#1#220";
    EXPECT_EQ(dispatch(nine), Dispatched::Ignored);
    EXPECT_TRUE(printLog().contains("管道打印消息异常：netprinter#0#"));
    EXPECT_EQ(dispatch(nine), Dispatched::Ignored);
    EXPECT_EQ(started.size(), 1u);

    // From the datagram road nobody's job is taken.
    const QString second = makeFolder("000002abcdef", 1);
    EXPECT_EQ(ui.dispatchHashMessage(message(second + "/1.bmp", "x", 1, dm), MessageSource::Datagram),
              Dispatched::Refused);
    EXPECT_EQ(started.size(), 1u);
}

// Pages from images and copies; dmSize above 500 reset with the pipe's copies.
TEST_F(PrintJobDispatch, PagesAndDeviceSettingsFollowTheirRules) {
    struct Case {
        int images, copiesField;
        std::uint16_t dmSize;
        std::int16_t dmCopies;
        std::uint16_t wantSize;
        std::int16_t wantCopies;
        int wantPages;
    } cases[] = {
        {7, 2, 220, 2, 220, 2, 3},   {1, 2, 220, 2, 220, 2, 1},   {7, 0, 220, 0, 220, 0, 7},
        {7, 3, 501, 1, 220, 3, 2},   {7, 3, 500, 1, 500, 1, 7},   {6, 0, 501, 2, 220, 2, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString folder = makeFolder(QString("%1abcdef").arg(++n, 6, 10, QChar('0')), c.images);
        platform::DevMode dm = platform::DevMode::make(1, 9, c.dmCopies, 2, 1);
        dm.setU16(platform::DevMode::kDmSize, c.dmSize);
        started.clear();
        EXPECT_EQ(dispatch(message(QString("%1/%2.bmp").arg(folder).arg(c.images), "d", c.copiesField, dm)),
                  Dispatched::Handled);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].settings.size(), c.wantSize);
        EXPECT_EQ(started[0].settings.copies(), c.wantCopies);
        EXPECT_EQ(started[0].job.pageCount(), c.wantPages);
    }
    EXPECT_TRUE(printLog().contains("DEVMODE_obj异常,dmsize:501，正在重置"));
    EXPECT_TRUE(printLog().contains("int_print_time=3 dmCopies=1"));
}

// A length field beyond the record or beyond what arrived copies no more
// than both allow.
TEST_F(PrintJobDispatch, TheSettingsCopyStaysWithinRecordAndMessage) {
    const QString folder = makeFolder("000001abcdef", 1);
    QByteArray m = "netprinter#0#" + (folder + "/1.bmp").toUtf8() + "#d#1#alice#Orlane#1#900#";
    QByteArray bytes(100, '\x11');
    bytes[0] = '\0';
    m += bytes;  // 100 bytes arrived, 900 announced
    EXPECT_EQ(dispatch(m), Dispatched::Handled);
    ASSERT_EQ(started.size(), 1u);
    const platform::DevMode& dm = started[0].settings;
    // dmSize 0x1111 is above 500: reset, with the pipe's copies.
    EXPECT_EQ(dm.size(), 220);
    EXPECT_EQ(dm.copies(), 1);
    for (size_t i = 1; i < 100; ++i) {
        const bool rewritten = i == platform::DevMode::kDmSize || i == platform::DevMode::kDmSize + 1 ||
                               i == platform::DevMode::kDmCopies || i == platform::DevMode::kDmCopies + 1;
        if (!rewritten) {
            EXPECT_EQ(dm.bytes()[i], 0x11) << i;
        }
    }
    for (size_t i = 100; i < platform::DevMode::kSize; ++i) EXPECT_EQ(dm.bytes()[i], 0) << i;
}

// Only a folder (not a link) directly in this user's spool folder is
// packed, sent and deleted; anything else is logged and left alone.
TEST_F(PrintJobDispatch, FoldersOutsideTheSpoolFolderAreDropped) {
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = makeFolder("000001abcdef", 3, elsewhere.path() + "/TEMP/netprinter/");
    const QString nested = makeFolder("000002abcdef/inner", 3);
    const QString linked = spool + "000003abcdef";
    ASSERT_TRUE(QFile::link(outside, linked));
    const QString dotted = spool + "000004abcdef/../../" + QFileInfo(outside).fileName();
    makeFolder("000004abcdef", 0);

    const platform::DevMode dm = platform::DevMode::make(1, 9, 1, 2, 1);
    for (const QString& page : {outside + "/3.bmp", nested + "/3.bmp", linked + "/3.bmp", dotted + "/3.bmp",
                                QString("/3.bmp")}) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_EQ(dispatch(message(page, "d" + page.toStdString(), 1, dm)), Dispatched::Refused);
    }
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(QFileInfo(outside + "/3.bmp").exists());
    EXPECT_TRUE(printLog().contains("任务文件夹不在虚拟打印机的目录里"));

    if (::geteuid() == 0) {
        // A folder of another user in the spool folder.
        const QString foreign = makeFolder("000005abcdef", 1);
        ASSERT_EQ(::chown(foreign.toUtf8().constData(), 65534, 65534), 0);
        EXPECT_EQ(dispatch(message(foreign + "/1.bmp", "f", 1, dm)), Dispatched::Refused);
        EXPECT_TRUE(started.empty());
    }
}

}  // namespace
