// The package download: reuse, digest, redirects, failures, TLS and the
// signed manifest, against the web stand-in and a TLS server of the test.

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

// Runs DownUrlFile against a scripted loopback web service and a TLS server, and checks the
// reported code, the file left on disk and the requests that arrived. fetch() drives one download
// to its end and condenses it into an Outcome; the fixture supplies the running service, a package
// with its digest, and a key pair. The release key is shared by the whole process, so SetUp
// installs it and TearDown empties it. The codes seen here are 1 for a kept package, 2 for a
// failed transfer or refused address, 3 for a package that fails its checks or a third redirect,
// and 4 for TLS. The last test calls the signature and version functions directly, without a
// download.
struct Outcome {
    int code = 0;
    int reports = 0;
    // True when isFinished() already holds as download() returns, before the test has waited for
    // anything.
    bool decidedInCall = false;
    QString path;
    // Both stay at -1 when no progress signal arrives, which keeps "never reported" apart from a
    // report of zero bytes.
    qint64 received = -1, total = -1;
    int redirects = 0;
};

// An idleMs of 0 keeps the downloader's own idle timeout. The result is sampled from the object
// before it goes out of scope, so a caller needing refusal() must run its own DownUrlFile.
Outcome fetch(const QString& url, const QString& md5, int idleMs = 0) {
    DownUrlFile d;
    Outcome o;
    // Connected before download() is called, because some addresses are decided inside that call
    // and a later connection could miss the signal.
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
    // A fatal ASSERT cannot be used in a function that returns a value. After a timeout the helper
    // goes on and returns code 0, which matches no expected result.
    EXPECT_TRUE(fixture::waitUntil([&] { return o.reports > 0; }, 15000)) << url.toStdString();
    // Exactly one outcome per download.
    fixture::waitUntil([] { return false; }, 50);
    // The condition of the wait above is constantly false, so it lasts its full 50 ms and gives a
    // second, unwanted signal time to arrive and be counted.
    EXPECT_EQ(o.reports, 1);
    o.path = d.localPath();
    o.redirects = d.redirectCount();
    return o;
}

// An unreadable file yields a marker instead of an empty array, so a missing file cannot be
// mistaken for an empty one.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

class DownloadTest : public TempHomeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.start());
        // The base address ends in a slash: tests append "download/pkg.zip" and find the request
        // recorded as "/download/pkg.zip".
        base = QString::fromStdString(web.baseUrl());
        package = QByteArray("PK-package-") + QByteArray(100000, 'x');
        // Upper case matters: the digest is compared as text, and the same digest in lower case is
        // refused in ResultCodesOfFailedTransfers.
        digest = fixture::md5Upper(package);
        updater::setReleaseKey(key.publicBase64());
    }
    void TearDown() override { updater::setReleaseKey(QString()); }

    // Each case starts without packages from the last one.
    void clearDownloads() { QDir(home.path() + "/Orlane/update").removeRecursively(); }
    // Matches the whole path, so requests for "/download/pkg.zip.manifest" do not count towards
    // "/download/pkg.zip".
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : web.records()) n += r.path == path;
        return n;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : web.records()) out.push_back(r.path);
        return out;
    }

    fixture::SigningKey key;

    standin::WebService web;
    QString base;
    QByteArray package;
    QString digest;
};

