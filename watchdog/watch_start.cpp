/*
 * Runs the watchdog's life on two threads. start reports an earlier day's usage on the calling
 * thread, then launches the poll thread, which counts minutes until the main program has gone,
 * settles the load-time file and emits signal_close. That signal is queued to the thread the
 * object lives in, so its event loop must be running for slot_close to send the reports and end
 * the application through finishedSlot. The load-time file is shared with the main program under
 * loadtime::Lock; stopping_ is shared by the two threads under stopMutex_.
 */
#include "watch_start.h"

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "platform/privatetemp.h"
#include "platform/processes.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

Dravin_Watch_start::Options withDefaults(Dravin_Watch_start::Options o) {
    if (o.dataFolder.isEmpty()) o.dataFolder = userDataDir();
    // Paths are built by plain concatenation, so the slash has to be there.
    if (!o.dataFolder.endsWith('/')) o.dataFolder += '/';
    if (o.programFolder.isEmpty()) o.programFolder = appDir();
    if (!o.programFolder.endsWith('/')) o.programFolder += '/';
    if (o.tempFolder.isEmpty()) o.tempFolder = platform::privateTempDir();
    if (o.pollMs <= 0) o.pollMs = 5000;
    // The countdown is compared with 0 after being decremented, so starting it at 0 would step
    // past the match and count no minutes.
    if (o.checksPerMinute <= 0) o.checksPerMinute = 12;
    return o;
}

std::string today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

int countProcesses(const QString& exeName) {
    int n = 0;
    for (const auto& p : platform::listOwnProcesses())
        if (p.exeName == exeName) ++n;
    return n;
}

}  // namespace

Dravin_Watch_start::Dravin_Watch_start(QObject* parent, const QString& mainExeName)
    : Dravin_Watch_start(parent, mainExeName, Options()) {}

// options_ is declared before loadTime_, so it is complete, defaults included, when loadTime_
// takes its folder.
Dravin_Watch_start::Dravin_Watch_start(QObject* parent, const QString&, const Options& options)
    : QObject(parent), options_(withDefaults(options)), loadTime_(options_.dataFolder) {
    {
        DV_Stting settings;
        versionNumber_ = settings.versionNumber;
    }
    connect(this, &Dravin_Watch_start::signal_close, this, &Dravin_Watch_start::slot_close);
    connect(this, &Dravin_Watch_start::signal_close_to_update, this, &Dravin_Watch_start::finishedSlot);
}

