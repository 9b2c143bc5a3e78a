/*
 * Gives libFuzzer its entry points: one Qt application first, then one reply per input.
 */
#include "update_fuzz_body.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzUpdateReplyOnce(data, size);
    return 0;
}
