// libFuzzer entry of the port mapper's readers; NATMAPPER_FUZZ_TARGET names
// the reader (see fuzz_body.h).
#include "fuzz_body.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    target = std::getenv("NATMAPPER_FUZZ_TARGET");
    if (!natmapperFuzzTargetKnown(target)) {
        std::fprintf(stderr, "NATMAPPER_FUZZ_TARGET must be ssdp, http, description or soap\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzNatmapperOnce(target, data, size);
    return 0;
}
