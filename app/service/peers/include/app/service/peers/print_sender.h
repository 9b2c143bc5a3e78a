#pragma once
// The sender's side of a remote print job: the page images of one job of the
// virtual printer are packed into a password-protected 7z archive beside
// their folder, the chosen printer is resolved to its owner's machines, and
// the job is offered to them one after the other (request 1001: the request,
// one block of device settings, the owner's answer, the archive in blocks,
// the owner's final block) until one took it or none is left.
//
// What belongs to the UI driver and the data models (the signed-in account,
// the chosen printer and its owner's machines, tray messages, error reports,
// the print queue, the paper refresh) comes in through PrintSenderHooks, set
// by the UI driver; the run itself touches no widget.
//
// Each job runs on a thread of its own, held by a PrintJobs that the
// program's core owns: it starts them, and at shutdown ends their packing,
// closes their connections and joins them.

#include "app/core/records/small_records.h"
#include "app/core/records/user_information_model.h"
#include "platform/devmode.h"
#include "platform/thread_group.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class PrintQueueModel;

namespace peers {

class JobStop;

// What the printer look-up found for the chosen printer.
struct PrinterOwner {
    std::string owner;  // the owner's e-mail, or the owner's user id for a group printer
    std::string code;   // the printer code
    std::string mid;    // machine id of the printer's computer
    int did = 0;
    int sid = 0;
    bool found = false;
    QList<UserInformation_Model> machines;  // the owner's machines that offer it, in order
};

struct PrintSenderHooks {
    std::function<UserInformation_Model()> currentUser;
    std::function<int()> printerKey;  // the chosen printer; 0 none
    std::function<PrinterOwner(int printerKey)> findPrinterOwner;
    std::function<void(const std::string& gbkLine)> printLog;
    // Tray balloon titled "打印机"; texts GBK.
    std::function<void(const QByteArray& text)> showPrintMessage;
    // Tray balloon with a title of its own; texts GBK.
    std::function<void(int type, const QByteArray& title, const QByteArray& text, const QByteArray& extra)>
        sendRozaruMessage;
    std::function<void(const QString& text)> reportError;
    std::function<bool(const PrintQueueModel& job)> addQueueJob;
    std::function<QString()> printSpecialArgs;
    std::function<void()> refreshPaper;  // request 52, not urgent
    // Contact details that end the support hints.
    std::function<QString()> supportContact;

    // Packing: the 7-Zip program (empty: Format7zHandler::defaultTool), the
    // archive password (empty: the setting) and the tool's time limit (0:
    // the handler's). packer replaces the handler altogether (tests).
    QString sevenZipTool;
    QString archivePassword;
    std::chrono::milliseconds packLimit{0};
    std::function<bool(const QString& folder, const QString& archive)> packer;

    // Test seam: told after each archive block was sent.
    std::function<void(std::int64_t sent, std::int64_t total)> uploadProgress;
    // Standard-output traces (UTF-8); default stdout.
    std::function<void(const std::string& utf8)> trace;
};

// The job as the conversation with one machine needs it. Texts GBK.
struct PrintJobData {
    std::string document;    // ends with ".zrn"
    std::string folderName;  // the job folder's last component
    std::string owner;
    std::string ownEmail;
    std::string printerCode;
    int pageCount = 0;
    platform::DevMode settings;
    std::string uuid;
    int queuePages = 0;
    int did = 0;
    int sid = 0;
    QString archivePath;
};

// How one attempt ended.
enum class AttemptOutcome { Taken, Refused, NextMachine };

struct AttemptResult {
    AttemptOutcome outcome = AttemptOutcome::NextMachine;
    // For NextMachine: what the user sees and the print log gets when no
    // machine is left (UTF-8). Without a title the balloon goes through
    // showPrintMessage ("打印机"), with one through sendRozaruMessage.
    std::string trayTitle;
    std::string trayText;
    std::string logLine;
};

// The print request (the first block after the opening): a text archive of
// at most 1024 bytes. Empty when it does not fit even with the document
// name shortened to nothing.
std::string printRequestText(const PrintJobData& job, const std::string& specialArgs);
// The job with its document name shortened (by whole characters, ".zrn"
// kept) until the request fits in a block.
PrintJobData fitRequest(PrintJobData job, const std::string& specialArgs);

// One attempt with one machine of the owner; `last` says whether it is the
// last machine of the list (for the traces). stop, when given, is how a
// stop reaches the attempt's connection.
AttemptResult offerPrintJob(const UserInformation_Model& machine, const UserInformation_Model& me,
                            const PrintJobData& job, const PrintSenderHooks& hooks, bool last,
                            JobStop* stop = nullptr);

// The whole run of one job, on the calling thread. stop, when given, is how
// a stop reaches its packing and its connections.
void runPrintJob(const Printfer_model& job, const platform::DevMode& settings, const PrintSenderHooks& hooks,
                 JobStop* stop = nullptr);

// The print jobs on their way out, each on a thread of its own.
class PrintJobs {
public:
    PrintJobs() = default;
    ~PrintJobs() { stop(); }
    PrintJobs(const PrintJobs&) = delete;
    PrintJobs& operator=(const PrintJobs&) = delete;

    // Starts runPrintJob on a thread of its own; false while a stop is
    // under way or no thread can be made.
    bool start(const Printfer_model& job, const platform::DevMode& settings, PrintSenderHooks hooks);
    // Ends the packing and closes the connections of running jobs (they
    // then end as failed attempts) and joins every job thread. Jobs started
    // afterwards run again.
    void stop();
    // Jobs started and not yet ended (nothing quits for an update while one runs).
    std::size_t running() { return threads_.count(); }

private:
    platform::ThreadGroup threads_;
};

// Largest archive sent without a size report (30 MiB).
constexpr std::int64_t kArchiveWarnBytes = 31457280;

}  // namespace peers
