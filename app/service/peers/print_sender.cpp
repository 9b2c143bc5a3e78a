// The sender's side of a remote print job (see print_sender.h).
//
// The exchange with the owner is fixed by the peers: every unit is one
// 1025-byte block; archive blocks carry a 32-bit little-endian length, up to
// 1016 bytes of the archive, and at byte 1020 the flag 1 (more follow) or 2
// (the last).

#include "app/service/peers/print_sender.h"

#include "app/core/outcome.h"
#include "app/core/processutil.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "peerwire/archive_message.h"
#include "app/service/facade/system_dv.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/peer_message.h"
#include "app/core/tools/format7z_handler.h"
#include "app/core/tools/text_functions.h"
#include "textarchive/textarchive.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace peers {
namespace {

// The payload starts after the 4 length bytes and fills bytes 4 to 1019, ending just before the
// flag. 4 + kPayload must not pass kFlagOffset, or the flag would overwrite archive data.
constexpr int kPayload = 1016;
constexpr int kFlagOffset = 1020;
constexpr int kPathLimit = 1024;

// --- the job threads and their connections ----------------------------------------

struct JobSlot {
    std::thread thread;
    // Set by the thread as its last act, after its last use of g_jobsMutex, which is what lets
    // startPrintJob join it while holding that mutex.
    std::atomic<bool> ended{false};
    HN_Cont_Objet* connection = nullptr;  // guarded by g_jobsMutex
};

// Guards g_jobs, g_stopping and the slots' connections. Nothing may join a running job while
// holding it, since the job takes it to register or close a connection.
std::mutex g_jobsMutex;
std::list<std::shared_ptr<JobSlot>> g_jobs;
bool g_stopping = false;
// The slot of the job running on this thread. It is null on a thread that startPrintJob did not
// create, and a stop cannot reach a connection opened there.
thread_local JobSlot* t_slot = nullptr;

// Every close of a job's connection goes through its slot, so that a stop
// and the job never both close it.
void closeConnection(HN_Cont_Objet*& connection) {
    std::lock_guard<std::mutex> lock(g_jobsMutex);
    if (t_slot) {
        if (t_slot->connection != connection) {  // a stop closed it already
            connection = nullptr;
            return;
        }
        t_slot->connection = nullptr;
    }
    SYSTEM_DV().peerClose(&connection);
}

// Registers a new connection with the job's slot; false (and closed) when a
// stop is under way.
bool holdConnection(HN_Cont_Objet*& connection) {
    // The flag is tested and the slot filled under one lock. Were they apart, a stop could pass
    // between them, miss the new connection and then wait in join for a job still using it.
    std::lock_guard<std::mutex> lock(g_jobsMutex);
    if (g_stopping) {
        SYSTEM_DV().peerClose(&connection);
        return false;
    }
    if (t_slot) t_slot->connection = connection;
    return true;
}

// --- texts -----------------------------------------------------------------------------

std::string gbk(const char* utf8) { return utf8ToLocal(utf8); }

// Trace texts are UTF-8, while printLog and tray take the local 8-bit encoding. A trace hook
// replaces the ordinary log rather than adding to it.
void trace(const PrintSenderHooks& h, const std::string& utf8) {
    if (h.trace) {
        h.trace(utf8);
        return;
    }
    OLOG(info, print, utf8);
}

void printLog(const PrintSenderHooks& h, const std::string& gbkLine) {
    if (h.printLog) h.printLog(gbkLine);
}

void tray(const PrintSenderHooks& h, const std::string& gbkText) {
    if (h.showPrintMessage) h.showPrintMessage(QByteArray::fromStdString(gbkText));
}

void report(const PrintSenderHooks& h, const QString& text) {
    if (h.reportError) h.reportError(text);
}

QString contact(const PrintSenderHooks& h) { return h.supportContact ? h.supportContact() : QString(); }

QString hintText(const PrintSenderHooks& h, const char* utf8Begin, const char* utf8Ask) {
    return QString::fromUtf8(utf8Begin) + QString::fromUtf8(utf8Ask) + contact(h);
}

std::string hint(const PrintSenderHooks& h, const char* utf8Begin, const char* utf8Ask) {
    return toLocal(hintText(h, utf8Begin, utf8Ask));
}

// --- blocks ----------------------------------------------------------------------------

// The job's connection as whole session blocks, through the bridge.
ServiceBlocks blocks(HN_Cont_Objet* c) { return ServiceBlocks(bridgePeerServices(), c); }

// The archive in blocks; false when it cannot be read or a send failed.
bool upload(HN_Cont_Objet* c, const QString& archive, const PrintSenderHooks& h) {
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const std::int64_t total = file.size();
    std::int64_t sent = 0;
    ServiceBlocks channel = blocks(c);
    peerwire::Block block;
    // A 2500-byte archive goes out as blocks of 1016, 1016 and 468 bytes with flags 1, 1 and 2. An
    // empty archive still sends one block, with length 0 and flag 2.
    for (;;) {
        // Cleared on every pass, so the shorter last block does not carry bytes left from the one
        // before it.
        block.fill('\0');
        const qint64 n = file.read(block.data() + 4, kPayload);
        if (n < 0) return false;
        const std::uint32_t length = static_cast<std::uint32_t>(n);
        // Lowest byte first whatever the machine's byte order: 468 is 0x1D4 and is written as D4
        // 01 00 00.
        for (int i = 0; i < 4; ++i) block[i] = static_cast<char>((length >> (8 * i)) & 0xff);
        // Only a read that reached the end makes the last block, so an
        // archive of a multiple of 1016 bytes ends with an empty one.
        const bool last = n < kPayload;
        block[kFlagOffset] = last ? 2 : 1;
        if (!channel.sendBlock(block)) return false;
        sent += n;
        // Called once per block sent. For an empty archive both values are 0, so a hook that
        // computes a percentage must allow for a zero total.
        if (h.uploadProgress) h.uploadProgress(sent, total);
        if (last) return true;
    }
}

// The job folder packed into `archive` (the page images go either way); the
// hint the user is shown when no archive came of it.
Result packJob(const QString& folderPath, const QString& archive, const PrintSenderHooks& h) {
    if (h.packer) {
        h.packer(folderPath, archive);
    } else {
        Format7zHandler handler(h.sevenZipTool.isEmpty() ? Format7zHandler::defaultTool() : h.sevenZipTool,
                                h.archivePassword.isEmpty() ? webaddr::archivePassword() : h.archivePassword);
        if (h.packLimit.count() > 0) handler.setTimeLimit(h.packLimit);
        handler.Call7zWithArgs(true, folderPath, archive);
    }
    // Success is judged by the archive file being there, since neither branch looks at a result
    // from the packing. The archive must lie outside folderPath, because that tree is deleted
    // next.
    const bool packed = QFileInfo(archive).isFile();
    SoftLog::instance()->write(gbk("7z压缩结束"), 0);
    ClientAction::removeFolderTree(folderPath);
    if (!packed) {
        printLog(h, gbk("打印压缩失败"));
        return Failure(hintText(h, "打印数据获取(压缩)失败，请尝试以管理员权限运行软件", "，如仍不行请把问题告诉客服："));
    }
    return {};
}

// Cuts a QString path to at most `limit` bytes of its 8-bit form.
QString cutPath(const QString& path, int limit) {
    // The 8-bit form is measured again after each dropped character, because one character may
    // take several bytes and cutting the bytes directly could split it.
    QString p = path;
    while (toLocal(p).size() > static_cast<size_t>(limit)) p.chop(1);
    return p;
}

}  // namespace

