#pragma once
// The checks of what a peer names: a path (GBK, as peers send it), a
// transfer id, the page folder of a print job. Each exists once, for the
// bridge's transfers and the main program's sessions alike.

#include <string>

#include "platform/safepath.h"

namespace peerwire {

// The one parse of a peer's (or a share's) GBK path.
bool parsePeerPath(const std::string& gbkPath, safepath::CheckedPath& out);

// A transfer id names the resume record file (in the records' own name
// space) and, for some kinds, the stored name of received files: one plain
// file-name component without control characters.
bool isPlainTransferId(const std::string& id);
// The same, at most 200 bytes long: an id that a transfer may run under.
bool isSafeTransferId(const std::string& id);

// The page folder that a print job's path names before its document: none,
// or a name that cannot leave the job's folder.
bool isJobPageFolder(const std::string& folder);

// The text after the last "/", the whole text when it has none.
std::string lastComponent(const std::string& path);

}  // namespace peerwire
