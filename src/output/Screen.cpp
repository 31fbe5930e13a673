// Characters stored straight into text video memory, line ends, scrolling, clearing, and the cursor
// kept hidden while the system runs.
#include <cstring>

#include "output/PrintedOutput.h"
#include "output/ScreenWriter.h"
#include "output/VideoCalls.h"

namespace sift {
namespace {

using platform::VideoRegisters;

constexpr std::uint8_t kDisplayDisabled = 0x01;
constexpr std::uint8_t kVerticalRetrace = 0x08;

// The screen's entry points call this before they touch the display. FirstUseOfScreen sets the
// flag itself, so its pending mode switch and scroll run once.
void EnsureUsed(PrintedOutput& out) {
    if (!out.screen.used) FirstUseOfScreen(out);
}

// The cells from (row, column) on, `count` of them, in video memory.
std::uint8_t* CellAddress(PrintedOutput& out, std::uint8_t row, std::uint8_t column, std::size_t count) {
    const ScreenState& s = out.screen;
    // Two bytes a cell, character then attribute. Row 2, column 5 of 80 columns on page 1 with
    // 4096-byte pages gives (80 + 4) * 2 + 4096 = 4264.
    const std::uint32_t offset = (static_cast<std::uint32_t>(row - 1) * s.columns + (column - 1u)) * 2u +
                                 static_cast<std::uint32_t>(s.page) * s.pageSize;
    return out.dos.Pc()
        .Bytes(static_cast<std::uint32_t>(s.videoSegment) * 16 + offset, static_cast<std::uint32_t>(2 * count))
        .data();
}

// Writes the page's cursor word, row in the high byte, straight into BIOS memory without a BIOS
// call. On a full row the column stored is W, one past the last zero-based column.
void SetBiosCursorWord(PrintedOutput& out) {
    const ScreenState& s = out.screen;
    out.dos.Pc().WriteWord(
        platform::pcAddress::kCursorPositions + 2u * s.page,
        VideoRegisters::Pair(static_cast<std::uint8_t>(s.row - 1), static_cast<std::uint8_t>(s.column - 1)));
}

// Stores cells in step with a CGA's display, so that it shows no snow.
void StoreCellsOnCga(PrintedOutput& out, std::uint8_t* cells, const std::uint8_t* text, std::size_t count,
                     std::uint8_t attribute) {
    platform::VirtualPc& pc = out.dos.Pc();
    for (std::size_t i = 0; i < count; ++i) {
        // Interrupts stay off from reading the status to storing the cell; a handler running in
        // between could use up the blanking interval.
        pc.DisableInterrupts();
        std::uint8_t status = pc.ReadPort(platform::pcPort::kCgaStatus);
        if ((status & kVerticalRetrace) != 0) {
            // The whole retrace is long enough for the rest of the run.
            for (; i < count; ++i) {
                cells[2 * i] = text[i];
                cells[2 * i + 1] = attribute;
            }
            pc.EnableInterrupts();
            return;
        }
        // A blanking interval already under way may be nearly over, so it is left to end and the
        // start of the next one is awaited. Interrupts are let in between these polls.
        while ((status & kDisplayDisabled) != 0) {
            pc.EnableInterrupts();
            pc.DisableInterrupts();
            status = pc.ReadPort(platform::pcPort::kCgaStatus);
        }
        while ((status & kDisplayDisabled) == 0) status = pc.ReadPort(platform::pcPort::kCgaStatus);
        cells[2 * i] = text[i];
        cells[2 * i + 1] = attribute;
        pc.EnableInterrupts();
    }
}

// Stores a run that fits in the current row, in one pass.
void StoreRun(PrintedOutput& out, const std::uint8_t* text, std::size_t count) {
    // The caller keeps count within W + 1 - column, so the run never leaves the row and column
    // ends at W + 1 at most: 78 plus 3 gives 81 on 80 columns.
    ScreenState& s = out.screen;
    std::uint8_t* cells = CellAddress(out, s.row, s.column, count);
    if (s.adapter == platform::Adapter::cga) {
        StoreCellsOnCga(out, cells, text, count, s.textAttribute);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            cells[2 * i] = text[i];
            cells[2 * i + 1] = s.textAttribute;
        }
    }
    s.column = static_cast<std::uint8_t>(s.column + count);
    SetBiosCursorWord(out);
    // Until the cursor has been hidden, a store also goes through the BIOS, which hides it. Column
    // W + 1 is not on the row, so the last column is passed instead.
    if (s.shapeSet != kHiddenCursor) {
        HandCursorToBios(out, s.row, s.column > s.columns ? s.columns : s.column);
    }
}

void NextRow(PrintedOutput& out) {
    ScreenState& s = out.screen;
    // At the bottom of the text area the contents move up and the row number stays, so printing
    // never reaches row R.
    if (s.row == s.textBottom) {
        ScrollTextArea(out);
    } else {
        ++s.row;
    }
}

}  // namespace

