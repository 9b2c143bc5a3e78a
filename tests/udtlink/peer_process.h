#pragma once
// Another machine for tests and benchmarks: the udtlink_peer program, signed
// in at a stand-in service, optionally inside a network namespace. Lines it
// writes are read with waitFor; lines written with send drive it.

#include "msgservice_harness.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testpeer {

class Peer {
public:
    // args: udtlink_peer's options. netns: run it there (root); extraEnv
    // overrides the service's settings (a service host other than loopback).
    Peer(const standin::MsgService& svc, const QStringList& args, const QString& netns = QString(),
         const std::vector<std::pair<std::string, std::string>>& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& kv : svc.env()) env.insert(QString::fromStdString(kv.first), QString::fromStdString(kv.second));
        for (const auto& kv : extraEnv) env.insert(QString::fromStdString(kv.first), QString::fromStdString(kv.second));
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString bin = QString::fromStdString(standin::MsgService::binFolder() + "/udtlink_peer");
        if (netns.isEmpty())
            proc_.start(bin, args);
        else
            proc_.start(QStringLiteral("ip"), QStringList{"netns", "exec", netns, bin} + args);
    }
    ~Peer() {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished();
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The rest of the next line that begins with prefix; false after ms.
    // Lines before it are kept in seen().
    bool waitFor(const std::string& prefix, std::string& rest, int ms = 20000) {
        using Clock = std::chrono::steady_clock;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (proc_.canReadLine()) {
                std::string line = proc_.readLine().toStdString();
                if (!line.empty() && line.back() == '\n') line.pop_back();
                seen_.push_back(line);
                if (line.rfind(prefix, 0) == 0) {
                    rest = line.substr(prefix.size());
                    return true;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || proc_.state() == QProcess::NotRunning) return false;
            proc_.waitForReadyRead(static_cast<int>(std::min<long long>(left, 200)));
        }
    }
    bool ready() {
        std::string rest;
        return waitFor("ready", rest);
    }
    // One command line on the program's standard input.
    void send(const std::string& line) {
        proc_.write((line + "\n").c_str());
        proc_.waitForBytesWritten(1000);
    }
    void kill() {
        proc_.kill();
        proc_.waitForFinished();
    }
    const std::vector<std::string>& seen() const { return seen_; }

private:
    QProcess proc_;
    std::vector<std::string> seen_;
};

}  // namespace testpeer
