/*
 * Prepares the program's start: it moves user data from the install folder to the data folder,
 * trims logs, removes old updater programs, looks for a second instance, starts the watchdog and
 * installs a handler for fatal signals. The file helpers build on one another, with migration
 * copying first and deleting the source only after a reported success. The instance check compares
 * working folders, so the process must already have entered its data folder. The crash part has
 * two phases: installCrashHandler fills the static g_paths with ready bytes, and onFatalSignal
 * later only reads them to write a dump and two log records.
 */
#include "app/main/startup.h"

#include "app/core/processutil.h"
#include "app/core/settings.h"
#include "app/core/textconv.h"
#include "platform/processes.h"
#include "platform/programs.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace startup {

namespace {

}  // namespace

// --- data folder ---------------------------------------------------------------------

bool migrateUserData(const QString& installFolder, const QString& dataFolder) {
    OLOG(info, general, (QStringLiteral("用户目录文件路径为：") + dataFolder).toStdString());
    // An existing data folder ends the work here, so the move from the install folder is tried
    // only on the start that creates the folder.
    if (QFileInfo::exists(dataFolder)) return true;
    OLOG(info, general, (QStringLiteral("文件目录不存在")).toStdString());
    if (!QDir().mkpath(dataFolder)) {
        OLOG(info, general, (QStringLiteral("文件创建失败")).toStdString());
        return true;
    }
    // Only the user may read what the program keeps.
    QFile::setPermissions(dataFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    OLOG(info, general, (QStringLiteral("文件创建成功")).toStdString());
    for (const char* folder : {"LOG_TEXT", "HeadImage"}) {
        const QString from = installFolder + "/" + folder;
        // The parent has to exist before this call, because copyFolder creates just one level.
        // When it reports failure, the source folder stays where it is.
        if (copyFolder(from, dataFolder + "/" + folder, true)) {
            OLOG(info, general, (QStringLiteral("文件夹%1移植成功").arg(QLatin1String(folder))).toStdString());
            removeFolder(from);
        }
    }
    for (const char* file : {"loadtime.dv", "printlist.dv", "setting.dv", "sharelist.dv", "translist.dv"}) {
        const QString from = installFolder + "/" + file;
        // QFile::copy fails for a missing source as well as for an existing target, so a file the
        // old install never had is simply passed over.
        if (QFile::copy(from, dataFolder + "/" + file)) {
            OLOG(info, general, (QStringLiteral("%1移植成功").arg(QLatin1String(file))).toStdString());
            removeFileLogged(from);
        }
    }
    return true;
}

bool copyFolder(const QString& source, const QString& target, bool overwrite) {
    QDir sourceDir(source);
    if (!sourceDir.exists()) return false;
    QDir targetDir(target);
    // mkdir makes a single level and fails if the parent is missing. The recursion satisfies this
    // by creating each folder before descending into it.
    if (!targetDir.exists() && !QDir().mkdir(targetDir.absolutePath())) return false;
    const auto entries = sourceDir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) continue;  // never carried along
        const QString to = targetDir.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), to, overwrite)) return false;
        } else {
            // QFile::copy refuses to replace a file, so the old target must go first. With
            // overwrite false, an existing target makes the copy fail and ends the whole run with
            // false, leaving what was copied so far.
            if (overwrite && QFileInfo::exists(to)) QFile::remove(to);
            if (!QFile::copy(entry.filePath(), to)) return false;
        }
    }
    return true;
}

bool removeFolder(const QString& path) {
    QDir dir(path);
    // isDir() follows links, hence the separate link test: a link to a folder must not have its
    // target emptied. A path that is not a real folder counts as already gone and yields true.
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink()) {
        OLOG(info, general, (path + QStringLiteral("已经不不存在了")).toStdString());
        return true;
    }
    bool ok = true;
    const auto files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // The call stands left of "&& ok" so that it still runs after an earlier failure; the other
    // way round, the first failure would stop all further deletions.
    for (const QFileInfo& f : files) ok = removeFileLogged(f.filePath()) && ok;
    const auto folders = dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : folders) {
        // A link to a folder is removed as a link.
        if (f.isSymLink())
            ok = QFile::remove(f.filePath()) && ok;
        else
            ok = removeFolder(f.filePath()) && ok;
    }
    // rmdir only removes an empty folder, so it comes after files and subfolders. It is tried even
    // when ok is already false.
    return QDir().rmdir(path) && ok;
}

bool removeFileLogged(const QString& path) {
    OLOG(info, general, (path + QStringLiteral("开始删除")).toStdString());
    return removeFile(path);
}

