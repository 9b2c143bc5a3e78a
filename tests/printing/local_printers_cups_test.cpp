// This computer's printers against a private cupsd (root only): the list the
// models read, the start-up check starting the real OrlanePrint (whose answer
// reaches the dispatcher through the local channel), and the real DV_printer
// installing another member's group printer once.

#include "cupsd.h"

#include "app/core/textconv.h"
#include "app/data/group_datadriver.h"
#include "app/data/groupprinter_datadriver.h"
#include "app/data/local_printers.h"
#include "app/driver/local_messages.h"
#include "app/driver/local_printer_setup.h"
#include "app/driver/uidrivermanager.h"
#include "app/service/netidentity/managenetobj.h"
#include "platform/localchannel.h"
#include "platform/printsystem.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <mutex>
#include <unistd.h>

namespace {

// The build folder holding the programs, the backend and the templates. It is empty when the
// variable is unset, which is why the fixture first asserts that the programs exist.
QString bin() { return qEnvironmentVariable("ORLANE_TEST_BIN"); }

// Both texts are already legal queue names, so they serve as display name and queue name alike and
// can be given to find() as they stand.
const QString kMono = QStringLiteral("Orlane网络打印机");
const QString kColour = QStringLiteral("Orlane网络打印机(彩色)");

// Gives each test its own cupsd, a print system that talks to it, and a channel server that only
// stores what the installers send. Messages reach the dispatcher when a test passes them on
// itself.
class LocalPrintersCupsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        const QString why = PrivateCupsd::unavailableReason();
        // Skipping leaves SetUp() here with `cupsd_` and `channel_` still null, and TearDown()
        // runs all the same, hence its null checks.
        if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
        ASSERT_TRUE(QFile::exists(bin() + "/OrlanePrint"));
        ASSERT_TRUE(QFile::exists(bin() + "/DV_printer"));
        runtime_ = root_.path() + "/runtime";
        QDir().mkpath(runtime_);
        // Set before the channel is made and before any program is started, so that child
        // processes inherit the same runtime folder.
        qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(runtime_));
        PrivateCupsd::Options o;
        o.backend = bin() + "/cups-backend/orlane";
        o.runtimeDir = runtime_;
        cupsd_ = std::make_unique<PrivateCupsd>(o);
        QString error;
        ASSERT_TRUE(cupsd_->start(&error)) << error.toStdString();
        // Has to come before the first request through `print_`, which would otherwise go to the
        // machine's own print server. OrlanePrint and DV_printer find the private one through
        // CUPS_SERVER.
        useCupsServer(cupsd_->socketPath());
        print_ = std::shared_ptr<platform::PrintSystem>(platform::makeCupsPrintSystem());

        // The dispatcher of a signed-in user behind the local channel.
        ui_.setNetObject(&net_);
        net_.updateCurrentUser([](UserInformation_Model& u) {
            u.setOnline(1);
            u.setEmail("me@x.cn");
        });
        platform::ensureLocalChannelDir();
        channel_ = std::make_unique<localmsg::ChannelServer>(
            localmsg::ChannelServer::Options{platform::localChannelPath(geteuid()), geteuid(), 2000, 32},
            [this](const QByteArray& m) {
                std::lock_guard<std::mutex> lock(m_);
                messages_.push_back(m);
            });
        ASSERT_TRUE(channel_->start());
    }
    void TearDown() override {
        // Stopped first, so that no message arrives while the rest is taken apart.
        if (channel_) channel_->stop();
        localprinters::installGroupInstaller(nullptr);
        ui_.setNetObject(nullptr);
        if (cupsd_) cupsd_->stop();
        // The environment belongs to the whole process, and later tests must not inherit a folder
        // and a socket that are gone.
        qunsetenv("ORLANE_RUNTIME_DIR");
        qunsetenv("CUPS_SERVER");
        TempHomeTest::TearDown();
    }
    // Returns a copy made under the lock, so callers can index it while the channel goes on
    // adding.
    std::vector<QByteArray> messages() {
        std::lock_guard<std::mutex> lock(m_);
        return messages_;
    }
    // Checks at once and then about every 50 ms, so a condition that already holds costs no sleep.
    // The thread really sleeps in between: Qt events are not processed, and `done` must depend on
    // other threads or processes.
    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Asks the server anew on each call. A name that is not there gives a blank destination and no
    // error, which lets polling conditions read a field directly.
    platform::PrintDestination find(const QString& name) {
        for (const auto& d : print_->destinations())
            if (d.name == name) return d;
        return {};
    }
    // One start of the program's local-printer set-up with the check on.
    LocalPrinterSetup::CheckEnd runCheck(int delayMs) {
        LocalPrinterSetup::Options o;
        o.print = print_;
        o.checkVirtualPrinter = true;
        o.isAutoInstall = [] { return true; };
        o.defaultDelay = std::chrono::milliseconds(delayMs);
        LocalPrinterSetup setup(o);
        setup.start();
        setup.stop();  // the check ends by itself within the delay; stop() joins it
        return setup.lastCheck();
    }

    QTemporaryDir root_;
    QString runtime_;
    std::unique_ptr<PrivateCupsd> cupsd_;
    std::shared_ptr<platform::PrintSystem> print_;
    ManageNetObj net_;
    UiDriverManager ui_;
    std::unique_ptr<localmsg::ChannelServer> channel_;
    // Guards `messages_`, which the channel's callback fills while the test reads it.
    std::mutex m_;
    std::vector<QByteArray> messages_;
};

}  // namespace

