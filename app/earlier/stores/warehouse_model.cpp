/*
 * Caches the service's storehouse and sync-folder lists and the peer handles, each behind a lock
 * of its own. A reload asks the service first and swaps the answer in under the lock; readers get
 * copies. Adding or removing a sync folder checks the cached list, sends the request and then
 * lists again, so the next check sees the change. Background reloads run on threads that use the
 * model, which therefore joins them before it goes.
 */
#include "app/earlier/stores/warehouse_model.h"

#include "app/core/records/user_information_model.h"
#include "app/core/textconv.h"
#include "app/core/tools/text_functions.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "peerwire/archive_message.h"
#include "peerwire/session.h"

#include <QMutexLocker>

#include <cstring>

namespace earlier {

namespace {

// What the bridge's 1025-byte buffers hold.
std::string cut1024(const std::string& text) { return text.substr(0, 1024); }

// The last element of a path, "\" and "/" alike.
std::string lastElement(const std::string& path) {
    std::vector<std::string> segments;
    splitString(toForwardSlashesText(path), "/", segments);
    // Walked from the end, so an empty segment left by a trailing slash is passed over:
    // "C:\docs\a\" gives "a". A path of slashes alone gives an empty string.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        if (!it->empty()) return *it;
    return std::string();
}

// Seconds after which a sync folder is added only after a fresh listing.
constexpr int kListAge = 180;

}  // namespace

// lastReloadAt_ copies createdAt_, which is declared before it and so is set first; until a reload
// has run, both stamps are equal.
HN_Warehouse_Model::HN_Warehouse_Model()
    : createdAt_(QDateTime::currentDateTime()), lastReloadAt_(createdAt_) {}

// The reload threads hold a plain pointer to this model, and destroying a std::thread that is
// still joinable ends the process.
HN_Warehouse_Model::~HN_Warehouse_Model() { waitForReloads(); }

HN_Warehouse_Model* HN_Warehouse_Model::instance() {
    // Destroyed at the process's end, which waits for its reloads.
    static HN_Warehouse_Model model;
    return &model;
}

void HN_Warehouse_Model::startReload(const std::string& email) {
    std::lock_guard<std::mutex> lock(reloadsLock_);
    // The reloads that have ended are joined here; the rest at the next
    // start or when the model goes.
    for (auto it = reloads_.begin(); it != reloads_.end();) {
        // The flag is set as the thread's last step, so this join hardly waits although
        // reloadsLock_ is held.
        if (it->done->load()) {
            it->thread.join();
            it = reloads_.erase(it);
        } else {
            ++it;
        }
    }
    // The thread and the list entry share the flag, so it lives until both have let go of it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    reloads_.push_back({std::thread([this, email, done] {
                            reloadStorehouses(email);
                            done->store(true);
                        }),
                        done});
}

void HN_Warehouse_Model::waitForReloads() {
    std::list<Reload> running;
    {
        std::lock_guard<std::mutex> lock(reloadsLock_);
        // The entries are taken out under the lock and joined without it, so startReload() is not
        // blocked meanwhile; a reload started during the wait is not waited for here.
        running.swap(reloads_);
    }
    for (Reload& r : running) r.thread.join();
}

// Runs on the caller's thread until the service has answered. The query's result decides only the
// return value; both lists and the time stamp are replaced either way.
bool HN_Warehouse_Model::reloadStorehouses(const std::string& email) {
    const std::string bounded = cut1024(email);
    std::vector<StorehouseEntry> list;
    const int result = SYSTEM_DV().selectStoreHouse(bounded, list, 0);
    {
        std::lock_guard<std::mutex> lock(storehouseLock_);
        storehouses_.swap(list);
    }
    refillSyncFolders(bounded);
    {
        std::lock_guard<std::mutex> lock(stampLock_);
        lastReloadAt_ = QDateTime::currentDateTime();
    }
    return result == 0;
}

void HN_Warehouse_Model::refillSyncFolders(const std::string& email) {
    // Asked before the lock is taken: the list lock is never held across a
    // service call.
    std::vector<SyncFolderEntry> fresh = syncFoldersOf(email);
    // Declared after fresh, the lock is released before the old entries, now in fresh, are
    // destroyed.
    QMutexLocker lock(&mutex_);
    syncFolders_.swap(fresh);
}

std::vector<StorehouseEntry> HN_Warehouse_Model::storehouseList() const {
    std::lock_guard<std::mutex> lock(storehouseLock_);
    return storehouses_;
}

std::vector<SyncFolderEntry> HN_Warehouse_Model::syncFolderList() const {
    QMutexLocker lock(&mutex_);
    return syncFolders_;
}

std::vector<SyncFolderEntry> HN_Warehouse_Model::syncFoldersOf(const std::string& key) const {
    std::vector<SyncFolderEntry> list;
    // With an empty key the service is not asked. Without a signed-in account a refill therefore
    // empties the sync-folder list.
    if (!key.empty()) SYSTEM_DV().selectSyncFolders(cut1024(key), list, 0);
    return list;
}

std::vector<SyncFolderEntry> HN_Warehouse_Model::syncFoldersMatching(const std::string& key,
                                                                     const std::string& value) const {
    std::vector<SyncFolderEntry> out;
    for (const SyncFolderEntry& e : syncFoldersOf(key))
        if (e.storehouseKey == value) out.push_back(e);
    return out;
}

