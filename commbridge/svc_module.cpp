#include "commbridge/svc_module.h"

#include <atomic>
#include <string>

namespace commbridge {
namespace {

// The service client lies beside this library. Its folder is tried first
// by full path: a bare-name dlopen relies on the caller's run path, which
// interposed dlopen implementations (sanitizers) do not see.
void* openBesideThisLibrary(const char* fileName) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&openBesideThisLibrary), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + fileName;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        }
    }
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

// Opened once, when the library is loaded, and never closed: the exports
// may be called until the process ends.
std::atomic<void*>& moduleSlot() {
    static std::atomic<void*> slot{openBesideThisLibrary("libsvcclient.so")};
    return slot;
}

// Loading commbridge loads the service client with it.
const bool loadedAtStart = (moduleSlot(), true);

}  // namespace

void* serviceClientModule() { return moduleSlot().load(); }

void setServiceClientModule(void* handle) { moduleSlot().store(handle); }

}  // namespace commbridge
