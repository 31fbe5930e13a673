// Replays the fuzz corpus seeds and every input the fuzzer ever found failing through the same
// differential check, in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/Differential.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ReplayAll(const fs::path& dir) {
    const std::vector<fs::path> files = InputsIn(dir);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        const std::string difference = sift::fuzz::CheckFuzzInput(bytes).difference;
        EXPECT_TRUE(difference.empty()) << file.string() << ":\n" << difference;
    }
}

// The seeds, then every input the fuzzer found failing (the folder may hold none yet, but is there).
TEST(FuzzReplay, CorpusSeedsAndRegressions) {
    const fs::path seeds = fs::path(SIFT_FUZZ_DIR) / "corpus";
    const fs::path regressions = fs::path(SIFT_FUZZ_DIR) / "regressions";
    ASSERT_FALSE(InputsIn(seeds).empty()) << "no seeds in " << seeds;
    ASSERT_TRUE(fs::is_directory(regressions)) << regressions;
    ReplayAll(seeds);
    ReplayAll(regressions);
}

}  // namespace
