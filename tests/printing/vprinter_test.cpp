// The device-settings record, the job message, the page image files and the
// spool folder rule, without a CUPS server.

#include "platform/bmpfile.h"
#include "platform/devmode.h"
#include "platform/jobmessage.h"
#include "platform/localchannel.h"
#include "platform/printsystem.h"
#include "platform/vprinterspool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::DevMode;

namespace {

// The bytes a Windows DEVMODEW of 220 bytes has for these fields, laid out
// by hand from the structure's public offsets.
std::string windowsBytes(int orient, int paper, int copies, int color, int duplex) {
    // Starting from 220 zero bytes means every field not put below, the device name at the front
    // included, must also be zero in the record under test.
    std::string b(220, '\0');
    // Stores v as two bytes, low byte first, as Windows does: 220 at offset 68 becomes 0xdc at 68
    // and 0x00 at 69.
    auto put = [&b](int off, int v) {
        b[off] = static_cast<char>(v & 0xff);
        b[off + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    put(68, 220);
    put(76, orient);
    put(78, paper);
    put(86, copies);
    put(92, color);
    put(94, duplex);
    return b;
}

}  // namespace

TEST(DevModeTest, JobOptionsGiveTheWindowsBytes) {
    // Each expected record is built by windowsBytes, not by DevMode, so a wrong offset in DevMode
    // cannot cancel itself out. The rows also fix the edge cases: "landscape" with an empty value
    // turns the page but "false" does not, "A3,tray1" counts as A3, "A4.Fullbleed" as A4, 0 copies
    // become 1, and a custom size gives paper 0.
    struct Case {
        std::map<std::string, std::string> options;
        int copies;
        bool colour;
        std::string pageSize;
        std::string expected;
    } cases[] = {
        {{{"landscape", ""}}, 2, true, "A4", windowsBytes(2, 9, 2, 2, 1)},
        {{{"orientation-requested", "4"}, {"sides", "two-sided-long-edge"}}, 1, false, "Letter", windowsBytes(2, 1, 1, 1, 2)},
        {{{"sides", "two-sided-short-edge"}, {"media", "A3,tray1"}}, 3, true, "", windowsBytes(1, 8, 3, 2, 3)},
        {{{"Duplex", "DuplexNoTumble"}, {"PageSize", "A5"}}, 1, false, "", windowsBytes(1, 11, 1, 1, 2)},
        {{{"landscape", "false"}}, 0, true, "A4.Fullbleed", windowsBytes(1, 9, 1, 2, 1)},
        {{}, 1, true, "Custom.100x100mm", windowsBytes(1, 0, 1, 2, 1)},
    };
    for (const auto& c : cases) {
        const DevMode d = platform::devModeFromJobOptions(c.options, c.copies, c.colour, c.pageSize);
        EXPECT_EQ(d.toString(), c.expected) << c.pageSize;
        EXPECT_EQ(d.toString()[0], '\0');  // the device name stays empty
    }
}

TEST(DevModeTest, ReaderTakesAtMost220BytesAndDeviceModeMapsToCupsOptions) {
    // The filler is not zero, so copied bytes can be told from the zero fill behind them. Of the
    // 1025 bytes offered only 220 may be taken; with 10, the other 210 stay zero, and a negative
    // length copies nothing.
    std::string block(1025, '\x7f');
    const DevMode all = DevMode::fromBytes(block.data(), 1025);
    EXPECT_EQ(all.toString(), std::string(220, '\x7f'));
    const DevMode part = DevMode::fromBytes(block.data(), 10);
    EXPECT_EQ(part.toString(), std::string(10, '\x7f') + std::string(210, '\0'));
    EXPECT_EQ(DevMode::fromBytes(block.data(), -5).toString(), std::string(220, '\0'));

    // The arguments are in windowsBytes order: orientation 2, paper 9, 3 copies, colour 1, duplex
    // 3. They come out as "4", "A4", "3", "monochrome" and "two-sided-short-edge".
    DevMode d = DevMode::make(2, 9, 3, 1, 3);
    // Scale and paper source get no CUPS option here; they must be reported by field name in
    // unhonoured, in this order.
    d.setI16(DevMode::kDmScale, 50);
    d.setI16(DevMode::kDmDefaultSource, 7);
    const auto o = platform::jobOptionsForDevMode(d);
    // Going through a map makes the checks independent of option order, and an option that is
    // absent reads as an empty string and fails its comparison.
    std::map<QString, QString> m(o.options.begin(), o.options.end());
    EXPECT_EQ(m[QStringLiteral("orientation-requested")], QStringLiteral("4"));
    EXPECT_EQ(m[QStringLiteral("media")], QStringLiteral("A4"));
    EXPECT_EQ(m[QStringLiteral("copies")], QStringLiteral("3"));
    EXPECT_EQ(m[QStringLiteral("print-color-mode")], QStringLiteral("monochrome"));
    EXPECT_EQ(m[QStringLiteral("sides")], QStringLiteral("two-sided-short-edge"));
    EXPECT_EQ(o.unhonoured, (QStringList{QStringLiteral("dmScale"), QStringLiteral("dmDefaultSource")}));
}

TEST(JobMessageTest, ExactFormatRoundTripAndFitting) {
    platform::JobMessage j;
    j.pagePath = "/run/user/1000/Orlane/TEMP/netprinter/000007abcdef/3.bmp";
    // "#" separates the fields of the message, so one inside the name would shift all later
    // fields. buildJobMessage puts "_" in its place, and the original name does not come back from
    // parsing.
    j.documentName = "report #2.pdf";
    j.jobId = "7";
    j.owner = "alice";
    j.printer = "Orlane网络打印机";
    j.copies = 2;
    j.devMode = DevMode::make(2, 9, 2, 2, 1);
    const std::string m = platform::buildJobMessage(j);
    // The last two text fields are the copies (2) and the byte length of the settings (220) that
    // follow the final "#".
    const std::string text = "netprinter#0#/run/user/1000/Orlane/TEMP/netprinter/000007abcdef/3.bmp#report _2.pdf#7#alice#"
                             "Orlane网络打印机#2#220#";
    ASSERT_EQ(m, text + windowsBytes(2, 9, 2, 2, 1));
    // The dispatcher's reading: the text ends at the first NUL, which is the
    // first device-settings byte; its last "#" is the one before them.
    EXPECT_EQ(m.find('\0'), text.size());
    platform::JobMessage back;
    ASSERT_TRUE(platform::parseJobMessage(m, &back));
    EXPECT_EQ(back.pagePath, j.pagePath);
    EXPECT_EQ(back.documentName, "report _2.pdf");
    EXPECT_EQ(back.copies, 2);
    EXPECT_EQ(back.devMode, j.devMode);

    // A long document name is shortened by whole characters to fit 1024 bytes.
    std::string longName;
    // 400 characters of 3 UTF-8 bytes each make 1200 bytes, more than a whole message may hold.
    for (int i = 0; i < 400; ++i) longName += "文";
    j.documentName = longName;
    const std::string l = platform::buildJobMessage(j);
    ASSERT_EQ(l.size() <= platform::kLocalChannelMaxMessage, true);
    // Cutting in steps of 3 bytes leaves at most 2 unused, so the size must lie between 1022 and
    // 1024.
    EXPECT_GT(l.size(), platform::kLocalChannelMaxMessage - 3);
    ASSERT_TRUE(platform::parseJobMessage(l, &back));
    EXPECT_EQ(back.documentName.size() % 3, 0u);
    EXPECT_EQ(longName.compare(0, back.documentName.size(), back.documentName), 0);
    // A path that alone cannot fit gives no message.
    j.pagePath = std::string(900, 'p');
    EXPECT_TRUE(platform::buildJobMessage(j).empty());
}

TEST(BmpFileTest, ColourAndGreyPagesReadBackWithQt) {
    QTemporaryDir dir;
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    for (bool grey : {false, true}) {
        // A colour row of 21 bytes takes 24 in the file, a grey row of 7 takes 8.
        const unsigned w = 7, h = 5;  // odd width: rows are padded to 4 bytes
        platform::BmpFile bmp;
        const std::string name = grey ? "g.bmp" : "c.bmp";
        ASSERT_TRUE(bmp.create(fd, name, w, h, grey));
        // Sized for colour; a grey page uses only the first w bytes.
        std::vector<std::uint8_t> row(w * 3);
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                if (grey) row[x] = static_cast<std::uint8_t>(x * 30 + y);
                else {
                    // Bytes go in as red, green, blue. Each channel has its own pattern, so
                    // swapped channels or rows written upside down would show up when the pixels
                    // are compared. The largest values, 180 and 160, fit a byte.
                    row[x * 3] = static_cast<std::uint8_t>(x * 30);
                    row[x * 3 + 1] = static_cast<std::uint8_t>(y * 40);
                    row[x * 3 + 2] = 200;
                }
            }
            ASSERT_TRUE(bmp.writeRow(y, row.data()));
        }
        ASSERT_TRUE(bmp.close());
        QImage img(dir.path() + QLatin1Char('/') + QString::fromStdString(name));
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.size(), QSize(w, h));
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                // For colour the mask drops the alpha byte, which Qt fills in itself, so only the
                // three colour channels are compared.
                const QRgb p = img.pixel(x, y);
                if (grey) EXPECT_EQ(qGray(p), static_cast<int>(x * 30 + y));
                else EXPECT_EQ(p & 0xffffff, qRgb(x * 30, y * 40, 200) & 0xffffff);
            }
        // A file of that name is never replaced.
        platform::BmpFile again;
        EXPECT_FALSE(again.create(fd, name, w, h, grey));
    }
    ::close(fd);
}