bool removeFile(const QString& path) {
    // An empty path means nothing to delete and counts as success, while a path whose file does
    // not exist gives false.
    if (path.isEmpty()) return true;
    return QFile::remove(path);
}

// --- clean-up ------------------------------------------------------------------------------

bool trimLogFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return false;
    // 10485760 bytes are 10 MiB. A file one byte smaller is left alone, one of exactly this size
    // is trimmed.
    constexpr qint64 kLimit = 10485760;
    if (file.size() < kLimit) return true;
    if (!file.open(QIODevice::ReadOnly)) return true;
    // The size check above keeps this position positive. For a file of 10485760 bytes it is
    // 10480640, and the read then covers the bytes up to 10485755.
    file.seek(file.size() - 5120);
    const QByteArray tail = file.read(5115);
    file.close();
    file.remove();
    // The tail goes into a new file under the same name, and only if the old one is really gone;
    // otherwise opening for writing would truncate a file that could not be removed.
    if (!QFile::exists(path) && file.open(QIODevice::WriteOnly)) file.write(tail);
    return true;
}

bool cleanUpAtStart(const QString& appFolder) {
    const DV_Stting s;
    for (const QString& log : {s.logFile, s.errorLog, s.printerListLog, s.pipelineListLog}) trimLogFile(log);
    QDir().mkpath(s.logFolder);
    QDir().mkpath(s.headImageFolder);
    // The upper bound is exclusive: with versionNumber 101200 the loop covers 1008 to 1011 and
    // leaves the updater of 1012 in place.
    for (int n = 1008; n < s.versionNumber / 100; ++n) {
        const QString digits = QString::number(n).rightJustified(4, QLatin1Char('0'));
        QString name;
        // Puts a dot after each digit, the last one included, so 1008 becomes "1.0.0.8." and then
        // "1.0.0.8.exe".
        for (QChar c : digits) name += c + QStringLiteral(".");
        name += QStringLiteral("exe");
        removeFile(appFolder + platform::installedProgramName(QStringLiteral("Orlane_Updater_") + name));
    }
    return true;
}

// --- single instance and watchdog -------------------------------------------------------------

namespace {

// The main program's processes of this user that work in the same data
// folder as this one (the folder each makes its working folder first
// thing). Instances of the same user with other data folders (another
// HOME, a test's program, a headless core) share nothing with this one, so
// they neither stop its start nor are ended from its box.
std::vector<qint64> instancesOfThisDataFolder() {
    std::vector<qint64> pids;
    // Both sides are compared as canonical paths, so a data folder reached through a symbolic link
    // still matches.
    const QString here = QDir::current().canonicalPath();
    const QString wanted = platform::installedProgramName(QStringLiteral("Orlane.exe"));
    for (const auto& p : platform::listOwnProcesses()) {
        if (p.exeName != wanted) continue;
        // /proc/<pid>/cwd is a link to that process's working folder. If the process has ended
        // meanwhile, the link cannot be resolved and the result is empty, which does not match an
        // existing folder.
        if (QFileInfo(QStringLiteral("/proc/%1/cwd").arg(p.pid)).canonicalFilePath() == here) pids.push_back(p.pid);
    }
    return pids;
}

}  // namespace

// The list includes the calling process itself, so one entry is the normal case and two mean
// another instance.
bool anotherInstanceRuns() { return instancesOfThisDataFolder().size() >= 2; }

void showAlreadyRunning() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提醒："),
                    QStringLiteral("该软件已经启动，你可以在桌面右下脚找到软件图标。"));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* kill = box.addButton(QStringLiteral("强行关闭死程序"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == kill) {
        OLOG(info, general, (QStringLiteral("关闭程序")).toStdString());
        const qint64 self = platform::currentProcessId();
        // The list is taken afresh after the box closes, since instances may have ended while it
        // was open. At most one other instance is ended for each box shown.
        for (qint64 pid : instancesOfThisDataFolder())
            if (pid != self) {
                platform::terminateProcess(pid);
                break;
            }
    }
}

void startWatchdog() {
    // A watchdog that is already running is kept, so repeated starts do not pile up further ones.
    if (DV_ProcessCout("Orlane_Dozeziraz.exe").count() > 0) return;
    const QString program = platform::installedProgramPath(QStringLiteral("Orlane_Dozeziraz.exe"));
    if (QFileInfo(program).isExecutable()) platform::startDetached(program, {});
}

// --- crash handler ---------------------------------------------------------------------------------
//
// Everything the handler needs is prepared at installation: the paths as
// bytes, the GBK texts of the record, the local time offset. The handler
// formats with its own digit writers and writes with open/write/close.

