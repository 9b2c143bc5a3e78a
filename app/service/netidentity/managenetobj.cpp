#include "app/service/netidentity/managenetobj.h"

#include "app/core/localstore.h"
#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/core/version.h"
#include "app/data/account_services.h"
#include "app/data/printqueue_datadriver.h"
#include "app/data/webaddress.h"
#include "app/data/webrequest.h"
#include "app/service/netidentity/listfiles.h"
#ifdef ORLANE_HAVE_FACADE
#include "app/service/netidentity/facade_transport.h"
#endif
#include "app/service/netidentity/loadtime.h"
#include "app/service/text_functions.h"
#include "peerwire/archive_message.h"
#include "peerwire/block_channel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QTime>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {


// The version report waits at most this long, so start-up never hangs on it.
constexpr int kVersionReportTimeoutMs = 10000;

void printLine(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Every identity text passes a 1025-byte buffer and is cut to 1024 bytes.
std::string cut1024(const std::string& text) { return text.size() > 1024 ? text.substr(0, 1024) : text; }

QString dataFile(const char* name) { return userDataDir() + QLatin1String(name); }

std::string readMachineIdFile() {
    std::ifstream in("/etc/machine-id");
    std::string line;
    std::getline(in, line);
    std::string hex;
    for (char c : line) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (hex.size() == 16) break;
    }
    return hex.size() == 16 ? hex : std::string();
}

std::string hostName() {
    char buf[256] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "DravinUser";
    return buf;
}

void linuxOsInfo(std::string& name, int& bits) {
    QString pretty = QSysInfo::prettyProductName();
    pretty.replace(QLatin1Char(' '), QLatin1Char('_'));
    name = toLocal(pretty);
    bits = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? 64 : 32;
}

bool pathExists(const std::string& gbkPath) { return !gbkPath.empty() && QFileInfo::exists(fromLocal(gbkPath)); }

}  // namespace

IdentitySource systemIdentitySource() {
    IdentitySource s;
    s.snapshot = [] { return netprobe::readSystem(); };
    s.processorId = readMachineIdFile;
    s.computerName = hostName;
    s.osInfo = linuxOsInfo;
#ifdef ORLANE_HAVE_FACADE
    useFacadeIdentity(s);
#endif
    return s;
}

ManageNetObj::ManageNetObj() : QWidget(nullptr), identity_(systemIdentitySource()) {
#ifdef ORLANE_HAVE_FACADE
    static FacadePeerTransport facade;
    transport_ = &facade;
#endif
    // The print queue listing names the signed-in account and this machine.
    PrintQueue_DataDriver::setAccountSource([this](QString& email, QString& mac) {
        const UserInformation_Model me = currentUser();
        email = fromLocal(me.email());
        mac = fromLocal(me.mac());
    });
    // The group, dormitory and authorisation models name the signed-in user
    // and reach group members through this object.
    account::Services services;
    services.userId = [this] { return currentUser().uid(); };
    services.mac = [this] { return currentUser().mac(); };
    services.notify = [this](const std::string& email, const std::string& mac, const std::string& notice) {
        sendViaService(email, mac, notice);
    };
#ifdef ORLANE_HAVE_FACADE
    useFacadeGroupCalls(services);
#endif
    account::install(std::move(services));
}

ManageNetObj::~ManageNetObj() {
    PrintQueue_DataDriver::setAccountSource(nullptr);
    account::install(account::Services());
}

void ManageNetObj::setIdentitySource(const IdentitySource& source) { identity_ = source; }
void ManageNetObj::setPeerTransport(PeerTransport* transport) { transport_ = transport; }

std::string ManageNetObj::versionText(int versionNumber) {
    std::string out;
    int divisor = 100000;
    for (int i = 0; i < 6; ++i, divisor /= 10) {
        if (i) out += '.';
        out += static_cast<char>('0' + (versionNumber / divisor) % 10);
    }
    return out;
}

