// The facade's local operations: opening with the desktop's handler, zip
// archives through libZLibWrap.so and the start with the desktop session.

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <cstdio>

#include "sibling_library.h"
#include "app/service/facade/system_dv.h"
#include "platform/opener.h"
#include "platform/programs.h"
#include "platform/log.h"

namespace facade {
namespace {

std::atomic<void*>& zipSlot() {
    // A static inside the function is initialised on first use, so the slot is ready whichever
    // code asks first, even during static initialisation. The atomic lets one thread replace the
    // handle while others read it.
    static std::atomic<void*> slot{openSiblingLibrary("libZLibWrap.so")};
    return slot;
}

// Calls zipSlot for its side effect, so the library is opened while static objects are initialised
// and not in the middle of the first zip call.
const bool zipOpenedAtStart = (zipSlot(), true);

}  // namespace

void* zipModule() { return zipSlot().load(); }

// Swaps the pointer only: the earlier handle is not closed, and whoever sets a new one keeps
// charge of both.
void setZipModule(void* handle) { zipSlot().store(handle); }

QString autostartFile() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           "/autostart/Orlane.desktop";
}

}  // namespace facade

namespace {

constexpr int kTargetLimit = 1024;

QString legacyAutostartFile() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
           "/autostart/Dravin.desktop";
}

// One argument of an Exec line: quoted, with the characters that stay
// special inside quotes escaped, then escaped again as a desktop-file
// string ('\' doubled) and with '%' doubled for the field codes.
QString execArgument(const QString& argument) {
    // For example a$b% becomes a\$b% in the loop, then gets its outer quotes, and ends as
    // "a\\$b%%". The quotes are added after the loop so that they are not escaped themselves, and
    // the doubling comes last because it must also cover the backslashes the loop put in. A single
    // backslash thus ends as four.
    QString quoted;
    for (const QChar c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted = '"' + quoted + '"';
    quoted.replace('\\', "\\\\");
    quoted.replace('%', "%%");
    return quoted;
}

QString programPath() { return platform::installedProgramPath("Orlane.exe"); }

bool removeEntry(const QString& path) {
    // An absent file counts as removed, so repeating the call is harmless and true means that no
    // entry is left.
    if (!QFile::exists(path)) return true;
    const bool removed = QFile::remove(path);
    OLOG(info, general, removed ? "删除成功" : "删除失败");
    return removed;
}

QUrl urlFor(const QString& target) {
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only these schemes are taken as addresses. A file name such as report:2.txt parses with the
    // scheme "report" and so falls through to a local path, as does text without a scheme.
    if (url.isValid() && (scheme == "http" || scheme == "https" || scheme == "ftp" ||
                          scheme == "mailto" || scheme == "file"))
        return url;
    return QUrl::fromLocalFile(target);
}

}  // namespace

int openWithShell(const QString& target) {
    shellExecuteInThread(target.left(kTargetLimit), QStringLiteral("open"));
    return 1;
}

int shellExecuteInThread(const QString& target, const QString& verb) {
    // An own copy, since the queued call may run after the caller's string is gone.
    const QString ownTarget = target.left(kTargetLimit);
    (void)verb;  // the desktop's handler has one verb: open
    // The desktop services belong to the GUI thread; queue the call there
    // so the caller never waits for the handler.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued even when the caller is already on the GUI thread, so nothing opens until the
        // event loop runs again.
        QMetaObject::invokeMethod(app, [ownTarget] { platform::openUrl(urlFor(ownTarget)); },
                                  Qt::QueuedConnection);
    } else {
        // No application, no event loop to keep free: open it here.
        platform::openUrl(urlFor(ownTarget));
    }
    // Says only that the request was handed on; the handler's outcome is not reported.
    return 1;
}

int SYSTEM_DV::zipExtract(const char16_t* archivePath, const char16_t* destinationFolder) {
    void* module = facade::zipModule();
    using Fn = int (*)(const char16_t*, const char16_t*);
    // Looked up at each call, so a handle replaced by setZipModule takes effect at once. The cast
    // is unchecked: Fn has to match the export's real signature.
    auto fn = module ? reinterpret_cast<Fn>(dlsym(module, "ZipExtract")) : nullptr;
    if (!fn) return 0;
    return fn(archivePath, destinationFolder);
}

int SYSTEM_DV::zipCompress(const void* source, const void* archive, char flag) {
    void* module = facade::zipModule();
    using Fn = int (*)(const void*, const void*, char);
    auto fn = module ? reinterpret_cast<Fn>(dlsym(module, "ZipCompress")) : nullptr;
    if (!fn) return -1;
    return fn(source, archive, flag);
}

bool SYSTEM_DV::setAutostart() {
    const QString program = programPath();
    // execArgument does not escape line breaks, and a desktop file is read line by line, so such a
    // path would break the Exec line in two. Nothing is written then.
    if (program.contains('\n') || program.contains('\r')) return false;
    const QString path = facade::autostartFile();
    OLOG(info, general, QFile::exists(path) ? "自启动项存在！" : "自启动项不存在！");
    // QSaveFile does not create folders; mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // Writes to a temporary file that replaces the entry on commit, so a failure before that
    // leaves the former entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Orlane\n"
                              "Exec=%1 /autoStart\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(execArgument(program));
    file.write(entry.toUtf8());
    // Also gives false when the write before it failed, which is why that result is not tested
    // separately.
    return file.commit();
}

bool SYSTEM_DV::removeAutostart() { return removeEntry(facade::autostartFile()); }

bool SYSTEM_DV::isAutostartSet() {
    QFile file(facade::autostartFile());
    // A missing or unreadable entry counts as not set.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QString program = platform::installedProgramName("Orlane.exe");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Matches the program's name anywhere on the Exec line, so an entry pointing to another
        // folder still counts as set.
        if (line.startsWith("Exec=") && line.contains(program)) return true;
    }
    return false;
}

bool SYSTEM_DV::hasLegacyAutostartEntry() { return QFile::exists(legacyAutostartFile()); }

bool SYSTEM_DV::removeLegacyAutostartEntry() { return removeEntry(legacyAutostartFile()); }
