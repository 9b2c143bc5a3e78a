// Both print cores against a private cupsd with a PostScript file: queue
// (root only; skipped otherwise): the pages of a received job come out with
// their count and orientation.

#include "cupsd.h"
#include "owner_queue.h"

#include "app/service/peers/client_action.h"
#include "app/service/peers/print_cores.h"
#include "app/service/peers/peer_message.h"
#include "app/service/peers/print_request.h"
#include "platform/printsystem.h"
#include "textarchive/textarchive.h"

#include "page_turn.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <iostream>

namespace {

class PrintCores : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = PrivateCupsd::unavailableReason();
        if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        cupsd = std::make_unique<PrivateCupsd>(PrivateCupsd::Options());
        QString error;
        ASSERT_TRUE(cupsd->start(&error)) << error.toStdString();
        testprint::FileQueue queue;
        ASSERT_TRUE(testprint::addFileQueue(*cupsd, queue, &error)) << error.toStdString();
        output = queue.output;
        driverCode = queue.driverCode;
    }
    void TearDown() override {
        peers::setPrintOwnerHooks({});
        if (cupsd) cupsd->stop();
    }

    // A job folder with `pages` page images of w x h in folder "pages".
    QString jobFolder(int pages, int w, int h, const QString& tag = QString()) {
        const QString folder = home.path() + QString("/job-%1x%2%3").arg(w).arg(h).arg(tag);
        QDir().mkpath(folder + "/pages");
        for (int k = 1; k <= pages; ++k) {
            // The left half black: on the printed page it lies along the
            // long side when the page was turned to landscape.
            QImage img(w, h, QImage::Format_RGB32);
            img.fill(Qt::white);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w / 2; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
            EXPECT_TRUE(img.save(QString("%1/pages/%2.bmp").arg(folder).arg(k)));
        }
        return folder;
    }

    // Prints through the core chosen by `core` and returns the PostScript
    // that came out of the queue.
    QByteArray print(int core, const QString& folder, int pages, const platform::DevMode& dm,
                     std::function<int(const std::string&, int, int&)> paperSource = nullptr, bool whole = true) {
        peers::PrintOwnerHooks h;
        h.coreState = [core](const std::string&) { return core; };
        h.paperSource = std::move(paperSource);
        h.printLog = [](const std::string&) {};
        peers::setPrintOwnerHooks(h);
        QFile::remove(output);
        ClientAction action(nullptr, nullptr, 0);
        textarchive::Writer w;
        w.writeString("{\"1\":\"1\"}");
        peers::PeerReader reader(w.text());
        EXPECT_EQ(action.printReceivedJob(folder, "pages", pages, driverCode, "PS", "doc", dm, reader), whole);
        EXPECT_TRUE(cupsd->waitIdle("PS"));
        QFile f(output);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    static int count(const QByteArray& ps, const char* pattern) {
        return static_cast<int>(QString::fromLatin1(ps).count(QRegularExpression(pattern)));
    }
    QList<bool> turned(const QByteArray& ps) { return printtest::turnedPages(ps, home.path() + "/render"); }

    QTemporaryDir home;
    std::unique_ptr<PrivateCupsd> cupsd;
    QString output;
    std::string driverCode;
};

