/*
 * Parses the command, tries the incremental update and, when that fails, the full installer. Each
 * of the two runs in an event loop that its signal_updata_over ends. The checks that can stop the
 * run come before either: argument count, field count, a second updater, the release key. The
 * result of the installation goes to the log and does not change the exit code.
 */
#include "updater/updater_run.h"

#include "app/core/version.h"
#include "app/core/tools/text_functions.h"
#include "hn_install.h"
#include "updater/hn_updata.h"
#include "updater/package_signature.h"
#include "updater/update_seams.h"
#include "platform/log.h"

#include <QEventLoop>

#include <string>
#include <vector>

namespace updater {

// No field may contain "#": one inside an address would shift the fields after it. `out` is left
// untouched on failure.
bool parseCommand(const QString& text, UpdaterCommand& out) {
    std::vector<std::string> fields;
    splitString(text.toStdString(), "#", fields);
    if (fields.size() < 8) return false;
    auto field = [&](size_t i) { return QString::fromStdString(fields[i]); };
    out.silent = fields[0] == "YES";
    out.incrementalUrl = field(2);
    out.incrementalMd5 = field(3);
    out.fullUrl = field(5);
    out.fullMd5 = field(6);
    out.selector = field(7);
    return true;
}

QString ownWindowsName() { return QStringLiteral(ORLANE_UPDATER_WINDOWS_NAME); }

int runUpdater(const QStringList& arguments) {
    if (arguments.size() < 2) {
        OLOG(info, update, (QStringLiteral("参数错误！个数：") + QString::number(arguments.size())).toStdString());
        return 1;
    }
    OLOG(info, update, (QStringLiteral("参数为:") + arguments.at(1)).toStdString());
    UpdaterCommand command;
    if (!parseCommand(arguments.at(1), command)) return 1;

    // This process is counted too, so one is normal and two means another updater is running.
    if (countProcesses(ownWindowsName().toStdString()) > 1) return 1;

    // Nothing could be verified: nothing is fetched.
    if (releaseKey().isEmpty()) {
        const QString why =
            refusalText({Refusal::NoKey, QString()}, QString::fromLatin1(orlane::kProgramVersionText));
        OLOG(warn, update, why.toStdString());
        if (!command.silent) showQuestionBox(nullptr, QStringLiteral("更新提示"), why);
        return 0;
    }

    HN_Updata incremental(command.silent, command.selector);
    {
        QEventLoop loop;
        QObject::connect(&incremental, &HN_Updata::signal_updata_over, &loop, &QEventLoop::quit);
        // When start() returns true the signal has already been sent, and quitting a loop that is
        // not yet running has no effect: exec() would then wait for a signal that has passed. The
        // connection comes first so that a signal sent once the loop runs is caught.
        if (!incremental.start(command.incrementalUrl, command.incrementalMd5)) loop.exec();
    }
    if (incremental.succeeded()) {
        OLOG(info, update, (QStringLiteral("增量更新成功")).toStdString());
        return 0;
    }
    if (!command.silent)
        showQuestionBox(nullptr, QStringLiteral("更新提示"), ownWindowsName() + QStringLiteral("：自动更新失败，重试。"));
    // `incremental` lives until the function returns, so its window would not go away by itself
    // before the full installer starts.
    incremental.closeProgressWindow();
    OLOG(info, update, (QStringLiteral("开启下载完整安装")).toStdString());

    HN_Install full(command.silent);
    {
        QEventLoop loop;
        QObject::connect(&full, &HN_Install::signal_updata_over, &loop, &QEventLoop::quit);
        if (!full.start(command.fullUrl, command.fullMd5)) loop.exec();
    }
    OLOG(info, update, (full.succeeded() ? QStringLiteral("重新安装成功") : QStringLiteral("重新安装失败")).toStdString());
    return 0;
}

}  // namespace updater
