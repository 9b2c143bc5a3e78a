/*
 * Fetches one package into the download folder and sends the outcome as a code through
 * send_message. download() settles the target path and startRequest() issues one request per hop;
 * slotMetaDataChanged() picks the next address, and slot_httpFinished() either starts the next hop
 * or settles the result. The open state of file is what the slots share: a failure closes and
 * removes it through dropFile(), and only a file still open at the end is hashed. A matching
 * digest then goes to checkedResult(). setMd5() has to come before download().
 */
#include "updater/down_url_file.h"

#include "app/core/version.h"
#include "app/data/webrequest.h"
#include "updater/package_signature.h"
#include "updater/update_seams.h"
#include "platform/log.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

// The size is taken once, so it bounds the loop: a file of 10000 bytes is read as 4096, 4096 and
// 1808. The digits come out in upper case and are compared case-sensitively, so the digest given
// to setMd5() must be upper case too.
QString fileMd5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        OLOG(debug, update, "file open error.");
        return QString(32, QLatin1Char('A'));
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 size = file.size();
    qint64 done = 0;
    char block[4096];
    while (done < size) {
        const qint64 n = file.read(block, sizeof block);
        // A file that shrank while it was read ends the digest where it ends.
        if (n <= 0) break;
        hash.addData(block, static_cast<int>(n));
        done += n;
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

DownUrlFile::DownUrlFile(QWidget* parent) : QWidget(parent), manager(new QNetworkAccessManager(this)) {
    idleTimer.setSingleShot(true);
    connect(&idleTimer, &QTimer::timeout, this, &DownUrlFile::slot_idle);
}

DownUrlFile::~DownUrlFile() {
    if (reply) {
        // abort() emits finished at once; without the disconnect that would run
        // slot_httpFinished() and report a result from an object being destroyed.
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
    delete file;  // the file on disk stays
}

bool DownUrlFile::addressAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

void DownUrlFile::download(const QString& url) {
    packageUrl = url;
    // A second call on the same object is a fresh start: the refusal, redirect count and failure
    // flags of the earlier attempt must not colour this one.
    verdict = updater::Verdict();
    currentUrl = QUrl(url, QUrl::TolerantMode);
    redirects = 0;
    sslFailure = false;
    redirectRefused = false;
    const QString name = currentUrl.fileName();
    targetPath = updater::downloadFolder() + QLatin1Char('/') + name;
    OLOG(info, update, (QStringLiteral("下载目录") + targetPath).toStdString());

    // The name becomes the last part of targetPath, so an empty or dot name would point at a
    // folder instead of a file.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        !addressAllowed(currentUrl)) {
        // Set before the signal, since a receiver may call download() again from its slot and that
        // inner call then decides the final value of finished.
        finished = true;
        report(2);
        return;
    }

    const QFileInfo existing(targetPath);
    // exists() follows links and is false for a dangling one, hence the separate link test. A link
    // is never accepted as the package; it is removed, not its target.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink() && existing.isFile() && fileMd5(targetPath) == expectedMd5 &&
            checkedResult() == 1) {
            finished = true;
            report(1);
            return;
        }
        QFile::remove(targetPath);
    }

    // The QFile of an earlier attempt stays allocated after it is closed and is freed here.
    delete file;
    file = new QFile(targetPath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        finished = true;
        report(2);
        return;
    }
    finished = false;
    startRequest();
}

void DownUrlFile::startRequest() {
    // Cleared for each hop, while redirects keeps counting over the whole chain.
    redirected = false;
    QNetworkRequest request(currentUrl);
    // Qt must not follow redirects itself, or the next address would bypass the checks in
    // slotMetaDataChanged().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = manager->get(request);
    connect(reply, &QNetworkReply::finished, this, &DownUrlFile::slot_httpFinished);
    connect(reply, &QNetworkReply::readyRead, this, &DownUrlFile::slot_httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownUrlFile::slot_updateDataReadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownUrlFile::slotError);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownUrlFile::slotMetaDataChanged);
    connect(reply, &QNetworkReply::sslErrors, this, &DownUrlFile::slot_managersslerrors);
    // A time-out of zero or less switches the idle check off.
    if (idleTimeoutMs > 0) idleTimer.start(idleTimeoutMs);
}

void DownUrlFile::slotMetaDataChanged() {
    OLOG(debug, update, "DownUrlFile::slotMetaDataChanged ()");
    // One reply can send this signal more than once; the flag keeps its redirect from being
    // counted twice.
    if (!reply || redirected) return;
    for (const QByteArray& name : reply->rawHeaderList()) {
        const QByteArray value = reply->rawHeader(name);
        OLOG(debug, update, name.toStdString() + ": " + value.toStdString());
        if (name.toLower() != "location") continue;
        OLOG(debug, update, "DownUrlFile::slotMetaDataChanged ()===>location change。");
        redirected = true;
        ++redirects;
        // Location may be relative: "/b/p.zip" is resolved against the address of the current hop.
        const QUrl next = currentUrl.resolved(QUrl(QString::fromLatin1(value), QUrl::TolerantMode));
        // Needed beside addressAllowed(), which would accept a step from https to http on a
        // loopback address.
        const bool downgrade = currentUrl.scheme().toLower() == QLatin1String("https") &&
                               next.scheme().toLower() != QLatin1String("https");
        if (downgrade || !addressAllowed(next)) {
            // The chain ends here; abort once this signal has returned.
            redirectRefused = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        } else {
            currentUrl = next;
        }
        break;
    }
}

