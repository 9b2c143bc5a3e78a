#pragma once
// A private cupsd for one test program or one test: its own tree under a
// temporary folder (mode 0755, as filters run as "lp"), its own socket, no
// network, nothing written outside the tree. Needs root.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <sys/types.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QProcess;

class PrivateCupsd {
public:
    struct Options {
        QString extraSystemGroup;  // a group allowed to add printers besides root
        QString runtimeDir;        // handed to backends as ORLANE_RUNTIME_DIR
        QString backend;           // our backend, installed as root-owned 0700 "orlane"
    };

    // Why a private cupsd cannot run here (empty when it can).
    static QString unavailableReason();

    explicit PrivateCupsd(const Options& options);
    ~PrivateCupsd();

    bool start(QString* error);
    void stop();
    QString socketPath() const { return root_ + QStringLiteral("/cups.sock"); }
    QString root() const { return root_; }
    QString errorLog() const;

    // Runs a CUPS command-line tool against this server; returns its exit
    // code (-1 when it did not run), standard output in `out`.
    int run(const QString& program, const QStringList& args, QString* out = nullptr,
            const QStringList& extraEnv = {}, const QString& asUser = QString()) const;
    // Waits until no job is pending on `queue`; false on time-out.
    bool waitIdle(const QString& queue, int timeoutMs = 20000) const;

private:
    Options options_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
    qint64 pid_ = 0;
};

// Points libcups of the calling thread at `socket` (also CUPS_SERVER for
// children) and drops any connection it holds.
void useCupsServer(const QString& socket);

// A 3-page (or n-page) A4 PDF whose pages have distinct colour blocks: page k
// (1-based) has a filled square whose colour and place depend on k.
bool makeTestPdf(const QString& path, int pages);

// Listens on the calling user's local message channel (made with
// ensureLocalChannelDir) and keeps every message, one per connection.
class ChannelListener {
public:
    ChannelListener();
    // On `owner`'s channel instead (a root test standing in for that user:
    // the channel folder is handed to the user, the socket open to it).
    explicit ChannelListener(uid_t owner);
    ~ChannelListener();
    bool ok() const { return fd_ >= 0; }
    std::vector<std::string> messages();
    bool waitFor(std::size_t n, int timeoutMs);
    // Monotonic time (ns) when the newest message had arrived whole.
    qint64 lastArrivalNs() const { return lastNs_; }

private:
    void loop();
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> messages_;
    std::atomic<qint64> lastNs_{0};
};

// Monotonic nanoseconds.
qint64 monotonicNs();