namespace {

// A signal added here also needs a case in signalName, or the dump shows it as "?".
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::size_t kPathMax = 4096;

// Fixed arrays in static storage let the handler use them without allocating, which is not allowed
// after a crash that may have struck inside malloc. copyBytes cuts longer content to fit.
struct CrashPaths {
    char dump[kPathMax];
    char fatalLog[kPathMax];
    char errorLog[kPathMax];
    char recordHead[256];  // "致命——错误: _1000_0_0_" in GBK
    char labels[4][32];    // the four field labels in GBK
    // Seconds east of UTC, for example 28800 for UTC+8. It is read once at installation, so a
    // later change to or from summer time does not show in crash records.
    long utcOffsetSeconds;
};

CrashPaths g_paths;
// Lets the handler run when the normal stack has overflowed. It must hold the handler's frames,
// including the 8 KiB buffer of Out.
char g_altStack[65536];
// It is never reset. The signal being handled is blocked meanwhile, but a different fatal signal
// raised while the files are written finds this set and goes straight to the default action.
volatile sig_atomic_t g_inHandler = 0;

// Collects text in a fixed buffer without allocating. Output past 8191 bytes is dropped silently,
// and the data has no terminating zero, so data() must be used together with size(). A full
// backtrace of 64 lines of 19 characters takes 1216 bytes.
class Out {
public:
    void text(const char* s) {
        while (*s && n_ < sizeof buf_ - 1) buf_[n_++] = *s++;
    }
    // Digits come out lowest first, so they are gathered in t and emitted backwards: dec(7, 2)
    // gives "07". The do-while prints "0" for zero. Padding also goes through t, so width must not
    // exceed 24.
    void dec(unsigned long long v, int width = 0) {
        char t[24];
        int k = 0;
        do {
            t[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (k < width) t[k++] = '0';
        while (k) put(t[--k]);
    }
    void sdec(long long v) {
        if (v < 0) {
            put('-');
            // Negating the smallest long long would overflow, so one is added before and after: -6
            // becomes 5, then 6.
            dec(static_cast<unsigned long long>(-(v + 1)) + 1);
        } else {
            dec(static_cast<unsigned long long>(v));
        }
    }
    // width is a minimum, not a limit: 255 with width 8 gives "000000FF", and a longer value keeps
    // all its digits.
    void hex(unsigned long long v, int width) {
        static const char digits[] = "0123456789ABCDEF";
        char t[24];
        int k = 0;
        do {
            t[k++] = digits[v & 15];
            v >>= 4;
        } while (v);
        while (k < width) t[k++] = '0';
        while (k) put(t[--k]);
    }
    void put(char c) {
        if (n_ < sizeof buf_ - 1) buf_[n_++] = c;
    }
    const char* data() const { return buf_; }
    std::size_t size() const { return n_; }

private:
    char buf_[8192];
    std::size_t n_ = 0;
};

// write may accept only part of the data, so the loop goes on from where it stopped. An error or a
// zero result drops the rest.
void writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// "MM-dd hh:mm:ss:zzz" of the log records, from the clock and the offset.
void stamp(Out& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long t = now.tv_sec + g_paths.utcOffsetSeconds;
    long long days = t / 86400;
    long long rest = t % 86400;
    // C++ division rounds toward zero, so a time before 1970 leaves a negative remainder: t = -1
    // becomes day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    days += 719468;
    // The shifted count starts at 0000-03-01, which puts the leap day at the end of each year; an
    // era is 400 years or 146097 days. For 2000-03-01, day 11017 becomes 730485, which is era 5
    // with remainder 0, giving mp 0, d 1 and m 3.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    out.dec(static_cast<unsigned long long>(m), 2);
    out.put('-');
    out.dec(static_cast<unsigned long long>(d), 2);
    out.put(' ');
    out.dec(static_cast<unsigned long long>(rest / 3600), 2);
    out.put(':');
    out.dec(static_cast<unsigned long long>(rest / 60 % 60), 2);
    out.put(':');
    out.dec(static_cast<unsigned long long>(rest % 60), 2);
    out.put(':');
    out.dec(static_cast<unsigned long long>(now.tv_nsec / 1000000), 3);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "?";
    }
}

void writeDump(int sig, siginfo_t* info, void* context) {
    // O_TRUNC keeps only the latest dump. The text is written in one go at the end, so a fault
    // while gathering it leaves an empty file.
    const int fd = ::open(g_paths.dump, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Out out;
    out.text("ORLANE-MINIDUMP 1\n");
    out.text("signal ");
    out.dec(static_cast<unsigned>(sig));
    out.put(' ');
    out.text(signalName(sig));
    out.text("\ncode ");
    out.sdec(info ? info->si_code : 0);
    out.text("\naddress 0x");
    out.hex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    out.text("\npid ");
    out.dec(static_cast<unsigned long long>(::getpid()));
    out.text("\nthread ");
    out.dec(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    out.text("\nregisters\n");
#if defined(__x86_64__)
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        // The order must match the indices of gregs in the x86-64 Linux ucontext, from REG_R8 at 0
        // to REG_EFL at 17.
        static const char* const names[] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi",
                                            "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip", "eflags"};
        for (int i = 0; i < 18; ++i) {
            out.text(names[i]);
            out.text(" 0x");
            out.hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]), 16);
            out.put('\n');
        }
    }