void DownUrlFile::slot_httpReadyRead() {
    if (!reply) return;
    if (idleTimeoutMs > 0) idleTimer.start(idleTimeoutMs);
    // Read before the redirect test so that a redirect's body is drained and dropped.
    const QByteArray data = reply->readAll();
    // A redirect's body is not part of the package.
    if (redirected || !file || !file->isOpen()) return;
    // A short write, as on a full disk, removes the partial file; the closed file then makes
    // slot_httpFinished() report 2.
    if (file->write(data) != data.size()) {
        dropFile();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

void DownUrlFile::slot_updateDataReadProgress(qint64 received, qint64 total) {
    // Only a running timer is pushed on, so progress arriving after it stopped or expired cannot
    // arm it again.
    if (idleTimeoutMs > 0 && idleTimer.isActive()) idleTimer.start(idleTimeoutMs);
    if (!redirected) emit send_updateDataReadProgress(received, total);
}

void DownUrlFile::slotError(QNetworkReply::NetworkError code) {
    OLOG_F(debug, update, "DownUrlFile::slotError: %d", static_cast<int>(code));
    dropFile();
}

void DownUrlFile::slot_managersslerrors() {
    OLOG(debug, update, "DownUrlFile::slot_managersslerrors ()");
    dropFile();
    // No call tells the reply to ignore the errors, so the transfer fails; the flag turns its
    // result from 2 into 4.
    sslFailure = true;
}

void DownUrlFile::slot_idle() {
    OLOG_F(debug, update, "DownUrlFile: nothing received for %d ms", static_cast<int>(idleTimeoutMs));
    // The abort leads through slotError() and slot_httpFinished(), so a stalled transfer ends as
    // code 2.
    if (reply) reply->abort();
}

void DownUrlFile::dropFile() {
    // Several failure signals may arrive for one transfer; after the first the file is closed and
    // the rest do nothing.
    if (!file || !file->isOpen()) return;
    file->flush();
    file->close();
    file->remove();
}

void DownUrlFile::slot_httpFinished() {
    idleTimer.stop();
    QNetworkReply* done = reply;
    // Cleared first because startRequest() stores the next reply here. The old one is still
    // emitting its signal, so it is deleted later.
    reply = nullptr;
    if (done) {
        done->disconnect(this);
        done->deleteLater();
    }
    // The current redirect is already counted: at 1 or 2 another request starts, at 3 the chain
    // ends.
    const bool followed = redirected && !redirectRefused && redirects < 3;
    if (followed && file && file->isOpen()) {
        startRequest();
        return;
    }
    // The reply may finish before the queued abort runs, so the file can still be open here.
    if (redirectRefused) dropFile();
    if (file && file->isOpen()) {
        // Buffered bytes must reach the disk first, because fileMd5() opens the path anew.
        file->flush();
        file->close();
        report(fileMd5(targetPath) == expectedMd5 ? checkedResult() : 3);
    } else if (sslFailure) {
        report(4);
    } else {
        report(2);
    }
}

int DownUrlFile::checkedResult() {
    const QString key = updater::releaseKey();
    QByteArray manifest, signature;
    if (!key.isEmpty()) {
        auto fetch = [](const QString& url) {
            if (!addressAllowed(QUrl(url, QUrl::TolerantMode))) return QByteArray();
            const webreq::Reply r = webreq::send(webreq::Method::Get, url, QByteArray(), nullptr);
            return r.httpStatus >= 200 && r.httpStatus < 300 ? r.text.toUtf8() : QByteArray();
        };
        // Built from the address given to download(), not the redirected one: "p.zip" has
        // "p.zip.manifest" and "p.zip.manifest.sig" beside it. A failed fetch yields empty bytes,
        // which checkPackage() gets to judge.
        manifest = fetch(packageUrl + QStringLiteral(".manifest"));
        if (!manifest.isEmpty()) signature = fetch(packageUrl + QStringLiteral(".manifest.sig"));
    }
    const QString running = QString::fromLatin1(orlane::kProgramVersionText);
    verdict = updater::checkPackage(targetPath, manifest, signature, key, running);
    if (verdict.reason == updater::Refusal::None) return 1;
    OLOG(error, update,
         (QStringLiteral("DownUrlFile: ") + QUrl(packageUrl).fileName() + QStringLiteral(": ") +
          updater::refusalText(verdict, running))
             .toStdString());
    // A refused package is never reused.
    QFile::remove(targetPath);
    return 3;
}

// Receivers may run download() again inside this call, replacing file and targetPath, so callers
// touch no state after it.
void DownUrlFile::report(int code) { emit send_message(code); }
