/*
 * Fetches a picture over the network into the head-image folder and derives a nearly grey copy
 * from it. downloadFile() checks the name, the folder, the shared list and the address in turn,
 * then starts the request; httpReadyRead() writes the arriving bytes to a temporary file, and
 * httpFinished() keeps or discards it. An address stays in the network object's list for as long
 * as its transfer runs, so that object must outlive its downloaders.
 */
#include "app/earlier/stores/head_image.h"

#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/data/update/update_check.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/service/netidentity/managenetobj.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>

namespace earlier {

DOWN_URL_FILE::DOWN_URL_FILE(ManageNetObj* owner, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner_(owner), manager_(new QNetworkAccessManager(this)) {}

DOWN_URL_FILE::~DOWN_URL_FILE() {
    // A transfer cut short by the downloader's end leaves no file and frees
    // its address for another downloader.
    if (reply_) {
        // abort() emits finished() at once, which would run httpFinished() on an object being
        // destroyed; hence the disconnect first.
        reply_->disconnect(this);
        reply_->abort();
    }
    // A QSaveFile destroyed without commit() discards its temporary file.
    file_.reset();
    forgetAddress();
}

QString DOWN_URL_FILE::headImageFolder() { return DV_Stting().headImageFolder; }

// The name is checked after decoding, so "a%5Cb.png" is refused for its backslash. Two dots in a
// row are refused anywhere, even in "photo..png".
QString DOWN_URL_FILE::safeFileName(const QUrl& url) {
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return QString();
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return QString();
    return name;
}

void DOWN_URL_FILE::downloadFile(const QString& address) {
    url_ = QUrl(address, QUrl::TolerantMode);
    urlText_ = address;
    const QString folder = headImageFolder();
    const QString name = safeFileName(url_);
    // Joined without a separator, so the folder has to end in one.
    localPath_ = name.isEmpty() ? QString() : folder + name;
    if (!QDir(folder).exists()) makePrivateFolder(folder);
    // An unusable name gets the same code as a picture already on disk.
    if (name.isEmpty() || QFile::exists(localPath_)) {
        emit send_message(kAlreadyThere);
        return;
    }
    // Another downloader has this address in hand; this one ends without sending a code.
    if (owner_ && owner_->textListContains(urlText_.toStdString())) return;
    // Only the web layer's addresses: https with the certificate checked,
    // or plain http to a loopback address.
    if (!update::addressAllowed(url_)) {
        emit send_message(kEnded);
        return;
    }
    // The picture takes its name only once it has arrived whole and reads
    // as a picture; until then it is a temporary file beside it.
    file_ = std::make_unique<QSaveFile>(localPath_);
    if (!file_->open(QIODevice::WriteOnly)) {
        file_.reset();
        return;
    }
    makePrivateFile(*file_);
    if (owner_) owner_->textList().push_back(urlText_.toStdString());
    // Marks the list entry as this downloader's own, so that forgetAddress() does not remove one
    // made by another.
    listed_ = true;
    aborted_ = false;
    received_ = 0;
    tooLarge_ = false;
    QNetworkRequest request(url_);
    request.setTransferTimeout(webreq::timeoutMs());
    reply_ = manager_->get(request);
    connect(reply_.data(), &QNetworkReply::finished, this, &DOWN_URL_FILE::httpFinished);
    connect(reply_.data(), &QIODevice::readyRead, this, &DOWN_URL_FILE::httpReadyRead);
}

void DOWN_URL_FILE::httpReadyRead() {
    if (!reply_ || !file_) return;
    const QByteArray bytes = reply_->readAll();
    received_ += bytes.size();
    if (received_ > webaddr::maxReplyBytes()) {
        // Set before abort(), which runs httpFinished() inside this call. By the time it returns,
        // reply_ and file_ are cleared, so nothing here may touch them.
        tooLarge_ = true;
        reply_->abort();
        return;
    }
    file_->write(bytes);
}

void DOWN_URL_FILE::httpFinished() {
    QNetworkReply* reply = reply_.data();
    if (!reply) return;
    // Cleared early, so isFetching() is already false when the ending code goes out and a repeated
    // call returns above.
    reply_.clear();
    reply->deleteLater();
    if (!aborted_ && file_ && !tooLarge_) httpReadyRead();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No network error is not enough: a 204 reply has none, yet brings no picture.
    const bool whole = !aborted_ && !tooLarge_ && reply->error() == QNetworkReply::NoError && status == 200;
    if (file_) {
        if (whole) {
            file_->commit();
        } else {
            // After cancelWriting(), commit() drops the temporary file instead of renaming it.
            file_->cancelWriting();
            file_->commit();
        }
        file_.reset();
    }
    // An error page or anything that is not a picture is not kept.
    if (whole && !writeGreyCopy()) QFile::remove(localPath_);
    // Done before the signal, so a receiver may ask for the same address again from its slot.
    forgetAddress();
    emit send_message(kEnded);
}

// Returns false only when the picture cannot be read; a grey copy that cannot be written does not
// count. Hue and lightness stay and saturation drops to 10 of 255, so pure red becomes roughly
// (132, 122, 122).
bool DOWN_URL_FILE::writeGreyCopy() {
    QImage picture(localPath_);
    if (picture.isNull()) return false;
    // setPixelColor() does not work on palette-based formats, so all pictures are brought to 32
    // bits first.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            QColor c = picture.pixelColor(x, y);
            c.setHsl(c.hslHue(), 10, c.lightness(), c.alpha());
            picture.setPixelColor(x, y, c);
        }
    }
    QFile grey(localPath_ + QLatin1Char('g'));
    if (grey.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        makePrivateFile(grey);
        // The format is named because "a.png" becomes "a.pngg", an ending that tells nothing.
        picture.save(&grey, "JPG");
    }
    return true;
}

void DOWN_URL_FILE::forgetAddress() {
    if (!listed_) return;
    listed_ = false;
    if (!owner_) return;
    std::vector<std::string>& list = owner_->textList();
    const auto it = std::find(list.begin(), list.end(), urlText_.toStdString());
    if (it != list.end()) list.erase(it);
}

void downloadHeadImage(const QString& address, QObject* receiver, ManageNetObj* owner) {
    auto* downloader = new DOWN_URL_FILE(owner);
    // No class declares the receiving slot yet; connect only where there is one.
    if (receiver && receiver->metaObject()->indexOfSlot("changeHeadImage(int)") >= 0)
        QObject::connect(downloader, SIGNAL(send_message(int)), receiver, SLOT(changeHeadImage(int)));
    // The receiver is connected before this call, as a code may be sent during it. Deletion is
    // connected after it, and only for a running transfer; otherwise the downloader is released
    // straight away.
    downloader->downloadFile(address);
    if (downloader->isFetching())
        QObject::connect(downloader, &DOWN_URL_FILE::send_message, downloader, &QObject::deleteLater);
    else
        downloader->deleteLater();
}

}  // namespace earlier