// --- the request ---------------------------------------------------------------------

std::string printRequestText(const PrintJobData& job, const std::string& specialArgs) {
    // The fields are written by position, without names, so their order and integer types are the
    // format the owner reads. An empty result means the request is longer than kTextLimit, and
    // fitRequest relies on that signal.
    textarchive::Writer w;
    w.writeString(kMarker);
    w.writeInt(1001);
    w.writeString(job.folderName + "/" + job.document);
    w.writeString(job.owner);
    w.writeString(job.ownEmail);
    w.writeString(job.printerCode);
    w.writeInt(job.pageCount);
    w.writeUInt(job.settings.size());
    w.writeString(job.uuid);
    w.writeString(specialArgs);
    // Taken before the archive is closed, as the owner reads it.
    const std::string& text = w.text();
    return text.size() <= static_cast<size_t>(kTextLimit) ? text : std::string();
}

PrintJobData fitRequest(PrintJobData job, const std::string& specialArgs) {
    if (!printRequestText(job, specialArgs).empty()) return job;
    // The owner tells a 7z job by ".zrn" in the name: that end stays, the
    // name before it loses whole characters.
    const std::string suffix = ".zrn";
    std::string base = job.document;
    if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.resize(base.size() - suffix.size());
    QString name = fromLocal(base);
    // "report.zrn" is tried as "repor.zrn", then "repo.zrn", until the request fits. If the name
    // runs out first, the job is returned with the bare ".zrn".
    while (!name.isEmpty()) {
        name.chop(1);
        job.document = toLocal(name) + suffix;
        if (!printRequestText(job, specialArgs).empty()) return job;
    }
    return job;
}

