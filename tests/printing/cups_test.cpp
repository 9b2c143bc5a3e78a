// Printing against a private cupsd: the print layer's view of the queues,
// OrlanePrint's install and uninstall, and the virtual printer from `lp` to
// page images and the job message. Root only (skipped otherwise).

#include "cupsd.h"

#include <cups/cups.h>

#include "platform/devmode.h"
#include "platform/jobmessage.h"
#include "platform/localchannel.h"
#include "platform/printsystem.h"
#include "platform/vprinterspool.h"
#include "printinstaller/installer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QString bin() { return qEnvironmentVariable("ORLANE_TEST_BIN"); }

// A test's own HOME, runtime folder and cupsd; libcups of this thread and
// the children follow them.
class PrivateCupsdTest : public ::testing::Test {
protected:
    // Order matters here: the variables are set before cupsd starts, and the socket path is handed
    // to libcups only once the server is up.
    void startCupsd(PrivateCupsd::Options o = PrivateCupsd::Options()) {
        const QString why = PrivateCupsd::unavailableReason();
        if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
        ASSERT_TRUE(QFile::exists(bin() + QStringLiteral("/cups-backend/orlane")));
        runtime_ = root_.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime_);
        qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(runtime_));
        qputenv("HOME", QFile::encodeName(root_.path()));
        // A runtime folder chosen by the caller is kept for cupsd, but the variable of this
        // process already points to runtime_. A test with its own folder must therefore set
        // ORLANE_RUNTIME_DIR again after this call.
        if (o.runtimeDir.isEmpty()) o.runtimeDir = runtime_;
        cupsd_ = std::make_unique<PrivateCupsd>(o);
        QString error;
        ASSERT_TRUE(cupsd_->start(&error)) << error.toStdString();
        useCupsServer(cupsd_->socketPath());
    }
    void TearDown() override {
        // Null when the test was skipped before a server was made.
        if (cupsd_) cupsd_->stop();
        qunsetenv("ORLANE_RUNTIME_DIR");
    }
    // For the child programs. The offscreen platform lets OrlanePrint run without a display.
    QStringList env() const {
        return {QStringLiteral("HOME=") + root_.path(), QStringLiteral("ORLANE_RUNTIME_DIR=") + runtime_,
                QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    }
    int lpadmin(const QStringList& args) {
        QString out;
        const int rc = cupsd_->run(QStringLiteral("lpadmin"), args, &out, env());
        EXPECT_EQ(rc, 0) << out.toStdString();
        return rc;
    }
    // Asks the server anew each time, so a change made by a child process is seen. A name that is
    // not there gives an empty destination, whose fields then fail the caller's comparisons.
    platform::PrintDestination find(const QString& name) {
        for (const auto& d : platform::makeCupsPrintSystem()->destinations())
            if (d.name == name) return d;
        return platform::PrintDestination();
    }

    QTemporaryDir root_;
    QString runtime_;
    std::unique_ptr<PrivateCupsd> cupsd_;
};

PrivateCupsd::Options withBackend() {
    PrivateCupsd::Options o;
    o.backend = bin() + QStringLiteral("/cups-backend/orlane");
    return o;
}

}  // namespace

