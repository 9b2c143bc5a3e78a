#pragma once
// The web service's print queue ("spool"): the record of one remote print
// job and the model that adds a job, reports its outcome and lists the
// user's queue. Every spool request succeeds when its reply's "status" is 0.

#include "app/data/webdatadriver.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

class PrintQueueModel {
public:
    PrintQueueModel() = default;
    // Texts in the local code page; the page count goes into page_num as
    // decimal text and status becomes 1.
    PrintQueueModel(const QByteArray& uuid, const QByteArray& originEmail, const QByteArray& acceptEmail,
                    const QByteArray& originUuid, const QByteArray& acceptUuid, const QByteArray& printerName,
                    const QByteArray& printerUuid, const QByteArray& fileName, const QByteArray& fileClientPath,
                    int pageCount, int did, int sid);

    QString uuid() const { return uuid_; }
    QString originEmail() const { return origin_email_; }
    QString acceptEmail() const { return accept_email_; }
    QString originUuid() const { return origin_uuid_; }
    QString acceptUuid() const { return accept_uuid_; }
    QString printerName() const { return printer_name_; }
    QString printerUuid() const { return printer_uuid_; }
    QString fileName() const { return file_name_; }
    QString filePath() const { return file_path_; }
    QString pageNum() const { return page_num_; }
    QString printTime() const { return print_time_; }
    QString createAt() const { return create_at_; }
    int status() const { return status_; }
    QString statusTime() const { return status_time_; }
    QString fileClientPath() const { return file_client_path_; }
    int direction() const { return direction_; }
    // The three trailing texts: nothing sets them, so they read empty.
    QString spareText1() const { return spare1_; }
    QString spareText2() const { return spare2_; }
    QString spareText3() const { return spare3_; }
    int did() const { return did_; }
    int sid() const { return sid_; }

    void setUuid(const QString& v) { uuid_ = v; }
    void setFilePath(const QString& v) { file_path_ = v; }
    void setPrintTime(const QString& v) { print_time_ = v; }
    void setCreateAt(const QString& v) { create_at_ = v; }
    void setStatus(int v) { status_ = v; }
    void setStatusTime(const QString& v) { status_time_ = v; }
    void setDirection(int v) { direction_ = v; }

private:
    QString uuid_;
    QString origin_email_;
    QString accept_email_;
    QString origin_uuid_;
    QString accept_uuid_;
    QString printer_name_;
    QString printer_uuid_;
    QString file_name_;
    QString file_path_;
    QString page_num_;
    QString print_time_;
    QString create_at_;
    int status_ = 0;
    QString status_time_;
    QString file_client_path_;
    int direction_ = 0;
    QString spare1_, spare2_, spare3_;
    int did_ = 0;
    int sid_ = 0;
};

class PrintQueue_DataDriver : public WebDataDriver, public MMSCMibSingleton<PrintQueue_DataDriver> {
public:
    using MMSCMibSingleton<PrintQueue_DataDriver>::instance;
    PrintQueue_DataDriver() = default;  // tests make their own; the program uses instance()

    bool addJob(PrintQueueModel job);
    bool updateStatus(const PrintQueueModel& job);
    bool updateFilePath(const PrintQueueModel& job);
    bool refreshJobs();

    void setJobs(const QList<PrintQueueModel>& jobs);
    void pendingJobs(QList<PrintQueueModel>& out) const;   // status 1
    void finishedJobs(QList<PrintQueueModel>& out) const;  // status above 1

    // postWithToken with the login model's token as it is at this moment.
    QString postWithLoginToken(const QString& path, const QString& body);

    // Where the queue listing gets the signed-in account's e-mail and MAC
    // text (the machine id is taken from the MAC text). Installed by the
    // owner of the network identity object.
    using AccountSource = std::function<void(QString& email, QString& macText)>;
    static void setAccountSource(AccountSource source);

private:
    bool statusZero(const QString& reply) const;

    QList<PrintQueueModel> jobs_;
    mutable std::mutex jobsMutex_;
};