// Leaves the print position alone, so ClearScreen can use it to reach row R. The shape call is
// skipped once shapeSet records the hidden shape.
void HandCursorToBios(PrintedOutput& out, std::uint8_t row, std::uint8_t column) {
    ScreenState& s = out.screen;
    VideoRegisters move;
    move.ax = 0x0200;
    move.bx = VideoRegisters::Pair(s.page, 0);
    move.dx = VideoRegisters::Pair(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1));
    CallVideo(out, move);
    if (s.shapeSet != kHiddenCursor) {
        VideoRegisters shape;
        shape.ax = 0x0100;
        shape.cx = kHiddenCursor;
        CallVideo(out, shape);
        s.shapeSet = kHiddenCursor;
    }
}

void ScrollTextArea(PrintedOutput& out) {
    const ScreenState& s = out.screen;
    VideoRegisters scroll;
    // AL = 0 blanks the whole window, which is what scrolling a one-row area by a line amounts to.
    // For rows 1 to 24 of 80 columns, AX is 0x0601, CX 0 and DX 0x174F.
    scroll.ax = static_cast<std::uint16_t>(0x0600 | (s.textTop == s.textBottom ? 0 : 1));
    scroll.bx = VideoRegisters::Pair(s.fillAttribute, 0);
    scroll.cx = VideoRegisters::Pair(static_cast<std::uint8_t>(s.textTop - 1), 0);
    scroll.dx =
        VideoRegisters::Pair(static_cast<std::uint8_t>(s.textBottom - 1), static_cast<std::uint8_t>(s.columns - 1));
    CallVideo(out, scroll);
}

void ScreenWriteText(PrintedOutput& out, std::span<const std::uint8_t> text) {
    EnsureUsed(out);
    ScreenState& s = out.screen;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] < 0x20) {
            ++at;  // never printed on the screen by this system
            continue;
        }
        // Wrapping waits for another printable character, so a text that exactly fills the row,
        // followed by a line end, advances one row and not two.
        if (s.column == s.columns + 1) {
            // The wrap hands nothing to the BIOS cursor, unlike a line end.
            s.column = 1;
            NextRow(out);
        }
        // At least 1 after the wrap above, so each run makes progress. Five characters at column
        // 78 of 80 go out as 3, then 2 on the next row.
        const std::size_t room = static_cast<std::size_t>(s.columns + 1 - s.column);
        std::size_t n = 0;
        while (n < room && at + n < text.size() && text[at + n] >= 0x20) ++n;
        StoreRun(out, text.data() + at, n);
        at += n;
    }
}

void ScreenLineEnd(PrintedOutput& out) {
    EnsureUsed(out);
    ScreenState& s = out.screen;
    s.column = 1;
    NextRow(out);
    HandCursorToBios(out, s.row, s.column);
}

void ClearScreen(PrintedOutput& out) {
    EnsureUsed(out);
    ScreenState& s = out.screen;
    VideoRegisters blank;
    blank.ax = 0x0600;
    blank.bx = VideoRegisters::Pair(s.fillAttribute, 0);
    blank.cx = VideoRegisters::Pair(static_cast<std::uint8_t>(s.textTop - 1), 0);
    blank.dx =
        VideoRegisters::Pair(static_cast<std::uint8_t>(s.textBottom - 1), static_cast<std::uint8_t>(s.columns - 1));
    CallVideo(out, blank);

    s.shapeSet = kNoShape;  // so that the hidden shape is given again
    HandCursorToBios(out, s.textTop, 1);

    // Function 09h writes at the BIOS cursor without moving it, so the cursor must be on row R
    // first; a count of W spaces then fills that row.
    HandCursorToBios(out, s.rows, 1);
    VideoRegisters bottom;
    bottom.ax = 0x0920;
    bottom.bx = VideoRegisters::Pair(s.page, s.fillAttribute);
    bottom.cx = s.columns;
    CallVideo(out, bottom);
    HandCursorToBios(out, s.textTop, 1);

    s.row = s.textTop;
    s.column = 1;
    HandCursorToBios(out, s.row, s.column);
}

}  // namespace sift
