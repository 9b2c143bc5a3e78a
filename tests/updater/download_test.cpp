// The package download: reuse, digest, redirects, failures, TLS and the
// package signature, against the web stand-in and a TLS server of the test.

#include "updater/down_url_file.h"
#include "updater/package_signature.h"
#include "updater/update_seams.h"

#include "standin_web.h"
#include "updater_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <map>
#include <memory>

namespace {

struct Outcome {
    int code = 0;
    int reports = 0;
    bool decidedInCall = false;
    QString path;
    qint64 received = -1, total = -1;
    int redirects = 0;
};

Outcome fetch(const QString& url, const QString& md5, int idleMs = 0) {
    DownUrlFile d;
    Outcome o;
    QObject::connect(&d, &DownUrlFile::send_message, [&](int c) {
        o.code = c;
        ++o.reports;
    });
    QObject::connect(&d, &DownUrlFile::send_updateDataReadProgress, [&](qint64 r, qint64 t) {
        o.received = r;
        o.total = t;
    });
    d.setMd5(md5);
    if (idleMs > 0) d.setIdleTimeoutMs(idleMs);
    d.download(url);
    o.decidedInCall = d.isFinished();
    EXPECT_TRUE(fixture::waitUntil([&] { return o.reports > 0; }, 15000)) << url.toStdString();
    // Exactly one outcome per download.
    fixture::waitUntil([] { return false; }, 50);
    EXPECT_EQ(o.reports, 1);
    o.path = d.localPath();
    o.redirects = d.redirectCount();
    return o;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

class DownloadTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        base = QString::fromStdString(web.baseUrl());
        package = QByteArray("PK-package-") + QByteArray(100000, 'x');
        digest = fixture::md5Upper(package);
        fixture::setSigningKeySetting(QString());
    }
    void TearDown() override { fixture::setSigningKeySetting(QString()); }

    // Each case starts without packages from the last one.
    void clearDownloads() { QDir(home.path() + "/Orlane/update").removeRecursively(); }

    standin::WebService web;
    QString base;
    QByteArray package;
    QString digest;
};

TEST_F(DownloadTest, DownloadsIntoThePrivateFolderAndReusesACheckedFile) {
    web.script("/download/pkg.zip", standin::WebReply::package(package.toStdString()));
    const Outcome first = fetch(base + "download/pkg.zip", digest);
    EXPECT_EQ(first.code, 1);
    EXPECT_FALSE(first.decidedInCall);
    EXPECT_EQ(first.path, home.path() + "/Orlane/update/pkg.zip");
    EXPECT_EQ(fileBytes(first.path), package);
    EXPECT_EQ(first.received, package.size());
    EXPECT_EQ(first.total, package.size());
    EXPECT_EQ(QFileInfo(home.path() + "/Orlane/update").permissions() & 0x0077, 0);  // others: nothing
    EXPECT_FALSE(QFileInfo(first.path).isExecutable());

    // Present with the right digest: decided in the call, nothing requested.
    const size_t requests = web.count();
    const Outcome again = fetch(base + "download/pkg.zip", digest);
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.decidedInCall);
    EXPECT_EQ(web.count(), requests);

    // Present with another digest: deleted and fetched anew.
    QFile f(first.path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("stale");
    f.close();
    const Outcome fresh = fetch(base + "download/pkg.zip", digest);
    EXPECT_EQ(fresh.code, 1);
    EXPECT_EQ(web.count(), requests + 1);
    EXPECT_EQ(fileBytes(fresh.path), package);
}

TEST_F(DownloadTest, ResultCodesOfFailedTransfers) {
    web.script("/pkg/good.zip", standin::WebReply::package(package.toStdString()));
    web.script("/pkg/missing.zip", standin::WebReply::json("{}", 404));
    web.script("/pkg/dropped.zip", standin::WebReply::drop());
    web.script("/pkg/stalled.zip", standin::WebReply::stall(std::string(5000, 'y'), 90000));
    struct Case {
        const char* name;
        QString url;
        QString md5;
        int code;
        bool fileStays;
        bool decidedInCall;
    } cases[] = {
        {"digest mismatch", base + "pkg/good.zip", fixture::md5Upper("other"), 3, true, false},
        {"lower-case digest", base + "pkg/good.zip", digest.toLower(), 3, true, false},
        {"http error", base + "pkg/missing.zip", digest, 2, false, false},
        {"dropped connection", base + "pkg/dropped.zip", digest, 2, false, false},
        {"stalled transfer", base + "pkg/stalled.zip", digest, 2, false, false},
        {"URL ending in /", base + "pkg/", digest, 2, false, true},
        {"plain http elsewhere", "http://192.0.2.1/pkg/good.zip", digest, 2, false, true},
        {"other scheme", "ftp://127.0.0.1/pkg/good.zip", digest, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDownloads();
        const Outcome o = fetch(c.url, c.md5, 400);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.decidedInCall, c.decidedInCall);
        EXPECT_EQ(QFileInfo(o.path).isFile(), c.fileStays);
    }
}

