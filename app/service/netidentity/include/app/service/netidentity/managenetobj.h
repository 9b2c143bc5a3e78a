#pragma once
// The main program's one holder of this machine's network identity and of
// the signed-in user's state: addresses, MAC text, broadcast address,
// computer name and machine identifier; the account record; the settings;
// the friend, LAN peer, share, shared-printer and transfer lists with their
// locks and files; the login-started and network-ok flags.
//
// The account record is read and written from several threads, so it is
// handed out and taken in only as copies under its own lock. The lists, the
// identity texts and the account are each a guarded store (stores.h,
// peer_lists.h); this object builds the identity and keeps the stores.

#include "app/core/guarded.h"
#include "app/core/records/user_information_model.h"
#include "app/service/netidentity/netprobe.h"
#include "app/service/netidentity/notices.h"
#include "app/service/netidentity/peer_lists.h"
#include "app/service/netidentity/stores.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class DV_Stting;

// Where the machine's identity comes from; tests inject their own.
struct IdentitySource {
    std::function<netprobe::Snapshot()> snapshot;  // the network as the probe sees it
    std::function<std::string()> processorId;      // 16 upper-case hex characters, "" when unknown
    std::function<std::string()> computerName;     // "DravinUser" when unknown
    std::function<void(std::string& name, int& bits)> osInfo;
    int probeAttempts = 5;
    int probeRetryDelayMs = 3000;
};
IdentitySource systemIdentitySource();

class ManageNetObj : public QWidget {
public:
    ManageNetObj();
    ~ManageNetObj() override;

    void setIdentitySource(const IdentitySource& source);
    void setPeerTransport(PeerTransport* transport);  // not owned

    // Builds the identity, sends the version report, loads the lists and the
    // settings. 0, or 3 (identity), 4 (transfer list), 5 (settings), 6 (share
    // list or shared printers) naming the step that failed. With no usable
    // network after the probes it returns 0 and isNetworkOk() is false.
    int initNetworkIdentity();

    bool isNetworkOk() const { return networkOk_; }
    bool isLoginStarted() const { return loginStarted_; }
    void setLoginStarted(bool on) { loginStarted_ = on; }

    // The lists live in guarded stores: callers reach them with `with` (a
    // function run under the list's lock) or take a `snapshot`; nobody
    // writes a lock/unlock pair. Each store has its own lock and no
    // operation holds two.
    Guarded<PeerLists>& peerLists() { return lists_; }  // friends and LAN members
    ShareStore& shares() { return shares_; }
    PrinterStore& printers() { return printers_; }    // shared printers and notices
    TransferStore& transfers() { return transfers_; }

    // The two-halves form of the same locks, kept for the operations that
    // are named so; the list references below are valid only between them.
    void lockLists() { lists_.lock(); }
    void unlockLists() { lists_.unlock(); }
    std::vector<UserInformation_Model>& friendList() { return lists_.heldValue().friends; }
    std::vector<UserInformation_Model>& lanPeerList() { return lists_.heldValue().lanPeers; }
    void lockShareList() { shares_.lock(); }
    void unlockShareList() { shares_.unlock(); }
    void lockPrinting() { printers_.lock(); }
    void unlockPrinting() { printers_.unlock(); }
    void lockTransfers() { transfers_.lock(); }
    void unlockTransfers() { transfers_.unlock(); }

    // The signed-in account, as a copy.
    UserInformation_Model currentUser() const;
    void setCurrentUser(const UserInformation_Model& user);
    // Changes the account in place under its lock.
    void updateCurrentUser(const std::function<void(UserInformation_Model&)>& change);

    DV_Stting* userSettings() const { return settings_.load(); }

    int listVersion() const { return listVersion_; }
    void bumpListVersion();
    void resetListVersion(int version);

    void setIpList(const char* text) { identity_.set(&IdentityTexts::ipList, text); }
    void setMachineId(const char* text) { identity_.set(&IdentityTexts::machineId, text); }
    void setComputerName(const char* text) { identity_.set(&IdentityTexts::computerName, text); }
    void setLoginMac(const char* text) { identity_.set(&IdentityTexts::lastLoginText, text); }
    std::string ipList() const { return identity_.get(&IdentityTexts::ipList); }
    std::string machineId() const { return identity_.get(&IdentityTexts::machineId); }
    std::string computerName() const { return identity_.get(&IdentityTexts::computerName); }
    std::string loginMac() const { return identity_.get(&IdentityTexts::lastLoginText); }
    std::string broadcastAddress() const { return identity_.get(&IdentityTexts::broadcastAddress); }
    int onlineMs() const { return onlineMs_; }
    std::vector<std::string>& textList() { return texts_; }
    std::vector<SharePrint>& printerList() { return printers_.heldValue().printers; }      // under lockPrinting()
    std::vector<PrintShareNotice>& noticeList() { return printers_.heldValue().notices; }  // under lockPrinting()
    std::vector<TransferRecord>& transferList() { return transfers_.heldValue(); }         // under lockTransfers()
    std::vector<int>& valueList() { return values_; }
    int transferStamp() const { return transfers_.stamp(); }

