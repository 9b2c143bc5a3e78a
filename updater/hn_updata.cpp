/*
 * Updates an installation in place from a downloaded package and starts the main program again.
 * start() begins the download and slot_downOver() retries once from a second address before giving
 * up or calling install(). install() unpacks beside the installed files, moves each item about to
 * be replaced into a backup folder, copies the new ones in, and calls rollBack() if either step
 * fails. The steps agree on names because they all walk the top level of the unpacked folder,
 * which must therefore outlive them. The file helpers treat a link as an item of its own and do
 * not descend into it.
 */
#include "updater/hn_updata.h"

#include "app/core/textconv.h"
#include "app/core/version.h"
#include "platform/programs.h"
#include "updater/down_url_file.h"
#include "updater/progress_window.h"
#include "updater/update_seams.h"
#include "zlibwrap/zlibwrap.h"
#include "platform/log.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("更新提示");

// Exists without following a link (a dangling link exists too).
bool present(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A link to a folder does not count, which keeps recursive copying and deleting inside the tree it
// was given.
bool isRealFolder(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// System makes dangling links appear in the list as well, so they are copied like other links.
QFileInfoList defaultListing(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name | QDir::IgnoreCase);
}

// A link is copied as a link, with its target text unchanged.
bool copyLink(const QString& from, const QString& to) {
    char target[4096];
    // readlink() adds no terminating zero, so one byte is held back for it. symlink() below fails
    // when the destination exists, so callers clear it first.
    const ssize_t n = ::readlink(QFile::encodeName(from).constData(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return ::symlink(target, QFile::encodeName(to).constData()) == 0;
}

// A file or a link (never a real folder).
bool copyItem(const QFileInfo& entry, const QString& to) {
    if (entry.isSymLink()) return copyLink(entry.filePath(), to);
    return updater::copyFile(entry.filePath(), to);
}

// A link to a folder takes the file branch and is unlinked, leaving its target alone.
bool removeItem(const QString& path) {
    return isRealFolder(path) ? HN_Updata::removeFolder(path) : HN_Updata::removeFile(path);
}

// The result is a temporary; a c_str() taken from it within a call's arguments stays valid until
// that call returns.
std::u16string wide(const QString& path) { return path.toStdU16String(); }

}  // namespace

HN_Updata::HN_Updata(bool silentMode, const QString& selector, QWidget* parent)
    : QWidget(parent), silent(silentMode) {
    mainProgram = (selector == QLatin1String("v") || selector == QLatin1String("s")) ? QStringLiteral("Orlane.exe")
                                                                                      : selector;
}

HN_Updata::~HN_Updata() {
    delete progress;
    delete down;
}

bool HN_Updata::start(const QString& url, const QString& digest) {
    packageUrl = url;
    packageDigest = digest;
    // Counted before download(), because slot_downOver() can run inside that call and decides on
    // the retry by this number.
    ++attempt;
    if (!silent) {
        progress = new Down_loading_show;
        progress->show();
        progress->setPercent(0);
    }
    down = new DownUrlFile;
    connect(down, &DownUrlFile::send_message, this, &HN_Updata::slot_downOver);
    connect(down, &DownUrlFile::send_updateDataReadProgress, this, &HN_Updata::slot_updateDataReadProgress);
    down->setMd5(digest);
    down->download(url);
    // Speaks for the latest download: if the first fails at once and the retry starts a request,
    // this is false and the result comes later.
    return down->isFinished();
}

void HN_Updata::closeProgressWindow() {
    delete progress;
    // The progress slot tests this pointer, and the destructor deletes it again, so it must not
    // dangle.
    progress = nullptr;
}

void HN_Updata::slot_updateDataReadProgress(qint64 received, qint64 total) {
    if (total > 0 && received >= 0 && progress && !silent)
        progress->setPercent(static_cast<int>(received * 100 / total));
}

void HN_Updata::slot_downOver(int code) {
    OLOG_F(debug, update, "HN_Updata::slot_downOver:state=%d", static_cast<int>(code));
    if (code != 1) {
        if (attempt == 1) {
            ++attempt;
            // Each occurrence in the address changes: "/download/p.zip" becomes
            // "/download1/p.zip". Without a match the same address is tried again.
            packageUrl.replace(QStringLiteral("download"), QStringLiteral("download1"));
            down->setMd5(packageDigest);
            down->download(packageUrl);
            // No signal yet: the retry comes back through this slot and sends it, so receivers
            // hear of the end once.
            return;
        }
        tellRefusal(silent, down->refusal());
        emit signal_updata_over();
        return;
    }
    install();
    emit signal_updata_over();
}

void HN_Updata::install() {
    const QString installDir = updater::installFolder();
    // One stamp must be free for both suffixes, so that neither folder mixes with leftovers of
    // another run.
    const QString stamp = freshStamp(installDir, {QStringLiteral("_zip"), QStringLiteral("_old")});
    const QString unpackDir = installDir + QLatin1Char('/') + stamp + QStringLiteral("_zip");
    // Lying inside the installation folder, the backup can normally be put back with a plain
    // rename.
    const QString backupDir = installDir + QLatin1Char('/') + stamp + QStringLiteral("_old");

    if (!QDir(backupDir).exists() && !QDir().mkpath(backupDir)) {
        updater::showQuestionBox(nullptr, kTitle, QStringLiteral("创建目录失败+") + backupDir);
        return;
    }

    const QString mainPath = installDir + QLatin1Char('/') + platform::installedProgramName(mainProgram);
    // Read before anything is replaced; the comparison at the end shows whether the package
    // brought a new main program.
    const QDateTime before = QFileInfo(mainPath).lastModified();

    const std::string programName = toLocal(mainProgram);
    // Asks up to ten times and counts again after each box. The last round ends with a box, not a
    // count, hence the further check below.
    for (int round = 0; round < 10; ++round) {
        if (updater::countProcesses(programName) == 0) break;
        updater::showQuestionBox(nullptr, kTitle, QStringLiteral("请先退出Orlane.exe程序"));
    }
    if (updater::countProcesses(programName) > 0) {
        updater::showQuestionBox(nullptr, kTitle, QStringLiteral("更新进程已存在"));
        QDir().rmdir(backupDir);  // still empty: nothing was touched
        return;
    }

    const int unpacked = ZipExtract(wide(down->localPath()).c_str(), wide(unpackDir).c_str());
    if (!unpacked) {
        updater::showQuestionBox(this, kTitle, QStringLiteral("解压到临时目录失败,覆盖安装失败"));
        // removeFolder() accepts a missing folder, so it does not matter how far the extraction
        // got.
        removeFolder(unpackDir);
        removeFolder(backupDir);
        return;
    }

    // Must be noted before backupItems() empties those places; afterwards a replaced item and a
    // new one would look alike to rollBack().
    QStringList existed;
    for (const QFileInfo& entry : defaultListing(unpackDir))
        if (present(installDir + QLatin1Char('/') + entry.fileName())) existed << entry.fileName();
    QStringList moved;
    // Copying starts only once every item has been backed up. moved is filled along the way, so it
    // is right even when the backup stops early.
    const bool installed = backupItems(installDir, unpackDir, backupDir, &moved) &&
                           copyFolderContents(unpackDir, installDir);
    bool backupStillNeeded = false;
    if (!installed && !rollBack(installDir, unpackDir, backupDir, existed, moved)) {
        // The backup is the only whole copy of what was replaced: keep it.
        OLOG(error, update, "HN_Updata: the installation could not be put back; the originals stay in " + backupDir.toStdString());
        backupStillNeeded = true;
    }
    // Removed only now because rollBack() takes the item names from it.
    removeFolder(unpackDir);
    if (!backupStillNeeded) removeFolder(backupDir);
    if (!installed) return;

    success = true;
    const QDateTime after = QFileInfo(mainPath).lastModified();
    OLOG(info, update, (QString::number(unpacked)).toStdString());
    const bool changed = after != before;
    QStringList arguments;
    // The program starts without this argument only when its file changed and the update was not
    // silent.
    if (!changed || silent) arguments << QStringLiteral("/autoStart");
    updater::startProgram(mainPath, arguments, installDir);
}

// Works on whole top-level items. If the installation has "plugins" with a and b and the package
// has "plugins" with only a, the entire old folder moves to the backup and b is not in the new
// one.
bool HN_Updata::backupItems(const QString& installDir, const QString& unpackDir, const QString& backupDir,
                            QStringList* moved) {
    for (const QFileInfo& entry : defaultListing(unpackDir)) {
        const QString name = entry.fileName();
        const QString item = installDir + QLatin1Char('/') + name;
        const QString saved = backupDir + QLatin1Char('/') + name;
        if (!present(item)) continue;
        if (isRealFolder(item)) {
            if (!copyDirectory(item, saved, true)) return false;
            // Noted between copy and removal. A failed copy leaves the original in place and
            // unlisted; a removal that fails half-way leaves a damaged original, which rollBack()
            // must replace.
            if (moved) *moved << name;
            if (!removeFolder(item)) return false;
        } else {
            if (!copyItem(QFileInfo(item), saved)) return false;
            if (moved) *moved << name;
            if (!removeFile(item)) return false;
        }
    }
    return true;
}

// Carries on after a failure and reports it at the end, whereas copyDirectory() stops at the first
// one. backupItems() has cleared the destination names beforehand.
bool HN_Updata::copyFolderContents(const QString& source, const QString& destination) {
    bool ok = true;
    for (const QFileInfo& entry : defaultListing(source)) {
        const QString to = destination + QLatin1Char('/') + entry.fileName();
        if (!present(entry.filePath())) {
            ok = false;
        } else if (isRealFolder(entry.filePath())) {
            if (!copyDirectory(entry.filePath(), to, true)) ok = false;
        } else if (!copyItem(entry, to)) {
            ok = false;
        }
    }
    return ok;
}

bool HN_Updata::copyDirectory(const QString& source, const QString& destination, bool overwrite) {
    if (!isRealFolder(destination) && !QDir().mkpath(QFileInfo(destination).absoluteFilePath())) return false;
    for (const QFileInfo& entry : defaultListing(source)) {
        const QString to = destination + QLatin1Char('/') + entry.fileName();
        if (isRealFolder(entry.filePath())) {
            if (!copyDirectory(entry.filePath(), to, overwrite)) return false;
            continue;
        }
        // A link cannot be created over an existing entry, and an old folder may stand where a
        // file is due, so the place is cleared first.
        if (overwrite && present(to) && !removeItem(to)) return false;
        if (!copyItem(entry, to)) return false;
    }
    return true;
}

// Say the package holds A, B and C, where A was moved to the backup, B existed but its backup copy
// failed, and C is new. A's new copy is removed and the saved one put back, B is left alone, and C
// is deleted if it was copied. One failure does not stop the rest, but the false result makes
// install() keep the backup.
bool HN_Updata::rollBack(const QString& installDir, const QString& unpackDir, const QString& backupDir,
                         const QStringList& existed, const QStringList& moved) {
    bool ok = true;
    for (const QFileInfo& entry : defaultListing(unpackDir)) {
        const QString name = entry.fileName();
        const QString item = installDir + QLatin1Char('/') + name;
        const QString saved = backupDir + QLatin1Char('/') + name;
        if (!existed.contains(name)) {
            if (present(item) && !removeItem(item)) ok = false;
            continue;
        }
        if (!moved.contains(name)) continue;  // the original never left
        // The place must be empty first, as rename() cannot replace a folder that has contents.
        if (present(item) && !removeItem(item)) {
            ok = false;
            continue;
        }
        // The backup lies in the installation folder: moving it back cannot
        // fail half-way as a copy can.
        const bool back = ::rename(QFile::encodeName(saved).constData(), QFile::encodeName(item).constData()) == 0 ||
                          (isRealFolder(saved) ? copyDirectory(saved, item, true) : copyItem(QFileInfo(saved), item));
        if (!back) ok = false;
    }
    return ok;
}

bool HN_Updata::removeFolder(const QString& path) {
    if (!present(path)) return true;
    if (!isRealFolder(path)) return removeFile(path);  // a link: only the link goes
    bool ok = true;
    // Hidden entries are listed too, since rmdir() removes only an empty folder.
    const QFileInfoList all = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Deletes as much as it can; an entry that stays behind makes the final rmdir() fail as well.
    for (const QFileInfo& entry : all) {
        if (isRealFolder(entry.filePath())) {
            if (!removeFolder(entry.filePath())) ok = false;
        } else if (!removeFile(entry.filePath())) {
            ok = false;
        }
    }
    if (!QDir().rmdir(path)) ok = false;
    return ok;
}

void HN_Updata::tellRefusal(bool silentMode, const updater::Verdict& verdict) {
    // Failed transfers and plain digest mismatches carry no reason and pass without a box.
    if (silentMode || verdict.reason == updater::Refusal::None) return;
    updater::showQuestionBox(nullptr, kTitle,
                             updater::refusalText(verdict, QString::fromLatin1(orlane::kProgramVersionText)));
}

// Tries the stamp alone, then with "-2", "-3" and so on until no suffix is taken. It only looks
// and creates nothing, so the caller has to make the folder itself.
QString HN_Updata::freshStamp(const QString& folder, const QStringList& suffixes) {
    const QString base = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString stamp = base;
    for (int n = 2;; ++n) {
        bool taken = false;
        for (const QString& suffix : suffixes) taken |= present(folder + QLatin1Char('/') + stamp + suffix);
        if (!taken) return stamp;
        stamp = base + QLatin1Char('-') + QString::number(n);
    }
}

// An empty path counts as done, but a missing file is a failure, so callers unsure of it test
// present() first.
bool HN_Updata::removeFile(const QString& path) {
    if (path.isEmpty()) return true;
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}
