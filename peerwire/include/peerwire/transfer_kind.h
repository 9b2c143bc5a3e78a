#pragma once
// The transfer kind of a file or folder transfer, and what follows from it:
// which side sends, which path names the item, how a received file is named.
//
// A kind below 1000 is the view of the side that started the transfer; the
// peer sees the same transfer as the kind plus 1000. Kinds 101/1101 and
// 201/202 carry the transfer id in the stored file name, before "-_-".

#include <string>

namespace transferkind {

// The same transfer seen from the other side.
inline int mirrored(int kind) { return kind >= 1000 ? kind - 1000 : kind + 1000; }

// A new transfer on the side that connects: below 200 sends.
inline bool connectingSends(int kind) { return kind < 200; }
// A new transfer on the accepting side: 1000 and below is refused.
inline bool acceptingRefuses(int kind) { return kind <= 1000; }
inline bool acceptingReceives(int kind) { return kind > 1000 && kind < 1200; }
// A resumed transfer, either side.
inline bool resumedReceives(int kind) { return (kind >= 200 && kind <= 999) || (kind >= 1001 && kind <= 1199); }

// The kinds the system knows: the sending side's path names the item,
// which is the local path for a side that sends and the remote one for a
// side that receives.
bool sendsLocalItem(int kind);
bool receivesRemoteItem(int kind);

// The item's path for this side (local or remote, as the kind says); null
// for a kind the system does not know.
const std::string* itemPath(int kind, const std::string& localPath, const std::string& remotePath);

// The name a received file is stored under: kinds 201 and 202 put the
// transfer id and "-_-" before it, kind 1101 takes off what a sender put
// there.
std::string storedName(int kind, const std::string& transferId, const std::string& name);
// The last component of the item's path; empty for a kind the system does
// not know.
std::string itemName(int kind, const std::string& localPath, const std::string& remotePath);
// The name shown for the item: kinds 101 and 1101 without the transfer id
// before "-_-".
std::string shownName(int kind, const std::string& name);
// Kinds whose receiver tells the host of every file received.
inline bool reportsEachFile(int kind) { return kind == 201 || kind == 202; }

}  // namespace transferkind
