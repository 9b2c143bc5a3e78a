#pragma once
// The program's core of another client in a process of its own
// (uidriver_core_peer, next to the test program), with the lines it reports
// on stdout: "LOGIN <web ok> <service result> <machine code>", "READY", ...
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <string>

class CorePeerProcess {
public:
    CorePeerProcess(const QProcessEnvironment& env, const QStringList& args) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QCoreApplication::applicationDirPath() + "/uidriver_core_peer", args);
    }
    // An orderly end first, so the peer signs out; killed when it hangs.
    ~CorePeerProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Reads stdout until `text` has appeared (true) or `ms` have passed or
    // the peer ended without it (false).
    bool waitFor(const QByteArray& text, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!output_.contains(text)) {
            if (std::chrono::steady_clock::now() > end) return false;
            process_.waitForReadyRead(100);
            output_ += process_.readAllStandardOutput();
            if (process_.state() == QProcess::NotRunning) {
                output_ += process_.readAllStandardOutput();
                return output_.contains(text);
            }
        }
        return true;
    }
    // The machine code the peer signed in with; empty before "LOGIN".
    std::string code() const {
        const int at = output_.indexOf("LOGIN 1 0 ");
        if (at < 0) return {};
        const int end = output_.indexOf('\n', at);
        return output_.mid(at + 10, end - at - 10).toStdString();
    }
    QProcess& process() { return process_; }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};
