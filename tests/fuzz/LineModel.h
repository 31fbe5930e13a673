// A small reference model of the filter, written for the tests and sharing nothing with the
// program: how a file splits into lines, which lines are dropped, and what the run writes and shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sift::fuzz {

// The lines of a DOS text file as the program reads them, without their line ends.
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view file);

// True when the line holds the key in any mix of cases.
[[nodiscard]] bool HoldsKey(std::string_view line);

struct Outcome {
    int exitCode = 0;
    std::string output;    // nodelist.out
    std::string messages;  // standard output
};

// The run over every line, ending normally.
[[nodiscard]] Outcome WholeRun(const std::vector<std::string>& lines);

// The run when the line at `failing` (counted from 0) ends it with run error `error`, reported at
// the main routine's `offset`: the lines before it are handled, then the report follows.
[[nodiscard]] Outcome FailedRun(const std::vector<std::string>& lines, std::size_t failing, int error,
                                unsigned offset);

}  // namespace sift::fuzz
