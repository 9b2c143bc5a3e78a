/*
 * Reads the service's list of published versions and acts on its first entry when that is newer
 * than the running program. readPublished turns a reply into version records or a reason for
 * refusal, and finishedSlot keeps the result in versions. At start-up check() then lets loadOver
 * start the updater; otherwise a timer leads to timerCheck, which downloads the first package
 * through DowmUrlFile, checks its MD5 and sets the ready flag. check() must come first, since it
 * builds the request body that later timer checks send again.
 */
#include "app/data/update/update_check.h"

#include "app/core/paths.h"
#include "app/core/processutil.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/core/version.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "platform/log.h"
#include "platform/programs.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Shared by all downloads and read at each start of a stall timer, so a new value reaches a
// running download with its next data.
std::atomic<int> g_stallMs{DowmUrlFile::kDefaultStallMs};

void logLine(const char* utf8) { SoftLog::instance()->write(utf8ToLocal(utf8), 0); }
void logLine(const QString& text) { logLine(text.toStdString().c_str()); }

// A reply the check will not act on, and why.
void refuse(const QString& reason) { OLOG(warn, update, "update reply refused: " + reason.toStdString()); }

// Copies a GBK (GB18030) text into a zero-terminated field of `width`
// bytes, never splitting a character.
void toField(char* field, std::size_t width, const std::string& text) {
    // A byte from 0x80 up starts a character of two bytes, or of four when the second byte is a
    // digit (0x30 to 0x39). With a width of 40, twenty two-byte characters stop at 38 bytes,
    // because the next would pass the 39 left beside the terminator.
    std::size_t used = 0;
    while (used < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[used]);
        std::size_t len = 1;
        if (c >= 0x80) {
            const unsigned char next = used + 1 < text.size() ? static_cast<unsigned char>(text[used + 1]) : 0;
            len = (next >= 0x30 && next <= 0x39) ? 4 : 2;
        }
        if (used + len > width - 1 || used + len > text.size()) break;
        used += len;
    }
    // The caller's field is uninitialised; clearing all of it supplies the terminator and leaves
    // no stray bytes behind the text.
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), used);
}

// A member that is there must have the type the reply promises.
bool isIntOrMissing(const Json::Value& object, const char* key) {
    // A member that is present but null is refused too, since null is not an int. The callers make
    // sure first that object is an object.
    return !object.isMember(key) || object[key].isInt();
}
bool isTextOrMissing(const Json::Value& object, const char* key) {
    return !object.isMember(key) || object[key].isString();
}
// Converts before toField cuts, so the field widths count bytes of the local code page, not of
// UTF-8.
std::string textOf(const Json::Value& object, const char* key) {
    return object.isMember(key) ? utf8ToLocal(object[key].asString()) : std::string();
}

}  // namespace

