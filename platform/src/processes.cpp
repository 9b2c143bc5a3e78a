/*
 * Lists, ends and starts processes on Linux. Listing reads /proc and keeps entries owned by the
 * effective user. Starting goes through a short-lived shell that puts the program in the
 * background and exits, so the program does not remain a child of this process.
 */
#include "platform/processes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Rejects names such as "self" as well as 0, so only process folders of /proc get through.
bool parsePid(const char* s, qint64* pid) {
    if (!*s)
        return false;
    qint64 v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    *pid = v;
    return v > 0;
}

}  // namespace

std::vector<ProcessInfo> listOwnProcesses() {
    std::vector<ProcessInfo> result;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return result;
    const uid_t me = ::geteuid();
    while (dirent* e = ::readdir(proc)) {
        qint64 pid = 0;
        if (!parsePid(e->d_name, &pid))
            continue;
        const std::string base = std::string("/proc/") + e->d_name;
        struct stat st;
        // A process may end between readdir and these calls, so a failure skips the entry and not
        // the whole listing.
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        char target[4096];
        const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string path(target, static_cast<std::size_t>(n));
        static const std::string deleted = " (deleted)";
        // The kernel adds this suffix when the running file was removed or replaced. It is trimmed
        // so that "/opt/x/tool (deleted)" is still listed as "tool".
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        result.push_back({pid, QFile::decodeName(QByteArray(name.data(), static_cast<int>(name.size())))});
    }
    ::closedir(proc);
    std::sort(result.begin(), result.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return result;
}

bool terminateProcess(qint64 pid) {
    // kill gives 0 and negative numbers a wider meaning, up to every process it may signal.
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

qint64 currentProcessId() { return ::getpid(); }

// The folder becomes $0 and the program with its arguments "$@", so no text needs shell quoting.
// If cd fails, the program starts in the current folder. True means the shell was spawned, not
// that the program ran; hence the checks up front.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workingFolder) {
    if (!QFileInfo(program).isFile() || !QFileInfo(program).isExecutable())
        return false;
    // Every byte the child needs exists before the spawn: QProcess's own
    // detached start allocates in a forked copy of this process, which hangs
    // when another thread held an allocator lock at the fork.
    std::vector<std::string> words = {"/bin/sh", "-c", "cd -- \"$0\" 2>/dev/null; \"$@\" </dev/null &",
                                      QFile::encodeName(workingFolder.isEmpty() ? QStringLiteral(".") : workingFolder)
                                          .toStdString(),
                                      QFile::encodeName(program).toStdString()};
    for (const QString& a : arguments)
        words.push_back(QFile::encodeName(a).toStdString());
    // These pointers refer into words, which must not change from here until the spawn.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    // Ignored signals and the signal mask survive exec, so both are reset for the new program.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t shell = 0;
    const int rc = posix_spawn(&shell, "/bin/sh", nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    int status = 0;
    // Reaps the shell so no zombie stays; the wait is short because the program runs in the
    // background.
    while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace platform