// Three start-ups against one server: no virtual printer, the black-and-white one, then both. Each
// stage needs the queues left by the one before.
TEST_F(LocalPrintersCupsTest, StartUpCheckInstallsTheVirtualPrintersThroughOrlanePrint) {
    using End = LocalPrinterSetup::CheckEnd;
    // None present: the black-and-white printer only.
    ASSERT_EQ(int(runCheck(100)), int(End::MonoStarted));
    // The check reports only that the installer was started. OrlanePrint is a separate process, so
    // its queue and its answer come later and have to be waited for.
    ASSERT_TRUE(waitFor([&] { return messages().size() == 1; }, 20000)) << cupsd_->errorLog().toStdString();
    EXPECT_EQ(messages()[0], "netprinter#1");
    // Dispatching a success answer prints a text with "成功" (success), and capturing the output is
    // how the test sees it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ui_.dispatchHashMessage(messages()[0], MessageSource::Channel), Dispatched::Handled);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("成功"), std::string::npos);
    EXPECT_EQ(find(kMono).makeAndModel, "netprinter#orlane#driver");
    EXPECT_TRUE(find(kMono).isDefault);

    // Black-and-white present: the colour installer runs and makes its
    // printer the default; after the wait the default goes back.
    LocalPrinterSetup::Options o;
    o.print = print_;
    o.checkVirtualPrinter = true;
    o.isAutoInstall = [] { return true; };
    // Long enough for the 5 second poll below to see the colour printer as the default before the
    // check gives the default back.
    o.defaultDelay = std::chrono::milliseconds(15000);
    {
        // Not done with runCheck(), which returns only when the check is over and the colour
        // printer's turn as default has passed.
        LocalPrinterSetup setup(o);
        setup.start();
        ASSERT_TRUE(waitFor([&] { return messages().size() == 2; }, 15000));
        EXPECT_EQ(messages()[1], "netprinter#1");
        ASSERT_TRUE(waitFor([&] { return find(kColour).isDefault; }, 5000));
        EXPECT_EQ(find(kColour).colour, 2);
        // Wait out the delay: then the black-and-white one is the default again.
        ASSERT_TRUE(waitFor([&] { return find(kMono).isDefault; }, 20000));
        setup.stop();
        EXPECT_EQ(int(setup.lastCheck()), int(End::DefaultGivenBack));
    }

    // Both present: nothing started.
    ASSERT_EQ(int(runCheck(100)), int(End::ColourPresent));
    // Gives an installer started by mistake time to answer before the messages are counted.
    QThread::msleep(500);
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(print_->destinations().size(), 2u);

    // The cached list leaves the virtual printers out; another queue is
    // listed with "_" for its blanks.
    QFile mono(bin() + "/ppd/orlane-mono.ppd");
    ASSERT_TRUE(mono.open(QIODevice::ReadOnly));
    QByteArray ppd = mono.readAll();
    // The nickname becomes the queue's driver name, the only thing that sets this queue apart from
    // a virtual printer. The searched text must match the template exactly, or nothing is replaced
    // and the cached list would leave "office" out.
    ppd.replace("*NickName: \"netprinter#orlane#driver\"", "*NickName: \"Office Laser 9000\"");
    QFile out(root_.path() + "/office.ppd");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ppd);
    // lpadmin is another process and reads the file from disk, so the buffered text must be
    // written out first.
    out.close();
    QString text;
    ASSERT_EQ(cupsd_->run("lpadmin", {"-p", "office", "-E", "-v", "file:///dev/null", "-P", out.fileName()}, &text),
              0)
        << text.toStdString();
    localprinters::installLister(localprinters::printLayerLister(print_));
    GroupPrinter_DataDriver model;
    model.refreshLocalPrinters();
    QList<PrinterSettingRecord> cached, all;
    model.getLocalPrinters(cached);
    model.enumLocalPrinters(all);
    // Removed before the assertion below, which would leave the test on failure and keep the
    // lister installed for the next one.
    localprinters::installLister(nullptr);
    // The two virtual printers and "office".
    EXPECT_EQ(all.size(), 3);
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0].printerName(), "office");
    EXPECT_EQ(cached[0].driverName(), "Office_Laser_9000");
}