TEST(SpoolFolderTest, PrivateChainJobFoldersAndRefusals) {
    QTemporaryDir runtime;
    // The "rt" folder does not exist yet, so openOwnSpoolDir must create the whole chain below the
    // temporary folder.
    qputenv("ORLANE_RUNTIME_DIR", QFile::encodeName(runtime.path() + QStringLiteral("/rt")));
    const std::string spool = platform::virtualPrinterSpoolDir(::geteuid());
    EXPECT_EQ(spool, (runtime.path() + QStringLiteral("/rt/Orlane/TEMP/netprinter/")).toStdString());
    const int fd = platform::openOwnSpoolDir();
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::stat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string a, b;
    // The name begins with the last six digits of the job number, 1234567 giving "234567". Because
    // numbers can therefore coincide, the rest must differ even for the same job.
    const int ja = platform::makeJobFolder(fd, 1234567, &a);
    const int jb = platform::makeJobFolder(fd, 1234567, &b);
    ASSERT_GE(ja, 0);
    ASSERT_GE(jb, 0);
    EXPECT_EQ(a.size(), platform::kJobFolderNameLength);
    EXPECT_EQ(a.substr(0, 6), "234567");
    EXPECT_NE(a, b);
    EXPECT_TRUE(platform::isJobFolderName(a));
    EXPECT_FALSE(platform::isJobFolderName("../etc/x"));
    ::close(::openat(ja, "1.bmp", O_CREAT | O_WRONLY, 0600));
    // The folder still holds 1.bmp and is open through ja, so removal has to empty it first.
    platform::removeJobFolder(fd, a);
    EXPECT_NE(::access((spool + a).c_str(), F_OK), 0);
    ::close(ja);
    ::close(jb);
    ::close(fd);

    // A link in place of a folder on the way is refused, not followed.
    const std::string temp = (runtime.path() + QStringLiteral("/rt/Orlane/TEMP")).toStdString();
    // The real folders stay intact behind the link, so following it would succeed; the refusal can
    // come only from the link itself.
    ASSERT_EQ(::rename(temp.c_str(), (temp + ".old").c_str()), 0);
    ASSERT_EQ(::symlink((temp + ".old").c_str(), temp.c_str()), 0);
    EXPECT_LT(platform::openOwnSpoolDir(), 0);
    qunsetenv("ORLANE_RUNTIME_DIR");
}
