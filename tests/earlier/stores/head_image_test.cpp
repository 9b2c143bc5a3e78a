// The head-image downloader against the stand-in web service: what is
// fetched at all, what is kept, the grey copy, and one fetch per address.

#include "app/earlier/stores/head_image.h"

#include "app/service/netidentity/managenetobj.h"
#include "standin_web.h"
#include "temp_home.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <sys/stat.h>

using earlier::DOWN_URL_FILE;

namespace {

// Encodes in memory, so no picture file is needed. The 8 by 6 size matters later: the grey copy
// must have the same size, and the pixel read from it lies inside.
std::string pngBytes(const QColor& colour) {
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A file that can't be opened gives the same empty array as an empty one, so a missing picture
// shows up as a failed comparison with its bytes.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The service and the net object are members, so they outlive the downloader that each fetch
// creates and destroys. The assertion in SetUp keeps a test body from running without a started
// service.
class HeadImages : public TempHomeTest {
protected:
    void SetUp() override { ASSERT_TRUE(web.start()); }
    // Paths are passed without a leading slash although the scripts name them with one: the base
    // address supplies it.
    QString url(const std::string& path) const { return QString::fromStdString(web.baseUrl() + path); }
    QString folder() const { return DOWN_URL_FILE::headImageFolder(); }
    // Runs one download to its end; the codes it sent.
    QList<int> fetch(const QString& address) {
        DOWN_URL_FILE d(&net);
        // The spy is attached before the download is asked for, so a code sent from inside
        // downloadFile() is caught too.
        QSignalSpy spy(&d, &DOWN_URL_FILE::send_message);
        d.downloadFile(address);
        // The result of the wait is not used. After ten seconds without an end, the codes sent so
        // far are returned and the caller's comparison fails on them.
        testutil::waitUntil([&] { return !d.isFetching(); }, 10000);
        QList<int> codes;
        for (const QList<QVariant>& s : spy) codes << s.at(0).toInt();
        return codes;
    }
    standin::WebService web;
    ManageNetObj net;
};

TEST_F(HeadImages, APictureIsKeptWithItsGreyCopy) {
    const std::string png = pngBytes(QColor(220, 20, 20));
    web.script("/head/u1.png", standin::WebReply::package(png));
    EXPECT_EQ(fetch(url("head/u1.png")), QList<int>{DOWN_URL_FILE::kEnded});
    EXPECT_EQ(readAll(folder() + "u1.png").toStdString(), png);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder() + "u1.png").constData(), &st), 0);
    // The mask leaves only the permission bits: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The grey copy lies beside the picture under the same name with a "g" added, so u1.png gives
    // u1.pngg.
    const QByteArray grey = readAll(folder() + "u1.pngg");
    ASSERT_TRUE(grey.startsWith("\xff\xd8")) << "not a JPEG";
    const QImage copy = QImage::fromData(grey, "JPG");
    ASSERT_EQ(copy.size(), QSize(8, 6));
    const QColor c = copy.pixelColor(4, 3);
    // JPEG is lossy, hence the tolerances. The red has HSL lightness (220 + 20) / 2 = 120, so 112
    // to 128 passes. A grey weighted as qGray() does it, (220*11 + 20*16 + 20*5) / 32 = 88, would
    // not.
    EXPECT_LE(c.hslSaturation(), 20);
    EXPECT_NEAR(c.lightness(), QColor(220, 20, 20).lightness(), 8);
    // The net object's text list holds an entry only while a fetch is under way; it has to be gone
    // once the fetch has ended.
    EXPECT_TRUE(net.textList().empty());

    // Present already: no second request.
    const size_t requests = web.count();
    EXPECT_EQ(fetch(url("head/u1.png")), QList<int>{DOWN_URL_FILE::kAlreadyThere});
    EXPECT_EQ(web.count(), requests);
}