std::vector<SyncFolderEntry> HN_Warehouse_Model::syncFoldersOfStorehouse(const std::string& storehouseId,
                                                                         const std::string& key,
                                                                         const std::string& machineText) const {
    // A folder refers to its storehouse by that storehouse's sixth text, not by its id, so the id
    // is first translated through the cached list; storehouses must have been loaded before. When
    // several entries share the id, the last one counts.
    std::string sixth;
    for (const StorehouseEntry& s : storehouseList())
        if (s.texts[0] == storehouseId) sixth = s.texts[5];
    const std::string machineKey = extractBarField(machineText);
    std::vector<SyncFolderEntry> out;
    for (const SyncFolderEntry& e : syncFoldersOf(key))
        if (e.ownerField == machineKey && e.storehouseField == sixth) out.push_back(e);
    return out;
}

bool HN_Warehouse_Model::addSyncFolder(const std::string& localPath, const std::string& storehouseId) {
    // The age counts from the model's creation, not from the last reload. For a model made at
    // 12:00:00, an add at 12:02:50 uses the list in memory, and one at 12:03:10 lists afresh, as
    // does each add after it.
    if (createdAt_.addSecs(kListAge) < QDateTime::currentDateTime()) slot_reload_mySyncData();
    bool refused = false;
    {
        // The lock covers only the check. Held any longer it would deadlock, because
        // slot_reload_mySyncData() takes the same non-recursive mutex.
        QMutexLocker lock(&mutex_);
        for (const SyncFolderEntry& e : syncFolders_)
            if (isSubPath(e.localPath, localPath)) refused = true;
    }
    if (refused) return false;
    // The new GUID goes where removeSyncFolder() passes the id of an existing folder; the last
    // argument is 0 for adding and 1 for removing.
    SYSTEM_DV().createStoreSyncFolder(signedInEmail(), machineText(), storehouseId, localPath,
                                      lastElement(localPath), createGuidString(), 0);
    slot_reload_mySyncData();
    return true;
}

// The path must match byte for byte, unlike the sub-path test used for adding: "C:/a" does not
// find "C:\a". If several folders have the path, the last one's id is sent.
bool HN_Warehouse_Model::removeSyncFolder(const std::string& localPath) {
    SyncFolderEntry found;
    bool matched = false;
    {
        QMutexLocker lock(&mutex_);
        for (const SyncFolderEntry& e : syncFolders_) {
            if (e.localPath == localPath) {
                found = e;
                matched = true;
            }
        }
    }
    if (!matched) return false;
    SYSTEM_DV().createStoreSyncFolder(signedInEmail(), machineText(), std::string(), std::string(), std::string(),
                                      found.id, 1);
    slot_reload_mySyncData();
    return true;
}

void HN_Warehouse_Model::slot_reload_mySyncData() { refillSyncFolders(signedInEmail()); }

bool HN_Warehouse_Model::storehouseTitle(const std::string& email, std::string& title) const {
    UserInformation_Model account;
    account.setEmail(email);
    // The literal is UTF-8 while the model's texts are in the local encoding, so it is converted
    // before being joined to a name.
    const std::string tail = utf8ToLocal("的仓库");
    if (net_ && net_->findFriend(account)) {
        title = account.nick() + tail;  // the name shown for a user
        return true;
    }
    title = email + tail;
    return false;
}

// A "?" at index 1023 is still found, one at index 1024 is not.
bool HN_Warehouse_Model::hasQuestionMark(const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 1024);
    for (size_t i = 0; i < n && text[i] != '\0'; ++i)
        if (text[i] == '?') return true;
    return false;
}

// Connects on each call, even when the peer already has a handle, and does so without the lock.
// When a second handle is returned, connectionOf() keeps giving the first, so the caller has to
// hold on to the new one itself.
HN_Cont_Objet* HN_Warehouse_Model::openPeerConnection(const std::string& peerId, const std::string& addresses) {
    const std::string opening = peerwire::openingMessage(peerwire::kRequestSession);
    HN_Cont_Objet* handle = SYSTEM_DV().peerConnect(cut1024(addresses), cut1024(peerId), cut1024(opening));
    if (handle) {
        std::lock_guard<std::mutex> lock(connectionLock_);
        connections_.emplace(peerId, handle);  // an earlier handle stays
    }
    return handle;
}

HN_Cont_Objet* HN_Warehouse_Model::connectionOf(const std::string& peerId) const {
    std::lock_guard<std::mutex> lock(connectionLock_);
    const auto it = connections_.find(peerId);
    return it == connections_.end() ? nullptr : it->second;
}

// An unknown peer changes nothing. Once the entry has gone, the next successful
// openPeerConnection() registers its own handle.
int HN_Warehouse_Model::forgetConnection(const std::string& peerId) {
    std::lock_guard<std::mutex> lock(connectionLock_);
    connections_.erase(peerId);
    return 0;
}

QDateTime HN_Warehouse_Model::lastReloadAt() const {
    std::lock_guard<std::mutex> lock(stampLock_);
    return lastReloadAt_;
}

std::string HN_Warehouse_Model::signedInEmail() const { return net_ ? net_->currentUser().email() : std::string(); }

std::string HN_Warehouse_Model::machineText() const {
    return net_ ? extractBarField(net_->currentUser().mac()) : std::string();
}

}  // namespace earlier
