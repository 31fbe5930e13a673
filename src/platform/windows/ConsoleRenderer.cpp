#include "platform/windows/ConsoleRenderer.h"

#include <algorithm>
#include <cstring>

#include "platform/Cp437.h"
#include "platform/DisplayView.h"

namespace sift::platform::windows {
namespace {

constexpr std::uint8_t kDefaultAttribute = 0x07;
// The blink bit is not shown, so cells that differ only in it look alike.
constexpr std::uint8_t kShownAttributeBits = 0x7F;

}  // namespace

// The PC's attribute byte and the console's colour attributes have the same layout: foreground
// blue, green, red, intensity in the low nibble, the background in the high one.
ConsoleCell CellOf(std::uint8_t character, std::uint8_t attribute, std::uint16_t consoleColours) {
    const auto shown = static_cast<std::uint8_t>(attribute & kShownAttributeBits);
    return {Cp437CodePoint(character), shown == kDefaultAttribute ? consoleColours : std::uint16_t{shown}};
}

bool ConsoleRenderer::Geometry::operator==(const Geometry& other) const {
    return columns == other.columns && rows == other.rows && base == other.base && firstRow == other.firstRow &&
           window.top == other.window.top && window.left == other.window.left && window.rows == other.window.rows &&
           window.columns == other.window.columns && window.bufferColumns == other.window.bufferColumns;
}

void ConsoleRenderer::Draw(VirtualPc& pc, ConsoleSurface& surface) {
    const ConsoleWindow window = surface.Window();
    if (window.rows <= 0 || window.columns <= 0) return;
    Geometry now;
    now.columns = pc.Columns();
    now.rows = pc.Rows();
    now.base = pc.VideoBase() + static_cast<std::uint32_t>(pc.ActivePage()) * pc.ReadWord(pcAddress::kPageSize);
    const DisplayView view = ViewOfDisplay(pc, TerminalSize{window.rows, window.columns});
    now.firstRow = view.firstRow;
    now.window = window;
    handBackLine_ = view.lastUsedRow >= view.firstRow ? view.lastUsedRow - view.firstRow + 1 : 0;
    const bool full = !drawn_ || !(now == geometry_);
    const auto rowBytes = static_cast<std::size_t>(now.columns) * 2;
    // A geometry the PC's modes never give (the BIOS data area written by hand) is not drawn.
    if (now.columns <= 0 || now.rows <= 0 || static_cast<std::size_t>(now.columns * now.rows) > kMaxCells) return;
    if (full) {
        geometry_ = now;
        shadow_.assign(rowBytes * static_cast<std::size_t>(now.rows), 0);
        surface.Clear(window.top, window.rows, consoleColours_);
        drawn_ = true;
    }
    // Rows and columns the window does not have are kept but not drawn.
    const int rows = view.rows;
    const int columns = view.columns;
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        const std::size_t at = rowBytes * static_cast<std::size_t>(now.firstRow + row);
        const std::span<std::uint8_t> cells =
            pc.Bytes(now.base + static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(rowBytes));
        if (cells.size() < rowBytes) break;  // a page that runs past the end of memory
        if (!full && std::memcmp(cells.data(), shadow_.data() + at, rowBytes) == 0) continue;
        std::memcpy(shadow_.data() + at, cells.data(), rowBytes);
        if (first < 0) first = row;
        last = row;
    }
    if (first < 0) return;
    // One block from the first changed row to the last: one call, however many rows changed.
    const int count = last - first + 1;
    cells_.resize(static_cast<std::size_t>(count * columns));
    for (int row = 0; row < count; ++row) {
        const std::uint8_t* cells = shadow_.data() + rowBytes * static_cast<std::size_t>(now.firstRow + first + row);
        for (int column = 0; column < columns; ++column) {
            cells_[static_cast<std::size_t>(row * columns + column)] =
                CellOf(cells[2 * column], cells[2 * column + 1], consoleColours_);
        }
    }
    surface.Write(cells_, columns, count, window.top + first, window.left);
}

ConsoleRenderer::Cell ConsoleRenderer::HandBackPosition() const {
    return {geometry_.window.top + handBackLine_, geometry_.window.left};
}

ConsoleRenderer::Cell ConsoleRenderer::PrintPosition(const VirtualPc& pc) const {
    const std::uint8_t page = pc.ActivePage();
    const int rowsShown = std::max(std::min<int>(geometry_.rows - geometry_.firstRow, geometry_.window.rows), 1);
    const int row = std::clamp(pc.CursorRow(page) - geometry_.firstRow, 0, rowsShown - 1);
    const int column = std::min<int>(pc.CursorColumn(page), std::max(geometry_.window.columns - 1, 0));
    return {geometry_.window.top + row, geometry_.window.left + column};
}

}  // namespace sift::platform::windows