TEST_F(PrivateCupsdTest, PrintLayerListsQueuesDefaultsPaperSourcesAndSubmitsJobs) {
    startCupsd(withBackend());
    // A test PPD with paper sources: our colour PPD plus InputSlot choices.
    QFile colour(bin() + QStringLiteral("/ppd/orlane-colour.ppd"));
    ASSERT_TRUE(colour.open(QIODevice::ReadOnly));
    QByteArray ppd = colour.readAll();
    // The model shown for a queue comes from this line, and the stock PPDs share one text. The new
    // one proves that the value is read from each queue's own PPD.
    ppd.replace("*NickName: \"netprinter#orlane#driver\"", "*NickName: \"Office Laser 9000\"");
    // Three choices in a fixed order, Tray1, Manual and Tray3; the checks on sources[1] and
    // sources[2] rely on it.
    ppd += "*OpenUI *InputSlot/Media Source: PickOne\n*OrderDependency: 20 AnySetup *InputSlot\n"
           "*DefaultInputSlot: Tray1\n*InputSlot Tray1/Tray 1: \"\"\n*InputSlot Manual/Manual Feed: \"\"\n"
           "*InputSlot Tray3/Lower Tray: \"\"\n*CloseUI: *InputSlot\n";
    const QString ppdPath = root_.path() + QStringLiteral("/slots.ppd");
    QFile out(ppdPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ppd);
    out.close();
    // -E after -p enables the queue and lets it accept jobs, and the device throws the output
    // away. -D sets the description, which must become the display name.
    lpadmin({QStringLiteral("-p"), QStringLiteral("office"), QStringLiteral("-E"), QStringLiteral("-v"),
             QStringLiteral("file:///dev/null"), QStringLiteral("-P"), ppdPath, QStringLiteral("-D"), QStringLiteral("办公室")});
    // Has no description, so the queue name itself must be shown.
    lpadmin({QStringLiteral("-p"), QStringLiteral("mono"), QStringLiteral("-E"), QStringLiteral("-v"),
             QStringLiteral("file:///dev/null"), QStringLiteral("-P"), bin() + QStringLiteral("/ppd/orlane-mono.ppd")});

    auto ps = platform::makeCupsPrintSystem();
    auto dests = ps->destinations();
    ASSERT_EQ(dests.size(), 2u);
    const auto office = find(QStringLiteral("office")), mono = find(QStringLiteral("mono"));
    EXPECT_EQ(office.displayName, QStringLiteral("办公室"));
    EXPECT_EQ(office.makeAndModel, QStringLiteral("Office Laser 9000"));
    EXPECT_EQ(office.colour, 2);
    EXPECT_EQ(mono.displayName, QStringLiteral("mono"));
    EXPECT_EQ(mono.makeAndModel, QStringLiteral("netprinter#orlane#driver"));
    EXPECT_EQ(mono.colour, 1);
    // Nothing has set a default yet; without this check the one after setUserDefault() would prove
    // little.
    EXPECT_FALSE(office.isDefault || mono.isDefault);

    EXPECT_TRUE(ps->setUserDefault(QStringLiteral("mono")).ok);
    EXPECT_TRUE(find(QStringLiteral("mono")).isDefault);
    // The user's default is kept in a file under HOME, which startCupsd() pointed at the test's
    // own folder, so a real user's settings are not touched.
    QFile lpoptions(root_.path() + QStringLiteral("/.cups/lpoptions"));
    ASSERT_TRUE(lpoptions.open(QIODevice::ReadOnly));
    EXPECT_TRUE(lpoptions.readAll().contains("Default mono"));

    const auto sources = ps->paperSources(QStringLiteral("office"));
    ASSERT_EQ(sources.size(), 3u);
    // In the PPD the part before the slash is the keyword that a job must send, and the part after
    // it is the text for people.
    EXPECT_EQ(sources[1].keyword, QStringLiteral("Manual"));
    EXPECT_EQ(sources[2].text, QStringLiteral("Lower Tray"));
    // The plain mono PPD offers no paper source, which gives an empty list and not an error.
    EXPECT_TRUE(ps->paperSources(QStringLiteral("mono")).empty());
    const auto sizes = ps->paperSizes(QStringLiteral("office"));
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].keyword, QStringLiteral("A4"));
    // The casts drop a fraction, so the width must be at least 595 and under 596 points, the
    // height at least 842 and under 843.
    EXPECT_EQ(static_cast<int>(sizes[0].widthPt), 595);
    EXPECT_EQ(static_cast<int>(sizes[0].heightPt), 842);

    const QString pdf = root_.path() + QStringLiteral("/one.pdf");
    ASSERT_TRUE(makeTestPdf(pdf, 1));
    int job = 0;
    // The source goes by its keyword, "Manual", not by its shown text. The job id comes back
    // through the last argument.
    const auto submitted = ps->submitJob(QStringLiteral("office"), {pdf}, QStringLiteral("t1"),
                                         {{QStringLiteral("InputSlot"), QStringLiteral("Manual")}}, &job);
    ASSERT_TRUE(submitted.ok) << submitted.message.toStdString();
    EXPECT_GT(job, 0);
    // The list read next holds completed jobs only, so the job must be through first.
    EXPECT_TRUE(cupsd_->waitIdle(QStringLiteral("office")));
    QString done;
    cupsd_->run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), QStringLiteral("office")}, &done, env());
    EXPECT_TRUE(done.contains(QStringLiteral("office-%1").arg(job))) << done.toStdString();

    EXPECT_TRUE(ps->removeQueue(QStringLiteral("office")).ok);
    EXPECT_EQ(ps->destinations().size(), 1u);
    // The second removal fails because the queue is gone; connected tells this refusal by the
    // server from a server that could not be reached.
    const auto gone = ps->removeQueue(QStringLiteral("office"));
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(gone.connected);
}

