/*
 * Tests ids and folder names for characters that would change a path, and cuts paths to their last
 * part.
 */
#include "peerwire/peer_path.h"

namespace peerwire {

bool parsePeerPath(const std::string& gbkPath, safepath::CheckedPath& out) {
    return safepath::CheckedPath::parse(gbkPath, safepath::CheckedPath::Encoding::Gbk, out);
}

bool isPlainTransferId(const std::string& id) {
    // The explicit length 3 puts the NUL byte into the refused set; without it the text would end
    // after the backslash.
    if (id.empty() || id == "." || id == ".." || id.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool isSafeTransferId(const std::string& id) { return id.size() <= 200 && isPlainTransferId(id); }

bool isJobPageFolder(const std::string& folder) { return folder != ".." && folder.find('\\') == std::string::npos; }

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace peerwire
