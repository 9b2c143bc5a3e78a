// The virtual printer's backend run by hand, as cupsd would, on CUPS raster
// written here: page images pixel for pixel, the job message, and the
// refusals. No cupsd needed.

#include "cupsd.h"

#include "platform/devmode.h"
#include "platform/jobmessage.h"
#include "platform/localchannel.h"
#include "platform/vprinterspool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cups/raster.h>

#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

QString backend() { return qEnvironmentVariable("ORLANE_TEST_BIN") + QStringLiteral("/cups-backend/orlane"); }

// Each channel follows its own rule, so swapped channels, a shifted row or a mirrored page show up
// as wrong pixels. The last pixel of the colour page, (36, 22), gives 252, 110 and 58.
QRgb colourAt(unsigned x, unsigned y) { return qRgb((x * 7) & 0xff, (y * 5) & 0xff, (x + y) & 0xff); }
int greyAt(unsigned x, unsigned y) { return (x * 3 + y) & 0xff; }

// Two pages: colour 24-bit (sRGB) 37x23, then grey 8-bit (sGray) 20x10, as
// gstoraster writes them for our PPDs; three copies, short-edge duplex, A5.
QByteArray raster() {
    // The raster library writes to a file descriptor, so the stream goes through a temporary file
    // and is read back whole.
    QTemporaryFile f;
    f.open();
    cups_raster_t* r = cupsRasterOpen(f.handle(), CUPS_RASTER_WRITE);
    for (int page = 0; page < 2; ++page) {
        // Starts with every field zero, so whatever is not set below is zero and not left over
        // from the first page.
        cups_page_header2_t h{};
        const bool grey = page == 1;
        h.cupsWidth = grey ? 20 : 37;
        h.cupsHeight = grey ? 10 : 23;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = grey ? 8 : 24;
        // Rows carry no padding: 37 pixels of three bytes make 111 bytes, 20 grey pixels make 20.
        h.cupsBytesPerLine = h.cupsWidth * (grey ? 1 : 3);
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = grey ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
        h.NumCopies = 3;
        h.HWResolution[0] = h.HWResolution[1] = 150;
        std::strcpy(h.cupsPageSizeName, "A5");
        // In the stream each page is its header followed by exactly cupsHeight rows, so this must
        // come before the pixels.
        cupsRasterWriteHeader2(r, &h);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            for (unsigned x = 0; x < h.cupsWidth; ++x) {
                if (grey) line[x] = static_cast<unsigned char>(greyAt(x, y));
                else {
                    const QRgb c = colourAt(x, y);
                    line[x * 3] = static_cast<unsigned char>(qRed(c));
                    line[x * 3 + 1] = static_cast<unsigned char>(qGreen(c));
                    line[x * 3 + 2] = static_cast<unsigned char>(qBlue(c));
                }
            }
            cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(r);
    // The library's writes moved the offset of the shared descriptor, so it is set back before
    // reading.
    f.seek(0);
    return f.readAll();
}

// The arguments are those cupsd passes: job id, user, title, copies and options, with the raster
// on standard input. What the backend wrote to standard error goes to err.
int runBackend(const QStringList& args, const QByteArray& input, const QString& runtime, QString* err) {
    QProcess p;
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("DEVICE_URI=orlane:/") << QStringLiteral("PRINTER=Orlane网络打印机(彩色)")
        << QStringLiteral("ORLANE_RUNTIME_DIR=") + runtime;
    p.setEnvironment(env);
    p.start(backend(), args);
    p.write(input);
    // Without the end of input the backend could wait for another page until the time limit.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

}  // namespace

TEST(BackendTest, RasterPagesBecomeExactImagesAndOneMessage) {
    QTemporaryDir runtime;
    // Set in this process as well, since the listener and the spool path below must lie in the
    // same runtime folder as the child's.
    qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const std::string me = ::getpwuid(::geteuid())->pw_name;
    {
        // Must be listening before the backend runs, because a job nobody listens for is dropped.
        ChannelListener channel;
        ASSERT_TRUE(channel.ok());
        QString err;
        // The "#" in the title separates fields in the job message, so it must arrive as "_".
        ASSERT_EQ(runBackend({QStringLiteral("42"), QString::fromStdString(me), QStringLiteral("季度#报告.pdf"),
                              QStringLiteral("3"), QStringLiteral("sides=two-sided-short-edge landscape")},
                             raster(), runtime.path(), &err),
                  0)
            << err.toStdString();
        ASSERT_TRUE(channel.waitFor(1, 5000));
        platform::JobMessage job;
        ASSERT_TRUE(platform::parseJobMessage(channel.messages()[0], &job));
        const QString spool = QString::fromStdString(platform::virtualPrinterSpoolDir(::geteuid()));
        const QStringList folders = QDir(spool).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1);
        // The folder name begins with the job id filled up to six digits.
        EXPECT_TRUE(folders[0].startsWith(QStringLiteral("000042")));
        // The message names the last page only, so its number is also the page count: two pages
        // give "2.bmp".
        EXPECT_EQ(QString::fromStdString(job.pagePath), spool + folders[0] + QStringLiteral("/2.bmp"));
        EXPECT_EQ(job.documentName, "季度_报告.pdf");
        EXPECT_EQ(job.jobId, "42");
        EXPECT_EQ(job.owner, me);
        EXPECT_EQ(job.printer, "Orlane网络打印机(彩色)");
        EXPECT_EQ(job.copies, 3);
        // Landscape, A5 (11), three copies, colour (the first page), short edge.
        EXPECT_EQ(job.devMode, platform::DevMode::make(2, 11, 3, 2, 3));

        const QImage c(spool + folders[0] + QStringLiteral("/1.bmp"));
        const QImage g(spool + folders[0] + QStringLiteral("/2.bmp"));
        ASSERT_EQ(c.size(), QSize(37, 23));
        ASSERT_EQ(g.size(), QSize(20, 10));
        EXPECT_TRUE(g.isGrayscale());
        // Counts the wrong pixels of both pages, 851 and 200 of them, and checks the sum once
        // rather than reporting each pixel. The mask leaves out the alpha byte, which the raster
        // does not have.
        int wrong = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) wrong += (c.pixel(x, y) & 0xffffff) != (colourAt(x, y) & 0xffffff);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) wrong += qGray(g.pixel(x, y)) != greyAt(x, y);
        EXPECT_EQ(wrong, 0);
    }
    {
        // Nobody listening: the job is dropped and its folder removed.
        const QString spool = QString::fromStdString(platform::virtualPrinterSpoolDir(::geteuid()));
        // The folder of the first job may still be there, so the number before the run is
        // compared, not zero.
        const int before = QDir(spool).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        ::unlink(platform::localChannelPath(::geteuid()).c_str());
        QString err;
        EXPECT_EQ(runBackend({QStringLiteral("43"), QString::fromStdString(me), QStringLiteral("t"), QStringLiteral("1"), QString()},
                             raster(), runtime.path(), &err),
                  5);  // CUPS_BACKEND_CANCEL
        EXPECT_EQ(QDir(spool).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), before);
    }
    {
        // An owner without a local account, and a raster that is none.
        QString err;
        // The owner is looked up by name, so a job for an unknown user ends with the same exit
        // code and a reason on standard error.
        EXPECT_EQ(runBackend({QStringLiteral("44"), QStringLiteral("no-such-user-xq"), QStringLiteral("t"), QStringLiteral("1"), QString()},
                             raster(), runtime.path(), &err),
                  5);
        EXPECT_TRUE(err.contains(QStringLiteral("no local account"))) << err.toStdString();
        // With a listener in place, silence means that the backend sent nothing, not that nobody
        // could hear it.
        ChannelListener channel;
        EXPECT_EQ(runBackend({QStringLiteral("45"), QString::fromStdString(me), QStringLiteral("t"), QStringLiteral("1"), QString()},
                             QByteArray("%PDF-1.4 not raster"), runtime.path(), &err),
                  5);
        EXPECT_TRUE(err.contains(QStringLiteral("page images"))) << err.toStdString();
        // A short wait is enough, as the backend has already ended by now.
        EXPECT_FALSE(channel.waitFor(1, 300));
    }
    // Keeps later tests in this process from using a folder that is removed when this test
    // returns.
    qunsetenv("ORLANE_RUNTIME_DIR");
}
