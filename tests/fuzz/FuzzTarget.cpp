// libFuzzer entry: every input goes through the differential check; a disagreement stops the run
// with the difference, and libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/Differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string difference = sift::fuzz::CheckFuzzInput(std::span<const std::uint8_t>(data, size));
    if (!difference.empty()) {
        std::fputs(difference.c_str(), stderr);
        std::abort();
    }
    return 0;
}
