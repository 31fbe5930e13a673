// libFuzzer entry: every input goes through the differential check; a disagreement stops the run
// with the difference, and libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/Differential.h"

namespace {

volatile int endSeen;

// Each way the model has a run end counts as coverage of its own, so that an input which ends a run
// in a new way is kept although the program takes the same branches for it (running out of room
// while a line is tested and while it is read look alike in the store).
[[gnu::noinline]] void NoteEnd(const sift::model::RunEnd& end) {
    using sift::model::Step;
    switch (end.failure.step) {
        case Step::none: endSeen = 1; break;
        case Step::openInput: endSeen = 2; break;
        case Step::openOutput: endSeen = 3; break;
        case Step::readLine: endSeen = end.failure.error == sift::model::kIllegalFunctionCall ? 4 : 5; break;
        case Step::testLine: endSeen = 6; break;
        case Step::dropMessage: endSeen = 7; break;
        case Step::summary: endSeen = 8; break;
    }
    // A failure at a later line than the first, where the line before it is still held.
    if (end.failure.step != Step::none && end.line != 0) endSeen = 9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sift::fuzz::Verdict verdict = sift::fuzz::CheckFuzzInput(std::span<const std::uint8_t>(data, size));
    NoteEnd(verdict.end);
    if (!verdict.difference.empty()) {
        std::fputs(verdict.difference.c_str(), stderr);
        std::abort();
    }
    return 0;
}
