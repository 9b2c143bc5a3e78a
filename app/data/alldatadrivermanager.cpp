#include "app/data/alldatadrivermanager.h"

#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/data/webdatadriver.h"

#include <QTimerEvent>

#include <atomic>

namespace {

std::atomic<AllDataDriverManager*> g_instance{nullptr};

// Written to the log at the debug level, which the file leaves out.
void debugLog(const std::string& gbkText) { SoftLog::instance()->write(gbkText, 0); }

}  // namespace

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
    resetModels();
    if (timerId_) killTimer(timerId_);
    timerId_ = 0;
    // The waiting requests and their arguments stay for the next start.
}

void AllDataDriverManager::resetModels() {
    for (const auto& step : resetSteps_)
        if (step) step();
}

void AllDataDriverManager::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_) processRequest();
}

void AllDataDriverManager::processRequest() {
    // A job waiting for its replies keeps the GUI thread's events flowing;
    // the ticks that arrive meanwhile start nothing.
    if (busy_) return;
    Entry entry{0, false, {}};
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (queue_.empty()) return;
        entry = std::move(queue_.front());
        queue_.pop_front();
    }
    if (entry.id < 1) return;
    const auto row = jobs_.find(entry.id);
    if (row == jobs_.end() || !row->second.run) {  // no model serves it yet
        emit signal_request_finished(entry.id, false, entry.args);
        return;
    }
    const Job job = row->second;  // rows may change while the job waits

    debugLog(utf8ToLocal(noticeFor(entry.id)));
    DataDriverArgs args = entry.args;
    if (!entry.ownArgs) takeRequestArgs(entry.id, args);

    busy_ = true;
    bool ok = false;
    try {
        ok = job.run(args);
    } catch (...) {
        ok = false;
    }
    busy_ = false;

    const Answer answer = job.answer;
    if (answer == Answer::Always || (answer == Answer::WhenOk && ok)) {
        debugLog(utf8ToLocal("开始处理-处理OK-要求UI刷新:") + std::to_string(entry.id));
        emit signal_data_refreshed_answer_to_ui(entry.id);
    }
    emit signal_request_finished(entry.id, ok, args);
}
