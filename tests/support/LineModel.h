// A small reference model of the filter, written for the tests and sharing nothing with the
// program: how a file splits into lines, which lines are dropped, and what the run writes and shows,
// up to where the string store's room (StoreModel.h) ends it. The end-to-end tests and the fuzz
// target both judge the program by it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/StoreModel.h"

namespace sift::model {

// The lines of a DOS text file as the program reads them, without their line ends.
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view file);

// True when the line holds the key in any mix of cases.
[[nodiscard]] bool HoldsKey(std::string_view line);

struct Outcome {
    int exitCode = 0;
    std::optional<std::string> output;  // nodelist.out, when the run made it
    std::string messages;               // standard output
    RunEnd end;                         // where the store's room ends the run, if it does
};

// The fatal error report of run error 5, 7 or 14 raised at a step of the run, with its line ends.
[[nodiscard]] std::string FatalReport(int error, Step step);

// The run over these lines in a shared area of `area` bytes: every line handled up to the one the
// store's room stops, then the report, or the summary when none does.
[[nodiscard]] Outcome ExpectedRun(const std::vector<std::string>& lines, std::uint64_t area = kSharedAreaBytes);
[[nodiscard]] Outcome ExpectedRun(std::string_view file, std::uint64_t area = kSharedAreaBytes);

}  // namespace sift::model
