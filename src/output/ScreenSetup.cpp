// Reading the display at start, the first use of the screen, and handing it back at exit.
#include "output/PrintedOutput.h"

namespace sift {
namespace {

using platform::VideoRegisters;

void CallVideo(PrintedOutput& out, VideoRegisters& regs) { out.dos.Pc().VideoBios(regs); }

std::uint16_t PageSizeFor(std::uint8_t columns, std::uint8_t rows) {
    const bool wide = columns == 80;
    switch (rows) {
        case 43: return wide ? 7136 : 3696;
        case 50: return wide ? 8256 : 4256;
        default: return wide ? 4096 : 2048;
    }
}

}  // namespace

void ScreenSetup(PrintedOutput& out) {
    ScreenState& s = out.screen;
    s.adapter = out.dos.Pc().Config().adapter;

    VideoRegisters mode;
    mode.ax = 0x0F00;
    CallVideo(out, mode);
    const std::uint8_t modeFound = mode.al();
    const std::uint8_t columnsFound = mode.ah();
    const std::uint8_t pageShown = mode.bh();

    VideoRegisters rows;
    rows.ax = 0x1130;
    rows.bx = 0;
    rows.dx = 24;
    CallVideo(out, rows);
    const auto rowsFound = static_cast<std::uint8_t>(rows.dl() + 1);

    const bool mono = modeFound == 7 || modeFound == 0x0F;
    if (mono) {
        s.textMode = 7;
        s.columns = 80;
        s.videoSegment = 0xB000;
    } else {
        const bool narrow = columnsFound == 40;
        const bool odd = modeFound == 1 || modeFound == 3 || modeFound == 5;
        s.textMode = static_cast<std::uint8_t>((narrow ? 0 : 2) + (odd ? 1 : 0));
        s.columns = narrow ? 40 : 80;
        s.videoSegment = 0xB800;
    }
    s.rows = (rowsFound == 43 || rowsFound == 50) ? rowsFound : 25;
    s.textTop = 1;
    s.textBottom = static_cast<std::uint8_t>(s.rows - 1);
    s.pageSize = PageSizeFor(s.columns, s.rows);
    s.modeSwitchPending = !(modeFound == s.textMode && columnsFound == s.columns && rowsFound == s.rows);
    s.page = s.modeSwitchPending ? 0 : pageShown;
    s.pageAtStart = s.page;
    VideoRegisters page;
    page.ax = static_cast<std::uint16_t>(0x0500 | s.page);
    CallVideo(out, page);

    VideoRegisters cursor;
    cursor.ax = 0x0300;
    cursor.bx = VideoRegisters::Pair(s.page, 0);
    CallVideo(out, cursor);
    if (s.modeSwitchPending) {
        s.row = 1;
        s.column = 1;
    } else {
        s.row = static_cast<std::uint8_t>(cursor.dh() + 1);
        s.column = static_cast<std::uint8_t>(cursor.dl() + 1);
        if (s.row >= s.rows) {
            s.row = static_cast<std::uint8_t>(s.rows - 1);
            s.scrollPending = true;
        }
    }
    s.shapeAtStart = cursor.cx;
    if (cursor.ch() > cursor.cl()) s.shapeAtStart = (s.textMode == 7 && s.rows == 25) ? 0x0C0C : 0x0707;

    s.textAttribute = 0x07;
    s.fillAttribute = 0x07;
    s.redirectedColumn = 1;
    s.shapeSet = kNoShape;
    s.used = false;
}

void FirstUseOfScreen(PrintedOutput& out) {
    ScreenState& s = out.screen;
    s.used = true;
    if (s.modeSwitchPending) {
        VideoRegisters set;
        set.ax = s.textMode;
        CallVideo(out, set);
        VideoRegisters page;
        page.ax = static_cast<std::uint16_t>(0x0500 | s.page);
        CallVideo(out, page);
    }
    if (s.scrollPending) ScrollTextArea(out);
}

void ScreenRestore(PrintedOutput& out) {
    ScreenState& s = out.screen;
    HandCursorToBios(out, s.row, s.column > s.columns ? s.columns : s.column);
    VideoRegisters page;
    page.ax = static_cast<std::uint16_t>(0x0500 | s.pageAtStart);
    CallVideo(out, page);
    VideoRegisters move;
    move.ax = 0x0200;
    move.bx = VideoRegisters::Pair(s.pageAtStart, 0);
    move.dx = VideoRegisters::Pair(static_cast<std::uint8_t>(s.row - 1), static_cast<std::uint8_t>((s.column > s.columns ? s.columns : s.column) - 1));
    CallVideo(out, move);
    VideoRegisters shape;
    shape.ax = 0x0100;
    shape.cx = s.shapeAtStart;
    CallVideo(out, shape);
}

}  // namespace sift