std::string ManageNetObj::machineIdentifier(int versionNumber, const std::string& processorId) {
    return "@C++" + std::to_string(versionNumber / 100) + "|" + processorId;
}

// ------------------------------------------------------------------ identity

bool ManageNetObj::probeWithRetries(std::string& ipList, std::string& mac) {
    for (int attempt = 0; attempt < identity_.probeAttempts; ++attempt) {
        bool ok = false;
        try {
            const netprobe::Result r = netprobe::probe(identity_.snapshot());
            for (const auto& line : r.trace) printLine(line);
            ok = r.ok;
            ipList = r.ipList;
            mac = r.mac;
            if (ok) {
                std::lock_guard<std::mutex> lock(identityMutex_);
                broadcastAddress_ = r.broadcast;
            }
        } catch (...) {
            ok = false;
        }
        networkOk_ = ok;
        if (ok) return true;
        printLine("网络获取失败");
        if (attempt + 1 < identity_.probeAttempts) QThread::msleep(static_cast<unsigned long>(identity_.probeRetryDelayMs));
    }
    return false;
}

int ManageNetObj::initNetworkIdentity() {
    const int version = orlane::kProgramVersion;
    const std::string verText = versionText(version);
    std::string ipList, mac;

    if (!probeWithRetries(ipList, mac)) return 0;

    sendVersionReport(verText, ipList, mac);
    printLine("我的IP是：" + ipList + "我的MAC是：" + mac);
    onlineMs_ = QTime(0, 0).msecsTo(QTime::currentTime());

    try {
        const std::string processorId = identity_.processorId ? identity_.processorId() : std::string();
        const std::string identifier = cut1024(machineIdentifier(version, processorId));
        std::string name = identity_.computerName ? identity_.computerName() : std::string("DravinUser");
        name = cut1024(name);
        const std::string list = cut1024(ipList);
        {
            std::lock_guard<std::mutex> lock(identityMutex_);
            ipList_ = list;
            lastLoginText_ = list;
            machineId_ = identifier;
            savedMachineId_ = identifier;
            computerName_ = name;
        }
        updateCurrentUser([&](UserInformation_Model& a) {
            a.setLanIp(list);
            a.setMac(identifier);
            a.setNick(name);  // the record's computer-name text
            a.setLocalIdentifier(cut1024(list + identifier));
        });
    } catch (...) {
        return 3;
    }

    try {
        loadTransferList();
    } catch (...) {
        return 4;
    }
    try {
        loadShareList();
        saveShareList();
    } catch (...) {
        return 6;
    }
    try {
        loadPrinterList();
    } catch (...) {
        return 6;
    }

    try {
        std::string osName;
        int osBits = 0;
        if (identity_.osInfo) identity_.osInfo(osName, osBits);
        auto* s = new DV_Stting;
        s->load();
        s->setOsName(osName);
        s->setOsBits(osBits);
        s->lanMemberNumber = 1;
        s->setIpMac(mac);
        s->save();
        s->writeIpMacFile();
        settings_ = s;  // handed out once it is complete
    } catch (...) {
        return 5;
    }
    return 0;
}

bool ManageNetObj::sendVersionReport(const std::string& verText, const std::string& /*ipList*/,
                                     const std::string& macText) {
    const QString key = webaddr::reportKey();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(verText + macText) + key.toUtf8(), QCryptographicHash::Md5)
            .toHex();
    webreq::FormBody body;
    body.addBytes("ver", QByteArray::fromStdString(verText))
        .addBytes("clientIdentifie", QByteArray::fromStdString(macText))
        .addBytes("md5str", digest);
    const QString url = webaddr::baseAddress() + QLatin1String(webaddr::kVersionReport);
    const int timeout = std::min(kVersionReportTimeoutMs, webreq::timeoutMs());
    const webreq::Reply r = webreq::send(webreq::Method::Post, url, body.bytes(), nullptr, timeout);
    printLine(r.text.toStdString());
    return true;
}