namespace update {

QString downloadFolder() { return userDataDir() + QStringLiteral("update/"); }

bool addressAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// The order is fixed: start flag, then path, address and MD5 of the incremental package, the same
// three of the full one, and the selector. Nothing is escaped, so this relies on readPublished
// having refused texts with "#".
QString updaterCommand(bool autoStart, const UpdateFileEntry& incremental, const UpdateFileEntry& full,
                       const QString& programSelector) {
    QStringList fields;
    fields << (autoStart ? QStringLiteral("YES") : QStringLiteral("NO"));
    for (const UpdateFileEntry* f : {&incremental, &full})
        fields << fromLocal(f->fileRelativePath) << fromLocal(f->url) << fromLocal(f->md5);
    fields << programSelector;
    return fields.join('#');
}

// At most 149 * 60000 = 8940000 ms, which fits an int.
int randomCheckDelayMs() { return randomInRange(15, 150) * 60000; }

// All or nothing: one malformed entry refuses the whole reply, so a caller never sees a partly
// read list.
Outcome<Published> readPublished(const QByteArray& replyBody, const std::function<QDateTime()>& now) {
    const Failure unreadable(QStringLiteral("更新回复无法读取"));
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (replyBody.isEmpty() ||
        !reader->parse(replyBody.constData(), replyBody.constData() + replyBody.size(), &root, &errors))
        return unreadable;
    if (!root.isObject()) return unreadable;
    // An absent or null list is not an error: it gives a successful result without versions.
    const Json::Value list = root.get("standAloneVersion", Json::Value());
    if (!list.isNull() && !list.isArray()) return unreadable;

    Published published;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& element = list[i];
        if (!element.isObject() || !isTextOrMissing(element, "pubTime")) return unreadable;
        const QString pubTime = QString::fromStdString(element.get("pubTime", "").asString());
        // Only the first entry decides expiry. A bare yyyy-MM-dd has 10 characters and skips the
        // test, as does a text that does not parse; the entry itself is still read.
        if (i == 0 && pubTime.size() >= 11) {
            const QDateTime date = QDateTime::fromString(pubTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (date.isValid() && now && date.addMonths(6) < now()) {
                // Returned without versions, so no caller can take an expired reply for an update.
                // Later entries are not examined.
                Published expired;
                expired.expired = true;
                return expired;
            }
        }
        const Json::Value ver = element.get("ver", Json::Value(Json::objectValue));
        const Json::Value files = element.get("files", Json::Value(Json::arrayValue));
        if (!ver.isObject() || !files.isArray()) return unreadable;
        for (const char* key : {"Major", "Minor", "Build", "Revision", "MajorRevision", "MinorRevision"})
            if (!isIntOrMissing(ver, key)) return unreadable;
        UpdateVersionRecord record;
        record.Major = ver.get("Major", 0).asInt();
        record.Minor = ver.get("Minor", 0).asInt();
        record.Build = ver.get("Build", 0).asInt();
        record.Revision = ver.get("Revision", 0).asInt();
        record.MajorRevision = ver.get("MajorRevision", 0).asInt();
        record.MinorRevision = ver.get("MinorRevision", 0).asInt();
        // The number is compared with the running version's: a negative part
        // or a sum past an int would pass for some other version.
        const int parts[] = {record.Major,    record.Minor,         record.Build,
                             record.Revision, record.MajorRevision, record.MinorRevision};
        // The parts are read as decimal places: 2, 1, 0, 3, 0, 0 gives 210300. Six ints weighted
        // this way stay far below the limit of long long, so the range can be tested after the
        // loop.
        long long number = 0;
        bool inRange = true;
        for (int part : parts) {
            inRange &= part >= 0;
            number = number * 10 + part;
        }
        if (!inRange || number > std::numeric_limits<int>::max())
            return Failure(QStringLiteral("更新回复的版本号超出范围"));
        record.versionNumber = static_cast<int>(number);
        for (const Json::Value& f : files) {
            if (!f.isObject() || !isTextOrMissing(f, "fileRelativePath") || !isTextOrMissing(f, "url") ||
                !isTextOrMissing(f, "MD5"))
                return unreadable;
            // Searching the converted text for "#" is sound: in GBK and GB18030 that byte is never
            // part of a longer character.
            const std::string path = textOf(f, "fileRelativePath"), url = textOf(f, "url"), md5 = textOf(f, "MD5");
            // These texts become fields of the updater's "#"-joined command.
            for (const std::string* text : {&path, &url, &md5})
                if (text->find('#') != std::string::npos)
                    return Failure(QStringLiteral("更新回复的文件信息含有“#”"));
            UpdateFileEntry entry;
            toField(entry.fileRelativePath, sizeof entry.fileRelativePath, path);
            toField(entry.url, sizeof entry.url, url);
            toField(entry.md5, sizeof entry.md5, md5);
            record.files.push_back(entry);
        }
        published.versions.push_back(std::move(record));
    }
    return published;
}

}  // namespace update

// --- DowmUrlFile ------------------------------------------------------------------------------

DowmUrlFile::DowmUrlFile(const QString& savePath, const QString& url, QObject* parent)
    : QObject(parent), savePath(savePath), url(url) {}

DowmUrlFile::~DowmUrlFile() {
    // abort() can run httpFinished at once, which deletes the file and clears the pointer.
    // Aborting first keeps the delete below from freeing it twice.
    if (reply) reply->abort();
    delete file;
}

void DowmUrlFile::setStallMs(int ms) { g_stallMs = ms > 0 ? ms : kDefaultStallMs; }

// The failure paths emit dowm_finish before returning false, so a caller that waits for the signal
// must look at the result first.
bool DowmUrlFile::start() {
    const QUrl address(url);
    if (!update::addressAllowed(address)) {
        logLine("更新包地址不可用");
        emit dowm_finish();
        return false;
    }
    if (QFileInfo::exists(savePath)) QFile::remove(savePath);
    makePrivateFolder(QFileInfo(savePath).absolutePath());
    // Has no parent: httpFinished deletes it, or the destructor if the download never finished.
    file = new QFile(savePath);
    if (!file->open(QIODevice::WriteOnly)) {
        delete file;
        file = nullptr;
        emit dowm_finish();
        return false;
    }
    makePrivateFile(*file);
    manager = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    // Only this address went through addressAllowed, so a redirect is not followed. The body of
    // such an answer is saved like any other, and the MD5 check has to reject it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = manager->get(request);
    connect(reply, &QNetworkReply::finished, this, &DowmUrlFile::httpFinished);
    connect(reply, &QIODevice::readyRead, this, &DowmUrlFile::httpReadyRead);
    stallTimer = new QTimer(this);
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, this, &DowmUrlFile::onStall);
    // Started with the request, so the time until the first byte counts as well.
    stallTimer->start(g_stallMs.load());
    return true;
}

