/*
 * Finds the running program's folder through /proc/self/exe and tries dlopen there before it falls
 * back to the bare name.
 */
#include "sibling_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace facade {

void* openSiblingLibrary(const char* fileName) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        // readlink writes no terminating zero, so the string is built from the returned length.
        std::string path(self, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + fileName;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        }
    }
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace facade
