#pragma once
// Downloads one update package into the updater's download folder, follows
// redirects, checks the package's MD5 digest and its signed manifest
// (package_signature.h) and reports the outcome with a result code:
//   1 the file is there and checked (downloaded now or already present),
//   2 the file cannot be opened or the transfer failed,
//   3 the transfer ended but the digest does not match, or the manifest
//     refuses the package (refusal() then says why),
//   4 the transfer failed with a TLS error.
//
// Addresses are https with the server's certificate checked, or plain http
// to a literal loopback address (a stand-in on this machine). A redirect
// must keep to those rules and may never go from https to http; at most two
// are followed per download, and a redirect's own body is never written.
// A transfer that receives nothing for the idle time-out fails.

#include "updater/package_signature.h"

#include <QFile>
#include <QNetworkReply>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;

// The MD5 digest of a file as 32 upper-case hexadecimal digits, read in
// blocks of 4096 bytes; 32 letters "A" when the file cannot be read.
QString fileMd5(const QString& path);

class DownUrlFile : public QWidget {
    Q_OBJECT
public:
    explicit DownUrlFile(QWidget* parent = nullptr);
    ~DownUrlFile() override;

    void setMd5(const QString& digest) { expectedMd5 = digest; }
    // Decides the target path and either reports at once (isFinished() is
    // then true and the signal was sent during the call) or starts the first
    // request.
    void download(const QString& url);
    QString localPath() const { return targetPath; }
    bool isFinished() const { return finished; }
    int redirectCount() const { return redirects; }
    // Why the last result refused a package whose digest matched; None
    // for every other outcome.
    const updater::Verdict& refusal() const { return verdict; }

    static constexpr int kDefaultIdleTimeoutMs = 30000;
    void setIdleTimeoutMs(int ms) { idleTimeoutMs = ms; }

    // Plain http only to a literal loopback address; https anywhere.
    static bool addressAllowed(const QUrl& url);

signals:
    void send_message(int code);
    void send_updateDataReadProgress(qint64 received, qint64 total);

private slots:
    void slot_httpFinished();
    void slot_httpReadyRead();
    void slot_updateDataReadProgress(qint64 received, qint64 total);
    void slotError(QNetworkReply::NetworkError code);
    void slotMetaDataChanged();
    void slot_managersslerrors();
    void slot_idle();

private:
    void startRequest();
    void report(int code);
    void dropFile();
    // The digest matched: the signed manifest decides.
    int checkedResult();

    QString targetPath;
    QString expectedMd5;
    QString packageUrl;  // as given to download(); the manifest lies beside it
    updater::Verdict verdict;
    QUrl currentUrl;
    bool redirected = false;
    bool redirectRefused = false;
    int redirects = 0;
    QNetworkAccessManager* manager;
    QNetworkReply* reply = nullptr;
    QFile* file = nullptr;
    bool finished = false;
    bool sslFailure = false;
    int idleTimeoutMs = kDefaultIdleTimeoutMs;
    QTimer idleTimer;
};