    // Version report (time-out bounded; never holds up start-up longer).
    bool sendVersionReport(const std::string& versionText, const std::string& ipList, const std::string& macText);

    // Saved lists (stores.h).
    bool loadPrinterList() { return printers_.load(); }
    void savePrinterList() { printers_.save(); }
    // Saves on a thread of this object's (joined before the next save and
    // at destruction).
    bool savePrinterListAsync();
    void copyPrinterList(std::vector<SharePrint>& out);
    // Appends copies of the notices (nothing fills the list yet).
    void copyNoticeList(std::vector<PrintShareNotice>& out);
    bool loadShareList() { return shares_.load(); }
    bool saveShareList() { return shares_.save(); }
    std::vector<ShareFile> shareList() { return shares_.current(); }
    std::vector<ShareFile> sharesWithId(const std::string& id);
    bool replaceShareList(const std::vector<ShareFile>& items) { return shares_.replaceAll(items); }
    void removeSharePermission(const std::string& id, const std::string& user) { shares_.removePermission(id, user); }
    bool hasSharePermission(const std::string& path, const std::string& user) {
        return shares_.hasPermission(currentUser().email(), path, user);
    }
    void loadTransferList() { transfers_.load(); }
    void saveTransferList() { transfers_.save(); }
    void replaceTransfer(const TransferRecord& record) { transfers_.update(record); }
    void setTransferNumber(const std::string& id, int number) { transfers_.setNumber(id, number); }
    bool hasRunningTransfer() { return transfers_.hasRunning(); }
    bool loadLoadTime(bool restart);

    // Notices to peers.
    bool sendViaService(const std::string& email, const std::string& macText, const std::string& message);
    bool sendLan(const std::string& target, const std::string& message);
    void notifyPrinterShare(const SharePrint& printer);
    void notifyByEmail(const std::vector<std::string>& emails, const std::string& message);
    void copyFriendList(std::vector<UserInformation_Model>& out);
    static std::string printerShareNotice(const SharePrint& printer);

    // Friend look-ups, account restore, logs, printer locations.
    bool findFriend(UserInformation_Model& record);
    bool isFriendMachine(const std::string& machineKey);
    UserInformation_Model friendByMachine(const std::string& machineKey);
    UserInformation_Model friendByEmail(const std::string& email);
    bool friendAddressByMachine(const std::string& machineKey, std::string& macText, std::string& lanIp);
    std::string friendComputerName(const std::string& email);
    bool dropFriendMachine(const std::string& email, const std::string& macText);
    bool textListContains(const std::string& text) const;
    void clearValueList() { values_.clear(); }
    void restoreMachineId();
    void restoreComputerName();
    bool writeLoginLog(const std::string& text) {
        loginLog_.append(text);
        return true;
    }
    bool writePrintLog(const std::string& text) {
        printLog_.append(text);
        return true;
    }
    bool setPrinterDormId(int id);
    int printerDormId() const;
    void printerServiceSetting(int& dormId, std::string& driverName) const;
    void setPrinterServiceSetting(int dormId, const std::string& driverName);

    // "3.0.5.1.0.0" for 305100: the six lowest decimal digits joined by ".".
    static std::string versionText(int versionNumber);
    // "@C++", version / 100, "|", the processor id.
    static std::string machineIdentifier(int versionNumber, const std::string& processorId);

private:
    bool probeWithRetries(std::string& ipList, std::string& mac);

    Guarded<PeerLists> lists_;
    ShareStore shares_;
    PrinterStore printers_;
    TransferStore transfers_;
    LogAppender printLog_{true};
    LogAppender loginLog_{false};
    IdentityStore identity_;
    Guarded<UserInformation_Model> account_;

    // Flags read by other threads without a lock.
    std::atomic<bool> loginStarted_{false};
    std::atomic<bool> networkOk_{true};
    int onlineMs_ = 0;
    std::atomic<int> listVersion_{0};
    std::vector<std::string> texts_;
    std::vector<int> values_;
    std::atomic<DV_Stting*> settings_{nullptr};  // the live settings; never freed

    IdentitySource source_;
    PeerTransport* transport_ = nullptr;
    std::thread printerSaver_;
};
