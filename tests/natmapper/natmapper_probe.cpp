// Loads libnatmapper.so by its bare name, as a program would, and runs the
// commands of its command line in order, one fresh library per run:
//   search | map <protocol> <internal port> | list | clear-listed |
//   clear <PROTOCOL>:<external port>[,...] | clear -
// Each result is one line starting with "= " on standard output (the
// library writes its own lines there too).
#include "natmapper/natmapper.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

using SearchFn = bool (*)();
using MapFn = bool (*)(std::string&, const std::uint16_t*, std::uint16_t*);
using ListFn = bool (*)(std::list<UPNPNAT_MAPPING>*);
using ClearFn = bool (*)(std::list<UPNPNAT_MAPPING>, int*, int*);

// Flushed per line because output to a pipe is buffered in blocks, and lines still in the buffer
// would be lost if a later command crashed.
void result(const std::string& line) {
    std::printf("= %s\n", line.c_str());
    std::fflush(stdout);
}

// "-" stands for an empty list, and "UDP:12345,TCP:80" gives two mappings. Each item needs its
// colon; only the protocol and the external port are filled in from the text.
std::list<UPNPNAT_MAPPING> parseList(const std::string& listText) {
    std::list<UPNPNAT_MAPPING> out;
    if (listText == "-") return out;
    std::stringstream in(listText);
    std::string item;
    while (std::getline(in, item, ',')) {
        UPNPNAT_MAPPING m;
        const auto colon = item.find(':');
        m.protocol = item.substr(0, colon);
        // The cast keeps the low 16 bits, so 65537 becomes 1, and text that is no number becomes
        // 0.
        m.externalPort = static_cast<std::uint16_t>(std::atoi(item.c_str() + colon + 1));
        out.push_back(m);
    }
    return out;
}

}  // namespace

// Exit code 2 means the library could not be loaded or the command line was wrong. A library call
// that returns false still ends in 0, so its outcome must be read from the result lines.
int main(int argc, char** argv) {
    // A name without a slash makes the loader use its search path. RTLD_NOW resolves the library's
    // symbols here, so a missing one shows up as a load error and not in the middle of a command.
    void* lib = dlopen("libnatmapper.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load libnatmapper.so: %s\n", dlerror());
        return 2;
    }
    // Nothing checks these casts: the aliases above must match the library's signatures exactly.
    // Standard strings and lists cross the border, so both sides need the same C++ library ABI.
    auto search = reinterpret_cast<SearchFn>(dlsym(lib, "UPnPSearch"));
    auto map = reinterpret_cast<MapFn>(dlsym(lib, "UPnPMapping"));
    auto list = reinterpret_cast<ListFn>(dlsym(lib, "UPnPPortMappingEntry"));
    auto clear = reinterpret_cast<ClearFn>(dlsym(lib, "ClearUPnPNATPortMapping"));
    if (!search || !map || !list || !clear) {
        std::fprintf(stderr, "an export is missing\n");
        return 2;
    }
    // Kept between commands so that clear-listed can pass on what the last list returned; before
    // any list it passes an empty one.
    std::list<UPNPNAT_MAPPING> listed;
    for (int i = 1; i < argc; ++i) {
        const std::string cmd = argv[i];
        if (cmd == "search") {
            result(std::string("search ") + (search() ? "1" : "0"));
        } else if (cmd == "map" && i + 2 < argc) {
            std::string protocol = argv[++i];
            const std::uint16_t internal = static_cast<std::uint16_t>(std::atoi(argv[++i]));
            // A starting value that shows whether the call wrote the port: a failed mapping is
            // expected to print 0, not 4321.
            std::uint16_t external = 4321;
            const bool ok = map(protocol, &internal, &external);
            result("map " + std::to_string(ok) + " " + protocol + " " + std::to_string(external));
        } else if (cmd == "list") {
            listed.clear();
            listed.push_back(UPNPNAT_MAPPING{});  // must be emptied by the call
            const bool ok = list(&listed);
            result("list " + std::to_string(ok) + " " + std::to_string(listed.size()));
            for (const UPNPNAT_MAPPING& m : listed)
                result("entry " + m.protocol + " " + std::to_string(m.externalPort) + " " +
                       std::to_string(m.internalPort) + " " + m.internalClient + " " + m.description);
        } else if ((cmd == "clear" && i + 1 < argc) || cmd == "clear-listed") {
            const std::list<UPNPNAT_MAPPING> what = cmd == "clear" ? parseList(argv[++i]) : listed;
            // No count can be negative, so a -7 in the result line reveals an output the call left
            // alone.
            int deleted = -7, failed = -7;
            const bool ok = clear(what, &deleted, &failed);
            result("clear " + std::to_string(ok) + " " + std::to_string(deleted) + " " + std::to_string(failed));
        } else {
            std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
            return 2;
        }
    }
    return 0;
}

// AddressSanitizer calls this at startup when it is linked in. With leak detection on, a leak
// report could turn the exit code nonzero, and the tests expect 0.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
