#include "app/core/tools/format7z_handler.h"

#include "app/core/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The tool runs in a process group of its own, so that a wrapper script and
// whatever it started are stopped together at the time limit.
class GroupProcess : public QProcess {
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

bool isInside(const QString& root, const QString& path) {
    const QString r = QDir::cleanPath(root) + '/';
    return path.startsWith(r);
}

}  // namespace

namespace sevenzip {

QList<ListedEntry> parseTechnicalListing(const QByteArray& output) {
    QList<ListedEntry> entries;
    const QList<QByteArray> lines = output.split('\n');
    bool inEntries = false;
    ListedEntry current;
    bool haveCurrent = false;
    auto flush = [&] {
        if (haveCurrent) entries.append(current);
        current = ListedEntry();
        haveCurrent = false;
    };
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (!inEntries) {
            if (line.startsWith("----------")) inEntries = true;
            continue;
        }
        if (line.isEmpty()) {
            flush();
            continue;
        }
        const int eq = line.indexOf(" = ");
        const QByteArray key = eq < 0 ? line.trimmed() : line.left(eq);
        const QString value = eq < 0 ? QString() : QString::fromUtf8(line.mid(eq + 3));
        if (key == "Path") {
            flush();
            current.path = value;
            haveCurrent = true;
        } else if (key == "Attributes") {
            current.attributes = value;
            if (value.startsWith('D')) current.folder = true;
        } else if (key == "Folder") {
            if (value == "+") current.folder = true;
        } else if (key == "Size") {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            // A size that cannot be read counts as too large.
            current.size = ok && size >= 0 ? size : std::numeric_limits<qint64>::max();
        } else if (key == "Symbolic Link" || key == "Hard Link") {
            if (!value.isEmpty()) current.attributes += " link";
        }
    }
    flush();
    return entries;
}

QString entryRefusal(const ListedEntry& entry) {
    const QString& p = entry.path;
    if (p.isEmpty()) return QStringLiteral("empty path");
    if (p.startsWith('/') || p.startsWith('\\') || (p.size() >= 2 && p[1] == ':'))
        return QStringLiteral("absolute path");
    const QStringList parts = QString(p).replace('\\', '/').split('/');
    for (const QString& part : parts)
        if (part == "..") return QStringLiteral("path leaves the folder");
    // The Unix mode 7-Zip shows after the Windows letters: "A lrwxrwxrwx".
    for (const QString& field : entry.attributes.split(' ', Qt::SkipEmptyParts)) {
        if (field == "link") return QStringLiteral("link");
        if (field.size() == 10 && field[0] == 'l') return QStringLiteral("link");
    }
    return QString();
}

qint64 listedBytes(const QList<ListedEntry>& entries) {
    qint64 total = 0;
    for (const ListedEntry& e : entries) {
        if (e.size > kMaxExpandedBytes - total) return std::numeric_limits<qint64>::max();
        total += e.size;
    }
    return total;
}

qint64 bytesUnder(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The size a file claims, sparse or not: a hole is room the tool
        // could still fill.
        total += it.fileInfo().size();
    }
    return total;
}

}  // namespace sevenzip

Format7zHandler::Format7zHandler(const QString& path, const QString& password, QObject* parent)
    : QObject(parent), parentObject(parent), expansionLimit_(sevenzip::kMaxExpandedBytes) {
    setToolPath(path);
    setPassword(password);
}

void Format7zHandler::setExpansionLimit(qint64 bytes) {
    expansionLimit_ = std::clamp<qint64>(bytes, 0, sevenzip::kMaxExpandedBytes);
}

void Format7zHandler::setToolPath(const QString& path) {
    // The program's Windows form used "\" here; on this system the path is
    // kept as it is, since "\" is an ordinary file-name character.
    toolPath = path;
}

