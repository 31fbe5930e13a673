/*
 * Turns the cells of the shown page into bytes for a plain terminal by moving a write position,
 * `row_` and `column_`, forward towards the cursor. CatchUp stops at the cursor, while Finish goes
 * on to the last used row; both send whole rows through WriteRestOfRow. `lineOpen_` records that a
 * line end is still owed. Scrolled and SkipToCursor move the position without writing, so that it
 * keeps pointing at the first cell not yet written.
 */
#include "platform/PlainLines.h"

#include <algorithm>

#include "platform/DisplayView.h"

namespace sift::platform {
namespace {

std::uint32_t RowBase(const VirtualPc& pc, int row) {
    const std::uint32_t page =
        pc.VideoBase() + static_cast<std::uint32_t>(pc.ActivePage()) * pc.ReadWord(pcAddress::kPageSize);
    // A cell takes two bytes, character then attribute, so row 3 of an 80-column page starts 480
    // bytes into it.
    return page + static_cast<std::uint32_t>(row) * pc.Columns() * 2;
}

std::uint8_t CellAt(const VirtualPc& pc, std::uint32_t rowBase, int column) {
    return pc.ReadByte(rowBase + 2 * static_cast<std::uint32_t>(column));
}

bool BlankCharacter(std::uint8_t c) { return c == 0x20 || c == 0x00; }

}  // namespace

void PlainLines::Append(std::uint8_t cell, std::vector<std::uint8_t>& out) {
    const Glyph& glyph = glyphs_[cell];
    out.insert(out.end(), glyph.bytes.begin(), glyph.bytes.begin() + glyph.length);
    lineOpen_ = true;
}

void PlainLines::EndLine(std::vector<std::uint8_t>& out) {
    out.push_back(0x0D);
    out.push_back(0x0A);
    lineOpen_ = false;
}

void PlainLines::AppendTeletype(std::uint8_t character, std::vector<std::uint8_t>& out) {
    if (character == 0x0D) {
        out.push_back(character);
    } else if (character == 0x0A) {
        out.push_back(character);
        lineOpen_ = false;
    } else if (character >= 0x20) {
        Append(character, out);  // the bell and the backspace have no plain form
    }
}

void PlainLines::WriteRestOfRow(const VirtualPc& pc, std::vector<std::uint8_t>& out) {
    const int columns = pc.Columns();
    const std::uint32_t base = RowBase(pc, row_);
    // Trailing blanks are trimmed, but not back past `column_`. Text in the last column leaves
    // `end` equal to `columns`, so no CR LF is sent and the next row continues the same line.
    int end = columns;
    while (end > column_ && BlankCharacter(CellAt(pc, base, end - 1))) --end;
    for (int c = column_; c < end; ++c) Append(CellAt(pc, base, c), out);
    if (end < columns) EndLine(out);
    ++row_;
    column_ = 0;
}

void PlainLines::CatchUp(const VirtualPc& pc, std::vector<std::uint8_t>& out) {
    const std::uint8_t page = pc.ActivePage();
    const int row = std::min<int>(pc.CursorRow(page), pc.Rows() - 1);
    // The column may equal the row's width, which means the whole row is to be written.
    const int column = std::min<int>(pc.CursorColumn(page), pc.Columns());
    // A cursor moved back (the hand-back at exit) leaves nothing to write.
    if (row < row_ || (row == row_ && column <= column_)) return;
    while (row_ < row) WriteRestOfRow(pc, out);
    const std::uint32_t base = RowBase(pc, row_);
    for (; column_ < column; ++column_) Append(CellAt(pc, base, column_), out);
}

void PlainLines::Finish(const VirtualPc& pc, std::vector<std::uint8_t>& out) {
    CatchUp(pc, out);
    const int lastUsed = LastUsedRow(pc);
    while (row_ <= lastUsed) WriteRestOfRow(pc, out);
    if (lineOpen_) EndLine(out);
}

void PlainLines::RepeatOpenLine(const VirtualPc& pc, std::vector<std::uint8_t>& out) {
    if (!lineOpen_ || row_ >= pc.Rows()) return;
    out.push_back(0x0D);
    const std::uint32_t base = RowBase(pc, row_);
    for (int c = 0; c < column_; ++c) Append(CellAt(pc, base, c), out);
}

void PlainLines::SkipToCursor(const VirtualPc& pc) {
    const std::uint8_t page = pc.ActivePage();
    const int row = pc.CursorRow(page);
    const int column = std::min<int>(pc.CursorColumn(page), pc.Columns());
    if (row > row_ || (row == row_ && column > column_)) {
        row_ = row;
        column_ = column;
        lineOpen_ = column > 0;
    }
}

void PlainLines::Scrolled(int top, int bottom, int lines) {
    if (row_ < top || row_ > bottom) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    // The position follows its text: at row 10, a scroll by 3 leaves it at row 7 with its column
    // kept. If that row left the window, writing restarts at the window's top left.
    row_ -= lines;
    if (row_ < top) {
        row_ = top;
        column_ = 0;
    }
}

}  // namespace sift::platform
