#pragma once
// The request queue: the pages' wishes for fresh web-service data, named by a
// request id (DataDriverRequestId) and optional arguments, become calls of
// the data models on the GUI thread, one new job every 500 ms while a user
// is signed in. A job that succeeds (by its row's rule) is answered with
// its id.
//
// The queue holds (id, arguments) pairs: an identical pair is queued once,
// a pair with other arguments is kept beside it, so two different wishes
// with the same id are both carried out. An urgent request goes to the
// front.
//
// Each job runs on a stack of its own (JobStack): while it waits for a web
// reply the GUI thread goes on, and later ticks start further jobs, so one
// slow reply holds no other refresh. At most kMaxRunning jobs are under way
// at once and never two of the same id; a request whose id is running waits
// in the queue, and the tick takes the first one that may start.
//
// Each model registers the rows it serves with setJob() when it exists; the
// rows here are those whose models are already built.

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using DataDriverArgs = QMap<QString, QString>;

class AllDataDriverManager : public QObject {
    Q_OBJECT
public:

    enum class Answer { Never, WhenOk, Always };
    struct Job {
        std::function<bool(const DataDriverArgs& args)> run;
        Answer answer = Answer::WhenOk;
    };

    static constexpr int kTickMs = 500;
    // Jobs under way at once; more would only crowd the service.
    static constexpr int kMaxRunning = 4;

    // The program's core makes the one the program uses; tests make their own.
    explicit AllDataDriverManager(QObject* parent = nullptr);
    ~AllDataDriverManager() override;
    // The first one made and not yet destroyed (the program's); null before.
    static AllDataDriverManager* instance();

    // The row of an id: what runs and when it is answered.
    void setJob(int id, Job job);
    // Emptied by stop() in the order they were added.
    void addResetStep(std::function<void()> step);

    // Thread-safe. The first form runs with the arguments stored for the id
    // when the job starts (slot_setRequestArgs); the second carries its own.
    void request(int id, bool urgent);
    void request(int id, const DataDriverArgs& args, bool urgent);

    bool takeRequestArgs(int id, DataDriverArgs& out);

    void start(int intervalMs = kTickMs);
    void stop();
    bool isRunning() const { return timerId_ != 0; }
    // A job is under way (waiting for a reply or running).
    bool isBusy() const { return !running_.empty(); }
    void resetModels();

    // The waiting ids, front first.
    std::vector<int> queuedIds() const;

    // One tick: takes the first request whose id is not under way and starts
    // its job, unless kMaxRunning jobs are; returns when the job has ended
    // or waits for a reply (it then ends on a later pass of the event loop).
    void processRequest();

    // The notice written when an id's job starts ("" for an unknown id).
    static const char* noticeFor(int id);

signals:
    void signal_data_refreshed_answer_to_ui(int id);
    // After every request taken from the queue, answered or not (ok false
    // also when no model serves its id), with the arguments it ran with.
    void signal_request_finished(int id, bool ok, QMap<QString, QString> args);

public slots:
    void slot_data_refresh_request_from_ui(int id, bool urgent);
    void slot_setRequestArgs(int id, QMap<QString, QString> args);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        int id;
        bool ownArgs;
        DataDriverArgs args;
        bool operator==(const Entry& o) const { return id == o.id && ownArgs == o.ownArgs && args == o.args; }
    };
    struct Running;
    void enqueue(Entry entry, bool urgent);
    bool idRunning(int id) const;
    void startJob(int id, const Job& job, DataDriverArgs args);
    Running* findRunning(quint64 serial) const;
    void wakeJob(quint64 serial);
    void resumeJob(quint64 serial);
    void finishJob(const Running& job);
    // Ends every job under way, unanswered: their waits end at once.
    void cancelRunning();

    int timerId_ = 0;
    bool closing_ = false;
    quint64 lastSerial_ = 0;
    std::vector<std::unique_ptr<Running>> running_;  // GUI thread only
    std::list<Entry> queue_;
    mutable std::mutex queueLock_;
    std::map<int, DataDriverArgs> requestArgs_;
    std::mutex argsLock_;
    std::map<int, Job> jobs_;  // GUI thread only
    std::vector<std::function<void()>> resetSteps_;
};
