/*
 * Downloads the full package through DownUrlFile, unpacks it and launches the installer found
 * inside. start() wires the signals and begins the download; slot_downOver() does the remaining
 * work when the result code arrives, which can be while start() is still running. Whatever the
 * code, it ends with signal_updata_over, and success tells the outcome.
 */
#include "hn_install.h"

#include "platform/programs.h"
#include "updater/down_url_file.h"
#include "updater/hn_updata.h"
#include "updater/progress_window.h"
#include "updater/update_seams.h"
#include "zlibwrap/zlibwrap.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

HN_Install::HN_Install(bool silentMode, QWidget* parent) : QWidget(parent), silent(silentMode) {}

// Both objects are created without a parent, so they are freed here.
HN_Install::~HN_Install() {
    delete progress;
    delete down;
}

QString HN_Install::installerName() { return platform::installedProgramName(QStringLiteral("Setup.exe")); }

bool HN_Install::start(const QString& url, const QString& digest) {
    if (!silent) {
        progress = new Down_loading_show;
        progress->show();
        progress->setPercent(0);
    }
    down = new DownUrlFile;
    connect(down, &DownUrlFile::send_message, this, &HN_Install::slot_downOver);
    connect(down, &DownUrlFile::send_updateDataReadProgress, this, &HN_Install::slot_updateDataReadProgress);
    down->setMd5(digest);
    down->download(url);
    // True means the result was handled and signal_updata_over already sent during this call, so a
    // caller must connect before start().
    return down->isFinished();
}

void HN_Install::slot_updateDataReadProgress(qint64 received, qint64 total) {
    // An unknown size arrives as a total of -1 and leaves the bar alone. Multiplying first keeps
    // the fraction: 3000000 of 12000000 gives 25.
    if (total > 0 && received >= 0 && progress && !silent)
        progress->setPercent(static_cast<int>(received * 100 / total));
}

void HN_Install::slot_downOver(int code) {
    OLOG(info, update, (QStringLiteral("下载结束")).toStdString());
    switch (code) {
    case 1: {
        const QString package = down->localPath();
        const QString folder = QFileInfo(package).absolutePath();
        unpacked = folder + QLatin1Char('/') + HN_Updata::freshStamp(folder, {QStringLiteral("_zip")}) +
                   QStringLiteral("_zip");
        if (!ZipExtract(package.toStdU16String().c_str(), unpacked.toStdU16String().c_str())) {
            // A failed extraction can leave some files behind; success stays false.
            HN_Updata::removeFolder(unpacked);
            break;
        }
        // Only a regular file of the checked package runs, and it becomes
        // executable only now that the package is verified and unpacked.
        const QString setup = unpacked + QLatin1Char('/') + installerName();
        const QByteArray setupPath = QFile::encodeName(setup);
        struct stat st;
        // lstat() does not follow links, so a link named like the installer is turned down. The
        // mode keeps its other bits: 0644 becomes 0744.
        if (::lstat(setupPath.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::chmod(setupPath.constData(), (st.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0) {
            OLOG(info, update, (QStringLiteral("安装程序不存在")).toStdString());
            break;
        }
        // The unpacked folder is left in place, since the installer runs from it. success means
        // only that the program was started.
        success = updater::startProgram(setup, {QStringLiteral("/VERYSILENT")}, unpacked);
        break;
    }
    case 2:
        OLOG(info, update, (QStringLiteral("下载异常（未知）")).toStdString());
        break;
    case 3:
        // Code 3 covers two cases: with no refusal reason the digest itself differed, and
        // tellRefusal() then shows nothing.
        if (down->refusal().reason == updater::Refusal::None)
            OLOG(info, update, (QStringLiteral("下载的文件MD5值不对的")).toStdString());
        HN_Updata::tellRefusal(silent, down->refusal());
        break;
    case 4:
        OLOG(info, update, (QStringLiteral("下载中断")).toStdString());
        break;
    default:
        break;
    }
    emit signal_updata_over();
}
