/*
 * Holds the signed-in account, this machine's identity, the saved lists and the friend list, and
 * hands them to the rest of the program. initNetworkIdentity fills them at start-up: it probes the
 * network, derives the identity texts, loads the lists and last publishes the settings object.
 * Look-ups copy records out under the list's lock, and notices go out through a replaceable
 * transport. Other modules reach the account through callbacks that the constructor installs and
 * the destructor withdraws, so the object must outlive their use.
 */
#include "app/service/netidentity/managenetobj.h"

#include "app/core/localstore.h"
#include "app/core/paths.h"
#include "app/core/settings.h"
#include "app/core/softlog.h"
#include "app/core/textconv.h"
#include "app/core/version.h"
#include "app/data/account_services.h"
#include "app/data/printqueue_datadriver.h"
#ifdef ORLANE_HAVE_FACADE
#include "facade_transport.h"
#endif
#include "app/service/netidentity/loadtime.h"
#include "version_report.h"

#include <QFileInfo>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <cstdio>

namespace {

void printLine(const std::string& utf8) { OLOG(info, store, utf8); }

std::string cut1024(const std::string& text) { return IdentityStore::cut(text); }

// The first friend that passes `match`, copied out under the list lock.
template <class Match>
bool firstFriend(const Guarded<PeerLists>& lists, Match match, UserInformation_Model& out) {
    // The match test runs with the lock held, and the first hit in list order wins. Copying the
    // record keeps the result valid when the list changes later; without a hit, out stays as it
    // was.
    return lists.with([&](const PeerLists& l) {
        for (const UserInformation_Model& f : l.friends)
            if (match(f)) {
                out = f;
                return true;
            }
        return false;
    });
}

}  // namespace

