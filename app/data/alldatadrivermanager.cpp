#include "app/data/alldatadrivermanager.h"

#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/data/jobstack.h"
#include "app/data/webdatadriver.h"

#include <QTimerEvent>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<AllDataDriverManager*> g_instance{nullptr};

// Written to the log at the debug level, which the file leaves out.
void debugLog(const std::string& gbkText) { SoftLog::instance()->write(gbkText, 0); }

}  // namespace

struct AllDataDriverManager::Running {
    quint64 serial = 0;
    int id = 0;
    Answer answer = Answer::Never;
    DataDriverArgs args;
    bool ok = false;
    bool cancelled = false;
    bool wakePending = false;
    std::unique_ptr<JobStack> stack;
};

AllDataDriverManager::AllDataDriverManager(QObject* parent) : QObject(parent) {
    // The error-log upload is never answered.
    setJob(1, {[](const DataDriverArgs& args) {
                   return Cache_DataDriver::instance()->uploadErrorLog(args.value(QStringLiteral("error")));
               },
               Answer::Never});
    // Asked for by nobody; runs nothing.
    setJob(30, {[](const DataDriverArgs&) { return false; }, Answer::Never});
    AllDataDriverManager* none = nullptr;
    g_instance.compare_exchange_strong(none, this);
}

AllDataDriverManager* AllDataDriverManager::instance() { return g_instance.load(); }

AllDataDriverManager::~AllDataDriverManager() {
    AllDataDriverManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    if (timerId_) killTimer(timerId_);
    closing_ = true;  // nobody is told of the jobs ended here
    cancelRunning();
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.clear();
}

const char* AllDataDriverManager::noticeFor(int id) {
    switch (id) {
    case 1: return "开始处理-上传错误记录文本";
    case 10: return "开始处理-群数据";
    case 11: return "开始处理-加入群";
    case 12: return "开始处理-退出群";
    case 20: return "开始处理-群打印机数据";
    case 30: return "开始处理-我的验证设置";
    case 40: return "开始处理-其他人请求我的验证信息";
    case 50: return "开始处理-宿舍数据";
    case 51: return "开始处理-宿舍数据-服务端";
    case 52: return "开始处理-剩余纸张数量";
    case 60: return "开始处理-根据关键字 查找 运营商或打印机所有者";
    case 70: return "开始处理-添加白名单";
    case 71: return "开始处理-删除白名单";
    case 74: return "开始处理-添加关注";
    case 75: return "开始处理-删除关注";
    case 76: return "开始处理-刷新关注";
    case 80: return "开始处理-添加个人打印机共享";
    case 81: return "开始处理-删除个人打印机共享";
    default: return "";
    }
}

void AllDataDriverManager::setJob(int id, Job job) { jobs_[id] = std::move(job); }

void AllDataDriverManager::addResetStep(std::function<void()> step) { resetSteps_.push_back(std::move(step)); }

void AllDataDriverManager::enqueue(Entry entry, bool urgent) {
    std::lock_guard<std::mutex> lock(queueLock_);
    for (const Entry& e : queue_)
        if (e == entry) return;  // already waiting: stays where it is
    if (urgent)
        queue_.push_front(std::move(entry));
    else
        queue_.push_back(std::move(entry));
}

void AllDataDriverManager::request(int id, bool urgent) { enqueue({id, false, {}}, urgent); }

void AllDataDriverManager::request(int id, const DataDriverArgs& args, bool urgent) {
    enqueue({id, true, args}, urgent);
}

void AllDataDriverManager::slot_data_refresh_request_from_ui(int id, bool urgent) { request(id, urgent); }

void AllDataDriverManager::slot_setRequestArgs(int id, QMap<QString, QString> args) {
    std::lock_guard<std::mutex> lock(argsLock_);
    requestArgs_[id] = std::move(args);
}

bool AllDataDriverManager::takeRequestArgs(int id, DataDriverArgs& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(argsLock_);
    auto it = requestArgs_.find(id);
    if (it == requestArgs_.end()) return false;
    out = std::move(it->second);
    requestArgs_.erase(it);
    return true;
}

std::vector<int> AllDataDriverManager::queuedIds() const {
    std::lock_guard<std::mutex> lock(queueLock_);
    std::vector<int> ids;
    for (const Entry& e : queue_) ids.push_back(e.id);
    return ids;
}