void DowmUrlFile::httpReadyRead() {
    // Each arrival restarts the clock: the limit is on silence, not on the whole download. At
    // 60000 ms a transfer of ten minutes survives if data keeps coming.
    if (stallTimer) stallTimer->start(g_stallMs.load());
    if (file && reply) file->write(reply->readAll());
}

void DowmUrlFile::httpFinished() {
    // Both the reply's finished signal and onStall lead here; the flag keeps dowm_finish to one
    // emission.
    if (finished_) return;
    finished_ = true;
    if (stallTimer) stallTimer->stop();
    if (file) {
        // Takes what arrived after the last readyRead. After a stall the file is removed below, so
        // there is nothing to save.
        if (reply && !stalled_) file->write(reply->readAll());
        file->close();
        delete file;
        file = nullptr;
    }
    // A cut-off download is no package: nothing is left that could pass
    // for one.
    if (stalled_) QFile::remove(savePath);
    // This may be running inside the reply's own signal, so the reply must not be deleted on the
    // spot.
    if (reply) reply->deleteLater();
    emit dowm_finish();
}

void DowmUrlFile::onStall() {
    logLine("更新包下载超时");
    // Must be set before abort(), which can run httpFinished at once; that method reads the flag
    // to decide whether to remove the file.
    stalled_ = true;
    if (reply) {
        reply->abort();  // finished() follows
    } else {
        httpFinished();
    }
    if (!finished_) httpFinished();
}

// Reads in blocks: 10000 bytes come as 4096, 4096 and 1808. An empty block ends the loop if the
// file yields less than its size promised. A file that cannot be opened gives the digest of no
// data, not an empty string.
QString DowmUrlFile::fileMd5(const QString& path) {
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!f.open(QIODevice::ReadOnly)) {
        logLine("file open error.");
    } else {
        const qint64 size = f.size();
        qint64 done = 0;
        while (done < size) {
            const QByteArray block = f.read(qMin<qint64>(4096, size - done));
            if (block.isEmpty()) break;
            hash.addData(block);
            done += block.size();
        }
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

// The comparison is case-sensitive, so the expected MD5 must be in upper-case hex.
bool DowmUrlFile::checkMd5(const QString& path, const QString& md5) { return fileMd5(path) == md5; }

// --- LogoLoad ------------------------------------------------------------------------------------

LogoLoad::LogoLoad(bool autoStart, QObject* parent)
    : QObject(parent),
      updateUrl(webaddr::baseAddress() + QStringLiteral("pub/published/")),
      autoStart(autoStart),
      updatesInstallable(ORLANE_HAVE_RELEASE_KEY != 0) {
    // Started detached, because the updater has to go on after this program ends.
    launch = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    delay = [] { return update::randomCheckDelayMs(); };
    onExpired = [] {
        // The running program ends in order, through the end of its event
        // loop; at start-up the caller looks at isExpired().
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(3); }, Qt::QueuedConnection);
    };
    clockNow = [] { return QDateTime::currentDateTime(); };
}

LogoLoad::~LogoLoad() {
    if (timerId) killTimer(timerId);
}

LogoLoad* LogoLoad::instance(bool autoStart) {
    // Made once and never deleted; autoStart of later calls has no effect.
    static LogoLoad* const object = new LogoLoad(autoStart);
    return object;
}

void LogoLoad::closeChecker() {
    if (timerId) killTimer(timerId);
    // 0 stands for "no timer" in this class, so the id must be cleared with the kill.
    timerId = 0;
}

QByteArray LogoLoad::request() {
    const webreq::Reply reply =
        webreq::send(webreq::Method::Post, updateUrl, requestBody.toLatin1(), nullptr);
    return reply.text.toUtf8();
}

void LogoLoad::armTimer() {
    // Killing the old timer keeps at most one alive. The new one repeats at the same interval
    // until it is killed.
    if (timerId) killTimer(timerId);
    timerId = startTimer(delay());
}

bool LogoLoad::check() {
    DV_Stting settings;
    settings.load();
    email = settings.lastEmail();
    webreq::FormBody body;
    body.addBytes("email", QByteArray::fromStdString(email));
    body.add("ver", orlane::kProgramVersion);
    requestBody = body.text();

    bool r = finishedSlot(request());
    if (r) r = loadOver();
    // Checks go on after an unreadable reply, when nothing newer is known or when the updater did
    // not start. After an expired reply the program is to end, so no timer is armed.
    if (!r && !expired) armTimer();
    return r;
}

