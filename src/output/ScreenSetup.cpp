// Reading the display at start: the adapter, the text mode to use, its rows, the page and the
// cursor. Nothing that can be seen changes here; what the display needs is left pending for the
// first use of the screen.
#include <algorithm>

#include "output/AdapterClass.h"
#include "output/PrintedOutput.h"
#include "output/VideoCalls.h"

namespace sift {
namespace {

using platform::Adapter;
using platform::VideoRegisters;

// Bytes per display page; the pages of 43 and 50 rows are 0xE7, 0x1BE, 0x10A and 0x204 paragraphs.
struct PageSize {
    std::uint8_t columns;
    std::uint8_t rows;
    std::uint16_t bytes;
};

constexpr PageSize kPageSizes[] = {
    {40, 25, 2048},       {80, 25, 4096},       {40, 43, 0xE7 * 16},
    {80, 43, 0x1BE * 16}, {40, 50, 0x10A * 16}, {80, 50, 0x204 * 16},
};

// The text memory of each adapter: a text mode offers the pages it holds, eight at most.
struct TextMemory {
    Adapter adapter;
    std::uint32_t bytes;
};

constexpr TextMemory kTextMemory[] = {
    {Adapter::mda, 4096},  {Adapter::hercules, 4096}, {Adapter::cga, 16384},
    {Adapter::ega, 32768}, {Adapter::mcga, 32768},    {Adapter::vga, 32768},  // the window at B800h or B000h
};

constexpr std::uint32_t kMostPages = 8;

std::uint16_t PageSizeFor(std::uint8_t columns, std::uint8_t rows) {
    for (const PageSize& size : kPageSizes) {
        if (size.columns == columns && size.rows == rows) return size.bytes;
    }
    return static_cast<std::uint16_t>(columns * rows * 2);
}

bool PageOffered(const ScreenState& s, std::uint8_t page) {
    for (const TextMemory& memory : kTextMemory) {
        if (memory.adapter == s.adapter) return page < std::min(kMostPages, memory.bytes / s.pageSize);
    }
    return page == 0;
}

// Mode 7 on a monochrome display or after a monochrome mode; otherwise the colour text mode with
// the columns found, the odd one after an odd mode.
void ChooseTextMode(ScreenState& s, bool monochrome, std::uint8_t modeFound, std::uint8_t columnsFound) {
    if (monochrome || modeFound == 0x07 || modeFound == 0x0F) {
        s.textMode = 7;
        s.columns = 80;
        s.videoSegment = 0xB000;
        return;
    }
    const bool narrow = columnsFound == 40;
    const bool odd = modeFound == 1 || modeFound == 3 || modeFound == 5;
    s.textMode = static_cast<std::uint8_t>((narrow ? 0 : 2) + (odd ? 1 : 0));
    s.columns = narrow ? 40 : 80;
    s.videoSegment = 0xB800;
}

// 43 rows need the 350 lines that an ordinary colour display lacks; 50 rows need a VGA.
std::uint8_t RowsTaken(const ScreenState& s, std::uint8_t rowsFound) {
    const bool egaClass = s.adapter == Adapter::ega || s.adapter == Adapter::vga;
    if (rowsFound == 43 && egaClass && !s.ordinaryColourDisplay) return 43;
    if (rowsFound == 50 && s.adapter == Adapter::vga) return 50;
    return 25;
}

void TakeCursor(PrintedOutput& out) {
    ScreenState& s = out.screen;
    VideoRegisters cursor;
    cursor.ax = 0x0300;
    cursor.bx = VideoRegisters::Pair(s.page, 0);
    CallVideo(out, cursor);
    s.scrollPending = false;
    if (s.modeSwitchPending) {
        s.row = 1;
        s.column = 1;
    } else {
        s.row = static_cast<std::uint8_t>(cursor.dh() + 1);
        s.column = static_cast<std::uint8_t>(cursor.dl() + 1);
        // Printing never touches row R: the text area scrolls once at first use instead.
        if (s.row >= s.rows) {
            s.row = static_cast<std::uint8_t>(s.rows - 1);
            s.scrollPending = true;
        }
    }
    // A shape that shows nothing, hidden or inverted, would leave no cursor after the run.
    s.shapeAtStart = cursor.cx;
    if (cursor.ch() > cursor.cl()) s.shapeAtStart = (s.textMode == 7 && s.rows == 25) ? 0x0C0C : 0x0707;
}

}  // namespace

void ScreenSetup(PrintedOutput& out) {
    ScreenState& s = out.screen;
    const AdapterFound found = ClassifyAdapter(out.dos.Pc());
    s.adapter = found.adapter;
    s.ordinaryColourDisplay = found.ordinaryColourDisplay;

    VideoRegisters state;
    state.ax = 0x0F00;
    CallVideo(out, state);
    const std::uint8_t modeFound = state.al();
    const std::uint8_t columnsFound = state.ah();
    const std::uint8_t pageShown = state.bh();

    // DL stays 24 where the function does not exist.
    VideoRegisters font;
    font.ax = 0x1130;
    font.bx = 0;
    font.dx = 24;
    CallVideo(out, font);
    const auto rowsFound = static_cast<std::uint8_t>(font.dl() + 1);

    ChooseTextMode(s, found.monochromeDisplay, modeFound, columnsFound);
    s.rows = RowsTaken(s, rowsFound);
    s.textTop = 1;
    s.textBottom = static_cast<std::uint8_t>(s.rows - 1);
    s.pageSize = PageSizeFor(s.columns, s.rows);
    s.modeSwitchPending = modeFound != s.textMode || columnsFound != s.columns || rowsFound != s.rows;

    s.page = PageOffered(s, pageShown) ? pageShown : 0;
    SelectPage(out, s.page);
    TakeCursor(out);

    s.textAttribute = 0x07;
    s.fillAttribute = 0x07;
    s.redirectedColumn = 1;
    s.shapeSet = kNoShape;
    s.used = false;
}

}  // namespace sift
