// Replays every committed fuzz case of the port mapper through the reader
// that found it, under the sanitizers of this build.
#include "fuzz_body.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

TEST(NatCorpus, ReplaysEveryReadersCases) {
    const fs::path root = fs::path(std::getenv("ORLANE_TEST_SRC")) / "corpus";
    for (const char* reader : {"ssdp", "http", "description", "soap"}) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(root / reader)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            fuzzNatmapperOnce(reader, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            ++n;
        }
        EXPECT_GT(n, 0) << reader;
    }
}
