// What the system's terminal descriptions (the compiled terminfo database) say about a terminal:
// only whether it can place the cursor, which decides between the drawn screen and plain lines.
#pragma once

#include <string>
#include <vector>

namespace sift::platform::posix {

enum class CursorAddressing : unsigned char { yes, no, unknown };

// Where the database is looked for, in order: TERMINFO, ~/.terminfo, TERMINFO_DIRS (an empty part
// stands for the system's directories), the system's directories.
[[nodiscard]] std::vector<std::string> TerminfoDirectories(const char* terminfo, const char* home,
                                                           const char* terminfoDirs);

// From the first description of `term` found in `directories`: yes when it has cursor addressing,
// no when it has none, unknown when none is found or none can be read.
[[nodiscard]] CursorAddressing DescribedCursorAddressing(const std::string& term,
                                                         const std::vector<std::string>& directories);

// The screen is drawn unless the terminal is known not to place the cursor: no TERM, "dumb", or a
// description without cursor addressing. A TERM the database does not know is drawn.
[[nodiscard]] bool TerminalIsDrawn(const char* term, const std::vector<std::string>& directories);

}  // namespace sift::platform::posix