// ------------------------------------------------------------------ accessors

UserInformation_Model ManageNetObj::currentUser() const {
    std::lock_guard<std::mutex> lock(accountMutex_);
    return account_;
}

void ManageNetObj::setCurrentUser(const UserInformation_Model& user) {
    std::lock_guard<std::mutex> lock(accountMutex_);
    account_ = user;
}

void ManageNetObj::updateCurrentUser(const std::function<void(UserInformation_Model&)>& change) {
    std::lock_guard<std::mutex> lock(accountMutex_);
    change(account_);
}

void ManageNetObj::bumpListVersion() {
    ++listVersion_;
    printLine("版本++" + std::to_string(listVersion_));
}

void ManageNetObj::resetListVersion(int version) {
    listVersion_ = version;
    printLine("重置版本" + std::to_string(version));
}

void ManageNetObj::setIpList(const char* text) {
    std::lock_guard<std::mutex> lock(identityMutex_);
    ipList_ = cut1024(text ? text : "");
}
void ManageNetObj::setMachineId(const char* text) {
    std::lock_guard<std::mutex> lock(identityMutex_);
    machineId_ = cut1024(text ? text : "");
}
void ManageNetObj::setComputerName(const char* text) {
    std::lock_guard<std::mutex> lock(identityMutex_);
    computerName_ = cut1024(text ? text : "");
}
void ManageNetObj::setLoginMac(const char* text) {
    std::lock_guard<std::mutex> lock(identityMutex_);
    lastLoginText_ = cut1024(text ? text : "");
}
std::string ManageNetObj::ipList() const {
    std::lock_guard<std::mutex> lock(identityMutex_);
    return ipList_;
}
std::string ManageNetObj::machineId() const {
    std::lock_guard<std::mutex> lock(identityMutex_);
    return machineId_;
}
std::string ManageNetObj::computerName() const {
    std::lock_guard<std::mutex> lock(identityMutex_);
    return computerName_;
}
std::string ManageNetObj::loginMac() const {
    std::lock_guard<std::mutex> lock(identityMutex_);
    return lastLoginText_;
}
std::string ManageNetObj::broadcastAddress() const {
    std::lock_guard<std::mutex> lock(identityMutex_);
    return broadcastAddress_;
}

// ------------------------------------------------------------------ saved lists

bool ManageNetObj::loadPrinterList() {
    const QString path = dataFile("printlist.dv");
    if (!QFileInfo::exists(path)) listfiles::replaceFile(path, listfiles::writePrintList({}));
    std::string text;
    listfiles::PrintListRead read;
    if (listfiles::readFile(path, text)) read = listfiles::readPrintList(text);
    {
        std::lock_guard<std::mutex> lock(printMutex_);
        sharedPrinters_ = read.printers;
    }
    if (read.rewrite) savePrinterList();
    return true;
}

void ManageNetObj::savePrinterList() {
    std::lock_guard<std::mutex> lock(printMutex_);
    listfiles::replaceFile(dataFile("printlist.dv"), listfiles::writePrintList(sharedPrinters_));
}

bool ManageNetObj::savePrinterListAsync() {
    std::thread([this] { savePrinterList(); }).detach();
    return true;
}

void ManageNetObj::copyPrinterList(std::vector<SharePrint>& out) {
    std::lock_guard<std::mutex> lock(printMutex_);
    out.insert(out.end(), sharedPrinters_.begin(), sharedPrinters_.end());
}

void ManageNetObj::copyNoticeList(std::vector<PrintShareNotice>& out) {
    std::lock_guard<std::mutex> lock(printMutex_);
    out.insert(out.end(), notices_.begin(), notices_.end());
}

bool ManageNetObj::loadShareList() {
    const QString path = dataFile("sharelist.dv");
    if (!QFileInfo::exists(path)) listfiles::replaceFile(path, listfiles::writeShareList({}));
    std::string text;
    listfiles::ShareListRead read;
    if (listfiles::readFile(path, text))
        read = listfiles::readShareList(text, [](const ShareFile& f) { return pathExists(f.file().path()); });
    std::lock_guard<std::mutex> lock(shareListMutex_);
    shareList_ = read.items;
    return true;
}