// --- one machine -----------------------------------------------------------------------

AttemptResult offerPrintJob(const UserInformation_Model& machine, const UserInformation_Model& me,
                            const PrintJobData& job, const PrintSenderHooks& h, bool last) {
    // One attempt runs in fixed steps: connect, send the request, send the settings block, read
    // the answer, send the archive, wait for a closing block. Up to the answer a failure yields
    // NextMachine, so the caller may try another machine. Once the job is granted a failure yields
    // Refused, which keeps the same job from going to a second one.
    AttemptResult result;
    const std::string connectText = "已搜索到打印机，开始连接。";
    printLog(h, gbk(connectText.c_str()));
    tray(h, gbk(connectText.c_str()));

    const std::string opening = peerwire::openingMessage(peerwire::kRequestSession);
    // The LAN address only when both machines sit behind one Internet-side
    // address; otherwise the connection layer goes across the Internet.
    const std::string addresses =
        !me.wlanIp().empty() && me.wlanIp() == machine.wlanIp() ? machine.lanIp() : std::string();

    const std::string offline = "打印机连接失败，请查看打印机是否在线";
    auto nextMachine = [&](const char* logTail) {
        result.outcome = AttemptOutcome::NextMachine;
        result.trayText = offline;
        result.logLine = offline + logTail;
        return result;
    };

    HN_Cont_Objet* c = SYSTEM_DV().peerConnect(addresses.substr(0, kTextLimit), machine.mac().substr(0, kTextLimit),
                                               opening.substr(0, kTextLimit));
    if (!c || !holdConnection(c)) return nextMachine("——连接失败");

    const std::string request = printRequestText(job, h.printSpecialArgs ? toLocal(h.printSpecialArgs()) : "");
    ServiceBlocks channel = blocks(c);
    if (!channel.sendText(request)) {
        closeConnection(c);
        if (last) trace(h, "发送失败了1");
        return nextMachine("——传输时候失败1");
    }
    // The public part of the record only, never more than it holds.
    peerwire::Block settings{};
    const size_t n = std::min<size_t>(job.settings.size(), platform::DevMode::kSize);
    std::memcpy(settings.data(), job.settings.bytes().data(), n);
    if (!channel.sendBlock(settings)) {
        closeConnection(c);
        if (last) trace(h, "发送失败了1");
        return nextMachine("——传输时候失败2");
    }
    std::string answer;
    if (!channel.receiveText(answer)) {
        closeConnection(c);
        if (last) trace(h, "发送失败了1");
        return nextMachine("——接收时候失败");
    }
    // The first character is the answer code; what follows it only matters after "0", below. An
    // empty answer gives an empty code and lands in the final else branch.
    const std::string code = answer.size() > 1 ? answer.substr(0, 1) : answer;

    // A missing right ends the search for a machine. The messages are shown here because
    // runPrintJob shows nothing for Refused.
    if (code == "1") {
        closeConnection(c);
        const std::string text = "您没有打印权限";
        tray(h, gbk(text.c_str()));
        printLog(h, gbk(text.c_str()));
        if (last) trace(h, text);
        result.outcome = AttemptOutcome::Refused;
        return result;
    }
    // These codes leave the job to the next machine. Their texts are only stored, so one machine's
    // refusal stays unseen by the user when a later one takes the job.
    if (code != "0") {
        closeConnection(c);
        result.outcome = AttemptOutcome::NextMachine;
        if (code == "2") {
            result.trayText = "打印机不存在";
            result.logLine = "打印机不存在，对方的打印机已经不存在了，可能已经删除了";
            if (last) trace(h, "打印机不存在");
        } else if (code == "3") {
            // The owner's own quota: every machine of the owner shares it,
            // but the text must not blame a missing right or an offline owner.
            result.trayText = "打印机主人的打印额度已用完";
            result.logLine = "打印机主人的打印额度已用完";
            if (last) trace(h, result.logLine);
        } else if (code == "8") {
            // A filled trayTitle makes runPrintJob show the text through sendRozaruMessage instead
            // of the plain tray message.
            result.trayTitle = "打印额度不够";
            result.trayText = localToUtf8(hint(h, "您的打印额度不够了,请充值;", "如有疑问请联系客服："));
            result.logLine = "用户打印额度不够了";
            if (last) trace(h, result.logLine);
        } else {
            result.trayTitle = "打印机";
            result.trayText = localToUtf8(hint(
                h, "该共享打印机不可用，可能的问题：1共享打印机没有正确授权，请管理员登录网站重新授权",
                "；2打印机拥有者的电脑不在线。如需帮助请联系客服："));
            result.logLine = "打印机拥有者 没有共享打印机给别人的权限";
            if (last) trace(h, result.logLine);
        }
        return result;
    }

    const std::string granted = "打印机连接成功，开始发送数据到打印机……";
    tray(h, gbk(granted.c_str()));
    printLog(h, gbk(granted.c_str()));
    trace(h, "开始上传");
    // The queue record is added only when something follows the "0". A failure to add it is logged
    // and does not hold up the print.
    if (answer.size() > 1) {
        const PrintQueueModel record(
            QByteArray::fromStdString(job.uuid), QByteArray::fromStdString(job.ownEmail),
            QByteArray::fromStdString(machine.email()), QByteArray::fromStdString(extractBarField(me.mac())),
            QByteArray::fromStdString(extractBarField(machine.mac())), QByteArray::fromStdString(job.printerCode),
            QByteArray::fromStdString(job.printerCode), QByteArray::fromStdString(job.document),
            QByteArray::fromStdString(job.folderName + "/" + job.document), job.queuePages, job.did, job.sid);
        const bool added = h.addQueueJob && h.addQueueJob(record);
        printLog(h, gbk(added ? "打印队列上传到WEB服务器:成功" : "打印队列上传到WEB服务器:失败"));
    }

    if (!upload(c, job.archivePath, h)) {
        closeConnection(c);
        result.outcome = AttemptOutcome::Refused;
        return result;
    }
    trace(h, "发送结束了");
    const std::string document = localToUtf8(job.document);
    // Only the arrival of this block counts; its content is not looked at. Without it the job is
    // reported as failed even though the whole archive was sent.
    peerwire::Block ending;
    if (!channel.receiveBlock(ending)) {
        closeConnection(c);
        const std::string text = "《" + document + "》打印异常无法打印";
        tray(h, gbk(text.c_str()));
        printLog(h, gbk(text.c_str()));
        trace(h, "打印异常");
        result.outcome = AttemptOutcome::Refused;
        return result;
    }
    const std::string text = "《" + document + "》开始打印了，具体情况以打印机为准。";
    tray(h, gbk(text.c_str()));
    closeConnection(c);
    printLog(h, gbk(text.c_str()));
    trace(h, "打印结束了");
    result.outcome = AttemptOutcome::Taken;
    return result;
}

