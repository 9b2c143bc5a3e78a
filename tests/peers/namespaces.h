#pragma once
// Two network namespaces joined by a veth pair, for tests that run two
// machines of a LAN on one host (root and ip netns needed; ok() is false
// otherwise and the test skips). Names carry the process id, so tests
// running at the same time do not meet.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace testnet {

inline bool ip(const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args) == 0; }

class Namespaces {
public:
    // prefix: a few letters naming the test; addresses: "10.x.y.z" of a and b (/24).
    Namespaces(const QString& prefix, const QString& addressA, const QString& addressB) {
        const QString tag = QString::number(getpid());
        a_ = prefix + "a" + tag;
        b_ = prefix + "b" + tag;
        const QString va = prefix + "va" + tag, vb = prefix + "vb" + tag;
        if (geteuid() != 0) return;
        if (!ip({"netns", "add", a_})) return;
        madeA_ = true;
        if (!ip({"netns", "add", b_})) return;
        madeB_ = true;
        ok_ = ip({"link", "add", va, "netns", a_, "type", "veth", "peer", "name", vb, "netns", b_}) &&
              ip({"-n", a_, "addr", "add", addressA + "/24", "dev", va}) &&
              ip({"-n", b_, "addr", "add", addressB + "/24", "dev", vb}) &&
              ip({"-n", a_, "link", "set", va, "up"}) && ip({"-n", b_, "link", "set", vb, "up"}) &&
              ip({"-n", a_, "link", "set", "lo", "up"}) && ip({"-n", b_, "link", "set", "lo", "up"});
    }
    ~Namespaces() {
        if (madeA_) ip({"netns", "del", a_});
        if (madeB_) ip({"netns", "del", b_});
    }
    Namespaces(const Namespaces&) = delete;
    Namespaces& operator=(const Namespaces&) = delete;

    bool ok() const { return ok_; }
    // Moves the calling thread (and the threads and processes it starts later) into one.
    static bool enter(const QString& name) {
        const int fd = open(("/run/netns/" + name).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }
    QString a() const { return a_; }
    QString b() const { return b_; }

private:
    QString a_, b_;
    bool madeA_ = false, madeB_ = false, ok_ = false;
};

// Runs fn on a thread of its own inside a namespace; sockets made there stay there.
inline void inNamespace(const QString& name, const std::function<void()>& fn) {
    std::thread([&] {
        if (Namespaces::enter(name)) fn();
    }).join();
}

}  // namespace testnet
