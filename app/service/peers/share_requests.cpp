// Requests 1, 2, 11, 12 and 101 of a request session: what this user shares,
// and the folders inside it.

#include "app/service/peers/client_action.h"

#include "app/core/textconv.h"
#include "app/service/netidentity/managenetobj.h"
#include "app/service/peers/folder_listing.h"
#include "hooks.h"
#include "app/service/peers/peer_identity.h"
#include "app/service/peers/peer_message.h"
#include "share_scope.h"
#include "app/core/tools/text_functions.h"
#include "textarchive/textarchive.h"

#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace {

// Counted from the arrival of the request and tested between rows, so listing one large folder can
// run past it.
constexpr std::int64_t kSearchLimitMs = 20000;

// Counts bytes, not characters: 1024 bytes pass unchanged, 1025 lose the last one.
std::string cut1024(const std::string& text) { return text.size() > 1024 ? text.substr(0, 1024) : text; }

// removeChar gets only a pointer, so the buffer has one byte more than the text to keep a closing
// zero. The result ends at the first zero byte, so anything behind one inside the text is dropped.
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
    // A session without an identity is never vouched for. The name is checked without its blanks
    // but stored with them, and findShare later compares the stored text exactly.
    const bool vouched = session.identity && session.identity->vouched(withoutBlanks(cut1024(requester)));
    session.requester = vouched ? cut1024(requester) : std::string();
    session.hasRequester = vouched;
    return vouched;
}

// The count announces the item blocks that follow, so it must be taken from the same list that
// sendItems then sends.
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

// A steady clock keeps changes of the system time from shortening or stretching a search; an
// installed hook replaces it entirely.
std::int64_t searchNowMs() {
    if (auto clock = peers::hook(&peers::Hooks::searchClock)) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The path's text in the peer's spelling, for the rows of a listing.
QString displayText(const safepath::CheckedPath& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.text()));
}

}  // namespace