// --- the run ---------------------------------------------------------------------------

void runPrintJob(const Printfer_model& job, const platform::DevMode& settings, const PrintSenderHooks& h) {
    ensureTempDir();
    const std::string uuid = SYSTEM_DV().createGuidString();

    std::string document = toLocal(job.documentName());
    if (document.empty()) document = gbk("Orlane打印的文档");
    const UserInformation_Model me = h.currentUser ? h.currentUser() : UserInformation_Model();
    printLog(h, gbk("主动打印:<") + document + "><" + toLocal(job.noticeField5()) + "><" + me.email() + "><" +
                    toLocal(job.noticeField6()) + ">" + "<imageNum:" + std::to_string(job.pageCount()) + ">");

    const int key = h.printerKey ? h.printerKey() : 0;
    const int copies = settings.copies();
    // A single page in 3 copies is queued as 3 pages, while 5 pages in 3 copies stay 5.
    const int queuePages = job.pageCount() == 1 && copies > 1 ? copies : job.pageCount();

    // Paths keep "/" here ("\" is a file-name character on Linux).
    QString folderPath = cutPath(job.jobFolder(), kPathLimit);
    // Without this a path such as "/tmp/job7/" would give an empty folder name and the archive
    // "/tmp/job7/.zrn", inside the folder that packJob deletes. With it the name is "job7" and the
    // archive "/tmp/job7.zrn".
    if (folderPath.endsWith('/')) folderPath.chop(1);
    tray(h, gbk("开始压缩打印数据，如打印页面很多请耐心等待"));

    const QString folderName = QFileInfo(folderPath).fileName();
    const QString archive = folderPath + ".zrn";
    document += ".zrn";
    if (const Result packed = packJob(folderPath, archive, h); !packed) {
        tray(h, toLocal(packed.reason()));
        return;
    }

    const qint64 size = QFileInfo(archive).size();
    if (size > kArchiveWarnBytes)
        report(h, QStringLiteral("1002-打印压缩文件大小预警:%1(M)").arg(size / 1024 / 1024));

    if (key == 0) {
        const QString text =
            QStringLiteral("您还未选择使用哪一台打印机。点击[使用该打印机]按钮,对应打印机前会出现打勾标识。");
        tray(h, toLocal(text));
        ClientAction::removeFile(archive);
        report(h, QStringLiteral("5001-") + text);
        return;
    }

    const PrinterOwner owner = h.findPrinterOwner ? h.findPrinterOwner(key) : PrinterOwner();
    if (owner.mid == extractBarField(me.mac())) {
        const QString text = QStringLiteral("您选择的目标打印机就在这台电脑上，该操作不允许，请在两台电脑间打印。");
        tray(h, toLocal(text));
        ClientAction::removeFile(archive);
        report(h, QStringLiteral("5002-") + text);
        return;
    }

    if (!owner.found) {
        printLog(h, gbk("打印机不存在"));
        tray(h, hint(h, "您所选择位置的打印机不在线或故障，无法打印，可以稍后再试", "，或请客服帮忙："));
    } else {
        PrintJobData data;
        data.document = document;
        data.folderName = toLocal(folderName);
        data.owner = owner.owner;
        data.ownEmail = me.email();
        data.printerCode = owner.code;
        data.pageCount = job.pageCount();
        data.settings = settings;
        data.uuid = uuid;
        data.queuePages = queuePages;
        data.did = owner.did;
        data.sid = owner.sid;
        data.archivePath = archive;
        // Checked before connecting: a request that would not fit in its
        // block gets a shorter document name instead of arriving cut.
        data = fitRequest(data, h.printSpecialArgs ? toLocal(h.printSpecialArgs()) : "");
        // The machines are tried in list order, one at a time. Taken or Refused ends the loop;
        // NextMachine goes on, and only the last machine's failure texts reach the user.
        for (int i = 0; i < owner.machines.size(); ++i) {
            const bool last = i + 1 == owner.machines.size();
            const AttemptResult r = offerPrintJob(owner.machines[i], me, data, h, last);
            if (r.outcome != AttemptOutcome::NextMachine) break;
            if (!last) continue;
            if (r.trayTitle.empty()) tray(h, gbk(r.trayText.c_str()));
            else if (h.sendRozaruMessage)
                h.sendRozaruMessage(1, QByteArray::fromStdString(gbk(r.trayTitle.c_str())),
                                    QByteArray::fromStdString(gbk(r.trayText.c_str())), QByteArray());
            printLog(h, gbk(r.logLine.c_str()));
        }
    }
    ClientAction::removeFile(archive);
    if (h.refreshPaper) h.refreshPaper();
}

