#include "platform/processes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != me)
            continue;
        char target[4096];
        const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string path(target, static_cast<std::size_t>(n));
        static const std::string deleted = " (deleted)";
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
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

qint64 currentProcessId() { return ::getpid(); }

}  // namespace platform