TEST_F(PrivateCupsdTest, OrlanePrintInstallsMonoThenColourAndUninstallsBoth) {
    startCupsd(withBackend());
    // Opened before the installer runs, because the installer sends its answer while it runs and
    // the test looks at it only afterwards.
    ChannelListener channel;
    ASSERT_TRUE(channel.ok());
    auto runInstaller = [this](const QString& command) {
        QString out;
        return cupsd_->run(bin() + QStringLiteral("/OrlanePrint"), {command}, &out, env());
    };
    const QString app = bin() + QLatin1Char('/');
    // The fields are split at "#": the fourth is 1 for mono and 2 for colour, and the last holds
    // the queue name and the program folder with a colon between them. The PPDs are found through
    // that folder.
    ASSERT_EQ(runInstaller(QStringLiteral("INSTALL#orlane#driver#1#Orlane网络打印机:") + app), 0);
    ASSERT_TRUE(channel.waitFor(1, 5000));
    // 1 is the answer for success; a refused install answers 2, as the next test shows.
    EXPECT_EQ(channel.messages()[0], "netprinter#1");

    const auto mono = find(QStringLiteral("Orlane网络打印机"));
    EXPECT_EQ(mono.displayName, QStringLiteral("Orlane网络打印机"));
    EXPECT_EQ(mono.makeAndModel, QStringLiteral("netprinter#orlane#driver"));
    EXPECT_EQ(mono.deviceUri, QStringLiteral("orlane:/"));
    EXPECT_EQ(mono.colour, 1);
    // The installer made the queue the default. The print layer and lpstat are both asked, so that
    // a default only one of them sees would be noticed.
    EXPECT_TRUE(mono.isDefault);
    QString def;
    cupsd_->run(QStringLiteral("lpstat"), {QStringLiteral("-d")}, &def, env());
    EXPECT_TRUE(def.contains(QStringLiteral("Orlane网络打印机"))) << def.toStdString();

    ASSERT_EQ(runInstaller(QStringLiteral("INSTALL#orlane#driver#2#Orlane网络打印机(彩色):") + app), 0);
    ASSERT_TRUE(channel.waitFor(2, 5000));
    // The listener keeps all messages in order, so the answer of the second run is at index 1.
    EXPECT_EQ(channel.messages()[1], "netprinter#1");
    const auto colour = find(QStringLiteral("Orlane网络打印机(彩色)"));
    EXPECT_EQ(colour.colour, 2);
    EXPECT_EQ(colour.makeAndModel, QStringLiteral("netprinter#orlane#driver"));
    // Read again after the colour install, which must leave the first queue as it was.
    const auto monoAgain = find(QStringLiteral("Orlane网络打印机"));
    EXPECT_EQ(monoAgain.colour, 1);
    EXPECT_EQ(monoAgain.makeAndModel, mono.makeAndModel);
    EXPECT_EQ(platform::makeCupsPrintSystem()->destinations().size(), 2u);

    ASSERT_EQ(runInstaller(QStringLiteral("UNINSTALL")), 0);
    EXPECT_TRUE(platform::makeCupsPrintSystem()->destinations().empty());
    EXPECT_EQ(channel.messages().size(), 2u);  // uninstall answers nothing
}

