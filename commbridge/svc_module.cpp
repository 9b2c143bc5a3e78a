#include "commbridge/svc_module.h"

#include <atomic>

namespace commbridge {
namespace {

// Opened once, when the library is loaded, and never closed: the exports
// may be called until the process ends.
std::atomic<void*>& moduleSlot() {
    static std::atomic<void*> slot{dlopen("libsvcclient.so", RTLD_NOW | RTLD_LOCAL)};
    return slot;
}

// Loading commbridge loads the service client with it.
const bool loadedAtStart = (moduleSlot(), true);

}  // namespace

void* serviceClientModule() { return moduleSlot().load(); }

void setServiceClientModule(void* handle) { moduleSlot().store(handle); }

}  // namespace commbridge
