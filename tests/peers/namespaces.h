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

// Namespaces that meet on one bridge, as machines on one LAN switch: the
// bridge lives in the first namespace, which holds the first address on the
// bridge itself; every other namespace reaches it through a veth pair.
class Bridged {
public:
    // prefix: a few letters naming the test; addresses: "10.x.y.z" (/24), one per namespace.
    Bridged(const QString& prefix, const QStringList& addresses) {
        const QString tag = QString::number(getpid());
        for (int i = 0; i < addresses.size(); ++i) names_ << prefix + QString::number(i) + "n" + tag;
        if (geteuid() != 0 || addresses.isEmpty()) return;
        for (const QString& n : names_) {
            if (!ip({"netns", "add", n})) return;
            ++made_;
        }
        const QString hub = names_[0], br = prefix + "br" + tag;
        bool ok = ip({"-n", hub, "link", "add", br, "type", "bridge", "forward_delay", "0"}) &&
                  ip({"-n", hub, "addr", "add", addresses[0] + "/24", "dev", br}) &&
                  ip({"-n", hub, "link", "set", br, "up"}) && ip({"-n", hub, "link", "set", "lo", "up"});
        for (int i = 1; ok && i < names_.size(); ++i) {
            const QString inner = prefix + "v" + QString::number(i) + tag, outer = prefix + "p" + QString::number(i) + tag;
            ok = ip({"link", "add", inner, "netns", names_[i], "type", "veth", "peer", "name", outer, "netns", hub}) &&
                 ip({"-n", names_[i], "addr", "add", addresses[i] + "/24", "dev", inner}) &&
                 ip({"-n", names_[i], "link", "set", inner, "up"}) &&
                 ip({"-n", names_[i], "link", "set", "lo", "up"}) &&
                 ip({"-n", hub, "link", "set", outer, "master", br}) && ip({"-n", hub, "link", "set", outer, "up"}) &&
                 // A LAN with a way out, as programs that check for a network expect.
                 ip({"-n", names_[i], "route", "add", "default", "via", addresses[0]});
        }
        ok_ = ok;
    }
    ~Bridged() {
        for (int i = 0; i < made_; ++i) ip({"netns", "del", names_[i]});
    }
    Bridged(const Bridged&) = delete;
    Bridged& operator=(const Bridged&) = delete;

    bool ok() const { return ok_; }
    QString name(int i) const { return names_.value(i); }

private:
    QStringList names_;
    int made_ = 0;
    bool ok_ = false;
};

// Runs fn on a thread of its own inside a namespace; sockets made there stay there.
inline void inNamespace(const QString& name, const std::function<void()>& fn) {
    std::thread([&] {
        if (Namespaces::enter(name)) fn();
    }).join();
}

// Moves the calling thread into a namespace for its lifetime and back to
// the one it came from at its end: a test whose own event loop is one of
// the machines (sockets made meanwhile, and threads started meanwhile,
// stay in that namespace).
class Inside {
public:
    explicit Inside(const QString& name) : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        entered_ = home_ >= 0 && Namespaces::enter(name);
    }
    ~Inside() {
        if (entered_) setns(home_, CLONE_NEWNET);
        if (home_ >= 0) close(home_);
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    bool ok() const { return entered_; }

private:
    int home_;
    bool entered_ = false;
};

}  // namespace testnet
