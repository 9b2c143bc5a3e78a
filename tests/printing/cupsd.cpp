/*
 * Runs a throwaway CUPS scheduler for printing tests and supplies the helpers around it. Starting
 * it builds a temporary server tree, writes both configuration files, launches the daemon in its
 * own network namespace and waits until its Unix socket accepts connections; client commands then
 * reach it through CUPS_SERVER. A separate listener binds the local channel socket and collects
 * what clients send on a background thread, sharing the message list with the test under a mutex.
 * A small generator produces PDFs whose pages can be told apart by colour and position.
 */
#include "cupsd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "platform/localchannel.h"

#include <cups/cups.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A probe by connection: a missing file or a socket nobody listens on yet both give false, so
// start() can call this repeatedly while the daemon comes up. The length check keeps one byte of
// sun_path for the terminating zero that the copy includes.
bool socketAnswers(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    if (fd < 0 || p.size() >= static_cast<int>(sizeof a.sun_path)) return false;
    std::memcpy(a.sun_path, p.constData(), p.size() + 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// The first requirement that fails decides the text; a null string means start() may be tried.
QString PrivateCupsd::unavailableReason() {
    if (::geteuid() != 0) return QStringLiteral("a private cupsd needs root");
    if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) return QStringLiteral("cupsd is not installed");
    if (!QFile::exists(QStringLiteral("/usr/bin/unshare"))) return QStringLiteral("unshare is not installed");
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/filter/gstoraster")))
        return QStringLiteral("cups-filters is not installed");
    return QString();
}

PrivateCupsd::PrivateCupsd(const Options& options) : options_(options) {}

PrivateCupsd::~PrivateCupsd() { stop(); }

bool PrivateCupsd::start(QString* error) {
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orlane-cupsd-XXXXXX"));
    // QTemporaryDir creates its folder for the owner alone. The wider mode set next lets programs
    // running as lp, or as the user given to run(), pass through it to the socket and the spool.
    root_ = dir_->path();
    ::chmod(QFile::encodeName(root_).constData(), 0755);
    for (const char* sub : {"etc/ppd", "state", "cache", "spool/tmp", "log", "bin/backend", "out"})
        QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(sub));
    // ServerBin points at this tree, so the daemon looks for its helpers here. These folders are
    // linked whole, while bin/backend is a real folder so that its entries can be chosen one by
    // one.
    for (const char* sub : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub), root_ + QStringLiteral("/bin/") + QLatin1String(sub));
    // Our backend is the build's, given in the options, or none: never the one
    // scripts/install-printer.sh may have put in the system's folder.
    for (const QString& b : QDir(QStringLiteral("/usr/lib/cups/backend")).entryList(QDir::Files | QDir::NoDotAndDotDot))
        if (b != QLatin1String("orlane"))
            QFile::link(QStringLiteral("/usr/lib/cups/backend/") + b, root_ + QStringLiteral("/bin/backend/") + b);
    if (!options_.backend.isEmpty()) {
        const QString target = root_ + QStringLiteral("/bin/backend/orlane");
        // CUPS runs a backend as root only when group and others have no access to it, hence root
        // ownership and mode 0700. A copy is used so that the build's own file keeps its owner and
        // mode.
        if (!QFile::copy(options_.backend, target) || ::chown(QFile::encodeName(target).constData(), 0, 0) != 0 ||
            ::chmod(QFile::encodeName(target).constData(), 0700) != 0) {
            *error = QStringLiteral("cannot install the backend");
            return false;
        }
    }
    const QString r = root_;
    // The three values go in with a single arg() call, so a percent sign inside a path is not
    // taken for another placeholder. The last value is either empty or a complete SetEnv line with
    // its own newline.
    QByteArray files = QStringLiteral(
        "ServerRoot %1/etc\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\n"
        "TempDir %1/spool/tmp\nServerBin %1/bin\nDataDir /usr/share/cups\nErrorLog %1/log/error_log\n"
        "AccessLog %1/log/access_log\nPageLog %1/log/page_log\nPrintcap %1/state/printcap\n"
        "FileDevice Yes\nSystemGroup root lpadmin %2\nUser lp\nGroup lp\nSandboxing Relaxed\n"
        "CreateSelfSignedCerts no\n%3").arg(r, options_.extraSystemGroup,
             options_.runtimeDir.isEmpty() ? QString()
                                           : QStringLiteral("SetEnv ORLANE_RUNTIME_DIR %1\n").arg(options_.runtimeDir)).toUtf8();
    // The socket is the sole Listen address, so clients must be given its path. DirtyCleanInterval
    // 0 makes the daemon write changed state without delay. The second placeholder is the body of
    // the administrative limit, which asks for a member of @SYSTEM, and that includes the extra
    // group from the options.
    QByteArray conf = QStringLiteral(
        "LogLevel info\nListen %1/cups.sock\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\n"
        "DirtyCleanInterval 0\nDefaultAuthType Basic\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n"
        "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n    AuthType Default\n    Require valid-user\n    Order deny,allow\n  </Limit>\n"
        "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices Pause-Printer Resume-Printer Enable-Printer Disable-Printer CUPS-Accept-Jobs CUPS-Reject-Jobs>\n"
        "%2  </Limit>\n"
        "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Cancel-Job CUPS-Get-Document Cancel-My-Jobs Close-Job CUPS-Move-Job>\n"
        "    AuthType Default\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"
        "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
        // The policy the virtual printer's queues name, as the root install
        // step writes it.
        "<Policy orlane>\n"
        "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n    AuthType Default\n    Require valid-user\n    Order deny,allow\n  </Limit>\n"
        "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Cancel-Job CUPS-Get-Document Cancel-My-Jobs Close-Job CUPS-Move-Job>\n"
        "    AuthType Default\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"
        "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        .arg(r,
             QStringLiteral("    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n"))
        .toUtf8();
    if (!writeFile(r + QStringLiteral("/cups-files.conf"), files) || !writeFile(r + QStringLiteral("/cupsd.conf"), conf)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    const pid_t pid = ::fork();
    // The new network namespace keeps the daemon off the host's network, yet its Unix socket stays
    // reachable through the file system. Neither unshare nor cupsd -f forks here, so the child's
    // pid becomes the daemon's own and can be signalled and waited for. If exec fails, status 127
    // ends the child and the parent's wait loop notices.
    if (pid == 0) {
        const QByteArray c = QFile::encodeName(r + QStringLiteral("/cupsd.conf"));
        const QByteArray s = QFile::encodeName(r + QStringLiteral("/cups-files.conf"));
        const QByteArray log = QFile::encodeName(r + QStringLiteral("/log/cupsd.stdout"));
        const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl("/usr/bin/unshare", "unshare", "-n", "/usr/sbin/cupsd", "-f", "-c", c.constData(), "-s",
                s.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        *error = QStringLiteral("fork failed");
        return false;
    }
    pid_ = pid;
    QElapsedTimer t;
    t.start();
    // Checking the child as well as the socket makes a bad configuration fail at once, with the
    // log in the error text, instead of using up the ten seconds.
    while (!socketAnswers(socketPath())) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid || t.elapsed() > 10000) {
            pid_ = 0;
            *error = QStringLiteral("cupsd did not start: ") + errorLog();
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

// Each of the three attempts polls 200 times at 10 ms, about two seconds, so SIGKILL follows after
// roughly six. The child is reaped on either path, and clearing pid_ makes a second call, such as
// the destructor's, do nothing.
void PrivateCupsd::stop() {
    if (pid_ > 0) {
        const pid_t pid = static_cast<pid_t>(pid_);
        // cupsd can miss a SIGTERM that arrives just before it goes to sleep
        // in its event loop (seen: a test waiting for minutes): ask again,
        // then end it.
        int status = 0;
        bool gone = false;
        for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 200 && !gone; ++i) {
                gone = ::waitpid(pid, &status, WNOHANG) == pid;
                if (!gone) QThread::msleep(10);
            }
        }
        if (!gone) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid_ = 0;
    }
}

