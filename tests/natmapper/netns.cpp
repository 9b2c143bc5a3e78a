/*
 * Creates and deletes network namespaces through the `ip` program and runs programs or moves
 * threads into them. A NetNamespaces object remembers the names it made and deletes them when
 * destroyed, so it must outlive whatever runs inside. runIn() collects a program's exit code and
 * output, and probeResults() then picks the probe's result lines out of that output.
 */
#include "netns.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <sstream>
#include <unistd.h>

NetNamespaces::~NetNamespaces() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ip({"netns", "del", *it});
}

bool NetNamespaces::add(const std::string& tag, std::string* name) {
    const std::string n = tag + std::to_string(getpid());
    if (!ip({"netns", "add", n})) return false;
    // Recorded before the loopback is raised, so a namespace whose second step fails is still
    // deleted. Using a tag twice in one process gives the same name, and the second `ip netns add`
    // fails.
    made_.push_back(n);
    *name = n;
    return ip({"-n", n, "link", "set", "lo", "up"});
}

bool NetNamespaces::ip(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    QProcess p;
    // Error messages of `ip` go straight to the test's own error output, as the result here is
    // just true or false.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ip"), list);
    // The wait fails if `ip` cannot start or needs more than 30 seconds. The exit code counts only
    // after a normal exit, since it means nothing after a crash.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool NetNamespaces::enter(const std::string& name) {
    const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // CLONE_NEWNET makes the call fail for a handle of another namespace type. The thread stays in
    // the namespace after the handle is closed.
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

ProgramRun runIn(const std::string& ns, const std::string& workDir, const std::vector<std::string>& env,
                 const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
    QStringList list{"netns", "exec", QString::fromStdString(ns), QString::fromStdString(program)};
    for (const std::string& a : args) list << QString::fromStdString(a);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const std::string& kv : env) {
        // Split at the first '=', so a value may contain more of them.
        const auto eq = kv.find('=');
        e.insert(QString::fromStdString(kv.substr(0, eq)), QString::fromStdString(kv.substr(eq + 1)));
    }
    QProcess p;
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(QString::fromStdString(workDir));
    p.start(QStringLiteral("ip"), list);
    ProgramRun run;
    // After a timeout or a crash exitCode keeps its initial -1, while the output gathered so far
    // is still returned.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        run.exitCode = p.exitCode();
    }
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

std::vector<std::string> probeResults(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 2, "= ") == 0) lines.push_back(line.substr(2));
    return lines;
}

// The library test derives the path of libnatmapper.so from this one by swapping the file name, so
// both must lie in one folder.
std::string probePath() {
    const char* bin = std::getenv("ORLANE_TEST_BIN");
    return std::string(bin ? bin : ".") + "/natmapper_probe";
}