TEST_F(HeadImages, OnlyAWholePictureIsKept) {
    const std::string png = pngBytes(Qt::blue);
    // A picture as the body of an error page, and a page that is no picture.
    standin::WebReply missing = standin::WebReply::package(png);
    // The body is a valid picture, so only the status can cause the refusal.
    missing.status = 404;
    web.script("/missing.png", missing);
    web.script("/page.png", standin::WebReply::json("<html>not a picture</html>"));
    // Any success but 200 is not the whole picture either.
    standin::WebReply partial = standin::WebReply::package(png);
    partial.status = 206;
    web.script("/partial.png", partial);
    for (const char* name : {"missing.png", "page.png", "partial.png"}) {
        SCOPED_TRACE(name);
        // kEnded is also what a kept picture reports, so the code alone doesn't tell whether
        // anything was stored; the files have to be looked at.
        EXPECT_EQ(fetch(url(name)), QList<int>{DOWN_URL_FILE::kEnded});
        EXPECT_FALSE(QFile::exists(folder() + name));
        EXPECT_FALSE(QFile::exists(folder() + name + "g"));
    }
    // Hidden files are counted as well, so a leftover under a dotted temporary name would show.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(HeadImages, AddressesThatNameNoSafeFileFetchNothing) {
    struct Case {
        const char* address;
        int code;
    } cases[] = {
        {"head/", DOWN_URL_FILE::kAlreadyThere},
        {"head/.profile", DOWN_URL_FILE::kAlreadyThere},
        {"head/..", DOWN_URL_FILE::kAlreadyThere},
        {"head/a%5Cb.png", DOWN_URL_FILE::kAlreadyThere},
        {"head/a..png", DOWN_URL_FILE::kAlreadyThere},
    };
    // A file name that is empty, begins with a dot, or holds two dots in a row or an encoded
    // backslash (%5C) is answered with kAlreadyThere, though no such file exists. The addresses
    // refused further down report kEnded instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(fetch(url(c.address)), QList<int>{c.code});
    }
    // Plain http elsewhere than a loopback address, and other schemes.
    for (const char* address : {"http://example.invalid/a.png", "ftp://127.0.0.1/a.png"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(fetch(QString::fromLatin1(address)), QList<int>{DOWN_URL_FILE::kEnded});
    }
    EXPECT_EQ(web.count(), 0u);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_TRUE(net.textList().empty());
}

TEST_F(HeadImages, ASecondDownloaderForTheSameAddressDoesNothing) {
    const std::string png = pngBytes(Qt::green);
    standin::WebReply slow = standin::WebReply::package(png);
    // The delay keeps the first fetch open while the second downloader asks for the same address.
    slow.delayMs = 300;
    web.script("/u2.png", slow);
    DOWN_URL_FILE first(&net), second(&net);
    QSignalSpy firstSpy(&first, &DOWN_URL_FILE::send_message), secondSpy(&second, &DOWN_URL_FILE::send_message);
    first.downloadFile(url("u2.png"));
    ASSERT_TRUE(first.isFetching());
    second.downloadFile(url("u2.png"));
    EXPECT_FALSE(second.isFetching());
    ASSERT_TRUE(testutil::waitUntil([&] { return !first.isFetching(); }, 10000));
    EXPECT_EQ(firstSpy.size(), 1);
    // The second downloader sends no code, not even when the first one ends, so a caller can't
    // count on a signal from every downloadFile() call.
    EXPECT_EQ(secondSpy.size(), 0);
    EXPECT_EQ(web.count(), 1u);
    EXPECT_EQ(readAll(folder() + "u2.png").toStdString(), png);
}

TEST_F(HeadImages, ADownloaderThatGoesMidwayLeavesNothing) {
    // With a reply that never comes, only the destructor at the end of the block can end this
    // fetch.
    web.script("/u3.png", standin::WebReply::never());
    {
        DOWN_URL_FILE d(&net);
        d.downloadFile(url("u3.png"));
        // Waiting until the request has reached the service makes sure that the downloader is
        // destroyed with a request open and not before one was sent.
        ASSERT_TRUE(web.waitFor(1, 5000));
        EXPECT_EQ(net.textList().size(), 1u);
    }
    EXPECT_TRUE(net.textList().empty());
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    web.stop();
}

}  // namespace
