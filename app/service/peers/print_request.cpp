// Request 1001: a peer sends a print job to a printer this owner shares.
//
// The wire exchange is fixed by the peers: the request, one block of device
// settings, the owner's answer ("<code>*"), data blocks of the archive
// (length, up to 1016 bytes, type 1 more / 2 last) and the final "over".

#include "app/service/peers/print_request.h"

#include "app/core/outcome.h"
#include "app/core/paths.h"
#include "app/core/textconv.h"
#include "app/data/group_datadriver.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/peer_identity.h"
#include "app/service/peers/peer_message.h"
#include "app/core/tools/format7z_handler.h"
#include "app/core/tools/text_functions.h"
#include "peerwire/peer_path.h"
#include "platform/printsystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace peers {
namespace {

std::mutex g_hooksMutex;
PrintOwnerHooks g_hooks;
std::atomic<long long> g_unpackLimitMs{0};
// The personal-route check of concurrent jobs runs one at a time, as the
// shared-printer list it reads is the owner's one list.
std::mutex g_printListMutex;

}  // namespace

void setPrintOwnerHooks(PrintOwnerHooks hooks) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

PrintOwnerHooks printOwnerHooks() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks;
}

int jobCopies(const platform::DevMode& devMode) { return std::max<int>(1, devMode.copies()); }

void setPrintUnpackLimitForTests(std::chrono::milliseconds limit) { g_unpackLimitMs = limit.count(); }

void installPrintRequestServer() {
    ClientAction::setRequestHandler(1001, [](ClientAction& action, PeerReader& reader, ClientAction::Session& s) {
        return action.servePrintRequest(reader, s);
    });
}

QString makeJobFolder() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const QString base = userDataDir() + QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    QDir dir;
    if (!makePrivateFolder(userDataDir())) return QString();
    for (int i = 1; i < 1000; ++i) {
        const QString name = i == 1 ? base : base + '-' + QString::number(i);
        if (QFileInfo::exists(name)) continue;
        if (!dir.mkdir(name)) return QString();
        QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return name;
    }
    return QString();
}

}  // namespace peers

namespace {

constexpr int kDataMax = 1016;
constexpr int kTypeOffset = 1020;
constexpr qint64 kBufferSize = 10485760;

void printLogLine(const peers::PrintOwnerHooks& hooks, ManageNetObj* net, const std::string& utf8) {
    const std::string line = utf8ToLocal(utf8);
    if (hooks.printLog) hooks.printLog(line);
    else if (net) net->writePrintLog(line);
}

std::int32_t le32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int32_t>(v);
}

// What the print log says of a job whose archive did not arrive whole.
Failure archiveLost() { return Failure(QStringLiteral("接收打印图片zip失败")); }

// The archive into `path`, done when the last block arrived. Bounded by the
// free space of the disk (less a reserve) and by the block format.
Result receiveArchive(PeerServices& svc, HN_Cont_Objet* connection, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return archiveLost();
    makePrivateFile(file);
    const qint64 available = QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable();
    const qint64 allowed = available - peers::kDiskReserve;
    if (allowed <= 0) return archiveLost();
    QByteArray buffer;
    qint64 total = 0;
    peers::ServiceBlocks channel(svc, connection);
    peerwire::Block block;
    for (;;) {
        if (!channel.receiveBlock(block)) return archiveLost();
        const int type = static_cast<unsigned char>(block[kTypeOffset]);
        if (type != 1 && type != 2) continue;
        const std::int32_t length = le32(block.data());
        if (length < 0 || length > kDataMax) return archiveLost();  // a broken block ends the job
        total += length;
        if (total > allowed) return archiveLost();
        if (kBufferSize - buffer.size() <= length) {
            if (file.write(buffer) != buffer.size()) return archiveLost();
            buffer.clear();
        }
        buffer.append(block.data() + 4, length);
        if (type == 2) {
            if (file.write(buffer) != buffer.size() || !file.flush()) return archiveLost();
            return {};
        }
    }
}

