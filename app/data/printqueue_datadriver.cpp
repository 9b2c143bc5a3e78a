/*
 * Sends print jobs to the web spool, updates their status or file path there, and keeps a local
 * list of the account's jobs. The service signals success with status 0. refreshJobs gets email
 * and MAC text from the installed account source, posts them, and replaces jobs_ under jobsMutex_
 * once the whole reply has been read; pendingJobs and finishedJobs then filter that list. Adding
 * or updating a job does not touch jobs_, so the change shows only after a refresh.
 */
#include "app/data/printqueue_datadriver.h"

#include "app/data/jsonreply.h"
#include "app/data/localtext.h"
#include "app/data/login_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/core/tools/text_functions.h"

namespace {

std::mutex g_sourceMutex;
// One source serves all instances of the driver; g_sourceMutex guards both its replacement and its
// call.
PrintQueue_DataDriver::AccountSource g_accountSource;

// The machine id inside a MAC text.
QString machineIdOf(const QString& macText) {
    // extractBarField works on a std::string of local bytes, hence the conversion there and back.
    return localtext::toUnicode(QByteArray::fromStdString(extractBarField(localtext::fromUnicode(macText).toStdString())));
}

}  // namespace

// The byte arrays are expected in the local encoding and are kept as QString. A new job starts
// with status 1, pending; one read from the service gets its real status through setStatus
// afterwards.
PrintQueueModel::PrintQueueModel(const QByteArray& uuid, const QByteArray& originEmail,
                                 const QByteArray& acceptEmail, const QByteArray& originUuid,
                                 const QByteArray& acceptUuid, const QByteArray& printerName,
                                 const QByteArray& printerUuid, const QByteArray& fileName,
                                 const QByteArray& fileClientPath, int pageCount, int did, int sid)
    : uuid_(localtext::toUnicode(uuid)),
      origin_email_(localtext::toUnicode(originEmail)),
      accept_email_(localtext::toUnicode(acceptEmail)),
      origin_uuid_(localtext::toUnicode(originUuid)),
      accept_uuid_(localtext::toUnicode(acceptUuid)),
      printer_name_(localtext::toUnicode(printerName)),
      printer_uuid_(localtext::toUnicode(printerUuid)),
      file_name_(localtext::toUnicode(fileName)),
      page_num_(QString::number(pageCount)),
      status_(1),
      file_client_path_(localtext::toUnicode(fileClientPath)),
      did_(did),
      sid_(sid) {}

void PrintQueue_DataDriver::setAccountSource(AccountSource source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_accountSource = std::move(source);
}

// The token is read anew for each request, so a later login takes effect at once. An empty token
// is passed on as it is.
QString PrintQueue_DataDriver::postWithLoginToken(const QString& path, const QString& body) {
    return postWithToken(path, body, Login_DataDriver::instance()->token());
}

// A missing status is a failure and is not taken for 0, because statusIs demands an integer
// member.
bool PrintQueue_DataDriver::statusZero(const QString& reply) const {
    Json::Value root;
    return jsonreply::parse(reply, root) && jsonreply::statusIs(root, {0});
}

bool PrintQueue_DataDriver::addJob(PrintQueueModel job) {
    webreq::FormBody body;
    body.add("uuid", job.uuid())
        .add("origin_email", job.originEmail())
        .add("accept_email", job.acceptEmail())
        .add("origin_uuid", job.originUuid())
        .add("accept_uuid", job.acceptUuid())
        .add("printer_name", job.printerName())
        .add("printer_uuid", job.printerUuid())
        .add("file_path", job.filePath())
        .add("file_name", job.fileName())
        .add("page_num", job.pageNum())
        .add("status", 1)  // a new record is always pending, whatever the job holds
        .add("file_client_path", job.fileClientPath())
        .add("did", job.did())
        .add("sid", job.sid());
    return statusZero(postWithLoginToken(QLatin1String(webaddr::kSpoolAdd), body.text()));
}

// Posts to the same path as updateFilePath; each sends the uuid and just the one field it changes.
bool PrintQueue_DataDriver::updateStatus(const PrintQueueModel& job) {
    webreq::FormBody body;
    body.add("uuid", job.uuid()).add("status", job.status());
    return statusZero(postWithLoginToken(QLatin1String(webaddr::kSpoolUpdate), body.text()));
}

