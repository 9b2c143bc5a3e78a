#include "fuzz_body.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// The test's source folder: from the environment, else the path built in.
const char* testSourceDir() {
    const char* env = std::getenv("ORLANE_TEST_SRC");
    return env && *env ? env : ORLANE_TEST_SOURCE_DIR;
}
int replay(const fs::path& dir) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        fuzzTextArchiveOnce(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        ++n;
    }
    return n;
}
}  // namespace

// The cases the fuzzer found or that stand for a class of input; each must
// pass every reader without a crash or a sanitizer report.
TEST(TextArchiveCorpus, ReplaysFoundCases) {
    const fs::path src = testSourceDir();
    EXPECT_GT(replay(src / "corpus"), 0);
}

// The golden fixtures go through the same readers (they are the fuzzer's seeds).
TEST(TextArchiveCorpus, ReplaysGoldenFixtures) {
    const fs::path src = testSourceDir();
    EXPECT_GT(replay(src / ".." / "records" / "fixtures"), 10);
}
