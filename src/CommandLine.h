// The program's answer to its command line, given before the machine is made: the filter takes no
// arguments, so --help and --version are answered on their own and anything else is refused. A
// mistyped argument or a file name never runs the filter on whatever nodelist.199 lies in the
// directory.
#pragma once

#include <optional>

namespace sift {

// Without arguments: nothing, and the filter runs. Otherwise the exit code, once the answer is
// written to standard output (help, version) or the refusal to standard error; no file is opened
// and the screen is left alone.
[[nodiscard]] std::optional<int> AnswerCommandLine(int argc, const char* const argv[]);

}  // namespace sift
