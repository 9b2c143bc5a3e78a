// Requests 1, 2, 11, 12 and 101 of a request session: what this user shares,
// and the folders inside it.

#include "app/service/peers/client_action.h"

#include "app/core/textconv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/folder_listing.h"
#include "app/service/peers/hooks.h"
#include "app/service/peers/peer_identity.h"
#include "app/service/peers/peer_message.h"
#include "app/service/peers/share_scope.h"
#include "app/service/text_functions.h"
#include "textarchive/textarchive.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <set>
#include <vector>

namespace {

constexpr std::int64_t kSearchLimitMs = 20000;

std::string cut1024(const std::string& text) { return text.size() > 1024 ? text.substr(0, 1024) : text; }

std::string withoutBlanks(const std::string& text) {
    std::vector<char> buffer(text.size() + 1, '\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    removeChar(' ', buffer.data());
    return std::string(buffer.data());
}

// The requester of a listing counts only when the services vouch that the
// connection is that account's; otherwise the session has no requester and
// the requests that need a right are refused.
bool takeRequester(ClientAction::Session& session, const std::string& requester) {
    const bool vouched = session.identity && session.identity->vouched(withoutBlanks(cut1024(requester)));
    session.requester = vouched ? cut1024(requester) : std::string();
    session.hasRequester = vouched;
    return vouched;
}

std::string header(std::int32_t count) {
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(count);
    return w.text();
}

std::string itemMessage(DV_Files item) {
    textarchive::Writer w;
    w & item;
    return w.text();
}

void sendItems(PeerServices& svc, HN_Cont_Objet* connection, const std::deque<DV_Files>& items) {
    for (const DV_Files& item : items) peers::sendBlock(svc, connection, itemMessage(item));
}

std::int64_t searchNowMs() {
    if (auto clock = peers::hook(&peers::Hooks::searchClock)) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An entry of that path, a dangling link included.
bool entryExists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isShareRoot(const std::vector<ShareFile>& shares, const std::string& email, const QString& real) {
    for (const ShareFile& share : shares) {
        if (share.owner() != email) continue;
        std::string path;
        if (!peers::normalisePeerPath(share.file().path(), path)) continue;
        const QString info = QFileInfo(fromLocal(path)).absoluteFilePath();
        const QString root = QFileInfo(fromLocal(path)).canonicalFilePath();
        if (real == root || real == info) return true;
    }
    return false;
}

}  // namespace

bool ClientAction::listSharedItems(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string unused, requester;
    if (!reader.readString(unused) || !reader.readString(requester)) {
        svc.peerClose(session.connection);
        return false;
    }
    const bool vouched = takeRequester(session, requester);
    const std::string who = withoutBlanks(cut1024(requester));
    const std::vector<ShareFile> shares = vouched ? net_->shareList() : std::vector<ShareFile>();
    const std::string email = withoutBlanks(cut1024(net_->currentUser().email()));

    std::deque<DV_Files> items;
    for (const ShareFile& share : shares) {
        if (withoutBlanks(cut1024(share.owner())) != email) continue;
        std::int32_t level = FilePermission::kNoPermission;
        for (const FilePermission& p : share.permissions())
            if (withoutBlanks(cut1024(p.who())) == who && p.level() < level) level = p.level();
        if (level < FilePermission::kNoPermission) {
            DV_Files item = share.file();
            item.setPermission(level);
            items.push_back(item);
        }
    }
    peers::sendBlock(svc, session.connection, header(static_cast<std::int32_t>(items.size())));
    sendItems(svc, session.connection, items);
    return true;
}

bool ClientAction::listSharedFolder(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string path, requester = "111";
    {
        std::string value;
        if (reader.readString(value)) path = value;
        if (reader.readString(value)) requester = value;
    }
    const bool vouched = takeRequester(session, requester);

    FolderListing::Rows rows;
    bool allowed = false;
    std::string normalised;
    if (vouched && peers::normalisePeerPath(path, normalised)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const peers::ShareHit hit =
            peers::findShare(shares, net_->currentUser().email(), normalised, true, &session.requester);
        if (hit.share) {
            allowed = true;
            // Rows keep the share's own naming, so the peer can ask again by them.
            FolderListing listing(normalised);
            listing.confineTo(hit.root);
            listing.listInto(rows);
        }
    }
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(static_cast<std::int32_t>(rows.size()));
    w.writeBool(allowed);
    peers::sendBlock(svc, session.connection, w.text());
    sendItems(svc, session.connection, rows);
    return true;
}

bool ClientAction::makeFolder(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string name, parent, unused;
    if (!reader.readString(name) || !reader.readString(parent) || !reader.readString(unused)) {
        svc.peerClose(session.connection);
        return false;
    }
    std::int32_t result = 3;
    std::string target;
    if (session.hasRequester && peers::normalisePeerPath(parent + "/" + name, target)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const peers::ShareHit hit =
            peers::findShare(shares, net_->currentUser().email(), target, false, &session.requester);
        if (hit.share) {
            if (entryExists(hit.real))
                result = 2;
            else
                result = QDir().mkdir(hit.real) ? 1 : 3;
        }
    }
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(result);
    peers::sendBlock(svc, session.connection, w.text());
    return true;
}

bool ClientAction::renameEntry(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string newName, folder, oldName;
    if (!reader.readString(newName) || !reader.readString(folder) || !reader.readString(oldName)) {
        svc.peerClose(session.connection);
        return false;
    }
    std::int32_t result = 3;
    std::string source, destination;
    if (session.hasRequester && peers::normalisePeerPath(folder + "/" + oldName, source) &&
        peers::normalisePeerPath(folder + "/" + newName, destination)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const std::string email = net_->currentUser().email();
        const peers::ShareHit from = peers::findShare(shares, email, source, false, &session.requester);
        const peers::ShareHit to = peers::findShare(shares, email, destination, false, &session.requester);
        // A share's root keeps its name: renaming it would end the share.
        if (from.share && to.share && !isShareRoot(shares, email, from.real) && from.real != from.root) {
            const QByteArray a = QFile::encodeName(from.real), b = QFile::encodeName(to.real);
            // Never over an existing entry, whatever the file system's rename would do.
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) result = 1;
        }
    }
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(result);
    peers::sendBlock(svc, session.connection, w.text());
    return true;
}

bool ClientAction::searchFolder(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    const std::int64_t start = searchNowMs();
    std::string keyword, folder;
    if (!reader.readString(keyword) || !reader.readString(folder)) {
        svc.peerClose(session.connection);
        return false;
    }
    const QString key = fromLocal(cut1024(keyword));
    std::deque<DV_Files> results;
    std::string normalised;
    if (session.hasRequester && peers::normalisePeerPath(folder, normalised)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const peers::ShareHit hit =
            peers::findShare(shares, net_->currentUser().email(), normalised, true, &session.requester);
        if (hit.share) {
            const std::string folderType = toLocal(QStringLiteral("文件夹"));
            std::set<QString> visited{hit.real};
            FolderListing::Rows queue;
            {
                FolderListing listing(normalised);
                listing.confineTo(hit.root);
                listing.listInto(queue);
            }
            while (!queue.empty()) {
                DV_Files row = queue.front();
                queue.pop_front();
                if (row.typeText() == folderType) {
                    // A folder met again through a link is a loop: it is not walked twice.
                    const QString real = QFileInfo(fromLocal(row.path())).canonicalFilePath();
                    if (!real.isEmpty() && visited.insert(real).second) {
                        FolderListing::Rows more;
                        FolderListing listing(fromLocal(row.path()));
                        listing.confineTo(hit.root);
                        listing.listInto(more);
                        // Folders come first in a listing; the walk keeps that order.
                        for (DV_Files& r : more) queue.push_back(std::move(r));
                    }
                }
                if (fromLocal(row.name()).contains(key, Qt::CaseInsensitive)) results.push_back(row);
                if (searchNowMs() - start > kSearchLimitMs) break;
            }
        }
    }
    peers::sendBlock(svc, session.connection, header(static_cast<std::int32_t>(results.size())));
    sendItems(svc, session.connection, results);
    return true;
}