bool PrintQueue_DataDriver::updateFilePath(const PrintQueueModel& job) {
    webreq::FormBody body;
    body.add("uuid", job.uuid()).add("file_path", job.filePath());
    return statusZero(postWithLoginToken(QLatin1String(webaddr::kSpoolUpdate), body.text()));
}

bool PrintQueue_DataDriver::refreshJobs() {
    QString email, mac;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        // The source runs with g_sourceMutex held, so it must not call setAccountSource: the mutex
        // is not recursive. With no source installed, email and mac stay empty and the request is
        // still sent.
        if (g_accountSource) g_accountSource(email, mac);
    }
    webreq::FormBody body;
    body.add("email", email).add("mac", machineIdOf(mac));
    const QString reply = postWithLoginToken(QLatin1String(webaddr::kSpoolSelect), body.text());
    Json::Value root;
    if (!jsonreply::parse(reply, root) || !jsonreply::statusIs(root, {0})) return false;

    using jsonreply::Field;
    QList<PrintQueueModel> fresh;
    // The index doubles as the job's direction: 0 for "origin", 1 for "accept".
    const char* lists[] = {"origin", "accept"};
    for (int direction = 0; direction < 2; ++direction) {
        const Json::Value* list = nullptr;
        const Field f = jsonreply::arrayMember(root, lists[direction], list);
        // An absent list just means no jobs in that direction. A list of the wrong type fails the
        // refresh, and the previous jobs stay.
        if (f == Field::Missing) continue;
        if (f == Field::Mismatch) return false;
        for (const Json::Value& e : *list) {
            if (!e.isObject()) return false;
            QString t[13];
            const char* textKeys[] = {"uuid",         "origin_email", "accept_email", "origin_uuid",
                                      "accept_uuid",  "printer_name", "printer_uuid", "file_name",
                                      "file_path",    "print_time",   "create_at",    "status_time",
                                      "file_client_path"};
            // The order of textKeys fixes the meaning of t: 0 to 7 and 12 go to the constructor, 8
            // to 11 to the setters below. An absent text stays empty; one of another type, null
            // included, fails the whole refresh.
            for (int i = 0; i < 13; ++i)
                if (jsonreply::textMember(e, textKeys[i], t[i]) == Field::Mismatch) return false;
            // Absent numbers stay 0. A job without a status thus ends up with 0 and appears
            // neither as pending nor as finished.
            int pageNum = 0, status = 0, did = 0;
            if (jsonreply::intMember(e, "page_num", pageNum) == Field::Mismatch ||
                jsonreply::intMember(e, "status", status) == Field::Mismatch ||
                jsonreply::intMember(e, "did", did) == Field::Mismatch)
                return false;
            // The constructor takes local bytes, so the texts are converted back first, while the
            // setters take the QString directly. The sid is not read from the reply and is set to
            // 0.
            PrintQueueModel job(localtext::fromUnicode(t[0]), localtext::fromUnicode(t[1]),
                                localtext::fromUnicode(t[2]), localtext::fromUnicode(t[3]),
                                localtext::fromUnicode(t[4]), localtext::fromUnicode(t[5]),
                                localtext::fromUnicode(t[6]), localtext::fromUnicode(t[7]),
                                localtext::fromUnicode(t[12]), pageNum, did, 0);
            job.setPrintTime(t[9]);
            job.setCreateAt(t[10]);
            // Has to follow construction, which set the status to 1.
            job.setStatus(status);
            job.setStatusTime(t[11]);
            job.setFilePath(t[8]);
            job.setDirection(direction);
            fresh.append(job);
        }
    }
    // Reached only when both lists were read without a mismatch, so readers get either the old
    // list or the complete new one.
    setJobs(fresh);
    return true;
}

void PrintQueue_DataDriver::setJobs(const QList<PrintQueueModel>& jobs) {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    jobs_ = jobs;
}

// Appends to out without clearing it, so a caller that reuses a list must empty it first.
void PrintQueue_DataDriver::pendingJobs(QList<PrintQueueModel>& out) const {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    for (const auto& j : jobs_)
        if (j.status() == 1) out.append(j);
}

// Finished means a status above 1, such as 2; out is appended to here as well.
void PrintQueue_DataDriver::finishedJobs(QList<PrintQueueModel>& out) const {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    for (const auto& j : jobs_)
        if (j.status() > 1) out.append(j);
}