bool ManageNetObj::saveShareList() {
    std::lock_guard<std::mutex> lock(shareListMutex_);
    return listfiles::replaceFile(dataFile("sharelist.dv"), listfiles::writeShareList(shareList_));
}

std::vector<ShareFile> ManageNetObj::shareList() {
    std::lock_guard<std::mutex> lock(shareListMutex_);
    shareList_.erase(std::remove_if(shareList_.begin(), shareList_.end(),
                                    [](const ShareFile& f) { return !pathExists(f.file().path()); }),
                     shareList_.end());
    return shareList_;
}

std::vector<ShareFile> ManageNetObj::sharesWithId(const std::string& id) {
    std::vector<ShareFile> out;
    for (const ShareFile& f : shareList())
        if (f.owner() == id) out.push_back(f);
    return out;
}

bool ManageNetObj::replaceShareList(const std::vector<ShareFile>& items) {
    {
        std::lock_guard<std::mutex> lock(shareListMutex_);
        shareList_ = items;
    }
    return saveShareList();
}

void ManageNetObj::removeSharePermission(const std::string& id, const std::string& user) {
    {
        std::lock_guard<std::mutex> lock(shareListMutex_);
        for (ShareFile& f : shareList_) {
            if (f.owner() != id) continue;
            auto& perms = f.permissions();
            perms.erase(std::remove_if(perms.begin(), perms.end(),
                                       [&](const FilePermission& p) { return p.who() == user; }),
                        perms.end());
        }
    }
    saveShareList();
}

bool ManageNetObj::hasSharePermission(const std::string& path, const std::string& user) {
    const std::string me = currentUser().email();
    std::lock_guard<std::mutex> lock(shareListMutex_);
    for (const ShareFile& f : shareList_) {
        if (f.owner() != me || f.file().path() != path) continue;
        for (const FilePermission& p : f.permissions())
            if (p.who() == user) return true;
    }
    return false;
}

void ManageNetObj::loadTransferList() {
    const QString path = dataFile("translist.dv");
    if (!QFileInfo::exists(path))
        listfiles::replaceFile(path, listfiles::writeTransferList({}, orlane::kProgramVersion));
    std::string text;
    listfiles::TransferListRead read;
    if (listfiles::readFile(path, text))
        read = listfiles::readTransferList(text);
    else
        read.error = true;
    transferStamp_ = read.stamp;
    if (read.error) {
        ConsoleTrace() << "读取传输记录Erroe";
        listfiles::replaceFile(path, listfiles::writeTransferList({}, listfiles::kDamagedTransferStamp));
        read.transfers.clear();
    }
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        transfers_ = read.transfers;
    }
    if (read.rewrite) saveTransferList();
}

void ManageNetObj::saveTransferList() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        bool ok;
        {
            std::lock_guard<std::mutex> lock(transferMutex_);
            ok = listfiles::replaceFile(dataFile("translist.dv"),
                                        listfiles::writeTransferList(transfers_, orlane::kProgramVersion));
        }
        if (ok) return;
        ConsoleTrace() << "保存传输记录Erroe" << attempt;
    }
}

void ManageNetObj::replaceTransfer(const TransferRecord& record) {
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        for (TransferRecord& t : transfers_)
            if (t.transferId() == record.transferId()) {
                t = record;
                break;
            }
    }
    saveTransferList();
}

void ManageNetObj::setTransferNumber(const std::string& id, int number) {
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        for (TransferRecord& t : transfers_)
            if (t.transferId() == id) {
                t.setExtraNumber1(number);
                break;
            }
    }
    saveTransferList();
}

