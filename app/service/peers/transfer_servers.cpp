#include "app/service/peers/transfer_servers.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/core/records/transfer_record.h"
#include "app/service/facade/system_dv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/client_action.h"
#include "app/service/peers/peer_identity.h"
#include "app/service/peers/peer_message.h"
#include "share_scope.h"
#include "peerwire/session.h"
#include "textarchive/textarchive.h"

namespace peers {
namespace {

std::mutex& handOverLock() {
    static std::mutex m;
    return m;
}
TransferHandOver& handOverSlot() {
    static TransferHandOver h;
    return h;
}

HN_File_Transfer* startWithFacade(const HN_File_Transfer_Data& d, const std::string& id, HN_Cont_Objet* c,
                                  int newInList) {
    HN_File_Transfer* handle = peerwire::TransferArguments(d, id).pass(
        [&](auto... a) { return SYSTEM_DV().fileSendOrRecv(a..., c, newInList); });
    // The missing-export value is not a started transfer.
    return handle == reinterpret_cast<HN_File_Transfer*>(-1) ? nullptr : handle;
}

void resumeWithFacade(const HN_File_Transfer_Data& d, const std::string& id, HN_Cont_Objet* c) {
    peerwire::TransferArguments(d, id).pass([&](auto... a) { SYSTEM_DV().resumeTransferAsync(a..., c); });
}

TransferHandOver handOver() {
    std::lock_guard<std::mutex> lock(handOverLock());
    TransferHandOver h = handOverSlot();
    if (!h.start) h.start = &startWithFacade;
    if (!h.resume) h.resume = &resumeWithFacade;
    return h;
}

enum class Read { Ok, Close, Leave };

// One block; a failed receive closes the connection.
bool receiveBlock(ClientAction& action, HN_Cont_Objet*& connection, std::string& text) {
    if (!ServiceBlocks(action.services(), connection).receiveText(text)) {
        action.services().peerClose(connection);
        return false;
    }
    return true;
}

Read readParameters(const std::string& text, HN_File_Transfer_Data& data, std::string& id) {
    textarchive::Reader r(text);
    std::string marker;
    r.readString(marker);
    r & data;
    r.readString(id);
    if (!r.ok()) return Read::Close;
    if (marker != kMarker) return Read::Leave;
    return Read::Ok;
}

// The item this side sends, or the folder it receives in, must lie inside
// one of this account's shared items on which the peer's account has a
// right (an entry below 100000). The peer's account is the one the services
// vouch for at this connection, and the machine its block names must be,
// whole, the machine they vouched for.
bool insideSharedItem(ClientAction& action, HN_File_Transfer_Data& mirrored, PeerIdentity& peer) {
    ManageNetObj* net = action.netObject();
    if (!net) return false;
    safepath::CheckedPath path;
    if (!parsePeerPath(mirrored.localPath, path)) return false;
    const std::vector<ShareFile> shares = net->shareList();
    const std::string email = net->currentUser().email();
    for (const ShareFile& share : shares) {
        if (share.owner() != email) continue;
        for (const FilePermission& p : share.permissions()) {
            if (p.level() >= FilePermission::kNoPermission) continue;
            const std::string who = p.who();
            const ShareHit hit = findShare(shares, email, path, &who);
            if (!hit) continue;
            if (!peer.vouched(who) || !peer.isVouchedMachine(mirrored.peerMachineCode)) continue;
            // The item as it lies now, reached without following a link. The
            // bridge gets where it lies and opens that again without following
            // links, so a link put anywhere on the way since fails the transfer
            // instead of leading it elsewhere.
            const safepath::Fd item(hit.rest.empty()
                                        ? ::fcntl(hit.root.get(), F_DUPFD_CLOEXEC, 0)
                                        : safepath::openBeneath(hit.root.get(), hit.rest, O_PATH));
            struct stat st;
            if (!item || ::fstat(item.get(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
            std::string location;
            if (!safepath::fileSystemToGbk(safepath::locationOf(item.get()), location) || location.empty())
                return false;
            mirrored.localPath = location;
            return true;
        }
    }
    return false;
}

// Finished entries leave the list, and beyond its bound the oldest go: a
// peer that starts transfer after transfer must not grow the list file
// without limit.
void pruneTransfers(std::vector<TransferRecord>& list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const TransferRecord& t) {
                                  return t.state() == TransferRecord::Stamped ||
                                         t.state() == TransferRecord::Removed;
                              }),
               list.end());
    if (list.size() >= kMaxListedTransfers)
        list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - kMaxListedTransfers + 1));
}

std::string nowText() {
    return QDateTime::currentDateTime().toString("yyyy/MM/dd hh:mm:ss").toStdString();
}

