// Which rows of the shown page a terminal or console window of a given size shows, and when it
// shows the messages as plain lines instead. Both machines that draw the display use this rule.
#pragma once

#include "platform/VirtualPc.h"

namespace sift::platform {

// A terminal or console window, in character cells; zero when it has no size.
struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

// The display a terminal or console window of this size is found with: VGA colour text, 80 x 25,
// 43 or 50 rows when it has that many, 40 columns when it is narrower than 80. An unknown size
// gives 80 x 25.
[[nodiscard]] PcConfig PcConfigForTerminal(TerminalSize size);

// A drawn view needs room for the report, the empty line before the prompt and the prompt: three
// rows, five in the 40-column mode where the report takes two; and every column of the mode, 40 or
// 80, so that no row is cropped.
[[nodiscard]] bool NeedsPlainPresentation(TerminalSize window, int pcColumns);

// The band of the page a window shows: `rows` rows from `firstRow`, `columns` columns from the
// left (rows and columns counted from 0).
struct DisplayView {
    int firstRow = 0;
    int rows = 0;
    int columns = 0;
    int lastUsedRow = -1;  // the lowest row of the page that holds anything; -1 when all are blank
};

// The band ends at the row after the last one used, or at the cursor when that comes first: the
// last lines printed, the report and the prompt are always in it, and rows leave at the top.
[[nodiscard]] DisplayView ViewBand(int pcRows, int pcColumns, TerminalSize window, int lastUsedRow, int cursorRow);

// The band of the shown page of `pc`.
[[nodiscard]] DisplayView ViewOfDisplay(const VirtualPc& pc, TerminalSize window);

// The lowest row of the shown page with a character other than a blank on it, or a coloured
// background; -1 when there is none.
[[nodiscard]] int LastUsedRow(const VirtualPc& pc);

}  // namespace sift::platform