bool ManageNetObj::hasRunningTransfer() {
    std::vector<TransferRecord> copy;
    {
        std::lock_guard<std::mutex> lock(transferMutex_);
        copy = transfers_;
    }
    for (const TransferRecord& t : copy)
        if (t.state() == TransferRecord::Active) return true;
    return false;
}

bool ManageNetObj::loadLoadTime(bool restart) {
    const QString folder = userDataDir();
    const QString path = loadtime::filePath(folder);
    // The watchdog rewrites the same file: read, change and write it under
    // the lock both programs take.
    loadtime::Lock lock(folder);
    if (!QFileInfo::exists(path)) {
        printLine("文件不存在");
        return true;
    }
    printLine("文件存在");
    LoadTimeRecord rec;
    if (!loadtime::readFile(path, rec)) return false;
    printLine("文件存在");
    printLine("文件写入成功");
    rec.restart = restart ? 1 : 0;
    if (!loadtime::writeFile(path, rec)) printLine("文件写入失败");
    return true;
}

// ---------------------------------------------------------------- LAN list

// Records added to the list by hand (not through noteLanMember) count as
// heard now.
void ManageNetObj::syncLanSeen(std::int64_t nowMs) {
    if (lanSeen_.size() > lanPeers_.size()) lanSeen_.resize(lanPeers_.size());
    while (lanSeen_.size() < lanPeers_.size()) lanSeen_.push_back({std::string(), nowMs});
}

std::size_t ManageNetObj::pruneLanMembers(std::int64_t nowMs, std::int64_t expiryMs) {
    syncLanSeen(nowMs);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lanPeers_.size(); ++i) {
        if (nowMs - lanSeen_[i].lastMs > expiryMs) continue;
        if (kept != i) {
            lanPeers_[kept] = std::move(lanPeers_[i]);
            lanSeen_[kept] = std::move(lanSeen_[i]);
        }
        ++kept;
    }
    const std::size_t dropped = lanPeers_.size() - kept;
    lanPeers_.resize(kept);
    lanSeen_.resize(kept);
    return dropped;
}