// The pages of a received job out of its archive into the job folder: a
// 7z job (".zrn" in the document name) must bring its first page.
Result unpackJob(const QString& archive, const QString& jobFolder, const QString& pages, const QString& document) {
    bool unpacked = false;
    if (document.contains(".zrn")) {
        Format7zHandler handler(Format7zHandler::defaultTool(), webaddr::archivePassword());
        if (const long long ms = peers::g_unpackLimitMs.load()) handler.setTimeLimit(std::chrono::milliseconds(ms));
        // The pages may take what the disk can spare, as the archive did.
        handler.setExpansionLimit(QStorageInfo(jobFolder).bytesAvailable() - peers::kDiskReserve);
        unpacked = handler.Call7zWithArgs(false, archive, jobFolder) &&
                   QFileInfo(QString("%1/%2/1.bmp").arg(jobFolder, pages)).isFile();
    } else {
        const std::u16string a = archive.toStdU16String(), f = jobFolder.toStdU16String();
        unpacked = SYSTEM_DV().zipExtract(a.c_str(), f.c_str()) != 0;
    }
    if (!unpacked) return Failure(QStringLiteral("文件解压失败"));
    return {};
}

}  // namespace

bool ClientAction::servePrintRequest(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    const peers::PrintOwnerHooks hooks = peers::printOwnerHooks();
    auto log = [&](const std::string& utf8) { printLogLine(hooks, net_, utf8); };
    log("收到好友的打印请求");

    std::string jobPath, owner, requester, printerCode;
    std::int32_t pageCount = 0;
    if (!reader.readString(jobPath) || !reader.readString(owner) || !reader.readString(requester) ||
        !reader.readString(printerCode) || !reader.readInt(pageCount)) {
        svc.peerClose(session.connection);
        return false;
    }
    std::vector<std::string> pieces;
    splitString(jobPath, "/", pieces);
    std::string pageFolder, documentName;
    if (pieces.size() == 1) {
        documentName = pieces[0];
    } else if (pieces.size() >= 2) {
        pageFolder = pieces[0];
        documentName = pieces[1];
    }
    if (!peerwire::isJobPageFolder(pageFolder)) {
        svc.peerClose(session.connection);
        return false;
    }
    std::int32_t settingsLength = 0;
    if (!reader.readInt(settingsLength)) {
        log("接受打印配置消息ERROR版本不兼容照成的");
        svc.peerClose(session.connection);
        return false;
    }
    peerwire::Block settings;
    if (!peers::ServiceBlocks(svc, session.connection).receiveBlock(settings)) {
        log("消息接受ERROR版本不兼容照成的");
        return false;
    }
    const platform::DevMode devMode = platform::DevMode::fromBytes(settings.data(), settingsLength);
    // The settings come before the answer, so the quota is asked for the
    // sheets the job will print: every page times the copies the cores make.
    const long long sheets = static_cast<long long>(pageCount) * peers::jobCopies(devMode);
    std::string uuid;
    if (!reader.readString(uuid)) {
        log("接受打印配置消息ERROR版本不兼容照成的，不能解析出打印队列UUID");
        uuid.clear();
    }

    // Only the account the services vouch for on this connection may use
    // the owner's paper; knowing a permitted e-mail is not enough.
    const bool vouched = session.identity && session.identity->vouched(requester);
    std::string answer = "0";
    int printMode = 0;
    std::string localPrinter;
    if (owner.find('@') != std::string::npos) {
        std::lock_guard<std::mutex> lock(peers::g_printListMutex);
        const bool found = hooks.findLocalPrinter && hooks.findLocalPrinter(printerCode, localPrinter);
        if (!found) localPrinter.clear();
        int status = 0;
        if (vouched && found && hooks.verifyPersonalRight) status = hooks.verifyPersonalRight(requester);
        printMode = 1;
        if (!found) {
            answer = "2";
            log(printerCode + "打印机不存在");
        } else if (status == 1) {
            log(requester + "权限OK");
        } else if (status == 2) {
            answer = "3";
            log(requester + "主机端的打印额度已用完");
        } else {
            answer = "1";
            log(requester + "对方没有权限");
        }
    } else {
        int groupId = 0;
        std::string serviceCode;
        if (hooks.serviceSetting) hooks.serviceSetting(groupId, serviceCode);
        if (serviceCode.empty() && groupId > 0 && hooks.firstGroupPrinterCode)
            serviceCode = hooks.firstGroupPrinterCode(groupId);
        printerCode = serviceCode;
        std::string memberUid;
        auto findMember = [&] { return hooks.findMember && hooks.findMember(requester, memberUid); };
        if (!findMember()) {
            if (hooks.refreshGroups) hooks.refreshGroups();
            if (!findMember()) memberUid.clear();
        }
        const UserInformation_Model me = net_ ? net_->currentUser() : UserInformation_Model();
        int status = 0, type = 0;
        // More sheets than a count can name are more than any quota holds.
        const bool countable = sheets <= std::numeric_limits<std::int32_t>::max();
        const bool readable = vouched && countable && hooks.verifyGroupRight &&
                              hooks.verifyGroupRight(me.uid(), printerCode, me.mac(), memberUid,
                                                     static_cast<int>(sheets), status, type);
        if (vouched && !countable) {
            answer = "8";
        } else if (readable && status == 1) {
            printMode = type;
        } else if (readable && status == 2) {
            answer = "8";
        } else {
            answer = "1";
        }
    }

    if (peers::sendBlock(svc, session.connection, answer + "*")) {
        svc.peerClose(session.connection);
        return false;
    }
    if (answer != "0") return false;

    const QString jobFolder = peers::makeJobFolder();
    const QString archive = jobFolder + "/printeimg.zip";
    const Result received = jobFolder.isEmpty() ? archiveLost() : receiveArchive(svc, session.connection, archive);
    if (!received) {
        log(received.reason().toStdString());
        // Unlike the program of old, a cut job leaves nothing on disk.
        if (!jobFolder.isEmpty()) removeFolderTree(jobFolder);
        svc.peerClose(session.connection);
        return false;
    }

    const QString qUuid = fromLocal(uuid);
    if (printMode == 1) {
        const QString pages = fromLocal(pageFolder);
        const QString document = fromLocal(documentName);
        const Result unpacked = unpackJob(archive, jobFolder, pages, document);
        if (!unpacked) {
            log(unpacked.reason().toStdString());
        } else {
            const bool printed = printReceivedJob(jobFolder, pages, pageCount, printerCode, localPrinter, document,
                                                  devMode, reader);
            if (hooks.updateQueueStatus) hooks.updateQueueStatus(qUuid, printed ? 2 : 3);
        }
        removeFolderTree(jobFolder);
    } else {
        if (hooks.updateQueueFilePath) hooks.updateQueueFilePath(qUuid, jobFolder);
        QFile file(jobFolder + '/' + QString::number(settingsLength) + ".devmode");
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            makePrivateFile(file);
            file.write(settings.data(), peers::kBlockSize);
            file.flush();
        }
    }

    if (peers::sendBlock(svc, session.connection, "over")) {
        svc.peerClose(session.connection);
        return false;
    }
    return true;
}

bool ClientAction::removeFile(const QString& path) { return path.isEmpty() || QFile::remove(path); }

bool ClientAction::removeFolderTree(const QString& path) {
    if (path.size() < 3) return false;
    QFileInfo info(path);
    if (info.isSymLink()) return QFile::remove(path);  // the link, never what it points to
    if (!info.isDir()) return !info.exists();
    QDir dir(path);
    bool ok = true;
    for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString p = path + '/' + e.fileName();
        if (e.isDir() && !e.isSymLink()) ok = removeFolderTree(p) && ok;
        else ok = removeFile(p) && ok;
    }
    return QDir().rmdir(path) && ok;
}
