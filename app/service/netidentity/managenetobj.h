#pragma once
// The main program's one holder of this machine's network identity and of
// the signed-in user's state: addresses, MAC text, broadcast address,
// computer name and machine identifier; the account record; the settings;
// the friend, LAN peer, share, shared-printer and transfer lists with their
// locks and files; the login-started and network-ok flags.
//
// The account record is read and written from several threads, so it is
// handed out and taken in only as copies under its own lock. Each list has
// its own lock; no operation holds two.

#include "app/core/records/print_share_notice.h"
#include "app/core/records/share_records.h"
#include "app/core/records/transfer_record.h"
#include "app/core/records/user_information_model.h"
#include "app/service/netidentity/netprobe.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DV_Stting;

// How notices reach peers: through the message service (by MAC text) or over
// a direct peer connection. Installed once the service facade is bound.
class PeerTransport {
public:
    virtual ~PeerTransport() = default;
    // Result code of the bridge (-1 when it is missing).
    virtual int sendMessageToMac(const std::string& email, const std::string& macText, const std::string& message) = 0;
    // A connection, null when none was made.
    virtual void* peerConnect(const std::string& addresses, const std::string& peerId, const std::string& firstMessage) = 0;
    // True when the send FAILED.
    virtual bool peerSend(void* connection, const char* block, int length) = 0;
    virtual bool peerClose(void*& connection) = 0;
};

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

    void lockLists() { listsMutex_.lock(); }
    void unlockLists() { listsMutex_.unlock(); }
    std::vector<UserInformation_Model>& friendList() { return friends_; }   // under lockLists()
    std::vector<UserInformation_Model>& lanPeerList() { return lanPeers_; } // under lockLists()
    // Under lockLists(). A LAN member stays only while it keeps announcing
    // itself, and a flood of announcements cannot shut a newcomer out:
    // noteLanMember refreshes a known member (same e-mail) and otherwise
    // adds the record, after dropping members silent for more than expiryMs,
    // making room by replacing the member of the same source address heard
    // longest ago when that address already has perAddress members, or else,
    // when the list is full, the member heard longest ago. True when the
    // record was added (it is answered).
    bool noteLanMember(const UserInformation_Model& peer, const std::string& sourceAddress, std::int64_t nowMs,
                       std::size_t capacity, std::int64_t expiryMs, std::size_t perAddress);
    // Drops members silent for more than expiryMs; how many went.
    std::size_t pruneLanMembers(std::int64_t nowMs, std::int64_t expiryMs);
    void lockShareList() { shareListMutex_.lock(); }
    void unlockShareList() { shareListMutex_.unlock(); }
    void lockPrinting() { printMutex_.lock(); }
    void unlockPrinting() { printMutex_.unlock(); }
    void lockTransfers() { transferMutex_.lock(); }
    void unlockTransfers() { transferMutex_.unlock(); }

    // The signed-in account, as a copy.
    UserInformation_Model currentUser() const;
    void setCurrentUser(const UserInformation_Model& user);
    // Changes the account in place under its lock.
    void updateCurrentUser(const std::function<void(UserInformation_Model&)>& change);

    DV_Stting* userSettings() const { return settings_.load(); }

    int listVersion() const { return listVersion_; }
    void bumpListVersion();
    void resetListVersion(int version);

    void setIpList(const char* text);
    void setMachineId(const char* text);
    void setComputerName(const char* text);
    void setLoginMac(const char* text);
    std::string ipList() const;
    std::string machineId() const;
    std::string computerName() const;
    std::string loginMac() const;
    std::string broadcastAddress() const;
    int onlineMs() const { return onlineMs_; }
    std::vector<std::string>& textList() { return texts_; }
    std::vector<SharePrint>& printerList() { return sharedPrinters_; }      // under lockPrinting()
    std::vector<PrintShareNotice>& noticeList() { return notices_; }         // under lockPrinting()
    std::vector<TransferRecord>& transferList() { return transfers_; }     // under lockTransfers()
    std::vector<int>& valueList() { return values_; }
    int transferStamp() const { return transferStamp_; }

    // Version report (time-out bounded; never holds up start-up longer).
    bool sendVersionReport(const std::string& versionText, const std::string& ipList, const std::string& macText);

    // Saved lists.
    bool loadPrinterList();
    void savePrinterList();
    bool savePrinterListAsync();
    void copyPrinterList(std::vector<SharePrint>& out);
    // Appends copies of the notices (nothing fills the list yet).
    void copyNoticeList(std::vector<PrintShareNotice>& out);
    bool loadShareList();
    bool saveShareList();
    std::vector<ShareFile> shareList();
    std::vector<ShareFile> sharesWithId(const std::string& id);
    bool replaceShareList(const std::vector<ShareFile>& items);
    void removeSharePermission(const std::string& id, const std::string& user);
    bool hasSharePermission(const std::string& path, const std::string& user);
    void loadTransferList();
    void saveTransferList();
    void replaceTransfer(const TransferRecord& record);
    void setTransferNumber(const std::string& id, int number);
    bool hasRunningTransfer();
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
    bool writeLoginLog(const std::string& text);
    bool writePrintLog(const std::string& text);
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
    bool appendLog(std::mutex& mutex, bool printLog, const std::string& text);
    std::vector<UserInformation_Model> friendsCopy();
    void writeShareListUnlocked(const std::vector<ShareFile>& items, bool* ok);

    std::mutex listsMutex_;
    std::mutex shareListMutex_;
    std::mutex printMutex_;
    std::mutex transferMutex_;
    std::mutex printLogMutex_;
    std::mutex loginLogMutex_;
    mutable std::mutex identityMutex_;
    mutable std::mutex accountMutex_;

    // Flags read by other threads without a lock.
    std::atomic<bool> loginStarted_{false};
    std::atomic<bool> networkOk_{true};
    int onlineMs_ = 0;
    std::atomic<int> listVersion_{0};
    std::string ipList_;
    std::string machineId_;
    std::string savedMachineId_;
    std::string computerName_;
    std::string lastLoginText_;
    std::string broadcastAddress_;
    std::vector<UserInformation_Model> friends_;
    std::vector<UserInformation_Model> lanPeers_;
    struct LanSeen {
        std::string address;
        std::int64_t lastMs = 0;
    };
    std::vector<LanSeen> lanSeen_;  // in step with lanPeers_
    void syncLanSeen(std::int64_t nowMs);
    std::vector<std::string> texts_;
    std::vector<ShareFile> shareList_;
    std::vector<SharePrint> sharedPrinters_;
    std::vector<PrintShareNotice> notices_;
    std::vector<TransferRecord> transfers_;
    std::vector<int> values_;
    int transferStamp_ = 0;
    std::atomic<DV_Stting*> settings_{nullptr};  // the live settings; never freed
    UserInformation_Model account_;

    IdentitySource identity_;
    PeerTransport* transport_ = nullptr;
};