// Captured console output comes first, since it holds failures from before the log was opened,
// then the last 6000 bytes of error_log. A file that can't be opened adds nothing.
QString PrivateCupsd::errorLog() const {
    QFile f(root_ + QStringLiteral("/log/error_log"));
    QFile o(root_ + QStringLiteral("/log/cupsd.stdout"));
    QString text;
    if (o.open(QIODevice::ReadOnly)) text += QString::fromUtf8(o.readAll());
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll().right(6000));
    return text;
}

// Returns the exit code, or -1 when the program can't start, crashes or runs past 60 seconds. With
// asUser set, runuser switches the account while keeping CUPS_SERVER, and the "--" stops it from
// reading the program's options as its own.
int PrivateCupsd::run(const QString& program, const QStringList& args, QString* out, const QStringList& extraEnv,
                      const QString& asUser) const {
    QProcess p;
    QStringList env = QProcess::systemEnvironment();
    env << QStringLiteral("CUPS_SERVER=") + socketPath() << extraEnv;
    p.setEnvironment(env);
    if (asUser.isEmpty()) p.start(program, args);
    else p.start(QStringLiteral("/usr/sbin/runuser"), QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--"), program} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // Standard error is appended after all of standard output, so the text doesn't show the order
    // in which the two were written.
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool PrivateCupsd::waitIdle(const QString& queue, int timeoutMs) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QString out;
        // lpstat -o prints a line for each unfinished job, so empty output means idle. The exit
        // code is checked too, because a failed query could also leave the output blank. The time
        // limit is looked at only between queries.
        if (run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}, &out) == 0 && out.trimmed().isEmpty()) return true;
        QThread::msleep(20);
    }
    return false;
}