Dravin_Watch_start::~Dravin_Watch_start() {
    {
        // Setting the flag under the mutex keeps the poll thread from missing the wake-up between
        // testing it and going to sleep.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopCond_.notify_all();
    // Not joinable when start was not called or failed. Destroying a thread that is still joinable
    // would terminate the process.
    if (poll_.joinable()) poll_.join();
}

bool Dravin_Watch_start::sleepUnlessStopped(int ms) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    // wait_for returns the predicate's value: true from here means the full time passed, false
    // that a stop was requested. Spurious wake-ups do not end the wait.
    return !stopCond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

QString Dravin_Watch_start::fatalLogPath() const {
    return options_.dataFolder + logFolderName_ + QStringLiteral("/fatal_error.dv");
}

QString Dravin_Watch_start::dumpPath() const {
    return options_.dataFolder + logFolderName_ + QStringLiteral("/MiniDump.dmp");
}

std::string Dravin_Watch_start::clientIdentifier() const {
    DV_Stting settings;
    return watchdog::identifierOrUnknown(settings.readIpMacFile());
}

int Dravin_Watch_start::post(const char* path, const QByteArray& body, const QByteArray& contentType) {
    const QString url = webaddr::baseAddress() + QLatin1String(path);
    const webreq::Reply reply =
        webreq::sendWithContentType(webreq::Method::Post, url, body, contentType, nullptr, options_.requestTimeoutMs);
    OLOG_F(info, general, "%s: %d", path, reply.httpStatus);
    std::fflush(stdout);
    return reply.httpStatus;
}

bool Dravin_Watch_start::start(const QString& mainExeName) {
    onlineMinutes_ = 0;
    std::string previousDay;
    int usage = 0;
    bool newDay = false;
    {
        // Held only while reading, so the main program does not wait on the lock during the
        // request below.
        loadtime::Lock lock(options_.dataFolder);
        if (!loadTime_.load()) {
            OLOG(info, general, "load-time file cannot be read or created");
            return false;
        }
        // A file just created has no date, so it counts as a new day too and reports 0 minutes
        // with an empty day.
        newDay = loadTime_.date() != today();
        usage = loadTime_.minutes() + 60 * loadTime_.hours();
        previousDay = loadTime_.date();
    }
    if (newDay) {
        // The counts leave the file only once the service has them; until
        // then they stay and are reported with a later day.
        const int status = post(webaddr::kUsageReport, watchdog::usageBody(clientIdentifier(), usage, previousDay),
                                "application/x-www-form-urlencoded");
        if (watchdog::isSuccess(status)) {
            loadtime::Lock lock(options_.dataFolder);
            // The lock was free during the request, so the file is read again and cleared only if
            // it still carries the reported date.
            loadTime_.load();
            if (loadTime_.date() == previousDay) {
                // Minutes the main program could not have added meanwhile:
                // only the watchdog adds them, and it is this one.
                loadTime_.setHours(0);
                loadTime_.setMinutes(0);
                loadTime_.setDate(today());
                // save also writes restart flag 0, whatever was loaded.
                loadTime_.save();
            }
        }
    }
    // Launched last, so start has finished with loadTime_ before the poll thread uses it. The name
    // is captured by copy because the caller's string may be gone by then. Call start once:
    // assigning over a joinable thread terminates the process.
    poll_ = std::thread([this, mainExeName] { watchMainProgram(mainExeName); });
    return true;
}

void Dravin_Watch_start::watchMainProgram(const QString& mainExeName) {
    int countdown = options_.checksPerMinute;
    for (;;) {
        // A stop leaves without settling the file or emitting signal_close.
        if (!sleepUnlessStopped(options_.pollMs)) return;
        // Counted before the process check: with 12 checks of 5 s, a program that ends after 58 s
        // still gets its minute at the twelfth check, while one that ends after 100 s also gets
        // just one.
        if (--countdown == 0) {
            countdown = options_.checksPerMinute;
            ++onlineMinutes_;
        }
        if (countProcesses(mainExeName) == 0) break;
    }
    // On a restart request this run's minutes are not added. Otherwise 50 stored minutes plus 75
    // new ones become 2 more hours and 5 minutes.
    if (loadTime_.settle(onlineMinutes_.load(), today())) {
        // The main program asked to be started again; the file keeps its
        // flag until the new instance rewrites it.
        QProcess::startDetached(options_.programFolder + mainExeName, QStringList(), options_.programFolder);
    }
    emit signal_close();
}

bool Dravin_Watch_start::deleteTempFiles() {
    watchdog::deleteMarkedTempFiles(options_.tempFolder);
    return true;
}

bool Dravin_Watch_start::uploadFatalErrorLog() {
    QFile log(fatalLogPath());
    // False means that no log was sent, and slot_close then skips the other two uploads.
    if (!log.exists() || log.size() == 0) return false;
    if (!log.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = log.readAll();
    log.close();
    const int status = post(webaddr::kBugLog, watchdog::fatalLogBody(clientIdentifier(), text),
                            "application/x-www-form-urlencoded");
    // The file stays after a failed request, so a later run can send it.
    if (!watchdog::isSuccess(status)) return false;
    QFile::remove(fatalLogPath());
    return true;
}

bool Dravin_Watch_start::uploadSystemInfo() {
    DV_Stting settings;  // never loaded: the report carries the record's defaults
    watchdog::SystemInfo info;
    info.osName = settings.osName();
    info.osBits = settings.osBits();
    info.autoStart = settings.isAutoStart();
    info.lanMembers = settings.lanMemberNumber;
    info.email = settings.lastEmail();
    const std::string id = clientIdentifier();
    // The digest covers the same version text and identifier that the body carries; versionText_
    // is empty until slot_close fills it.
    const std::string digest =
        watchdog::reportDigest(versionText_, id, webaddr::crashReportCode().toStdString());
    const int status = post(webaddr::kSystemInfoReport, watchdog::systemInfoBody(versionText_, id, digest, info),
                            "application/x-www-form-urlencoded");
    return watchdog::isSuccess(status);
}

bool Dravin_Watch_start::uploadDump() {
    const QString path = dumpPath();
    QFile dump(path);
    // Unlike the log upload, having nothing to send counts as success.
    if (!dump.exists() || dump.size() == 0) return true;
    QByteArray bytes;
    if (dump.open(QIODevice::ReadOnly)) bytes = dump.readAll();
    dump.close();
    const std::string id = clientIdentifier();
    const QByteArray shownPath = QByteArray::fromStdString(utf8ToLocal(path.toStdString()));
    // Searched against every variable text that goes into the body, not just the dump.
    const QByteArray boundary = watchdog::boundaryFor(
        bytes + shownPath + QByteArray::fromStdString(id),
        static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch()));
    const QByteArray body = watchdog::dumpBody(boundary, id, shownPath, bytes);
    const int status = post(webaddr::kDumpUpload, body, "multipart/form-data; boundary=" + boundary);
    if (!watchdog::isSuccess(status)) return false;
    QFile::remove(path);
    return true;
}

void Dravin_Watch_start::slot_close() {
    // Must come before uploadSystemInfo, which reads versionText_.
    versionText_ = watchdog::versionTextFor(versionNumber_);
    deleteTempFiles();
    // The system information and the dump go out only after a log was accepted. Their results are
    // not checked, so the watchdog ends either way.
    if (uploadFatalErrorLog()) {
        uploadSystemInfo();
        uploadDump();
    }
    OLOG(info, general, "reports done");
    finishedSlot();
}

void Dravin_Watch_start::finishedSlot() {
    // Emitted before the exit request, so directly connected receivers run while the event loop is
    // still alive.
    emit finished();
    QCoreApplication::exit(0);
}