// Answers with this account's shares on which the requester has a right, each row carrying that
// requester's level. Only an unreadable request closes the connection; a requester nobody vouches
// for gets a count of 0.
bool ClientAction::listSharedItems(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string unused, requester;
    if (!reader.readString(unused) || !reader.readString(requester)) {
        svc.peerClose(session.connection);
        return false;
    }
    // This also sets the session's requester, on which makeFolder, renameEntry and searchFolder
    // rely when they come later in the same session.
    const bool vouched = takeRequester(session, requester);
    const std::string who = withoutBlanks(cut1024(requester));
    const std::vector<ShareFile> shares = vouched ? net_->shareList() : std::vector<ShareFile>();
    const std::string email = withoutBlanks(cut1024(net_->currentUser().email()));

    std::deque<DV_Files> items;
    for (const ShareFile& share : shares) {
        if (withoutBlanks(cut1024(share.owner())) != email) continue;
        // Starting from kNoPermission, the lowest matching entry wins: entries of 7 and 3 for one
        // requester give 3. Entries at or above kNoPermission never count, so such a share is left
        // out.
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

// Answers with the row count, a flag telling whether the entry may be seen, and then the rows.
// Unlike the other requests, missing fields do not close the connection: the defaults stand and
// the answer is sent all the same.
bool ClientAction::listSharedFolder(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string path, requester = "111";
    {
        // Read into a separate text so that a failed read leaves the default in place.
        std::string value;
        if (reader.readString(value)) path = value;
        if (reader.readString(value)) requester = value;
    }
    const bool vouched = takeRequester(session, requester);

    FolderListing::Rows rows;
    bool allowed = false;
    safepath::CheckedPath checked;
    if (vouched && peers::parsePeerPath(path, checked)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const peers::ShareHit hit = peers::findShare(shares, net_->currentUser().email(), checked, &session.requester);
        // Reached without a link on the way or at its end; only a folder has rows.
        const safepath::Fd entry(!hit                ? -1
                                 : hit.rest.empty() ? ::fcntl(hit.root.get(), F_DUPFD_CLOEXEC, 0)
                                                    : safepath::openBeneath(hit.root.get(), hit.rest, O_PATH));
        // The type is taken from the open descriptor, so it belongs to the entry that was reached,
        // even if the name is given to something else meanwhile.
        struct stat st;
        if (entry && ::fstat(entry.get(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            allowed = true;
            // A shared file is allowed but has no rows. A folder is opened anew because a
            // descriptor opened with O_PATH cannot be read for its entries.
            const safepath::Fd folder(S_ISDIR(st.st_mode) ? peers::openInShare(hit) : -1);
            if (folder) {
                // Rows keep the share's own naming, so the peer can ask again by them.
                FolderListing listing(displayText(checked));
                listing.confineTo(hit.rootLocation);
                listing.readFrom(folder.get());
                listing.listInto(rows);
            }
        }
    }
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(static_cast<std::int32_t>(rows.size()));
    // Tells an empty folder or a plain file from a refused path, since each of them has 0 rows.
    w.writeBool(allowed);
    peers::sendBlock(svc, session.connection, w.text());
    sendItems(svc, session.connection, rows);
    return true;
}

// Answers 1 when the folder was made, 2 when the name is taken and 3 for everything else, a
// missing right included.
bool ClientAction::makeFolder(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string name, parent, unused;
    if (!reader.readString(name) || !reader.readString(parent) || !reader.readString(unused)) {
        svc.peerClose(session.connection);
        return false;
    }
    std::int32_t result = 3;
    safepath::CheckedPath target;
    // The name is joined to its parent before parsing, so it passes the same check as the rest of
    // the path. The requester comes from an earlier listing in this session; without one the
    // answer stays 3.
    if (session.hasRequester && peers::parsePeerPath(parent + "/" + name, target)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const peers::ShareHit hit = peers::findShare(shares, net_->currentUser().email(), target, &session.requester);
        // With nothing below the root, the target is the share itself. The test also keeps size()
        // - 1 below from wrapping around at 0.
        if (hit && !hit.rest.empty()) {
            // Leaves out the last component: for a, b, new it opens a/b, in which new is then
            // made.
            const safepath::Fd folder(peers::openInShare(hit, hit.rest.size() - 1));
            struct stat st;
            if (!folder)
                result = 3;
            else if (::fstatat(folder.get(), hit.rest.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                result = 2;  // an entry of that name, a dangling link included
            else
                result = ::mkdirat(folder.get(), hit.rest.back().c_str(), 0777) == 0 ? 1 : 3;
        }
    }
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(result);
    peers::sendBlock(svc, session.connection, w.text());
    return true;
}

// Answers 1 when the entry was renamed and 3 in every other case, an existing entry of the new
// name included.
bool ClientAction::renameEntry(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    std::string newName, folder, oldName;
    if (!reader.readString(newName) || !reader.readString(folder) || !reader.readString(oldName)) {
        svc.peerClose(session.connection);
        return false;
    }
    std::int32_t result = 3;
    safepath::CheckedPath source, destination;
    if (session.hasRequester && peers::parsePeerPath(folder + "/" + oldName, source) &&
        peers::parsePeerPath(folder + "/" + newName, destination)) {
        // One copy of the list serves both lookups and the root check below; the hits point into
        // it, so it must outlive them.
        const std::vector<ShareFile> shares = net_->shareList();
        const std::string email = net_->currentUser().email();
        const peers::ShareHit from = peers::findShare(shares, email, source, &session.requester);
        // Looked up on its own because the new name may fall under another share than the old one,
        // and the requester needs a right on both.
        const peers::ShareHit to = peers::findShare(shares, email, destination, &session.requester);
        // A share's root keeps its name: renaming it would end the share.
        if (from && to && !from.rest.empty() && !to.rest.empty()) {
            const safepath::Fd fromFolder(peers::openInShare(from, from.rest.size() - 1));
            const safepath::Fd toFolder(peers::openInShare(to, to.rest.size() - 1));
            const std::string& oldEntry = from.rest.back();
            // Filled only if both folders opened, so its mode may be read only after movable has
            // been found true.
            struct stat st;
            // A link is not moved (it could lead anywhere), nor a folder that
            // is or holds a shared item's root, whoever shares it.
            const bool movable = fromFolder && toFolder &&
                                 ::fstatat(fromFolder.get(), oldEntry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 !S_ISLNK(st.st_mode);
            // The folder's resolved location plus the bare name, the form in which holdsShareRoot
            // compares it with resolved roots.
            const std::string fromLocation =
                fromFolder ? safepath::locationOf(fromFolder.get()) + "/" + oldEntry : std::string();
            if (movable && !(S_ISDIR(st.st_mode) && peers::holdsShareRoot(shares, fromLocation, source))) {
                // Never over an existing entry, whatever the file system's rename would do.
                if (::renameat2(fromFolder.get(), oldEntry.c_str(), toFolder.get(), to.rest.back().c_str(),
                                RENAME_NOREPLACE) == 0)
                    result = 1;
            }
        }
    }
    textarchive::Writer w;
    w.writeString(peers::kMarker);
    w.writeInt(result);
    peers::sendBlock(svc, session.connection, w.text());
    return true;
}

// Walks the folder breadth first: rows wait in a queue, and a folder's own rows join at its end.
// With folder A and file b at the top, b is tested before anything inside A. Matches are gathered
// first because their count is sent ahead of them.
bool ClientAction::searchFolder(peers::PeerReader& reader, Session& session) {
    PeerServices& svc = services();
    const std::int64_t start = searchNowMs();
    std::string keyword, folder;
    if (!reader.readString(keyword) || !reader.readString(folder)) {
        svc.peerClose(session.connection);
        return false;
    }
    // An empty keyword is contained in every name, so it matches each row reached.
    const QString key = fromLocal(cut1024(keyword));
    std::deque<DV_Files> results;
    safepath::CheckedPath checked;
    if (session.hasRequester && peers::parsePeerPath(folder, checked)) {
        const std::vector<ShareFile> shares = net_->shareList();
        const peers::ShareHit hit = peers::findShare(shares, net_->currentUser().email(), checked, &session.requester);
        // Without a hit this is -1, the walk is skipped and the peer gets a count of 0.
        const safepath::Fd top(peers::openInShare(hit));
        if (top) {
            const std::string folderType = toLocal(QStringLiteral("文件夹"));
            // Each row with the components that lead to its folder from the
            // searched one; folders are opened again from there, one
            // component at a time and never through a link, so a link (a
            // loop or a way out) is listed but not walked.
            struct Pending {
                DV_Files row;
                // Shared by all rows of one folder, hence const: a deeper folder gets its own
                // copy.
                std::shared_ptr<const std::vector<std::string>> folder;
            };
            std::deque<Pending> queue;
            auto listInto = [&](int fd, const QString& base, std::shared_ptr<const std::vector<std::string>> at) {
                FolderListing::Rows rows;
                FolderListing listing(base);
                listing.confineTo(hit.rootLocation);
                listing.readFrom(fd);
                listing.listInto(rows);
                // Folders come first in a listing; the walk keeps that order.
                for (DV_Files& r : rows) queue.push_back({std::move(r), at});
            };
            listInto(top.get(), displayText(checked), std::make_shared<const std::vector<std::string>>());
            while (!queue.empty()) {
                // Moved out before the pop, so the row stays valid while listInto adds to the
                // queue.
                Pending next = std::move(queue.front());
                queue.pop_front();
                const DV_Files& row = next.row;
                if (row.typeText() == folderType) {
                    // The parent's components plus this name: a row b found in {a} gives {a, b},
                    // always counted from the searched folder.
                    auto inner = std::make_shared<std::vector<std::string>>(*next.folder);
                    // Rows hold names in the local code page, while opening needs the file
                    // system's own bytes.
                    inner->push_back(QFile::encodeName(fromLocal(row.name())).toStdString());
                    const safepath::Fd sub(safepath::openFolderBeneath(top.get(), *inner));
                    if (sub) listInto(sub.get(), fromLocal(row.path()), std::move(inner));
                }
                // Tested for folders as well as files, also when the folder could not be opened.
                if (fromLocal(row.name()).contains(key, Qt::CaseInsensitive)) results.push_back(row);
                // Tested after the row, so at least one is handled. On reaching 20001 ms the walk
                // ends and the matches so far are still sent.
                if (searchNowMs() - start > kSearchLimitMs) break;
            }
        }
    }
    peers::sendBlock(svc, session.connection, header(static_cast<std::int32_t>(results.size())));
    sendItems(svc, session.connection, results);
    return true;
}