TEST_F(PrivateCupsdTest, RefusalsGiveTwoAndTheMappedBox) {
    // cupsd's own refusals: a user outside SystemGroup (5), no "orlane"
    // backend (126), no cupsd at all (1722). The install runs in a child
    // process, as "nobody" for the first case, with its boxes written to a
    // pipe.
    struct Case {
        // Three switches choose the refusal: who installs, whether cupsd has the orlane backend,
        // and whether it is stopped before the install. code is the error number that the message
        // box must be built from.
        bool asNobody, backend, stopped;
        int code;
    } cases[] = {{true, true, false, 5}, {false, false, false, 126}, {false, true, true, 1722}};
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
    for (const auto& c : cases) {
        QTemporaryDir open;  // a runtime folder "nobody" can reach
        ::chmod(QFile::encodeName(open.path()).constData(), 0755);
        PrivateCupsd::Options o = c.backend ? withBackend() : PrivateCupsd::Options();
        // cupsd gets the same folder as the channel, in place of the closed one that startCupsd()
        // would use.
        o.runtimeDir = open.path();
        // The server of the case before has to end first, as startCupsd() replaces the object that
        // holds it.
        if (cupsd_) cupsd_->stop();
        startCupsd(o);
        // startCupsd() has just set this to the fixture's own folder, so it is pointed back at the
        // open one.
        qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(open.path()));
        // Started and then stopped, so the socket path is a real one that no server answers on any
        // more.
        if (c.stopped) cupsd_->stop();
        // The child sends its answer to the channel of the user it runs as, so the listener must
        // be opened for that same user.
        const uid_t user = c.asNobody ? 65534 : ::geteuid();
        // "nobody" may not reach the build folder (a checkout in a private
        // folder): it gets a readable copy of the program's PPD folder.
        QString programDir = bin();
        if (c.asNobody) {
            // The copy lies in the open folder. Folders need the execute bit for others to be
            // entered, files only the read bit.
            programDir = open.path() + "/program";
            QDir().mkpath(programDir + "/ppd");
            ::chmod(QFile::encodeName(programDir).constData(), 0755);
            ::chmod(QFile::encodeName(programDir + "/ppd").constData(), 0755);
            for (const QFileInfo& f : QDir(bin() + "/ppd").entryInfoList(QDir::Files)) {
                const QString copy = programDir + "/ppd/" + f.fileName();
                ASSERT_TRUE(QFile::copy(f.absoluteFilePath(), copy));
                ::chmod(QFile::encodeName(copy).constData(), 0644);
            }
        }
        ChannelListener channel(user);
        ASSERT_TRUE(channel.ok());
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // A process that has given up root cannot take it back, so the install runs in a child and
        // the test keeps its rights for the next case.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            // The group goes first: after setuid the process would no longer be allowed to change
            // it. Code 3 then shows up in the status check below.
            if (c.asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            // Makes libcups look up the user name afresh instead of using one it set before the
            // fork, when the process was root.
            cupsSetUser(nullptr);
            useCupsServer(cupsd_->socketPath());
            auto ps = platform::makeCupsPrintSystem();
            printinstaller::InstallerEnv env;
            env.print = ps.get();
            env.programDir = programDir;
            // Writes title and text to the pipe instead of opening a window, so the parent can
            // compare them word for word.
            env.showBox = [&fds](const QString& t, const QString& text) {
                const QByteArray b = (t + QLatin1Char('|') + text).toUtf8();
                (void)!::write(fds[1], b.constData(), b.size());
            };
            // getuid() is taken when the answer is sent, after the switch of user, so it names the
            // user whose channel the parent opened.
            env.sendAnswer = [](const QByteArray& a) {
                return platform::sendLocalChannelMessage(::getuid(), a.toStdString());
            };
            printinstaller::runCommandLine("INSTALL#orlane#driver#1#Orlane网络打印机:/opt/x/", env);
            ::_exit(0);
        }
        ::close(fds[1]);
        QByteArray boxes;
        char buf[4096];
        // The loop ends when no writer is left. The parent has closed its own end of the pipe
        // above, so this happens once the child exits.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) boxes.append(buf, static_cast<int>(n));
        ::close(fds[0]);
        int status = -1;
        ::waitpid(child, &status, 0);
        // The status is 0 only after a normal exit with code 0. A failed switch of user, _exit(3),
        // would show as 768.
        EXPECT_EQ(status, 0) << c.code;
        ASSERT_TRUE(channel.waitFor(1, 5000)) << c.code;
        EXPECT_EQ(channel.messages()[0], "netprinter#2") << c.code;
        // The expected text is made from the error number, so a wrong mapping shows as a wrong
        // text. Since all output of the pipe is compared, a second box would fail here too.
        EXPECT_EQ(QString::fromUtf8(boxes), QStringLiteral("Notice|") +
                                                printinstaller::installErrorText(QStringLiteral("AddPrinter failed"), c.code))
            << c.code;
        // A refused install must leave no queue behind. With cupsd stopped there is nobody to ask,
        // so that case is left out.
        if (!c.stopped) {
            useCupsServer(cupsd_->socketPath());
            EXPECT_TRUE(platform::makeCupsPrintSystem()->destinations().empty()) << c.code;
        }
    }
}

