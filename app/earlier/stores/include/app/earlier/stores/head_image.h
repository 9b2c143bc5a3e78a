#pragma once
// The earlier generation's head-image downloader: fetches a user's head
// image into the head-image folder of the data folder and writes a grey copy
// beside it (the same name followed by "g") for users who are offline.
// Downloaders of one network object share its list of addresses being
// fetched, so one address is fetched once at a time. Runs on the GUI thread.

#include <QFile>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class ManageNetObj;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace earlier {

class DOWN_URL_FILE : public QWidget {
    Q_OBJECT
public:
    // send_message codes.
    enum : int { kAlreadyThere = 1, kEnded = 2 };

    explicit DOWN_URL_FILE(ManageNetObj* owner, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~DOWN_URL_FILE() override;

    // The file name the address's path ends in, or "" when it names no file
    // that may be written into the folder ("/", "\", "..", a leading ".").
    static QString safeFileName(const QUrl& url);
    static QString headImageFolder();

    QString localPath() const { return localPath_; }
    bool isFetching() const { return !reply_.isNull(); }

signals:
    void send_message(int code);

public slots:
    void downloadFile(const QString& address);
    void httpFinished();
    void httpReadyRead();

private:
    void forgetAddress();
    bool writeGreyCopy();

    ManageNetObj* owner_;
    QUrl url_;
    QString urlText_;
    QString localPath_;
    QNetworkAccessManager* manager_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QSaveFile> file_;
    qint64 received_ = 0;
    bool tooLarge_ = false;
    bool listed_ = false;
    bool aborted_ = false;
};

// Fetches the head image for the receiver; its slot changeHeadImage(int),
// where it has one, gets the downloader's codes. The downloader goes once it
// has ended (at once when it had nothing to fetch).
void downloadHeadImage(const QString& address, QObject* receiver, ManageNetObj* owner);

}  // namespace earlier