// The environment variable reaches programs started later; cupsSetServer changes the server
// libcups uses for the calling thread.
void useCupsServer(const QString& socket) {
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    cupsSetServer(QFile::encodeName(socket).constData());
}

bool makeTestPdf(const QString& path, int pages) {
    // PostScript through Ghostscript: an independent route to the PDF.
    QByteArray ps = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
    for (int k = 1; k <= pages; ++k) {
        // Position repeats every 4 pages and colour every 3, so the combination repeats only after
        // 12. Page 1 is red at (40, 460), upper left, as PostScript measures from the bottom; page
        // 2 is green at (320, 460); page 4 is red again but at (320, 60), lower right.
        const int q = (k - 1) % 4;  // quadrant of the block
        const double r = (k % 3 == 1) ? 1 : 0, g = (k % 3 == 2) ? 1 : 0, b = (k % 3 == 0) ? 1 : 0;
        const int x = (q % 2) ? 320 : 40, y = (q / 2) ? 60 : 460;
        // The black square sits off centre, near the block's lower right corner, so a mirrored or
        // rotated page looks different.
        ps += QStringLiteral("%1 %2 %3 setrgbcolor %4 %5 235 320 rectfill\n"
                             "0 0 0 setrgbcolor %6 %7 40 40 rectfill\nshowpage\n")
                  .arg(r).arg(g).arg(b).arg(x).arg(y).arg(x + 180).arg(y + 20)
                  .toLatin1();
    }
    const QString psPath = path + QStringLiteral(".ps");
    if (!writeFile(psPath, ps)) return false;
    QProcess p;
    p.start(QStringLiteral("ps2pdf"), {psPath, path});
    const bool ok = p.waitForFinished(30000) && p.exitCode() == 0;
    QFile::remove(psPath);
    return ok && QFile::exists(path);
}

// This clock doesn't jump when the system time is set, so differences between two readings are
// true durations.
qint64 monotonicNs() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

ChannelListener::ChannelListener() : ChannelListener(::geteuid()) {}

// A step that fails returns before the thread is started; messages() then stays empty and
// waitFor() runs out its time.
ChannelListener::ChannelListener(uid_t owner) {
    if (owner == ::geteuid()) {
        if (!platform::ensureLocalChannelDir()) return;
    } else {
        // Group -1 leaves the folder's group unchanged. The folder must belong to the user whose
        // channel is being imitated, not to the process that creates it.
        std::string dir = platform::localChannelDir(owner);
        ::mkdir(dir.c_str(), 0700);
        if (::chown(dir.c_str(), owner, static_cast<gid_t>(-1)) != 0) return;
    }
    // bind() fails if the path already exists, so a socket file left by an earlier run is removed
    // first.
    const std::string path = platform::localChannelPath(owner);
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    // Connecting needs write permission on the socket file, which belongs to this process's user;
    // the wider mode lets the other owner in.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        (owner != ::geteuid() && ::chmod(path.c_str(), 0777) != 0)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Started last, because loop() uses fd_ from its first pass.
    thread_ = std::thread([this] { loop(); });
}

// The thread is joined before the descriptor is closed, so loop() never polls a closed or reused
// number. An idle loop sees stop_ within 20 ms; one reading from a client finishes that connection
// first.
ChannelListener::~ChannelListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> ChannelListener::messages() {
    std::lock_guard<std::mutex> l(m_);
    return messages_;
}

// Counts messages since construction, not since this call: to await a second message, pass 2. The
// final check catches one that arrived right at the deadline.
bool ChannelListener::waitFor(std::size_t n, int timeoutMs) {
    const qint64 end = monotonicNs() + static_cast<qint64>(timeoutMs) * 1000000;
    while (messages().size() < n && monotonicNs() < end) QThread::usleep(500);
    return messages().size() >= n;
}

// One connection yields one message, ended by the client closing it, and clients are served one
// after another. The short poll is what lets the loop notice stop_.
void ChannelListener::loop() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string msg;
        char buf[2048];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            // The three seconds apply to each wait for data, not to the whole message. When they
            // run out, whatever has arrived is still stored, even if empty.
            if (::poll(&q, 1, 3000) != 1) break;
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            msg.append(buf, static_cast<std::size_t>(n));
        }
        ::close(c);
        // Set before the message is added, so a caller that sees the new message also finds a time
        // at least as recent. It marks the end of reading, not the moment of connection.
        lastNs_ = monotonicNs();
        std::lock_guard<std::mutex> l(m_);
        messages_.push_back(msg);
    }
}