// The parameters, turned to this side, of a transfer that may go on; the
// connection is closed where it may not.
bool takeParameters(ClientAction& action, HN_Cont_Objet*& connection, HN_File_Transfer_Data& data,
                    std::string& id, PeerIdentity& peer) {
    std::string text;
    if (!receiveBlock(action, connection, text)) return false;
    switch (readParameters(text, data, id)) {
    case Read::Close:
        action.services().peerClose(connection);
        return false;
    case Read::Leave:
        return false;
    case Read::Ok:
        break;
    }
    data.swapSides();
    if (!insideSharedItem(action, data, peer)) {
        action.services().peerClose(connection);
        return false;
    }
    return true;
}

}  // namespace

bool machineCodeOfAccount(const std::string& machineCode, const std::string& email) {
    std::string stripped;
    for (char c : email)
        if (c != '@' && c != '.' && c != ' ') stripped += c;
    if (stripped.empty() || machineCode.size() < stripped.size() + 2) return false;
    const std::string stem = machineCode.substr(0, machineCode.size() - 1);
    return stem.compare(stem.size() - stripped.size(), stripped.size(), stripped) == 0;
}

void setTransferHandOverForTests(TransferHandOver h) {
    std::lock_guard<std::mutex> lock(handOverLock());
    handOverSlot() = std::move(h);
}

void installTransferServers() { ClientAction::setTransferServer(&serveTransferSession); }

void serveTransferSession(ClientAction& action, int sessionType, HN_Cont_Objet* connection, PeerIdentity& peer) {
    switch (sessionType) {
    case peerwire::kFileSendRequest: receiveFileSendRequest(action, connection); break;
    case peerwire::kNewTransfer: acceptTransfer(action, connection, peer); break;
    case peerwire::kResumedTransfer: acceptResumedTransfer(action, connection, peer); break;
    default: break;
    }
}

void receiveFileSendRequest(ClientAction& action, HN_Cont_Objet* connection) {
    std::string text;
    if (!receiveBlock(action, connection, text)) return;
    textarchive::Reader r(text);
    std::string marker;
    if (!r.readString(marker)) {
        action.services().peerClose(connection);
        return;
    }
    if (marker != kMarker) return;
    std::int32_t form = 0;
    if (!r.readInt(form)) {
        action.services().peerClose(connection);
        return;
    }
    if (form != 3 && form != 4) return;
    std::string a, b, c, e;
    std::int32_t d = 0;
    bool readOnly = false;
    bool ok = r.readString(a) && r.readString(b) && r.readString(c) && r.readInt(d) && r.readString(e);
    if (ok && form == 4) ok = r.readBool(readOnly);
    if (!ok) action.services().peerClose(connection);
    // Nothing in the system sends one; the request has no effect and the
    // connection is left to the bridge's reaper.
}

void acceptTransfer(ClientAction& action, HN_Cont_Objet* connection, PeerIdentity& peer) {
    HN_File_Transfer_Data data;
    std::string id;
    if (!takeParameters(action, connection, data, id, peer)) return;
    ManageNetObj* net = action.netObject();

    TransferRecord record(true);
    record.setTransferData(data);
    record.setTransferId(id);
    const int newInList = net->transfers().with([&](std::vector<TransferRecord>& list) {
        for (const TransferRecord& t : list)
            if (t.transferId() == id) return 0;
        pruneTransfers(list);
        list.push_back(record);
        return 1;
    });
    if (newInList) net->saveTransferList();

    // From here the connection belongs to the transfer.
    if (handOver().start(data, id, connection, newInList)) {
        record.setStartTime(nowText());
        net->replaceTransfer(record);
    }
}

void acceptResumedTransfer(ClientAction& action, HN_Cont_Objet* connection, PeerIdentity& peer) {
    HN_File_Transfer_Data data;
    std::string id;
    if (!takeParameters(action, connection, data, id, peer)) return;
    ManageNetObj* net = action.netObject();

    net->transfers().with([&](std::vector<TransferRecord>& list) {
        bool listed = false;
        for (TransferRecord& t : list) {
            if (t.transferId() == id) {
                t.setState(TransferRecord::Active);
                listed = true;
            }
        }
        if (listed) return;
        TransferRecord record(true);
        record.setTransferData(data);
        record.setTransferId(id);
        pruneTransfers(list);
        list.push_back(record);
    });
    net->saveTransferList();
    handOver().resume(data, id, connection);
}

}  // namespace peers

// The operations of a transfer-list entry that go through the service
// facade; nothing in the program calls them.
void TransferRecord::interrupt() {
    SYSTEM_DV().closeTransferAsync(transferId_);
    state_ = Interrupted;
    statusText_ = "\xb4\xab\xca\xe4\xd6\xd0\xb6\xcf";  // "传输中断" in GBK
}

void TransferRecord::resume() {
    SYSTEM_DV().resumeTransferRecordAsync(transferData_, transferId_, nullptr);
    state_ = Interrupted;
}
