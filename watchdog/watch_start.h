#pragma once
// The watchdog: watches the main program every few seconds, counts the
// whole minutes it runs, and when it has gone either starts it again (the
// main program asked for it through the load-time file) or adds the minutes
// to that file; then it sends its reports and ends.

#include "watchdog/reports.h"
#include "watchdog/watch_loadtime.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Dravin_Watch_start : public QObject {
    Q_OBJECT
public:
    struct Options {
        int pollMs = 5000;          // one check every 5 s
        int checksPerMinute = 12;   // a minute is counted after 12 checks
        int requestTimeoutMs = 60000;
        QString dataFolder;         // empty: the per-user data folder; ends with "/"
        QString programFolder;      // empty: this program's folder; ends with "/"
        QString tempFolder;         // empty: the private temporary folder
    };

    Dravin_Watch_start(QObject* parent, const QString& mainExeName);
    Dravin_Watch_start(QObject* parent, const QString& mainExeName, const Options& options);
    // Stops the poll thread and waits for it.
    ~Dravin_Watch_start() override;

    // Reads the load-time file, sends the daily usage report on a new day
    // and starts the poll thread. False when the file can be neither read
    // nor created.
    bool start(const QString& mainExeName);
    // The poll thread's body.
    void watchMainProgram(const QString& mainExeName);

    bool deleteTempFiles();
    bool uploadFatalErrorLog();
    bool uploadSystemInfo();
    bool uploadDump();

    int onlineMinutes() const { return onlineMinutes_.load(); }
    int versionNumber() const { return versionNumber_; }
    QString versionText() const { return versionText_; }

signals:
    void signal_close();
    void signal_last_close();
    void signal_close_to_update();
    // Emitted by finishedSlot, after which the application is asked to quit.
    void finished();

public slots:
    void slot_close();
    void finishedSlot();

private:
    std::string clientIdentifier() const;
    // Posts and waits at most the request time-out; the HTTP status (0 on
    // failure or time-out).
    int post(const char* path, const QByteArray& body, const QByteArray& contentType);
    bool sleepUnlessStopped(int ms);
    QString dumpPath() const;
    QString fatalLogPath() const;

    Options options_;
    QString logFolderName_ = QStringLiteral("LOG_TEXT");
    std::atomic<int> onlineMinutes_{0};
    int versionNumber_ = 0;
    QString versionText_;
    watchdog::LoadTimeRecord loadTime_;

    std::thread poll_;
    std::mutex stopMutex_;
    std::condition_variable stopCond_;
    bool stopping_ = false;
};
