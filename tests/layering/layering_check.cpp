// Checks that every folder includes only from its own folder or from layers
// below it. A file's layer is the longest folder prefix of its path in the
// table below; an included header's layer is found the same way from the
// path it is included by ("app/core/textconv.h", "platform/safepath.h").
// Folders on one rank are beside each other and include nothing from each
// other. A public header lives at <folder>/include/<its spelling>
// ("platform/log/include/platform/log.h") and belongs to the folder its
// spelling names; an include relative to the including file is judged by the
// file it reaches. Tests, scripts and documents are outside the layers.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    const char* folder;
    int rank;
};

// The order written in the README's Layout section.
const Layer kLayers[] = {
    {"textkit", 0},
    {"platform", 1}, {"textarchive", 1},
    {"peerwire", 2},  // both ends of a peer session: on the checked paths and the archive codec
    {"udtlink", 3}, {"zlibwrap", 3}, {"natmapper", 3},
    {"svcclient", 4},
    {"commbridge", 5},
    {"app/core", 6},
    {"app/core/records", 7},
    {"app/core/tools", 7},  // helpers shared by the data drivers and the service binding
    {"app/data", 9}, {"app/service/facade", 9},
    {"app/service/netidentity", 10},
    {"app/service/peers", 11},
    {"app/driver", 12},
    {"app/ui/kit", 13},
    {"app/ui", 14}, {"app/earlier", 14},
    {"app", 15}, {"app/main", 15},
    {"printinstaller", 16}, {"updater", 16}, {"watchdog", 16},
};

// The application's core stands on the base layers alone: the libraries
// the program loads at run time are reached from the service layers up.
struct Apart {
    const char* from;
    const char* notFrom;
};

const Apart kApart[] = {
    {"app/core", "udtlink"}, {"app/core", "zlibwrap"}, {"app/core", "natmapper"},
    {"app/core", "svcclient"}, {"app/core", "commbridge"},
};

std::vector<std::string> parts(const std::string& folder) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t slash; (slash = folder.find('/', from)) != std::string::npos; from = slash + 1)
        out.push_back(folder.substr(from, slash - from));
    out.push_back(folder.substr(from));
    return out;
}

// The table reads straight down the tree: of two sibling folders (app/data
// and app/service, app/core/records and app/core/tools), no layer under one
// stands above a layer under the other while another stands below one.
// Otherwise one folder reaches up into its sibling and the sibling back.
bool treeReadsDown() {
    struct Arrow {
        std::string from, to, example;
    };
    std::vector<Arrow> arrows;  // "from" holds a layer above one in "to"
    for (const Layer& a : kLayers)
        for (const Layer& b : kLayers) {
            if (a.rank <= b.rank) continue;
            const std::vector<std::string> pa = parts(a.folder), pb = parts(b.folder);
            std::size_t k = 0;
            while (k < pa.size() && k < pb.size() && pa[k] == pb[k]) ++k;
            if (k == pa.size() || k == pb.size()) continue;  // one holds the other
            std::string sa, sb;
            for (std::size_t i = 0; i <= k; ++i) {
                sa += (i ? "/" : "") + pa[i];
                sb += (i ? "/" : "") + pb[i];
            }
            arrows.push_back({sa, sb, std::string(a.folder) + " above " + b.folder});
        }
    for (const Arrow& x : arrows)
        for (const Arrow& y : arrows)
            if (x.from == y.to && x.to == y.from) {
                std::printf("the layer table does not read down the tree: %s, but %s\n", x.example.c_str(),
                            y.example.c_str());
                return false;
            }
    return true;
}

bool below(const std::string& path, const char* folder) {
    const std::string f = folder;
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

bool keptApart(const std::string& file, const std::string& header) {
    for (const Apart& a : kApart)
        if (below(file, a.from) && below(header, a.notFrom)) return true;
    return false;
}

const Layer* layerOf(const std::string& path) {
    const Layer* best = nullptr;
    std::size_t bestLength = 0;
    for (const Layer& l : kLayers) {
        const std::string f = l.folder;
        if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/' &&
            f.size() > bestLength) {
            best = &l;
            bestLength = f.size();
        }
    }
    return best;
}

// The path that places a file in its layer: a public header's spelling
// (the part after "/include/"), else its path from the top.
std::string layerPath(const std::string& rel) {
    const std::size_t i = rel.find("/include/");
    return i == std::string::npos ? rel : rel.substr(i + 9);
}

// The header of a line `#include "..."`; false for any other line.
bool quotedInclude(const std::string& line, std::string& header) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') return false;
    const std::size_t end = line.find('"', i + 1);
    if (end == std::string::npos) return false;
    header = line.substr(i + 1, end - i - 1);
    return true;
}

bool isSource(const fs::path& p) {
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc" || e == ".c";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: layering_check <source folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    int violations = treeReadsDown() ? 0 : 1;
    int files = 0;

    std::vector<std::string> tops;
    for (const Layer& l : kLayers) {
        std::string top = l.folder;
        top = top.substr(0, top.find('/'));
        if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }
    for (const std::string& top : tops) {
        if (!fs::is_directory(root / top)) continue;
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
            if (entry.is_regular_file() && isSource(entry.path())) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& p : paths) {
            const std::string rel = fs::relative(p, root).generic_string();
            const Layer* own = layerOf(layerPath(rel));
            if (!own) continue;
            ++files;
            std::ifstream in(p);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::string header;
                if (!quotedInclude(line, header)) continue;
                // Beside the including file first, as the compiler looks.
                const fs::path near = (p.parent_path() / header).lexically_normal();
                const std::string named =
                    fs::is_regular_file(near) ? layerPath(fs::relative(near, root).generic_string()) : header;
                const Layer* target = layerOf(named);
                if (!target || target == own) continue;
                const bool apart = keptApart(layerPath(rel), named);
                if (target->rank < own->rank && !apart) continue;
                const char* where = apart ? "kept apart from it"
                                    : target->rank > own->rank ? "a layer above it"
                                                               : "a layer beside it";
                std::printf("%s:%d: includes \"%s\": %s may not include %s, %s\n", rel.c_str(), number,
                            header.c_str(), own->folder, target->folder, where);
                ++violations;
            }
        }
    }
    std::printf("%d files checked, %d forbidden includes\n", files, violations);
    if (files == 0) return 2;  // a wrong folder must not pass
    return violations == 0 ? 0 : 1;
}
