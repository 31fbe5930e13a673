// libFuzzer entry: every input goes through the differential check; a disagreement stops the run
// with the difference, and libFuzzer keeps the input.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "fuzz/Differential.h"

namespace {

using sift::model::Step;

volatile int endSeen;

// One function per way a run can end in one range of area sizes; each counts as coverage of its
// own, so that an input which ends a run in a new way, or in a new range of sizes, is kept although
// the program takes the same branches for it (running out of room while a line is tested and while
// it is read look alike in the store).
template <int kMark>
[[gnu::noinline]] void Mark() {
    endSeen = kMark;
}

constexpr int kEnds = 9;         // the steps, and a failure past the first line
constexpr int kAreaRanges = 17;  // the usual area, and 16 ranges of the smaller ones

template <int... kMarks>
constexpr auto MarkTable(std::integer_sequence<int, kMarks...>) {
    return std::array<void (*)(), sizeof...(kMarks)>{&Mark<kMarks>...};
}
constexpr auto kMarks = MarkTable(std::make_integer_sequence<int, kEnds * kAreaRanges>{});

// The usual area is range 0; a smaller one, which grows with the square of its choice (1 to 127),
// falls in range 1 + choice / 8.
int AreaRange(std::uint64_t area) {
    if (area >= sift::model::kSharedAreaBytes) return 0;
    std::uint64_t choice = 0;
    while (sift::model::kRecordRoom - 64 + 4 * (choice + 1) * (choice + 1) <= area) ++choice;
    return 1 + static_cast<int>(choice / 8);
}

void NoteEnd(const sift::fuzz::Verdict& verdict) {
    const int range = AreaRange(verdict.area);
    const sift::model::RunEnd& end = verdict.end;
    kMarks[static_cast<std::size_t>(range * kEnds + static_cast<int>(end.failure.step))]();
    if (end.failure.step == Step::readLine && end.failure.error == sift::model::kIllegalFunctionCall) {
        kMarks[static_cast<std::size_t>(range * kEnds + 7)]();
    }
    // A failure past the first line, while the line before it is still held.
    if (!end.failure.Fits() && end.line != 0) kMarks[static_cast<std::size_t>(range * kEnds + 8)]();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sift::fuzz::Verdict verdict = sift::fuzz::CheckFuzzInput(std::span<const std::uint8_t>(data, size));
    NoteEnd(verdict);
    if (!verdict.difference.empty()) {
        std::fputs(verdict.difference.c_str(), stderr);
        std::abort();
    }
    return 0;
}