// --- the job threads -------------------------------------------------------------------

bool startPrintJob(const Printfer_model& job, const platform::DevMode& settings, PrintSenderHooks hooks) {
    // Held until the slot is in g_jobs. The new thread may already be running, but its
    // holdConnection waits for this lock, so a stop finds each job that has registered a
    // connection.
    std::lock_guard<std::mutex> lock(g_jobsMutex);
    if (g_stopping) return false;
    for (auto it = g_jobs.begin(); it != g_jobs.end();) {
        if ((*it)->ended) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = g_jobs.erase(it);
        } else {
            ++it;
        }
    }
    auto slot = std::make_shared<JobSlot>();
    try {
        // The closure shares ownership of the slot, so t_slot stays valid for the whole run. Job
        // and settings are copied because the caller may return before the thread uses them.
        slot->thread = std::thread([slot, job, settings, hooks = std::move(hooks)] {
            t_slot = slot.get();
            runPrintJob(job, settings, hooks);
            t_slot = nullptr;
            slot->ended = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    g_jobs.push_back(std::move(slot));
    return true;
}

// Must not be called from a job thread, which would then join itself. A job that is packing is not
// interrupted: it finishes that step and is turned away at its next holdConnection.
void stopPrintJobs() {
    std::list<std::shared_ptr<JobSlot>> jobs;
    {
        std::lock_guard<std::mutex> lock(g_jobsMutex);
        g_stopping = true;
        for (auto& slot : g_jobs)
            if (slot->connection) SYSTEM_DV().peerClose(&slot->connection);
        // The list is copied so that the joins below run without the lock. A job may need
        // g_jobsMutex in closeConnection before it can end, and holding it here would deadlock.
        jobs = g_jobs;
    }
    for (auto& slot : jobs)
        if (slot->thread.joinable()) slot->thread.join();
    std::lock_guard<std::mutex> lock(g_jobsMutex);
    g_jobs.clear();
    // Reset only after the joins, so startPrintJob accepts jobs again once no earlier one is left.
    g_stopping = false;
}

// Includes threads that have ended but still wait to be joined by the next startPrintJob or a
// stop; runningPrintJobs leaves these out.
std::size_t printJobThreadCount() {
    std::lock_guard<std::mutex> lock(g_jobsMutex);
    return g_jobs.size();
}

std::size_t runningPrintJobs() {
    std::lock_guard<std::mutex> lock(g_jobsMutex);
    std::size_t n = 0;
    for (const auto& slot : g_jobs)
        if (!slot->ended) ++n;
    return n;
}

}  // namespace peers