// The Qt core turns each page by its image; the old core prints as the
// requester's device settings say, whatever the image.
TEST_F(PrintCores, PagesComeOutWithTheirCountAndOrientation) {
    struct Case {
        int core;
        QSize image;
        std::int16_t orientation;
        bool turned;
    } cases[] = {
        {0, {1600, 1200}, platform::DevMode::kPortrait, true},
        {0, {1200, 1600}, platform::DevMode::kLandscape, false},
        {2, {1600, 1200}, platform::DevMode::kPortrait, false},
        {2, {1600, 1200}, platform::DevMode::kLandscape, true},
        {2, {1200, 1600}, platform::DevMode::kPortrait, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("core " + std::to_string(c.core) + " image " + std::to_string(c.image.width()) + "x" +
                     std::to_string(c.image.height()) + " orientation " + std::to_string(c.orientation));
        const platform::DevMode dm = platform::DevMode::make(c.orientation, 9, 1, platform::DevMode::kColor, 1);
        const QString folder = jobFolder(3, c.image.width(), c.image.height());
        const QByteArray ps = print(c.core, folder, 3, dm);
        EXPECT_EQ(count(ps, "\n%%Page: "), 3);
        EXPECT_EQ(turned(ps), QList<bool>({c.turned, c.turned, c.turned}));
    }
}

// A page missing below the last one that came prints blank in its place,
// on both cores; a count past the pages that came prints those only and
// does not count as printed.
TEST_F(PrintCores, MissingPagesPrintBlankInTheirPlace) {
    struct Case {
        int core;
        int count;
        int written;
        int missing;  // 0: none
        QList<bool> turned;  // a blank page reads as not turned
        bool whole;
    } cases[] = {
        {0, 3, 3, 2, {true, false, true}, true},
        {2, 3, 3, 2, {true, false, true}, true},
        {0, 50, 2, 0, {true, true}, false},
        {2, 50, 2, 0, {true, true}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("core " + std::to_string(c.core) + " count " + std::to_string(c.count));
        // The Qt core turns a wide image; the old core prints as the
        // settings say.
        const std::int16_t orientation = c.core == 2 ? platform::DevMode::kLandscape : platform::DevMode::kPortrait;
        const platform::DevMode dm = platform::DevMode::make(orientation, 9, 1, platform::DevMode::kColor, 1);
        const QString folder = jobFolder(c.written, 1600, 1200, QString("-%1").arg(++n));
        if (c.missing) {
            ASSERT_TRUE(QFile::remove(QString("%1/pages/%2.bmp").arg(folder).arg(c.missing)));
        }
        const QByteArray ps = print(c.core, folder, c.count, dm, nullptr, c.whole);
        EXPECT_EQ(count(ps, "\n%%Page: "), c.turned.size());
        EXPECT_EQ(turned(ps), c.turned);
    }
}

// The Qt core takes the paper size (and tray) the owner stored for the
// requester's paper number: A5 pages out of an A4 request.
TEST_F(PrintCores, QtCoreUsesTheOwnersPaperForTheRequestedSize) {
    const platform::DevMode dm = platform::DevMode::make(platform::DevMode::kPortrait, 9, 1, platform::DevMode::kColor, 1);
    const QString folder = jobFolder(2, 1200, 1600);
    std::vector<std::pair<std::string, int>> asked;
    const QByteArray a5 = print(0, folder, 2, dm, [&](const std::string& code, int devicePaper, int& qtSize) {
        asked.emplace_back(code, devicePaper);
        qtSize = QPrinter::A5;
        return int(QPrinter::Manual);
    });
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{driverCode, 9}}));
    const QByteArray a4 = print(0, folder, 2, dm);
    EXPECT_TRUE(a5.contains("%%HiResBoundingBox: 0 0 420.00 595.00")) << a5.left(400).toStdString();
    EXPECT_TRUE(a4.contains("%%HiResBoundingBox: 0 0 595.00 842.00")) << a4.left(400).toStdString();
    EXPECT_EQ(count(a5, "\n%%Page: "), 2);
}

}  // namespace

namespace {

// The page image on a custom paper: cut keeps the width, scale maps an A4
// width onto the paper's; paper sides that would make absurd images are
// refused instead of allocated.
TEST(PageImage, CropAndScaleToTheCustomPaper) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ImageHandler page;
    static_cast<QImage&>(page) = QImage(1000, 2000, QImage::Format_RGB32);
    page.fill(Qt::white);
    // A black block in the top-left 100 x 100: it must stay at the top-left.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) page.setPixel(x, y, qRgb(0, 0, 0));
    struct Case {
        bool scale;
        int widthMm, heightMm;
        bool ok;
        QSize size;
        int blackSide;  // the black block's side afterwards
    } cases[] = {
        {false, 0, 0, true, {1000, 2000}, 100},          // no custom paper: unchanged
        {false, 100, 150, true, {1000, 1500}, 100},      // the top 1500 rows
        {true, 0, 0, true, {1000, 2000}, 100},           // unchanged
        {true, 105, 148, true, {500, 704}, 50},          // A6 from an A4 width: half
        {true, 420, 297, true, {2000, 1414}, 200},       // A3 across: twice
        {true, 1, 1, true, {4, 4}, 0},                   // 1000 x 1 / 210: 4 pixels
        {true, 50000, 100, false, {}, 0},                // wider than any page
        {true, 100, 2000000000, false, {}, 0},           // taller than any page, no overflow
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.widthMm) + "x" + std::to_string(c.heightMm));
        const QString target = QString("%1/%2.bmp").arg(dir.path()).arg(++n);
        const bool ok = c.scale ? page.scaleToPaper(c.widthMm, c.heightMm, target)
                                : page.cropToPaper(c.widthMm, c.heightMm, target);
        EXPECT_EQ(ok, c.ok);
        const QImage out(target);
        if (!c.ok) {
            EXPECT_TRUE(out.isNull());
            continue;
        }
        EXPECT_EQ(out.size(), c.size);
        if (c.blackSide > 2) {
            EXPECT_LT(qGray(out.pixel(c.blackSide - 2, c.blackSide - 2)), 64);
            EXPECT_GT(qGray(out.pixel(c.blackSide + 2, c.blackSide + 2)), 192);
        }
    }
}

// The unused helpers: the page stub draws nothing, the trim takes blanks
// from both ends only.
TEST(PageImage, StubDrawsNothingAndTrimTakesOuterBlanks) {
    QImage sheet(50, 50, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    const QImage before = sheet;
    {
        QPainter painter(&sheet);
        ClientAction action(nullptr, nullptr, 0);
        EXPECT_TRUE(action.drawPageStub(1, "/nonexistent", &painter));
        EXPECT_TRUE(action.drawPageStub(-5, QString(), nullptr));
    }
    EXPECT_EQ(sheet, before);
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"   ", ""}, {"a", "a"}, {"  a b  ", "a b"}, {" x", "x"}, {"x ", "x"}, {"\tx ", "\tx"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientAction::trimSpaces(c.first), c.second) << "[" << c.first << "]";
}

}  // namespace
