#pragma once
// The update check. At start-up the program asks the web service for the
// published versions; a newer version with an incremental and a full package
// starts the updater with one "#"-separated command and the program ends.
// While the program runs, a random timer asks again; a newer version makes
// it download the first package into the update folder of the data folder,
// check its MD5, and mark the update as ready for the main window, which
// decides when to restart.
//
// Requests and downloads wait in local event loops on the GUI thread. Only
// https (certificate checked) or plain http to a literal loopback address is
// used, as for every web request; a download that receives nothing for the
// stall time fails.

#include "app/core/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUrl;

struct UpdateFileEntry {
    // Zero-terminated, cut to their widths (99, 199 and 39 bytes of text).
    char fileRelativePath[100];
    char url[200];
    char md5[40];
};

struct UpdateVersionRecord {
    int Major = 0, Minor = 0, Build = 0, Revision = 0, MajorRevision = 0, MinorRevision = 0;
    int versionNumber = 0;
    std::vector<UpdateFileEntry> files;
};

namespace update {

// Where downloaded packages go: "update/" in the per-user data folder, with
// a trailing "/" (the updater looks for the package there).
QString downloadFolder();
// https, or plain http to a literal loopback address.
bool addressAllowed(const QUrl& url);
// The updater's single argument: eight fields joined by "#", unescaped.
QString updaterCommand(bool autoStart, const UpdateFileEntry& incremental, const UpdateFileEntry& full,
                       const QString& programSelector);
// The minutes between checks, 15 to 149, in milliseconds.
int randomCheckDelayMs();

// What the service publishes, newest first; or, instead, that its newest
// release is older than a client may run (six months by `now`).
struct Published {
    std::vector<UpdateVersionRecord> versions;
    bool expired = false;
};
// A reply body read into what it publishes; the reason when the check must
// not act on it (unreadable, a version past an int, a "#" that would bend
// the updater's command).
Outcome<Published> readPublished(const QByteArray& replyBody, const std::function<QDateTime()>& now);

}  // namespace update

// Downloads one file. Whatever body arrives is the file (no status check,
// no redirect followed); a download that stalls for longer than the stall
// time is cut off, its partial file removed.
class DowmUrlFile : public QObject {
    Q_OBJECT
public:
    DowmUrlFile(const QString& savePath, const QString& url, QObject* parent = nullptr);
    ~DowmUrlFile() override;

    // True when the download was started; dowm_finish() follows once.
    bool start();
    bool stalled() const { return stalled_; }

    static QString fileMd5(const QString& path);  // 32 upper-case hex characters
    static bool checkMd5(const QString& path, const QString& md5);

    static constexpr int kDefaultStallMs = 60000;
    static void setStallMs(int ms);  // tests; <= 0 restores the default

signals:
    void dowm_finish();

public slots:
    void httpFinished();
    void httpReadyRead();

private:
    void onStall();

    QString savePath;
    QString url;
    QFile* file = nullptr;
    QPointer<QNetworkReply> reply;
    QNetworkAccessManager* manager = nullptr;
    QTimer* stallTimer = nullptr;
    bool stalled_ = false;
    bool finished_ = false;
};

class LogoLoad : public QObject {
    Q_OBJECT
public:
    explicit LogoLoad(bool autoStart, QObject* parent = nullptr);
    ~LogoLoad() override;

    // The start-up check; true when the updater was started and the program
    // must end.
    bool check();
    // Parses a reply body into the versions; false for an unreadable reply
    // or an expired one.
    bool finishedSlot(const QByteArray& replyBody);
    // Starts the updater when a newer version with two files is known.
    bool loadOver();
    // One check of the running timer, with the download.
    void timerCheck();

    // The process-wide object that holds the update-ready flag (made on the
    // first call; it makes no request and arms no timer).
    static LogoLoad* instance(bool autoStart);
    bool isUpdateReady() const { return updateReady; }
    void setUpdateReady(bool ready) { updateReady = ready; }

    const std::vector<UpdateVersionRecord>& versionList() const { return versions; }
    QString requestText() const { return requestBody; }
    int checkTimerId() const { return timerId; }
    int retries() const { return retriesLeft; }
    // The newest published version is older than six months.
    bool isExpired() const { return expired; }

    // Seams: how the updater starts (program, arguments; true when it
    // started), how long to wait between checks, what an expired version
    // does (by default the event loop ends in order), and what "now" is.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    void setLauncher(Launcher launcher) { launch = std::move(launcher); }
    void setDelayFunction(std::function<int()> delayMs) { delay = std::move(delayMs); }
    void setExpiryAction(std::function<void()> action) { onExpired = std::move(action); }
    void setNow(std::function<QDateTime()> now) { clockNow = std::move(now); }
    // Whether this build's updater can install anything (a release key was
    // built in); without one a newer version neither ends the program nor
    // is downloaded, since the updater would refuse it.
    void setUpdatesInstallable(bool installable) { updatesInstallable = installable; }

signals:
    void showmainfrom();
    void signal_ReadyToSoftUpdate(int);

public slots:
    void closeChecker();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QByteArray request();
    void armTimer();
    // Starts the updater for the newest version (two files known, newer
    // than this one); the reason, for the log, when it did not start.
    Result startUpdater(const UpdateVersionRecord& newest, const QString& versionText);

    QString updateUrl;
    bool autoStart;
    std::vector<UpdateVersionRecord> versions;
    int timerId = 0;
    std::string email;
    bool updateReady = false;
    int retriesLeft = 3;
    QString programSelector = QStringLiteral("v");
    QString requestBody;
    bool expired = false;
    bool checking = false;
    bool updatesInstallable;

    Launcher launch;
    std::function<int()> delay;
    std::function<void()> onExpired;
    std::function<QDateTime()> clockNow;
};