// The printer record names its owner only by "p9". The model finds the group member with that uid
// and takes the e-mail from there, so the group data must be in place before the install.
TEST_F(LocalPrintersCupsTest, GroupPrinterIsInstalledByDvPrinterOnce) {
    PrintGroupInfo g;
    g.id = 7;
    UserInformation_Model owner;
    owner.setUid("p9");
    owner.setEmail("owner@x.cn");
    g.members.append(owner);
    Group_DataDriver::instance()->setGroups({g});
    localprinters::installLister(localprinters::printLayerLister(print_));
    PrinterRecord p;
    p.puid = "p9";
    p.code = "HP_LaserJet_1020";
    p.name = toLocal(QStringLiteral("三楼 打印机"));
    p.color = 2;
    GroupPrinter_DataDriver model;
    // True means that DV_printer was started, not that the queue exists, hence the wait below.
    ASSERT_TRUE(model.installGroupPrinter(p));  // the program's own folder: DV_printer beside this test
    const QString driver = "HNprinter#owner@x.cn%#HP_LaserJet_1020";
    platform::PrintDestination installed;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& d : print_->destinations())
                if (d.makeAndModel == driver) installed = d;
            // A non-empty name marks the queue as found, since `installed` is filled only on a
            // driver match.
            return !installed.name.isEmpty();
        },
        20000))
        << cupsd_->errorLog().toStdString();
    EXPECT_EQ(installed.displayName, QStringLiteral("三楼 打印机"));
    EXPECT_EQ(installed.name, QStringLiteral("三楼_打印机"));
    EXPECT_EQ(installed.deviceUri, "orlane:/");
    EXPECT_EQ(installed.colour, 2);
    // The queue's driver name now shows that this printer is installed. The lister stays in place
    // until after this call so that the model can see it.
    EXPECT_FALSE(model.installGroupPrinter(p));
    localprinters::installLister(nullptr);
    // The group data is a singleton and would carry over into later tests.
    Group_DataDriver::instance()->clear();
}
