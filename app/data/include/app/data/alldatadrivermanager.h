#pragma once
// The request queue: the pages' wishes for fresh web-service data, named by a
// request id (DataDriverRequestId) and optional arguments, become calls of
// the data models, one job at a time on the GUI thread, every 500 ms while
// a user is signed in. A job that succeeds (by its row's rule) is answered
// with its id.
//
// The queue holds (id, arguments) pairs: an identical pair is queued once,
// a pair with other arguments is kept beside it, so two different wishes
// with the same id are both carried out. An urgent request goes to the
// front. A job's model operations wait in local event loops; the tick skips
// while a job is running, so no job ever starts inside another.
//
// Each model registers the rows it serves with setJob() when it exists; the
// rows here are those whose models are already built.

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <map>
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
    bool isBusy() const { return busy_; }
    void resetModels();

    // The waiting ids, front first.
    std::vector<int> queuedIds() const;

    // One tick: takes the first request and runs it. Skips while a job runs.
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
    void enqueue(Entry entry, bool urgent);

    int timerId_ = 0;
    bool busy_ = false;
    std::list<Entry> queue_;
    mutable std::mutex queueLock_;
    std::map<int, DataDriverArgs> requestArgs_;
    std::mutex argsLock_;
    std::map<int, Job> jobs_;  // GUI thread only
    std::vector<std::function<void()>> resetSteps_;
};
