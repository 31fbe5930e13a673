/*
 * Fits the emulated text page to a window: it picks the starting mode, tells when the window is
 * too small for a drawn view, and finds the band of rows to show. ViewOfDisplay scans video memory
 * through LastUsedRow and passes the result, with the cursor row, to ViewBand, which does
 * arithmetic only.
 */
#include "platform/DisplayView.h"

#include <algorithm>

namespace sift::platform {
namespace {

constexpr int kLeastColumns = 40;
constexpr int kLeastRows = 3;
constexpr int kLeastRowsNarrow = 5;

// The foreground colour is ignored, since a blank shows none of it.
bool BlankCell(std::uint8_t character, std::uint8_t attribute) {
    return (character == 0x20 || character == 0x00) && (attribute & 0x70) == 0;
}

}  // namespace

PcConfig PcConfigForTerminal(TerminalSize size) {
    PcConfig config;
    if (size.rows <= 0 || size.columns <= 0) return config;
    config.rows = size.rows >= 50 ? 50 : (size.rows >= 43 ? 43 : 25);
    if (size.columns < 80) config.mode = 1;
    return config;
}

bool NeedsPlainPresentation(TerminalSize window, int pcColumns) {
    if (window.columns < std::max(pcColumns, kLeastColumns)) return true;
    return window.rows < (pcColumns <= kLeastColumns ? kLeastRowsNarrow : kLeastRows);
}

DisplayView ViewBand(int pcRows, int pcColumns, TerminalSize window, int lastUsedRow, int cursorRow) {
    DisplayView view;
    // Keeping rows within 1 to pcRows also keeps the upper bound of the firstRow clamp from going
    // negative.
    view.rows = std::clamp(window.rows, 1, pcRows);
    view.columns = std::clamp(window.columns, 1, pcColumns);
    view.lastUsedRow = lastUsedRow;
    // A cursor far below the text (the clear blanking the bottom row) does not pull the band down.
    const int bottom = std::max(lastUsedRow, std::min(cursorRow, lastUsedRow + 1));
    // With 25 page rows, a 10-row window, last used row 14 and the cursor at 24, bottom is 15 and
    // the band is rows 6 to 15.
    view.firstRow = std::clamp(bottom - view.rows + 1, 0, pcRows - view.rows);
    return view;
}

int LastUsedRow(const VirtualPc& pc) {
    const std::uint32_t columns = pc.Columns();
    const std::uint32_t base =
        pc.VideoBase() + static_cast<std::uint32_t>(pc.ActivePage()) * pc.ReadWord(pcAddress::kPageSize);
    for (int row = pc.Rows() - 1; row >= 0; --row) {
        // Each cell takes two bytes, character then attribute.
        const std::uint32_t at = base + static_cast<std::uint32_t>(row) * columns * 2;
        for (std::uint32_t cell = 0; cell < columns; ++cell) {
            if (!BlankCell(pc.ReadByte(at + 2 * cell), pc.ReadByte(at + 2 * cell + 1))) return row;
        }
    }
    return -1;
}

DisplayView ViewOfDisplay(const VirtualPc& pc, TerminalSize window) {
    const std::uint8_t page = pc.ActivePage();
    return ViewBand(pc.Rows(), pc.Columns(), window, LastUsedRow(pc), pc.CursorRow(page));
}

}  // namespace sift::platform