bool LogoLoad::finishedSlot(const QByteArray& replyBody) {
    // Cleared before reading, so a refused or expired reply leaves no versions of an earlier one
    // for loadOver.
    versions.clear();
    Outcome<update::Published> published = update::readPublished(replyBody, clockNow);
    if (!published) {
        refuse(published.reason());
        return false;
    }
    if (published.value().expired) {
        // The newest release is older than the operator lets a client run:
        // the program ends, in order.
        logLine("版本已过期");
        expired = true;
        if (onExpired) onExpired();
        return false;
    }
    versions = std::move(published).value().versions;
    return true;
}

bool LogoLoad::loadOver() {
    if (versions.empty()) return false;
    const UpdateVersionRecord& newest = versions.front();
    // startUpdater uses files[0] as the incremental and files[1] as the full package without
    // checking, so both must exist here.
    if (newest.files.size() < 2) return false;
    const DV_Stting settings;
    // An equal number is no update: running 210300 against a published 210300 stops here, while
    // 210301 goes on.
    if (settings.versionNumber >= newest.versionNumber) return false;
    const Result started = startUpdater(newest, settings.versionText);
    if (!started) {
        logLine(started.reason());
        return false;
    }
    closeChecker();
    return true;
}

Result LogoLoad::startUpdater(const UpdateVersionRecord& newest, const QString& versionText) {
    if (!updatesInstallable) return Failure(QStringLiteral("本版本没有内置发布公钥，不安装更新"));
    // The file name carries the running version's text, not the newest one's.
    const QString program =
        platform::installedProgramPath(QStringLiteral("Orlane_Updater_") + versionText + QStringLiteral(".exe"));
    const QString command = update::updaterCommand(autoStart, newest.files[0], newest.files[1], programSelector);
    // An updater that did not start updates nothing: the program goes on.
    if (!launch || !launch(program.left(1024), {command.left(1024)}))
        return Failure(QStringLiteral("更新程序没有启动"));
    return {};
}

void LogoLoad::timerEvent(QTimerEvent* event) {
    // Qt's timer ids are never 0, so once closeChecker has run a late event does not match.
    if (event->timerId() == timerId) timerCheck();
}

void LogoLoad::timerCheck() {
    // The check waits in a local event loop, in which this timer may fire
    // again: one check at a time.
    if (checking) return;
    checking = true;
    // Clears the flag on every way out, so an early return cannot block later checks.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checking};

    // Returning here leaves the repeating timer alive, so the next check comes after the same
    // interval.
    if (!finishedSlot(request()) || versions.empty()) return;
    // A copy: loop.exec() below runs other events, and a finishedSlot called from one would clear
    // versions under a reference.
    const UpdateVersionRecord newest = versions.front();
    const DV_Stting settings;
    if (settings.versionNumber >= newest.versionNumber) return;
    if (!updatesInstallable) {
        logLine("本版本没有内置发布公钥，不安装更新");
        closeChecker();
        return;
    }
    // The timer stays off during the download; a bad name, a failed start or a failed download may
    // arm it again.
    closeChecker();
    if (newest.files.empty()) return;
    const UpdateFileEntry& first = newest.files.front();
    const QString url = fromLocal(first.url);
    const QString name = QUrl(url).fileName();
    // The name is appended to the folder; these three would make savePath a folder instead of a
    // file.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        armTimer();
        return;
    }
    const QString savePath = update::downloadFolder() + name;
    DowmUrlFile download(savePath, url);
    QEventLoop loop;
    connect(&download, &DowmUrlFile::dowm_finish, &loop, &QEventLoop::quit);
    // On failure dowm_finish was already emitted, before the loop runs; entering the loop then
    // would wait for a signal that does not come again.
    if (!download.start()) {
        armTimer();
        return;
    }
    loop.exec();
    // The MD5 is the only test of the content: an error page or a broken transfer also ends in
    // dowm_finish.
    if (!download.stalled() && DowmUrlFile::checkMd5(savePath, fromLocal(first.md5))) {
        // The flag belongs to the process-wide object, which need not be this one; the signal
        // comes from this one.
        LogoLoad::instance(true)->setUpdateReady(true);
        emit signal_ReadyToSoftUpdate(0);
        return;
    }
    // Starting from 3, the first three failed downloads arm the timer and the fourth does not.
    // Downloads that never started are not counted.
    if (retriesLeft > 0) armTimer();
    --retriesLeft;
}