void AllDataDriverManager::start(int intervalMs) {
    if (timerId_) killTimer(timerId_);
    timerId_ = startTimer(intervalMs);
}

void AllDataDriverManager::stop() {
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
    // A job of the account signed out must not fill the models after they
    // were emptied, nor be answered to the next one.
    cancelRunning();
    resetModels();
    // The waiting requests and their arguments stay for the next start.
}

void AllDataDriverManager::resetModels() {
    for (const auto& step : resetSteps_)
        if (step) step();
}

void AllDataDriverManager::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_) processRequest();
}

bool AllDataDriverManager::idRunning(int id) const {
    return std::any_of(running_.begin(), running_.end(), [id](const auto& r) { return r->id == id; });
}

void AllDataDriverManager::processRequest() {
    if (running_.size() >= static_cast<size_t>(kMaxRunning)) return;
    Entry entry{0, false, {}};
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // A request whose id is under way waits for it, and lets the ones
        // behind it pass.
        const auto it = std::find_if(queue_.begin(), queue_.end(), [this](const Entry& e) { return !idRunning(e.id); });
        if (it == queue_.end()) return;
        entry = std::move(*it);
        queue_.erase(it);
    }
    if (entry.id < 1) return;
    const auto row = jobs_.find(entry.id);
    if (row == jobs_.end() || !row->second.run) {  // no model serves it yet
        emit signal_request_finished(entry.id, false, entry.args);
        return;
    }

    debugLog(utf8ToLocal(noticeFor(entry.id)));
    DataDriverArgs args = entry.args;
    if (!entry.ownArgs) takeRequestArgs(entry.id, args);
    startJob(entry.id, row->second, std::move(args));
}

void AllDataDriverManager::startJob(int id, const Job& job, DataDriverArgs args) {
    auto running = std::make_unique<Running>();
    Running* r = running.get();
    r->serial = ++lastSerial_;
    r->id = id;
    r->answer = job.answer;  // rows may change while the job waits
    r->args = std::move(args);
    r->stack = std::make_unique<JobStack>([r, run = job.run] {
        try {
            r->ok = run(r->args);
        } catch (...) {
            r->ok = false;
        }
    });
    const quint64 serial = r->serial;
    r->stack->setWaker([this, serial] { wakeJob(serial); });
    running_.push_back(std::move(running));
    resumeJob(serial);
}

AllDataDriverManager::Running* AllDataDriverManager::findRunning(quint64 serial) const {
    for (const auto& r : running_)
        if (r->serial == serial) return r.get();
    return nullptr;
}

// The reply's handler only notes that the job may go on; the job resumes
// on a later pass of the event loop, where no signal of the socket it waits
// on is being delivered.
void AllDataDriverManager::wakeJob(quint64 serial) {
    Running* r = findRunning(serial);
    if (!r || r->wakePending) return;
    r->wakePending = true;
    QMetaObject::invokeMethod(this, [this, serial] { resumeJob(serial); }, Qt::QueuedConnection);
}

void AllDataDriverManager::resumeJob(quint64 serial) {
    Running* r = findRunning(serial);
    if (!r) return;
    r->wakePending = false;
    if (!r->stack->resume()) return;  // waits again
    // The job may have started or ended others meanwhile: look it up anew.
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [serial](const auto& x) { return x->serial == serial; });
    if (it == running_.end()) return;
    const std::unique_ptr<Running> done = std::move(*it);
    running_.erase(it);
    finishJob(*done);
}

void AllDataDriverManager::finishJob(const Running& job) {
    if (closing_) return;
    if (job.cancelled) {
        emit signal_request_finished(job.id, false, job.args);
        return;
    }
    if (job.answer == Answer::Always || (job.answer == Answer::WhenOk && job.ok)) {
        debugLog(utf8ToLocal("开始处理-处理OK-要求UI刷新:") + std::to_string(job.id));
        emit signal_data_refreshed_answer_to_ui(job.id);
    }
    emit signal_request_finished(job.id, job.ok, job.args);
}

void AllDataDriverManager::cancelRunning() {
    std::vector<quint64> serials;
    for (const auto& r : running_) {
        r->cancelled = true;
        r->stack->cancel();
        serials.push_back(r->serial);
    }
    // Each job runs on to its end, every wait of it ending at once; one
    // whose code is running further up this thread ends when it returns.
    for (quint64 serial : serials)
        for (Running* r = findRunning(serial); r && !r->stack->running(); r = findRunning(serial)) resumeJob(serial);
}