bool ManageNetObj::noteLanMember(const UserInformation_Model& peer, const std::string& sourceAddress,
                                 std::int64_t nowMs, std::size_t capacity, std::int64_t expiryMs,
                                 std::size_t perAddress) {
    pruneLanMembers(nowMs, expiryMs);
    for (std::size_t i = 0; i < lanPeers_.size(); ++i) {
        if (lanPeers_[i].email() != peer.email()) continue;
        lanSeen_[i] = {sourceAddress, nowMs};
        return false;
    }
    if (capacity == 0) return false;
    // The slot to reuse: this address's stalest when it has its share, else
    // the list's stalest when the list is full.
    std::size_t fromAddress = 0, stalestOfAddress = lanPeers_.size(), stalest = lanPeers_.size();
    for (std::size_t i = 0; i < lanPeers_.size(); ++i) {
        if (stalest == lanPeers_.size() || lanSeen_[i].lastMs < lanSeen_[stalest].lastMs) stalest = i;
        if (lanSeen_[i].address != sourceAddress) continue;
        ++fromAddress;
        if (stalestOfAddress == lanPeers_.size() || lanSeen_[i].lastMs < lanSeen_[stalestOfAddress].lastMs)
            stalestOfAddress = i;
    }
    std::size_t slot = lanPeers_.size();
    if (perAddress > 0 && fromAddress >= perAddress)
        slot = stalestOfAddress;
    else if (lanPeers_.size() >= capacity)
        slot = stalest;
    if (slot < lanPeers_.size()) {
        lanPeers_.erase(lanPeers_.begin() + static_cast<std::ptrdiff_t>(slot));
        lanSeen_.erase(lanSeen_.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    lanPeers_.push_back(peer);
    lanSeen_.push_back({sourceAddress, nowMs});
    return true;
}

// ------------------------------------------------------------------ notices

bool ManageNetObj::sendViaService(const std::string& email, const std::string& macText, const std::string& message) {
    if (transport_) transport_->sendMessageToMac(email, macText, message);
    return true;
}

bool ManageNetObj::sendLan(const std::string& target, const std::string& message) {
    const std::string first = peerwire::openingMessage(peerwire::kRequestSession);
    if (!transport_) return false;
    void* handle = transport_->peerConnect(cut1024(target), cut1024(target), cut1024(first));
    if (!handle) return false;
    const peerwire::Block block = peerwire::textBlock(message);
    if (transport_->peerSend(handle, block.data(), peerwire::kBlockSize)) {
        transport_->peerClose(handle);
        return false;
    }
    printLine("局域网发送成功");
    return true;
}

std::string ManageNetObj::printerShareNotice(const SharePrint& printer) {
    ArchiveMessage m;
    m.writeString(peerwire::kMarker);
    m.writeInt(1002);
    m.writeInt(printer.lastNumber());
    m.writeString(printer.firstText());
    m.writeString(printer.fifthText());
    m.writeString(printer.secondText());
    m.writeInt(printer.tailNumber());
    m.writeString(printer.thirdText());
    return "printshare," + m.text() + ",";
}

void ManageNetObj::copyFriendList(std::vector<UserInformation_Model>& out) {
    std::lock_guard<std::mutex> lock(listsMutex_);
    out.insert(out.end(), friends_.begin(), friends_.end());
}

std::vector<UserInformation_Model> ManageNetObj::friendsCopy() {
    std::lock_guard<std::mutex> lock(listsMutex_);
    return friends_;
}

void ManageNetObj::notifyPrinterShare(const SharePrint& printer) {
    std::vector<UserInformation_Model> candidates;
    copyFriendList(candidates);
    const std::string myMac = currentUser().mac();
    for (const FilePermission& p : printer.permissions()) {
        for (auto it = candidates.begin(); it != candidates.end();) {
            if (it->isOnline() != 1 || it->mac() == myMac) {
                it = candidates.erase(it);
            } else if (it->email() == p.who()) {
                const std::string notice = printerShareNotice(printer);
                printLine("互联网发送了" + notice);
                sendViaService(p.who(), it->mac(), notice);
                it = candidates.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void ManageNetObj::notifyByEmail(const std::vector<std::string>& emails, const std::string& message) {
    std::vector<UserInformation_Model> candidates;
    copyFriendList(candidates);
    for (const std::string& email : emails) {
        for (auto it = candidates.begin(); it != candidates.end();) {
            if (it->isOnline() != 1) {
                it = candidates.erase(it);
            } else if (it->email() == email) {
                printLine("互联网发送了" + message);
                sendViaService(email, it->mac(), message);
                it = candidates.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// ------------------------------------------------------------------ look-ups

bool ManageNetObj::findFriend(UserInformation_Model& record) {
    std::lock_guard<std::mutex> lock(listsMutex_);
    for (const auto& f : friends_)
        if (f.email() == record.email()) {
            record = f;
            return true;
        }
    return false;
}

bool ManageNetObj::isFriendMachine(const std::string& machineKey) {
    for (const auto& f : friendsCopy())
        if (f.mac().size() >= 11 && extractBarField(f.mac()) == machineKey) return true;
    return false;
}

UserInformation_Model ManageNetObj::friendByMachine(const std::string& machineKey) {
    for (const auto& f : friendsCopy())
        if (f.mac().size() >= 11 && extractBarField(f.mac()) == machineKey) return f;
    return UserInformation_Model();
}

UserInformation_Model ManageNetObj::friendByEmail(const std::string& email) {
    UserInformation_Model me = currentUser();
    if (email != me.email()) {
        for (const auto& f : friendsCopy())
            if (f.mac().empty() && f.email().size() >= 4 && f.email() == email) return f;
        return UserInformation_Model();
    }
    me.setMac(std::string());
    me.setLanIp(std::string());
    me.setWlanIp(std::string());
    return me;
}

bool ManageNetObj::friendAddressByMachine(const std::string& machineKey, std::string& macText, std::string& lanIp) {
    if (extractBarField(currentUser().mac()) == machineKey) return false;
    for (const auto& f : friendsCopy())
        if (f.mac().size() >= 4 && f.email().size() >= 4 && extractBarField(f.mac()) == machineKey) {
            macText = f.mac();
            lanIp = f.lanIp();
            return true;
        }
    return false;
}

std::string ManageNetObj::friendComputerName(const std::string& email) {
    std::lock_guard<std::mutex> lock(listsMutex_);
    for (const auto& f : friends_)
        if (f.email() == email) return f.nick();
    return email;
}

bool ManageNetObj::dropFriendMachine(const std::string& email, const std::string& macText) {
    const std::string me = currentUser().email();
    std::lock_guard<std::mutex> lock(listsMutex_);
    int occurrences = 0;
    bool dropped = false;
    size_t remembered = friends_.size();
    for (size_t i = 0; i < friends_.size(); ++i) {
        if (friends_[i].email() != email) continue;
        ++occurrences;
        if (friends_[i].mac() == macText) {
            friends_[i].setOnline(0);
            friends_[i].setMac(std::string());
            dropped = true;
            remembered = i;
        }
    }
    if ((occurrences > 1 || email == me) && remembered < friends_.size())
        friends_.erase(friends_.begin() + static_cast<long>(remembered));
    return dropped;
}

bool ManageNetObj::textListContains(const std::string& text) const {
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

void ManageNetObj::restoreMachineId() {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(identityMutex_);
        machineId_ = savedMachineId_;
        id = machineId_;
    }
    updateCurrentUser([&](UserInformation_Model& a) { a.setMac(id); });
}

void ManageNetObj::restoreComputerName() {
    const std::string name = computerName();
    updateCurrentUser([&](UserInformation_Model& a) { a.setNick(name); });
}

bool ManageNetObj::appendLog(std::mutex& mutex, bool printLog, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    DV_Stting paths;
    makePrivateFolder(paths.logFolder);
    QFile f(printLog ? paths.printerListLog : paths.pipelineListLog);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
    makePrivateFile(f);
    QByteArray entry = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd hh:mm:ss:zzz")).toLatin1();
    entry += "\r\n";
    entry += QByteArray::fromStdString(text);
    entry += "\r\n";
    f.write(entry);
    return true;
}

bool ManageNetObj::writeLoginLog(const std::string& text) { return appendLog(loginLogMutex_, false, text); }
bool ManageNetObj::writePrintLog(const std::string& text) { return appendLog(printLogMutex_, true, text); }

bool ManageNetObj::setPrinterDormId(int id) {
    DV_Stting* settings = settings_.load();
    if (!settings) return false;
    settings->printerLocationId = id;
    QMap<QString, QString> m{{QStringLiteral("printer_dorm_id"), QString::number(id)}};
    return LocalStore_DataDriver::instance()->writeKvSettings(m);
}

int ManageNetObj::printerDormId() const {
    DV_Stting* settings = settings_.load();
    return settings ? settings->printerLocationId : 0;
}

void ManageNetObj::printerServiceSetting(int& dormId, std::string& driverName) const {
    DV_Stting* settings = settings_.load();
    if (!settings) return;
    dormId = settings->printerServiceLocationId;
    driverName = settings->printerServiceDriverName;
}

void ManageNetObj::setPrinterServiceSetting(int dormId, const std::string& driverName) {
    DV_Stting* settings = settings_.load();
    if (!settings) return;
    settings->printerServiceLocationId = dormId;
    settings->printerServiceDriverName = driverName;
    QMap<QString, QString> m{{QStringLiteral("printer_service_dorm_id"), QString::number(dormId)},
                             {QStringLiteral("printer_service_drive_name"), fromLocal(driverName)}};
    LocalStore_DataDriver::instance()->writeKvSettings(m);
}