QString Format7zHandler::defaultTool() {
    const QString bundled = appDir() + "ext_tools/7zr";
    QFileInfo info(bundled);
    if (info.isFile() && info.isExecutable()) return bundled;
    for (const char* name : {"7zz", "7z", "7za", "7zr"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

QString Format7zHandler::resolvedTool() const {
    if (!toolPath.isEmpty()) {
        QFileInfo info(toolPath);
        if (info.isFile() && info.isExecutable()) return toolPath;
    }
    return defaultTool();
}

Format7zHandler::RunResult Format7zHandler::run(const QStringList& args, bool sendPassword,
                                                const std::function<bool()>& withinBound) const {
    RunResult result;
    const QString tool = resolvedTool();
    if (tool.isEmpty()) return result;
    GroupProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(tool, args);
    if (!process.waitForStarted(static_cast<int>(timeLimit_.count()))) return result;
    if (sendPassword) process.write((archivePassword + '\n').toUtf8());
    process.closeWriteChannel();
    const qint64 pid = process.processId();
    // Short waits, so that what the tool has written is looked at while it
    // runs, not only once it ends.
    bool finished = false;
    bool bounded = true;
    while (!finished && bounded) {
        const qint64 left = timeLimit_.count() - clock.elapsed();
        if (left <= 0) break;
        finished = process.waitForFinished(static_cast<int>(std::min<qint64>(left, kWatchInterval.count())));
        if (withinBound) bounded = withinBound();
        if (stopCheck_ && stopCheck_()) bounded = false;
        if (process.state() == QProcess::NotRunning) finished = true;
    }
    if (!finished || !bounded) {
        if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
        process.waitForFinished(30000);
        // What the group started may outlive the tool for a moment; nothing
        // of it may write after the caller clears up.
        for (int i = 0; pid > 0 && i < 100 && ::kill(-static_cast<pid_t>(pid), 0) == 0; ++i) QThread::msleep(10);
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

bool Format7zHandler::Call7zWithArgs(bool compress, const QString& first, const QString& second) {
    return compress ? pack(first, second) : unpack(first, second);
}

bool Format7zHandler::pack(const QString& folder, const QString& archive) {
    QFile::remove(archive);  // "a" would add to an old archive
    QStringList args{QStringLiteral("a"), QStringLiteral("-t7z"), archive, folder, QStringLiteral("-r")};
    // A bare -p makes "a" read the password from standard input.
    const bool withPassword = !archivePassword.isEmpty();
    if (withPassword) args << QStringLiteral("-p");
    const RunResult r = run(args, withPassword, nullptr);
    const bool ok = r.finished && r.exitCode == 0 && QFileInfo(archive).isFile();
    if (!ok) {
        QFile::remove(archive);
        QFile::remove(archive + ".tmp");
    }
    emit signal_return_back_handle_result(ok, ok ? QString() : QStringLiteral("pack failed"));
    return ok;
}

bool Format7zHandler::unpack(const QString& archive, const QString& folder) {
    auto fail = [this](const QString& why) {
        emit signal_return_back_handle_result(false, why);
        return false;
    };
    if (!QFileInfo(archive).isFile()) return fail(QStringLiteral("no archive"));
    const bool withPassword = !archivePassword.isEmpty();
    // "l" and "x" ask for a password on standard input when the archive
    // needs one; a bare -p would make them use an empty one.
    const RunResult listing = run({QStringLiteral("l"), QStringLiteral("-slt"), archive}, withPassword, nullptr);
    if (!listing.finished || listing.exitCode != 0) return fail(QStringLiteral("cannot list"));
    const QList<sevenzip::ListedEntry> entries = sevenzip::parseTechnicalListing(listing.output);
    for (const auto& entry : entries)
        if (!sevenzip::entryRefusal(entry).isEmpty()) return fail(QStringLiteral("refused entry"));
    // A small archive can hold gigabytes: bounded first on what the listing
    // says, then on what the tool really writes.
    if (sevenzip::listedBytes(entries) > expansionLimit_) return fail(QStringLiteral("too large"));

    if (!QDir().mkpath(folder)) return fail(QStringLiteral("no output folder"));
    const QString outRoot = QFileInfo(folder).canonicalFilePath();
    QTemporaryDir staging(outRoot + "/.unpack-XXXXXX");
    if (!staging.isValid()) return fail(QStringLiteral("no staging folder"));
    const QString stage = QFileInfo(staging.path()).canonicalFilePath();

    bool tooLarge = false;
    const RunResult r = run({QStringLiteral("x"), archive, QStringLiteral("-y"), QStringLiteral("-aoa"),
                             QStringLiteral("-o") + stage},
                            withPassword, [&] {
                                tooLarge = sevenzip::bytesUnder(stage) > expansionLimit_;
                                return !tooLarge;
                            });
    if (tooLarge) return fail(QStringLiteral("too large"));
    if (!r.finished || r.exitCode != 0) return fail(QStringLiteral("extract failed"));

    // What came out must be plain files and folders inside the staging
    // folder, whatever the listing said.
    QDirIterator it(stage, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !(info.isFile() || info.isDir())) return fail(QStringLiteral("link in archive"));
        if (!isInside(stage, info.canonicalFilePath())) return fail(QStringLiteral("outside"));
    }
    QDir stageDir(stage);
    for (const QString& name :
         stageDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = outRoot + '/' + name;
        QFileInfo old(target);
        if (old.isSymLink() || old.isFile()) QFile::remove(target);
        else if (old.isDir()) QDir(target).removeRecursively();
        if (!QFile::rename(stage + '/' + name, target)) return fail(QStringLiteral("cannot move"));
    }
    emit signal_return_back_handle_result(true, QString());
    return true;
}