TEST_F(DownloadTest, DownloadsIntoThePrivateFolderAndReusesACheckedFile) {
    fixture::publishSigned(web, "/download/pkg.zip", package, key);
    const Outcome first = fetch(base + "download/pkg.zip", digest);
    EXPECT_EQ(first.code, 1);
    EXPECT_FALSE(first.decidedInCall);
    EXPECT_EQ(first.path, home.path() + "/Orlane/update/pkg.zip");
    EXPECT_EQ(fileBytes(first.path), package);
    EXPECT_EQ(first.received, package.size());
    EXPECT_EQ(first.total, package.size());
    // Qt gives each class of user one hex digit of the flags: 0x0070 is the group and 0x0007 the
    // others. A folder of mode 0700 therefore leaves zero under this mask.
    EXPECT_EQ(QFileInfo(home.path() + "/Orlane/update").permissions() & 0x0077, 0);  // others: nothing
    EXPECT_FALSE(QFileInfo(first.path).isExecutable());

    // Present with the right digest: decided in the call, only its
    // manifest asked for again.
    ASSERT_EQ(requestsFor("/download/pkg.zip"), 1u);
    const Outcome again = fetch(base + "download/pkg.zip", digest);
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.decidedInCall);
    EXPECT_EQ(requestsFor("/download/pkg.zip"), 1u);
    // One request belongs to the first download and one to the reuse. A matching digest saves the
    // transfer of the package but not the check of its manifest.
    EXPECT_EQ(requestsFor("/download/pkg.zip.manifest"), 2u);

    // Present with another digest: deleted and fetched anew.
    QFile f(first.path);
    // Overwritten in place, so the next download finds a file of the right name whose five bytes
    // no longer match the digest.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("stale");
    f.close();
    const Outcome fresh = fetch(base + "download/pkg.zip", digest);
    EXPECT_EQ(fresh.code, 1);
    EXPECT_EQ(requestsFor("/download/pkg.zip"), 2u);
    EXPECT_EQ(fileBytes(fresh.path), package);
}

TEST_F(DownloadTest, ResultCodesOfFailedTransfers) {
    // No manifest is published for this package. Both cases that use it fail on the digest, which
    // is checked before a manifest would be needed.
    web.script("/pkg/good.zip", standin::WebReply::package(package.toStdString()));
    web.script("/pkg/missing.zip", standin::WebReply::json("{}", 404));
    web.script("/pkg/dropped.zip", standin::WebReply::drop());
    web.script("/pkg/stalled.zip", standin::WebReply::stall(std::string(5000, 'y'), 90000));
    // decidedInCall marks the addresses refused without waiting for a transfer; fileStays marks
    // the cases where a complete package arrived but its digest was wrong.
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
        // The first two cases share one URL and leave their file behind, so without this the
        // second would start from the first one's package.
        clearDownloads();
        // The 400 ms idle limit is what ends the stalled transfer, well inside the 15 seconds
        // fetch() is willing to wait.
        const Outcome o = fetch(c.url, c.md5, 400);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.decidedInCall, c.decidedInCall);
        // Failed transfers leave no partial file. A complete package with the wrong digest stays,
        // and the next download of that name replaces it, as the reuse test shows.
        EXPECT_EQ(QFileInfo(o.path).isFile(), c.fileStays);
    }
}

TEST_F(DownloadTest, FollowsTwoRedirectsAndDiscardsTheirBodies) {
    // The first hop has a relative target and status 301, the second an absolute one and 302, so
    // both forms are resolved on the way.
    web.script("/a/pkg.zip", standin::WebReply::redirect("/b/pkg.zip", 301));
    web.script("/b/pkg.zip", standin::WebReply::redirect(base.toStdString() + "c/pkg.zip", 302));
    fixture::publishSigned(web, "/c/pkg.zip", package, key);
    // The manifest lies beside the address the package was asked at.
    fixture::publishSigned(web, "/a/pkg.zip", package, key);
    // publishSigned() has just scripted the package itself at this path. The redirect has to be
    // set again afterwards, because the latest script for a path is the one served.
    web.script("/a/pkg.zip", standin::WebReply::redirect("/b/pkg.zip", 301));
    const Outcome two = fetch(base + "a/pkg.zip", digest);
    EXPECT_EQ(two.code, 1);
    EXPECT_EQ(two.redirects, 2);
    EXPECT_EQ(fileBytes(two.path), package);  // no "moved" from the redirects
    // The order shows that the manifest is requested after the package has arrived, and that its
    // address comes from the original "/a/pkg.zip", not from "/c/pkg.zip" where the chain ended.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/a/pkg.zip", "/b/pkg.zip", "/c/pkg.zip", "/a/pkg.zip.manifest",
                                                 "/a/pkg.zip.manifest.sig"}));

    // A third redirect ends the chain: nothing of the package was written.
    web.clear();
    clearDownloads();
    // web.clear() drops the recorded requests but keeps the scripts, so this adds a hop in front
    // of the old chain: z to a, a to b, b to c.
    web.script("/z/pkg.zip", standin::WebReply::redirect("/a/pkg.zip"));
    const Outcome three = fetch(base + "z/pkg.zip", digest);
    EXPECT_EQ(three.code, 3);
    // The refused redirect is counted too. The three requests are z, a and b; the package at c is
    // never asked for.
    EXPECT_EQ(three.redirects, 3);
    EXPECT_EQ(web.count(), 3u);

    // A redirect off the loopback over plain http is not followed.
    web.clear();
    clearDownloads();
    web.script("/x/pkg.zip", standin::WebReply::redirect("http://192.0.2.1/pkg.zip"));
    const Outcome away = fetch(base + "x/pkg.zip", digest);
    // The same code as for a plain http address given directly, whereas a chain that is too long
    // ends with 3.
    EXPECT_EQ(away.code, 2);
    EXPECT_FALSE(QFileInfo(away.path).exists());
}