TEST_F(DownloadTest, FollowsTwoRedirectsAndDiscardsTheirBodies) {
    web.script("/a/pkg.zip", standin::WebReply::redirect("/b/pkg.zip", 301));
    web.script("/b/pkg.zip", standin::WebReply::redirect(base.toStdString() + "c/pkg.zip", 302));
    web.script("/c/pkg.zip", standin::WebReply::package(package.toStdString()));
    const Outcome two = fetch(base + "a/pkg.zip", digest);
    EXPECT_EQ(two.code, 1);
    EXPECT_EQ(two.redirects, 2);
    EXPECT_EQ(fileBytes(two.path), package);  // no "moved" from the redirects
    std::vector<std::string> paths;
    for (const auto& r : web.records()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/pkg.zip", "/b/pkg.zip", "/c/pkg.zip"}));

    // A third redirect ends the chain: nothing of the package was written.
    web.clear();
    clearDownloads();
    web.script("/z/pkg.zip", standin::WebReply::redirect("/a/pkg.zip"));
    const Outcome three = fetch(base + "z/pkg.zip", digest);
    EXPECT_EQ(three.code, 3);
    EXPECT_EQ(three.redirects, 3);
    EXPECT_EQ(web.count(), 3u);

    // A redirect off the loopback over plain http is not followed.
    web.clear();
    clearDownloads();
    web.script("/x/pkg.zip", standin::WebReply::redirect("http://192.0.2.1/pkg.zip"));
    const Outcome away = fetch(base + "x/pkg.zip", digest);
    EXPECT_EQ(away.code, 2);
    EXPECT_FALSE(QFileInfo(away.path).exists());
}

// A TLS server of the test: each connection gets the raw reply scripted for
// its path.
class TlsServer : public QTcpServer {
public:
    QSslConfiguration conf;
    std::map<QByteArray, QByteArray> replies;
    int requests = 0;

protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setSslConfiguration(conf);
        auto head = std::make_shared<QByteArray>();
        QObject::connect(s, &QSslSocket::readyRead, s, [this, s, head] {
            *head += s->readAll();
            if (!head->contains("\r\n\r\n")) return;
            ++requests;
            const QByteArray path = head->split(' ').value(1);
            auto it = replies.find(path);
            s->write(it != replies.end() ? it->second
                                         : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
            s->disconnectFromHost();
        });
        s->startServerEncryption();
    }
};

QByteArray okReply(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(DownloadTest, HttpsChecksTheCertificateAndNeverFallsBackToHttp) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS library";
    const QString dir = qEnvironmentVariable("ORLANE_TEST_SRC") + "/fixtures/";
    QFile certFile(dir + "tls_cert.pem"), keyFile(dir + "tls_key.pem");
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(&certFile, QSsl::Pem);  // self-signed for 127.0.0.1
    TlsServer server;
    server.conf = QSslConfiguration::defaultConfiguration();
    server.conf.setLocalCertificate(cert);
    server.conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString tls = QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort());
    web.script("/plain/pkg.zip", standin::WebReply::package(package.toStdString()));
    server.replies["/pkg.zip"] = okReply(package);
    server.replies["/to-http/pkg.zip"] =
        "HTTP/1.1 302 Found\r\nLocation: " + (base + "plain/pkg.zip").toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
    server.replies["/to-https/pkg.zip"] = "HTTP/1.1 302 Found\r\nLocation: /pkg.zip\r\nContent-Length: 0\r\n\r\n";

    // Nobody vouches for the certificate: the TLS code, no file.
    const Outcome untrusted = fetch(tls + "pkg.zip", digest);
    EXPECT_EQ(untrusted.code, 4);
    EXPECT_FALSE(QFileInfo(untrusted.path).exists());
    EXPECT_EQ(server.requests, 0);

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.setCaCertificates(trusting.caCertificates() << cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const Outcome trusted = fetch(tls + "to-https/pkg.zip", digest);
    const QByteArray trustedBytes = fileBytes(trusted.path);
    clearDownloads();
    const Outcome downgrade = fetch(tls + "to-http/pkg.zip", digest);
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(trusted.code, 1);
    EXPECT_EQ(trustedBytes, package);
    EXPECT_EQ(downgrade.code, 2);
    EXPECT_EQ(web.count(), 0u);  // the http address was never asked
}

TEST_F(DownloadTest, SignatureIsRequiredWhenAKeyIsSet) {
    fixture::SigningKey key, otherKey;
    web.script("/s/pkg.zip", standin::WebReply::package(package.toStdString()));
    web.script("/s/pkg.zip.sig", standin::WebReply::package(key.signBase64(package).toStdString()));
    web.script("/w/pkg.zip", standin::WebReply::package(package.toStdString()));
    web.script("/w/pkg.zip.sig", standin::WebReply::package(otherKey.signBase64(package).toStdString()));
    web.script("/m/pkg.zip", standin::WebReply::package(package.toStdString()));
    web.script("/t/pkg.zip", standin::WebReply::package(package.toStdString()));
    web.script("/t/pkg.zip.sig", standin::WebReply::package(key.signBase64(package + "!").toStdString()));
    struct Case {
        const char* name;
        QString keySetting;
        const char* path;
        int code;
        bool sigAsked;
    } cases[] = {
        {"valid", key.publicBase64(), "s/pkg.zip", 1, true},
        {"valid, PEM key", key.publicPem(), "s/pkg.zip", 1, true},
        {"wrong key", key.publicBase64(), "w/pkg.zip", 3, true},
        {"missing when required", key.publicBase64(), "m/pkg.zip", 3, true},
        {"signs other bytes", key.publicBase64(), "t/pkg.zip", 3, true},
        {"unusable key", "bm90IGEga2V5", "s/pkg.zip", 3, true},
        {"no key: not required", QString(), "m/pkg.zip", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::setSigningKeySetting(c.keySetting);
        web.clear();
        clearDownloads();
        const Outcome o = fetch(base + c.path, digest);
        EXPECT_EQ(o.code, c.code);
        // A package that fails its signature is not kept for reuse.
        EXPECT_EQ(QFileInfo(o.path).exists(), c.code == 1);
        bool asked = false;
        for (const auto& r : web.records()) asked |= r.path == std::string("/") + c.path + ".sig";
        EXPECT_EQ(asked, c.sigAsked);
    }

    // A file already present is reused only with a valid signature.
    fixture::setSigningKeySetting(key.publicBase64());
    const Outcome kept = fetch(base + "s/pkg.zip", digest);
    ASSERT_EQ(kept.code, 1);
    EXPECT_TRUE(fetch(base + "s/pkg.zip", digest).decidedInCall);
    // Same file name and digest, but its address offers a foreign signature.
    const Outcome reusedUnsigned = fetch(base + "w/pkg.zip", digest);
    EXPECT_EQ(reusedUnsigned.code, 3);
}

TEST(PackageSignatureTest, VerifiesOnlyTheSignedBytesWithTheRightKey) {
    TempHome home;
    fixture::SigningKey key, other;
    const QString path = home.path() + "/p.bin";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("payload");
    f.close();
    QByteArray wrapped = key.signBase64("payload");
    wrapped.insert(20, "\n  ");
    EXPECT_TRUE(updater::verifyPackage(path, key.signBase64("payload"), key.publicBase64()));
    EXPECT_TRUE(updater::verifyPackage(path, wrapped, key.publicBase64()));  // white space ignored
    EXPECT_FALSE(updater::verifyPackage(path, key.signBase64("payload"), other.publicBase64()));
    EXPECT_FALSE(updater::verifyPackage(path, key.signBase64("payloaD"), key.publicBase64()));
    EXPECT_FALSE(updater::verifyPackage(path, key.signBase64("payload").left(40), key.publicBase64()));
    EXPECT_FALSE(updater::verifyPackage(path, "", key.publicBase64()));
    EXPECT_FALSE(updater::verifyPackage(path, key.signBase64("payload"), ""));
    EXPECT_FALSE(updater::verifyPackage(home.path() + "/absent", key.signBase64("payload"), key.publicBase64()));
}

}  // namespace