#elif defined(__aarch64__)
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        for (int i = 0; i < 31; ++i) {
            out.put('x');
            out.dec(static_cast<unsigned>(i));
            out.text(" 0x");
            out.hex(uc->uc_mcontext.regs[i], 16);
            out.put('\n');
        }
        out.text("sp 0x");
        out.hex(uc->uc_mcontext.sp, 16);
        out.text("\npc 0x");
        out.hex(uc->uc_mcontext.pc, 16);
        out.put('\n');
    }
#endif
    out.text("backtrace\n");
    void* frames[64];
    // The handler's own frames are included. Only raw addresses are written, as backtrace_symbols
    // would allocate memory.
    const int count = ::backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        out.text("0x");
        out.hex(reinterpret_cast<uintptr_t>(frames[i]), 16);
        out.put('\n');
    }
    out.text("end\n");
    writeAll(fd, out.data(), out.size());
    ::close(fd);
}

void writeRecord(const char* path, int sig, siginfo_t* info) {
    // O_APPEND adds to the log, so earlier records survive, unlike in the dump.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Out out;
    stamp(out);
    out.text("\r\n");
    out.text(g_paths.recordHead);
    // The order must match g_paths.labels. The code passes through unsigned, so a negative one
    // such as -6 appears as FFFFFFFA.
    const unsigned long long values[4] = {static_cast<unsigned>(sig), static_cast<unsigned>(info ? info->si_code : 0),
                                          reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 0};
    for (int i = 0; i < 4; ++i) {
        out.text(g_paths.labels[i]);
        out.hex(values[i], 8);
        out.text("  ");
    }
    out.text("\r\n");
    writeAll(fd, out.data(), out.size());
    ::close(fd);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
    if (!g_inHandler) {
        g_inHandler = 1;
        writeDump(sig, info, context);
        writeRecord(g_paths.fatalLog, sig, info);
        writeRecord(g_paths.errorLog, sig, info);
    }
    // The signal takes its default course (the process ends with it).
    struct sigaction dfl {};
    // The raised signal is blocked until this handler returns, and then ends the process with its
    // original number, so a parent process sees the real cause.
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Always terminates the target and cuts what does not fit, so capacity must be at least 1.
void copyBytes(char* to, std::size_t capacity, const QByteArray& from) {
    const std::size_t n = std::min<std::size_t>(capacity - 1, static_cast<std::size_t>(from.size()));
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

}  // namespace

void installCrashHandler(const QString& dumpFolder, const QString& fatalLog, const QString& errorLog) {
    QDir().mkpath(dumpFolder);
    // encodeName turns the path into the file system's bytes now, because the handler calls open()
    // and cannot use Qt.
    copyBytes(g_paths.dump, kPathMax, QFile::encodeName(dumpFolder + QStringLiteral("/MiniDump.dmp")));
    copyBytes(g_paths.fatalLog, kPathMax, QFile::encodeName(fatalLog));
    copyBytes(g_paths.errorLog, kPathMax, QFile::encodeName(errorLog));
    copyBytes(g_paths.recordHead, sizeof g_paths.recordHead,
              QByteArray::fromStdString(toLocal(QStringLiteral("致命——错误: _1000_0_0_"))));
    const char* const labels[4] = {"异常代码：", "异常标记：", "异常地址：", "错误类型："};
    for (int i = 0; i < 4; ++i)
        copyBytes(g_paths.labels[i], sizeof g_paths.labels[i], QByteArray::fromStdString(utf8ToLocal(labels[i])));
    const time_t now = std::time(nullptr);
    tm local{};
    // localtime_r may take locks and read time zone data, so it has no place in a signal handler.
    localtime_r(&now, &local);
    g_paths.utcOffsetSeconds = local.tm_gmtoff;

    // backtrace() loads its unwinder on first use; do that now, not in a crash.
    void* warm[2];
    ::backtrace(warm, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO selects the three-argument handler form, and SA_ONSTACK makes it use g_altStack.
    // That stack is registered only for the thread that runs this function.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Comes last, because from here on a signal may read g_paths at any moment.
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace startup