ManageNetObj::ManageNetObj() : QWidget(nullptr), source_(systemIdentitySource()) {
#ifdef ORLANE_HAVE_FACADE
    // A function-level static outlives this object, so the raw transport pointer stays valid; it
    // is not owned here and never deleted.
    static FacadePeerTransport facade;
    transport_ = &facade;
#endif
    // The print queue listing names the signed-in account and this machine.
    PrintQueue_DataDriver::setAccountSource([this](QString& email, QString& mac) {
        // One snapshot supplies both texts, so the e-mail and the machine belong to the same
        // moment even if the account changes in between.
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
    // The saver thread uses this object, so it must end before the members go. Destroying a
    // std::thread that is still joinable would also terminate the program.
    if (printerSaver_.joinable()) printerSaver_.join();
    PrintQueue_DataDriver::setAccountSource(nullptr);
    account::install(account::Services());
}

// Takes effect at the next probe or identity step, so a replacement source has to be set before
// initNetworkIdentity runs.
void ManageNetObj::setIdentitySource(const IdentitySource& source) { source_ = source; }
void ManageNetObj::setPeerTransport(PeerTransport* transport) { transport_ = transport; }

// Writes the six lowest decimal digits with dots between them, padding with zeros: 123456 gives
// "1.2.3.4.5.6" and 1234 gives "0.0.1.2.3.4".
std::string ManageNetObj::versionText(int versionNumber) {
    std::string out;
    int divisor = 100000;
    for (int i = 0; i < 6; ++i, divisor /= 10) {
        if (i) out += '.';
        out += static_cast<char>('0' + (versionNumber / divisor) % 10);
    }
    return out;
}

// Drops the last two digits of the version: 123456 with processor id "AB" gives "@C++1234|AB".
// This text, not the network card's address, becomes the account's mac(), and look-ups by machine
// compare its bar field.
std::string ManageNetObj::machineIdentifier(int versionNumber, const std::string& processorId) {
    return "@C++" + std::to_string(versionNumber / 100) + "|" + processorId;
}

// ------------------------------------------------------------------ identity

bool ManageNetObj::probeWithRetries(std::string& ipList, std::string& mac) {
    // networkOk_ follows the latest attempt, and an exception counts as a failed one. With zero
    // attempts nothing is probed and the flag keeps its value.
    for (int attempt = 0; attempt < source_.probeAttempts; ++attempt) {
        bool ok = false;
        try {
            const netprobe::Result r = netprobe::probe(source_.snapshot());
            for (const auto& line : r.trace) printLine(line);
            ok = r.ok;
            ipList = r.ipList;
            mac = r.mac;
            // Stored only after a successful probe, so a failed one leaves the earlier broadcast
            // address in place.
            if (ok) identity_.with([&](IdentityTexts& t) { t.broadcastAddress = r.broadcast; });
        } catch (...) {
            ok = false;
        }
        networkOk_ = ok;
        if (ok) return true;
        printLine("网络获取失败");
        // Waits only between attempts: three failures mean two pauses.
        if (attempt + 1 < source_.probeAttempts) QThread::msleep(static_cast<unsigned long>(source_.probeRetryDelayMs));
    }
    return false;
}

// The result names the step that threw: 3 identity texts, 4 transfers, 6 shares or printers, 5
// settings. Zero is returned both after a full run and when no network was found; networkOk_ tells
// these apart. Steps done before a failure stay in effect.
int ManageNetObj::initNetworkIdentity() {
    const int version = orlane::kProgramVersion;
    const std::string verText = versionText(version);
    std::string ipList, mac;

    if (!probeWithRetries(ipList, mac)) return 0;

    sendVersionReport(verText, ipList, mac);
    printLine("我的IP是：" + ipList + "我的MAC是：" + mac);
    // Milliseconds since local midnight, so 01:00:00 gives 3600000.
    onlineMs_ = QTime(0, 0).msecsTo(QTime::currentTime());

    try {
        const std::string processorId = source_.processorId ? source_.processorId() : std::string();
        const std::string identifier = cut1024(machineIdentifier(version, processorId));
        std::string name = source_.computerName ? source_.computerName() : std::string("DravinUser");
        name = cut1024(name);
        const std::string list = cut1024(ipList);
        // The texts are prepared beforehand and stored in one go, so a reader never sees a new
        // address list beside an old machine id. This lock is released before the account's is
        // taken.
        identity_.with([&](IdentityTexts& t) {
            t.ipList = list;
            t.lastLoginText = list;
            t.machineId = identifier;
            // A second copy for restoreMachineId, which needs the start-up value after the working
            // one has been changed.
            t.savedMachineId = identifier;
            t.computerName = name;
        });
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
        // Loading must come first: saving before it would write out a list that had not yet been
        // read.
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
        if (source_.osInfo) source_.osInfo(osName, osBits);
        auto* s = new DV_Stting;
        s->load();
        s->setOsName(osName);
        s->setOsBits(osBits);
        s->lanMemberNumber = 1;
        // The probed card address goes into the settings, while the account carries the composed
        // identifier.
        s->setIpMac(mac);
        s->save();
        s->writeIpMacFile();
        // Until this line the pointer is null for other threads, and the setting accessors below
        // treat null as not ready.
        settings_ = s;  // handed out once it is complete
    } catch (...) {
        return 5;
    }
    return 0;
}

bool ManageNetObj::sendVersionReport(const std::string& verText, const std::string& /*ipList*/,
                                     const std::string& macText) {
    // What send returns is only logged; the result is true whatever it was.
    printLine(versionreport::send(verText, macText));
    return true;
}

// ------------------------------------------------------------------ accessors

UserInformation_Model ManageNetObj::currentUser() const { return account_.snapshot(); }
void ManageNetObj::setCurrentUser(const UserInformation_Model& user) { account_.replace(user); }
// The change runs under the account's lock, making read and write one step. Taking currentUser,
// editing it and calling setCurrentUser could overwrite a change made in between.
void ManageNetObj::updateCurrentUser(const std::function<void(UserInformation_Model&)>& change) {
    account_.with(change);
}

void ManageNetObj::bumpListVersion() {
    ++listVersion_;
    printLine("版本++" + std::to_string(listVersion_));
}

void ManageNetObj::resetListVersion(int version) {
    listVersion_ = version;
    printLine("重置版本" + std::to_string(version));
}

// ------------------------------------------------------------------ saved lists

bool ManageNetObj::savePrinterListAsync() {
    // Waits for the previous save, so at most one saver thread exists. The join is also required
    // because assigning to a std::thread that is still joinable terminates the program.
    if (printerSaver_.joinable()) printerSaver_.join();
    printerSaver_ = std::thread([this] { savePrinterList(); });
    return true;
}

// Appends to out and leaves what it already holds, as do the notice and friend copies.
void ManageNetObj::copyPrinterList(std::vector<SharePrint>& out) {
    printers_.with([&](const PrinterLists& l) { out.insert(out.end(), l.printers.begin(), l.printers.end()); });
}

void ManageNetObj::copyNoticeList(std::vector<PrintShareNotice>& out) {
    printers_.with([&](const PrinterLists& l) { out.insert(out.end(), l.notices.begin(), l.notices.end()); });
}

std::vector<ShareFile> ManageNetObj::sharesWithId(const std::string& id) {
    std::vector<ShareFile> out;
    for (const ShareFile& f : shareList())
        if (f.owner() == id) out.push_back(f);
    return out;
}

// False only when an existing file cannot be read. A missing file leaves nothing to mark and
// counts as done, and a failed write is logged without changing the result.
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
    // Only the restart number changes; hours, minutes and date go back as read, since writeFile
    // replaces the whole record.
    rec.restart = restart ? 1 : 0;
    if (!loadtime::writeFile(path, rec)) printLine("文件写入失败");
    return true;
}

// ------------------------------------------------------------------ notices

bool ManageNetObj::sendViaService(const std::string& email, const std::string& macText, const std::string& message) {
    // Without a transport the message is dropped and the result is still true, so true does not
    // mean delivered.
    if (transport_) transport_->sendMessageToMac(email, macText, message);
    return true;
}

bool ManageNetObj::sendLan(const std::string& target, const std::string& message) {
    return notices::sendLan(transport_, target, message);
}

std::string ManageNetObj::printerShareNotice(const SharePrint& printer) { return notices::printerShare(printer); }

void ManageNetObj::copyFriendList(std::vector<UserInformation_Model>& out) {
    lists_.with([&](const PeerLists& l) { out.insert(out.end(), l.friends.begin(), l.friends.end()); });
}

// The names in the printer's permissions serve as the recipients' e-mails. The friend list is
// copied out first, so the list lock is not held while messages are sent.
void ManageNetObj::notifyPrinterShare(const SharePrint& printer) {
    std::vector<std::string> emails;
    for (const FilePermission& p : printer.permissions()) emails.push_back(p.who());
    const std::string myMac = currentUser().mac();
    const std::string notice = printerShareNotice(printer);
    notices::toOnlineFriends(lists_.with([](const PeerLists& l) { return l.friends; }), emails, &myMac, notice,
                             [&](const std::string& email, const std::string& mac) {
                                 sendViaService(email, mac, notice);
                             });
}

void ManageNetObj::notifyByEmail(const std::vector<std::string>& emails, const std::string& message) {
    notices::toOnlineFriends(lists_.with([](const PeerLists& l) { return l.friends; }), emails, nullptr, message,
                             [&](const std::string& email, const std::string& mac) {
                                 sendViaService(email, mac, message);
                             });
}

// ------------------------------------------------------------------ look-ups

bool ManageNetObj::findFriend(UserInformation_Model& record) {
    // The record is both question and answer, so its e-mail is copied before the search can
    // overwrite it. Without a hit the record stays unchanged.
    const std::string email = record.email();
    return firstFriend(lists_, [&](const UserInformation_Model& f) { return f.email() == email; }, record);
}

namespace {
// The length floor shuts out entries with no machine or a very short text, so an empty key cannot
// match them.
bool onMachine(const UserInformation_Model& f, const std::string& machineKey) {
    return f.mac().size() >= 11 && extractBarField(f.mac()) == machineKey;
}
}  // namespace

bool ManageNetObj::isFriendMachine(const std::string& machineKey) {
    UserInformation_Model found;
    return firstFriend(lists_, [&](const UserInformation_Model& f) { return onMachine(f, machineKey); }, found);
}

UserInformation_Model ManageNetObj::friendByMachine(const std::string& machineKey) {
    UserInformation_Model found;
    firstFriend(lists_, [&](const UserInformation_Model& f) { return onMachine(f, machineKey); }, found);
    return found;
}

// Answers for the account, not for one of its machines. The own e-mail gives the own record with
// machine and addresses cleared; another e-mail matches only an entry whose mac is empty. A friend
// listed solely with a machine is therefore not found here, though findFriend would return it, and
// the result is a default record.
UserInformation_Model ManageNetObj::friendByEmail(const std::string& email) {
    UserInformation_Model me = currentUser();
    if (email != me.email()) {
        UserInformation_Model found;
        firstFriend(lists_, [&](const UserInformation_Model& f) {
            return f.mac().empty() && f.email().size() >= 4 && f.email() == email;
        }, found);
        return found;
    }
    me.setMac(std::string());
    me.setLanIp(std::string());
    me.setWlanIp(std::string());
    return me;
}

// Refuses this machine's own key before searching. The floor of 4 characters is lower than
// onMachine's 11, and an e-mail is required too, so a mac of 8 characters can match here but not
// in isFriendMachine. Both outputs are untouched on false.
bool ManageNetObj::friendAddressByMachine(const std::string& machineKey, std::string& macText, std::string& lanIp) {
    if (extractBarField(currentUser().mac()) == machineKey) return false;
    UserInformation_Model found;
    if (!firstFriend(lists_, [&](const UserInformation_Model& f) {
            return f.mac().size() >= 4 && f.email().size() >= 4 && extractBarField(f.mac()) == machineKey;
        }, found))
        return false;
    macText = found.mac();
    lanIp = found.lanIp();
    return true;
}

// Falls back to the e-mail only when no friend matches; a friend with an empty nick yields an
// empty text.
std::string ManageNetObj::friendComputerName(const std::string& email) {
    UserInformation_Model found;
    return firstFriend(lists_, [&](const UserInformation_Model& f) { return f.email() == email; }, found)
               ? found.nick()
               : email;
}

bool ManageNetObj::dropFriendMachine(const std::string& email, const std::string& macText) {
    // Read before the list lock is taken, so the account's lock is never requested inside it.
    const std::string me = currentUser().email();
    return lists_.with([&](PeerLists& l) { return l.dropMachine(email, macText, me); });
}

bool ManageNetObj::textListContains(const std::string& text) const {
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

// Updates the identity store first, then copies the id it returns into the account, so both name
// the same machine again.
void ManageNetObj::restoreMachineId() {
    const std::string id = identity_.restoreMachineId();
    updateCurrentUser([&](UserInformation_Model& a) { a.setMac(id); });
}

void ManageNetObj::restoreComputerName() {
    const std::string name = computerName();
    updateCurrentUser([&](UserInformation_Model& a) { a.setNick(name); });
}

// False before the settings exist. Afterwards the value in memory changes first and the result is
// that of the database write, so a failed write leaves the new id in use for this run.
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

// Leaves both outputs alone while there are no settings, so the caller should fill in defaults
// beforehand.
void ManageNetObj::printerServiceSetting(int& dormId, std::string& driverName) const {
    DV_Stting* settings = settings_.load();
    if (!settings) return;
    dormId = settings->printerServiceLocationId;
    driverName = settings->printerServiceDriverName;
}

// Does nothing before the settings exist. The driver name stays in the narrow encoding in memory
// and is converted only for the stored copy.
void ManageNetObj::setPrinterServiceSetting(int dormId, const std::string& driverName) {
    DV_Stting* settings = settings_.load();
    if (!settings) return;
    settings->printerServiceLocationId = dormId;
    settings->printerServiceDriverName = driverName;
    QMap<QString, QString> m{{QStringLiteral("printer_service_dorm_id"), QString::number(dormId)},
                             {QStringLiteral("printer_service_drive_name"), fromLocal(driverName)}};
    LocalStore_DataDriver::instance()->writeKvSettings(m);
}