namespace {

// The bytes of a Windows DEVMODEW (220 bytes) with these fields, laid out by
// hand from the structure's public offsets.
std::string windowsDevMode(int orient, int paper, int copies, int color, int duplex) {
    // Whatever is not set below stays zero, and since the result is compared as a whole, the
    // tested code must leave those bytes zero too.
    std::string b(220, '\0');
    // Writes 16 bits with the low byte first: 220 becomes 0xdc and 0x00.
    auto put = [&b](int off, int v) {
        b[off] = static_cast<char>(v & 0xff);
        b[off + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    // The structure's own size field, after the 64-byte device name and two 16-bit versions.
    put(68, 220);
    put(76, orient);
    put(78, paper);
    put(86, copies);
    put(92, color);
    put(94, duplex);
    return b;
}

// Mean absolute difference per channel (0-255) between two pictures scaled
// to one small grid.
double difference(const QImage& a, const QImage& b) {
    // Scaling down to one grid evens out the fine differences between two renderers, such as edge
    // smoothing, and makes pictures of different resolution comparable. The aspect ratio is lost,
    // so callers must compare pictures of the same orientation.
    const QSize grid(48, 48);
    const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int j = 0; j < grid.height(); ++j)
        for (int i = 0; i < grid.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // The mean is over 48 x 48 x 3 = 6912 channel values: 0 for equal pictures, 255 for black
    // against white.
    return sum / (grid.width() * grid.height() * 3);
}

}  // namespace

TEST_F(PrivateCupsdTest, VirtualPrinterTurnsALandscapeTwoCopyJobIntoPagesAndOneMessage) {
    startCupsd(withBackend());
    ChannelListener channel;
    ASSERT_TRUE(channel.ok());
    // The device address selects the orlane backend, and the policy is the one that decides who
    // may send jobs in another's name.
    lpadmin({QStringLiteral("-p"), QStringLiteral("V"), QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("orlane:/"),
             QStringLiteral("-P"), bin() + QStringLiteral("/ppd/orlane-colour.ppd"), QStringLiteral("-o"),
             QStringLiteral("printer-op-policy=orlane")});
    const QString pdf = root_.path() + QStringLiteral("/three.pdf");
    ASSERT_TRUE(makeTestPdf(pdf, 3));
    const QString spool = QString::fromStdString(platform::virtualPrinterSpoolDir(::geteuid()));

    QString out;
    ASSERT_EQ(cupsd_->run(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("V"), QStringLiteral("-n"), QStringLiteral("2"),
                                                 QStringLiteral("-o"), QStringLiteral("landscape"), pdf}, &out, env()), 0)
        << out.toStdString();
    // A long limit, since the PDF is first rendered by cupsd's filters. On failure the server's
    // own log is printed.
    ASSERT_TRUE(channel.waitFor(1, 60000)) << cupsd_->errorLog().toStdString();
    // Only when the queue is idle does a count of one mean anything; before that a second message
    // could still be on its way.
    EXPECT_TRUE(cupsd_->waitIdle(QStringLiteral("V")));
    ASSERT_EQ(channel.messages().size(), 1u);
    const std::string raw = channel.messages()[0];

    // The job folder is the one new folder in the spool folder.
    const QStringList folders = QDir(spool).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QString folder = folders[0];
    EXPECT_EQ(folder.size(), 12);
    struct stat st;
    // The job folder must belong to the owner of the job and be closed to everyone else.
    ASSERT_EQ(::stat(QFile::encodeName(spool + folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The list is compared whole, so a leftover temporary file in the folder would fail as well.
    EXPECT_EQ(QDir(spool + folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("1.bmp"), QStringLiteral("2.bmp"), QStringLiteral("3.bmp")}));

    // Page path, title, job id, owner, queue, copies and the length of the binary block, each
    // ended by "#". The job id is 1 because this cupsd was just started and has had no job before.
    const std::string text = "netprinter#0#" + (spool + folder).toStdString() + "/3.bmp#three.pdf#1#root#V#2#220#";
    // The size is checked first, so the two substr() calls cut at the right place and the block
    // has exactly 220 bytes.
    ASSERT_EQ(raw.size(), text.size() + 220);
    EXPECT_EQ(raw.substr(0, text.size()), text);
    EXPECT_EQ(raw.substr(text.size()), windowsDevMode(2, 9, 2, 2, 1));  // landscape, A4, 2 copies, colour, simplex
    EXPECT_NE(raw.find("TEMP/netprinter/" + folder.toStdString()), std::string::npos);

    // Each page image shows its own page of the PDF as poppler's pdftoppm
    // draws it (the queue renders with Ghostscript); the rotation that
    // landscape printing gives is the same for all pages.
    QProcess render;
    // 30 dpi is enough, as both pictures are scaled down to the small grid anyway.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"), pdf,
                                              root_.path() + QStringLiteral("/ref")});
    ASSERT_TRUE(render.waitForFinished(60000));
    std::vector<QImage> ref;
    for (int k = 1; k <= 3; ++k) {
        // With fewer than ten pages pdftoppm numbers its files without leading zeros.
        ref.emplace_back(root_.path() + QStringLiteral("/ref-%1.png").arg(k));
        ASSERT_FALSE(ref.back().isNull()) << k;
    }
    // Not fixed in advance: the first page sets it and the others must agree.
    int rotation = -1;
    for (int k = 0; k < 3; ++k) {
        const QImage page(spool + folder + QStringLiteral("/%1.bmp").arg(k + 1));
        ASSERT_FALSE(page.isNull());
        // A4 at 150 dpi is about 1240 by 1754 pixels, so the width is over 1000 upright or turned.
        EXPECT_GT(page.width(), 1000);  // 150 dpi A4
        // best is the smallest difference to the page's own reference over the rotations, other
        // the smallest to either of the two other pages.
        double best = 1e9, other = 1e9;
        int bestRotation = -1;
        for (int r : {0, 90, 180, 270}) {
            for (int j = 0; j < 3; ++j) {
                const QImage turned = ref[j].transformed(QTransform().rotate(r));
                // A picture of the other orientation would be squeezed by the scaling, so its
                // difference would say nothing.
                if ((turned.width() > turned.height()) != (page.width() > page.height())) continue;
                const double d = difference(page, turned);
                if (j == k && d < best) {
                    best = d;
                    bestRotation = r;
                }
                if (j != k) other = std::min(other, d);
            }
        }
        std::cout << "page " << k + 1 << ": difference " << best << ", to other pages at least " << other << "\n";
        // The two limits lie well apart: a page must be close to its own reference and clearly
        // away from the others, so swapped or repeated pages fail.
        EXPECT_LT(best, 4.0) << "page " << k + 1;
        EXPECT_GT(other, 15.0) << "page " << k + 1;
        if (rotation < 0) rotation = bestRotation;
        EXPECT_EQ(bestRotation, rotation) << "page " << k + 1;
    }
    std::cout << "landscape pages came out rotated by " << rotation << " degrees\n";
}

TEST_F(PrivateCupsdTest, VirtualPrinterActsAsTheJobOwnerWhoCannotBeClaimed) {
    const QString why = PrivateCupsd::unavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
    // A runtime folder the user "nobody" can reach, and its channel.
    QTemporaryDir open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0755);
    PrivateCupsd::Options o = withBackend();
    // The backend runs under cupsd and takes its runtime folder from there, while the variable set
    // below serves this process. Both must name the same folder, or the listener would wait in the
    // wrong place.
    o.runtimeDir = open.path();
    startCupsd(o);
    qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(open.path()));
    const uid_t nobody = 65534;
    // Belongs to the job's owner, though the test itself runs as root.
    ChannelListener channel(nobody);
    ASSERT_TRUE(channel.ok());
    lpadmin({QStringLiteral("-p"), QStringLiteral("V"), QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("orlane:/"),
             QStringLiteral("-P"), bin() + QStringLiteral("/ppd/orlane-mono.ppd"), QStringLiteral("-o"),
             QStringLiteral("printer-op-policy=orlane")});
    // Put in the open folder because "nobody" has to read it; the fixture's own temporary folder
    // is closed to others.
    const QString pdf = open.path() + QStringLiteral("/one.pdf");
    ASSERT_TRUE(makeTestPdf(pdf, 1));
    ::chmod(QFile::encodeName(pdf).constData(), 0644);

    // Claiming another owner is refused by the queue's policy.
    QString out;
    // run() starts lp as "nobody", while -U claims to be root. Looking for the word in the output
    // makes sure that the refusal is about the user and not about some other failure.
    EXPECT_NE(cupsd_->run(QStringLiteral("lp"), {QStringLiteral("-U"), QStringLiteral("root"), QStringLiteral("-d"),
                                                 QStringLiteral("V"), pdf}, &out, {}, QStringLiteral("nobody")), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Unauthorized"))) << out.toStdString();

    // The same job without the claim goes through, so the refusal above was not caused by the
    // queue or the file.
    ASSERT_EQ(cupsd_->run(QStringLiteral("lp"), {QStringLiteral("-d"), QStringLiteral("V"), pdf}, &out, {},
                          QStringLiteral("nobody")), 0) << out.toStdString();
    ASSERT_TRUE(channel.waitFor(1, 60000)) << cupsd_->errorLog().toStdString();
    const QString spool = QString::fromStdString(platform::virtualPrinterSpoolDir(nobody));
    const QStringList folders = QDir(spool).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    // Spool folder, job folder and page image are all checked: each must belong to "nobody",
    // although root started cupsd.
    for (const QString& p : {spool, spool + folders[0], spool + folders[0] + QStringLiteral("/1.bmp")}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
        EXPECT_EQ(st.st_uid, nobody) << p.toStdString();
    }
    platform::JobMessage job;
    ASSERT_TRUE(platform::parseJobMessage(channel.messages()[0], &job));
    EXPECT_EQ(job.owner, "nobody");
    // The whole block is compared byte by byte, as in the landscape test, here for a job sent
    // without options.
    EXPECT_EQ(job.devMode.toString(), windowsDevMode(1, 9, 1, 1, 1));  // portrait, A4, 1 copy, black and white
    const QImage page(QString::fromStdString(job.pagePath));
    // The mono queue must give one byte per pixel; a grey picture stored with three channels would
    // pass the next check but not this one.
    EXPECT_EQ(page.depth(), 8);
    EXPECT_TRUE(page.isGrayscale());
    // The refused job must not have reached the channel, so the accepted one is the only message.
    EXPECT_EQ(channel.messages().size(), 1u);
}