// A TLS server of the test: each connection gets the raw reply scripted for
// its path.
class TlsServer : public QTcpServer {
public:
    // Copied onto each socket as it connects, so the certificate and key must be set before the
    // first client arrives.
    QSslConfiguration conf;
    std::map<QByteArray, QByteArray> replies;
    // Counts complete request heads, not connections: a client that breaks off during the
    // handshake leaves it unchanged.
    int requests = 0;

protected:
    // Takes the raw descriptor itself, since the connection has to become an encrypted socket. The
    // sockets are children of the server and are destroyed with it at the latest.
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setSslConfiguration(conf);
        // A request may arrive in several pieces. The buffer is shared with the handler so that it
        // outlives this function and grows until the blank line that ends the head.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(s, &QSslSocket::readyRead, s, [this, s, head] {
            *head += s->readAll();
            if (!head->contains("\r\n\r\n")) return;
            ++requests;
            // The second word of the request line: "GET /pkg.zip HTTP/1.1" gives "/pkg.zip".
            // value() returns an empty array when there is no such word, which leads to the 404
            // reply.
            const QByteArray path = head->split(' ').value(1);
            auto it = replies.find(path);
            s->write(it != replies.end() ? it->second
                                         : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
            // Closes only after the pending reply has been written, so the client receives all of
            // it.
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
    // The http target would really answer, so a followed downgrade would show up as a recorded
    // request instead of failing for lack of a file.
    web.script("/plain/pkg.zip", standin::WebReply::package(package.toStdString()));
    server.replies["/pkg.zip"] = okReply(package);
    // Published under "/to-https/", beside the address first asked for; the redirect's target
    // "/pkg.zip" has no manifest of its own.
    const QByteArray manifest = fixture::manifestOf("pkg.zip", "3.0.5.2", package);
    server.replies["/to-https/pkg.zip.manifest"] = okReply(manifest);
    server.replies["/to-https/pkg.zip.manifest.sig"] = okReply(key.signBase64(manifest));
    // Plain http to the loopback is accepted when asked for directly, as the other tests do. What
    // this case exercises is the step down from https.
    server.replies["/to-http/pkg.zip"] =
        "HTTP/1.1 302 Found\r\nLocation: " + (base + "plain/pkg.zip").toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
    server.replies["/to-https/pkg.zip"] = "HTTP/1.1 302 Found\r\nLocation: /pkg.zip\r\nContent-Length: 0\r\n\r\n";

    // Nobody vouches for the certificate: the TLS code, no file.
    const Outcome untrusted = fetch(tls + "pkg.zip", digest);
    EXPECT_EQ(untrusted.code, 4);
    EXPECT_FALSE(QFileInfo(untrusted.path).exists());
    // The client gives up during the handshake, before it sends any request.
    EXPECT_EQ(server.requests, 0);

    // The default TLS configuration is shared by the process, so the certificate is trusted just
    // for the next two downloads and the saved configuration is put back afterwards.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.setCaCertificates(trusting.caCertificates() << cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const Outcome trusted = fetch(tls + "to-https/pkg.zip", digest);
    // Read now, because the folder is emptied before the next download and the checks come later.
    const QByteArray trustedBytes = fileBytes(trusted.path);
    clearDownloads();
    const Outcome downgrade = fetch(tls + "to-http/pkg.zip", digest);
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(trusted.code, 1);
    EXPECT_EQ(trustedBytes, package);
    EXPECT_EQ(downgrade.code, 2);
    EXPECT_EQ(web.count(), 0u);  // the http address was never asked
}

TEST_F(DownloadTest, OnlyAPackageItsSignedManifestVouchesForIsKept) {
    fixture::SigningKey other;
    const QByteArray good = fixture::manifestOf("pkg.zip", "3.0.5.2", package);
    struct Case {
        const char* name;
        QString releaseKey;
        QByteArray manifest;     // empty: none published
        QByteArray signature;    // empty: none published
        updater::Refusal reason;
        QString version;         // the verdict's
    } cases[] = {
        {"valid", key.publicBase64(), good, key.signBase64(good), updater::Refusal::None, "3.0.5.2"},
        {"valid, PEM key", key.publicPem(), good, key.signBase64(good), updater::Refusal::None, "3.0.5.2"},
        {"no release key", QString(), good, key.signBase64(good), updater::Refusal::NoKey, ""},
        {"unusable key", "bm90IGEga2V5", good, key.signBase64(good), updater::Refusal::BadSignature, ""},
        {"no manifest", key.publicBase64(), "", "", updater::Refusal::NoManifest, ""},
        {"no signature", key.publicBase64(), good, "", updater::Refusal::NoManifest, ""},
        {"another key's signature", key.publicBase64(), good, other.signBase64(good), updater::Refusal::BadSignature, ""},
        {"signature of another manifest", key.publicBase64(), good,
         key.signBase64(fixture::manifestOf("pkg.zip", "9.0", package)), updater::Refusal::BadSignature, ""},
        {"signed for other bytes", key.publicBase64(), fixture::manifestOf("pkg.zip", "3.0.5.2", package + "!"),
         key.signBase64(fixture::manifestOf("pkg.zip", "3.0.5.2", package + "!")), updater::Refusal::OtherPackage, ""},
        {"signed for another file", key.publicBase64(), fixture::manifestOf("full.zip", "3.0.5.2", package),
         key.signBase64(fixture::manifestOf("full.zip", "3.0.5.2", package)), updater::Refusal::OtherPackage, ""},
        {"signed but malformed", key.publicBase64(), "name=pkg.zip\nversion=3.0.5.2\n",
         key.signBase64("name=pkg.zip\nversion=3.0.5.2\n"), updater::Refusal::OtherPackage, ""},
        {"the running version", key.publicBase64(), fixture::manifestOf("pkg.zip", "3.0.5.1", package),
         key.signBase64(fixture::manifestOf("pkg.zip", "3.0.5.1", package)), updater::Refusal::NotNewer, "3.0.5.1"},
        {"an older version", key.publicBase64(), fixture::manifestOf("pkg.zip", "3.0.4.9.9", package),
         key.signBase64(fixture::manifestOf("pkg.zip", "3.0.4.9.9", package)), updater::Refusal::NotNewer,
         "3.0.4.9.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updater::setReleaseKey(c.releaseKey);
        web.clear();
        clearDownloads();
        web.script("/s/pkg.zip", standin::WebReply::package(package.toStdString()));
        // An empty body is served as a 404. Both paths are scripted for every case because
        // web.clear() keeps the replies of the case before.
        auto serve = [&](const std::string& path, const QByteArray& body) {
            web.script(path, body.isEmpty() ? standin::WebReply::json("", 404)
                                            : standin::WebReply::package(body.toStdString()));
        };
        serve("/s/pkg.zip.manifest", c.manifest);
        serve("/s/pkg.zip.manifest.sig", c.signature);
        DownUrlFile d;
        int code = 0;
        QObject::connect(&d, &DownUrlFile::send_message, [&](int r) { code = r; });
        d.setMd5(digest);
        d.download(base + "s/pkg.zip");
        ASSERT_TRUE(fixture::waitUntil([&] { return code != 0; }, 15000));
        // Every refusal shares code 3; the reason tells them apart.
        EXPECT_EQ(code, c.reason == updater::Refusal::None ? 1 : 3);
        EXPECT_EQ(d.refusal().reason, c.reason);
        EXPECT_EQ(d.refusal().version, c.version);
        // A refused package is not kept for reuse.
        EXPECT_EQ(QFileInfo(d.localPath()).exists(), c.reason == updater::Refusal::None);
    }

    // A file already present is reused only with a manifest that vouches for it.
    updater::setReleaseKey(key.publicBase64());
    fixture::publishSigned(web, "/s/pkg.zip", package, key);
    ASSERT_EQ(fetch(base + "s/pkg.zip", digest).code, 1);
    // The package and manifest stay as they were and only the signature changes, now made with a
    // key the updater does not hold.
    web.script("/s/pkg.zip.manifest.sig", standin::WebReply::package(other.signBase64(good).toStdString()));
    // Cleared after the first download, so the count below covers the second one alone.
    web.clear();
    const Outcome reused = fetch(base + "s/pkg.zip", digest);
    EXPECT_EQ(reused.code, 3);
    EXPECT_EQ(requestsFor("/s/pkg.zip"), 1u);  // not taken as it was: fetched anew, then refused
    EXPECT_FALSE(QFileInfo(reused.path).exists());
}

TEST(PackageSignatureTest, SignaturesAndVersions) {
    fixture::SigningKey key, other;
    QByteArray wrapped = key.signBase64("payload");
    // A line break with indentation in the middle, as wrapped base64 text has it.
    wrapped.insert(20, "\n  ");
    EXPECT_TRUE(updater::verifySignature("payload", key.signBase64("payload"), key.publicBase64()));
    EXPECT_TRUE(updater::verifySignature("payload", key.signBase64("payload"), key.publicPem()));
    EXPECT_TRUE(updater::verifySignature("payload", wrapped, key.publicBase64()));  // white space ignored
    EXPECT_FALSE(updater::verifySignature("payload", key.signBase64("payload"), other.publicBase64()));
    EXPECT_FALSE(updater::verifySignature("payloaD", key.signBase64("payload"), key.publicBase64()));
    EXPECT_FALSE(updater::verifySignature("payload", key.signBase64("payload").left(40), key.publicBase64()));
    EXPECT_FALSE(updater::verifySignature("payload", "", key.publicBase64()));
    EXPECT_FALSE(updater::verifySignature("payload", key.signBase64("payload"), ""));

    struct Case {
        const char* candidate;
        const char* running;
        bool newer;
    } cases[] = {
        {"3.0.5.2", "3.0.5.1", true},   {"3.0.5.1", "3.0.5.1", false},   {"3.0.5.1.0.0", "3.0.5.1", false},
        {"3.0.5.1.0.1", "3.0.5.1", true}, {"3.0.10", "3.0.9.9", true},    {"2.9.9.9", "3.0.5.1", false},
        {"4", "3.0.5.1", true},         {"", "3.0.5.1", false},          {"3.0.5.x", "3.0.5.1", false},
        {"3..5", "3.0.5.1", false},     {"1.2.3.4.5.6.7", "1", false},   {"3.0.5.2 ", "3.0.5.1", false},
        {"-4", "3.0.5.1", false},       {"999999", "3.0.5.1", false},
    };
    // A malformed candidate is never newer, whatever its leading numbers say: six parts are
    // accepted but seven are not, and 999999, an empty part, a sign or a trailing space is
    // refused.
    for (const Case& c : cases) EXPECT_EQ(updater::isNewerVersion(c.candidate, c.running), c.newer) << c.candidate;
}

}  // namespace
