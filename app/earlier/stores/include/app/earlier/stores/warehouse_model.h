#pragma once
// The earlier generation's model of the signed-in user's storehouses and of
// the local folders synchronised with them, with one peer connection per
// peer. Texts are GBK bytes, as in the records.

#include <QDateTime>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/records/share_records.h"
#include "app/core/records/small_records.h"

struct HN_Cont_Objet;
class ManageNetObj;

namespace earlier {

class HN_Warehouse_Model : public QObject {
    Q_OBJECT
public:
    HN_Warehouse_Model();
    // Waits for the reloads still running.
    ~HN_Warehouse_Model() override;

    // Made on the first call, from one thread.
    static HN_Warehouse_Model* instance();

    // The network object that holds the signed-in account and its friends
    // (not owned). Without one the account's e-mail and machine are empty.
    void setNetObject(ManageNetObj* net) { net_ = net; }

    // Reloads on a thread of the model's; returns at once.
    void startReload(const std::string& email);
    void waitForReloads();
    // True when the storehouse query succeeded.
    bool reloadStorehouses(const std::string& email);

    std::vector<StorehouseEntry> storehouseList() const;
    std::vector<SyncFolderEntry> syncFolderList() const;
    // The sync folders the service lists for the account of that e-mail.
    std::vector<SyncFolderEntry> syncFoldersOf(const std::string& key) const;
    std::vector<SyncFolderEntry> syncFoldersMatching(const std::string& key, const std::string& value) const;
    std::vector<SyncFolderEntry> syncFoldersOfStorehouse(const std::string& storehouseId, const std::string& key,
                                                         const std::string& machineText) const;

    // False, with no request sent, when the path lies in a sync folder or
    // is one.
    bool addSyncFolder(const std::string& localPath, const std::string& storehouseId);
    // False, with no request sent, when no sync folder has that path.
    bool removeSyncFolder(const std::string& localPath);

    // The friend's display name, or the e-mail, followed by "的仓库"; true
    // when the e-mail is a friend's.
    bool storehouseTitle(const std::string& email, std::string& title) const;
    // A "?" among the first 1024 bytes, before any zero byte.
    static bool hasQuestionMark(const std::string& text);

    // Opens a request session; the first handle of a peer is kept, a later
    // one only returned. Null on failure.
    HN_Cont_Objet* openPeerConnection(const std::string& peerId, const std::string& addresses);
    HN_Cont_Objet* connectionOf(const std::string& peerId) const;
    // Forgets the handle without closing it; 0.
    int forgetConnection(const std::string& peerId);

    QDateTime createdAt() const { return createdAt_; }
    QDateTime lastReloadAt() const;

signals:
    void signal_reload_mySyncData();

public slots:
    void slot_reload_mySyncData();

private:
    std::string signedInEmail() const;
    std::string machineText() const;
    void refillSyncFolders(const std::string& email);

    ManageNetObj* net_ = nullptr;

    mutable std::mutex storehouseLock_;
    std::vector<StorehouseEntry> storehouses_;
    mutable std::mutex connectionLock_;
    std::map<std::string, HN_Cont_Objet*> connections_;
    mutable QMutex mutex_;
    std::vector<SyncFolderEntry> syncFolders_;

    const QDateTime createdAt_;
    mutable std::mutex stampLock_;
    QDateTime lastReloadAt_;

    struct Reload {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex reloadsLock_;
    std::list<Reload> reloads_;
};

}  // namespace earlier
