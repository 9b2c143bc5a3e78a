/*
 * Runs a program as a child with a temporary home and talks with it by lines. The constructor does
 * not wait for the start, so a program that cannot be started shows up later as waitFor returning
 * false. waitFor moves every line it reads into lines_, matching or not, and seen joins that log
 * into one text.
 */
#include "child_peer.h"

#include <QDir>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>

namespace testutil {

using Clock = std::chrono::steady_clock;

QString ChildPeer::binFolder() { return qEnvironmentVariable("ORLANE_TEST_BIN"); }

QStringList ChildPeer::envList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    QStringList out;
    for (const auto& kv : pairs) out << QString::fromStdString(kv.first) + "=" + QString::fromStdString(kv.second);
    return out;
}

ChildPeer::ChildPeer(const QString& ns, const QString& program, const QStringList& args, const QStringList& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HOME", home_.path());
    e.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    e.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
    // Each child its own local channel, also when several run as one user.
    QDir().mkpath(home_.path() + "/run");
    e.insert("ORLANE_RUNTIME_DIR", home_.path() + "/run");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("ORLANE_SVC_TIMEOUT_MS", "10000");
    // Splits at the first "=" only, so a value may hold more of them: "A=b=c" sets A to "b=c".
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    proc_.setProcessEnvironment(e);
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString path = program.startsWith('/') ? program : binFolder() + "/" + program;
    if (ns.isEmpty()) proc_.start(path, args);
    else proc_.start("ip", QStringList{"netns", "exec", ns, path} + args);
}

ChildPeer::~ChildPeer() {
    proc_.write("quit\n");
    proc_.closeWriteChannel();
    if (!proc_.waitForFinished(quitMs_)) {
        proc_.kill();
        proc_.waitForFinished();
    }
}

bool ChildPeer::waitFor(const std::string& prefix, std::string* rest, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (proc_.canReadLine()) {
            std::string line = proc_.readLine().toStdString();
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines_.push_back(line);
            // A line that does not match is used up as well, and a later wait for it will not find
            // it. Waits must therefore follow the order in which the child prints.
            if (line.rfind(prefix, 0) != 0) continue;
            if (rest) *rest = line.substr(prefix.size());
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || proc_.state() == QProcess::NotRunning) return false;
        // Waits in slices of at most 200 ms, so that the deadline and the child's state are looked
        // at again in between.
        proc_.waitForReadyRead(static_cast<int>(std::min<long long>(left, 200)));
    }
}

void ChildPeer::send(const std::string& line) { proc_.write((line + "\n").c_str()); }

std::string ChildPeer::seen() const {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
}

}  // namespace testutil
