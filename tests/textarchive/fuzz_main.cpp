/*
 * Passes each libFuzzer input to the shared body and returns 0 to accept it.
 */
#include "fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzTextArchiveOnce(data, size);
    return 0;
}
