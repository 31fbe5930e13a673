// Which rows of the display a small terminal shows, when it gets plain lines instead, and those lines.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "platform/Cp437.h"
#include "platform/DisplayView.h"
#include "platform/PlainLines.h"

namespace sift::platform {
namespace {

// The band must lie within the page and must not end above the last used row, whatever the size of
// the window.
TEST(DisplayView, BandHoldsThePrintPositionAndTheRowsAboveIt) {
    struct Case {
        const char* what;
        int pcRows;
        TerminalSize window;
        int lastUsed;
        int cursor;
        int firstRow;
        int rows;
    };
    // On a window shorter than the page the band normally ends at the cursor's row: 23 rows with
    // the cursor on row 23 start at 23 - 23 + 1 = 1, and 12 rows at 12. It does not start above
    // row 0. With the cursor far below the text, 24 - 12 + 1 = 13 would hide the text on row 0, so
    // the band stays at 0.
    for (const Case c : {
             Case{"80x25 shows all", 25, {25, 80}, 23, 24, 0, 25},
             Case{"taller terminal shows all", 25, {40, 100}, 24, 24, 0, 25},
             Case{"80x24, 23 lines and the print row", 25, {24, 80}, 22, 23, 0, 24},
             Case{"80x24, prompt on the bottom row", 25, {24, 80}, 24, 24, 1, 24},
             Case{"80x23, summary on row 23", 25, {23, 80}, 22, 23, 1, 23},
             Case{"80x12, text area full", 25, {12, 80}, 22, 23, 12, 12},
             Case{"80x12, three lines", 25, {12, 80}, 2, 3, 0, 12},
             Case{"80x3, report, blank, prompt", 25, {3, 80}, 9, 9, 7, 3},
             Case{"cursor far below the text", 25, {12, 80}, 0, 24, 0, 12},
             Case{"blank page", 25, {12, 80}, -1, 0, 0, 12},
             Case{"50-row page on 45 rows", 50, {45, 80}, 48, 49, 5, 45},
         }) {
        const DisplayView view = ViewBand(c.pcRows, 80, c.window, c.lastUsed, c.cursor);
        EXPECT_EQ(view.firstRow, c.firstRow) << c.what;
        EXPECT_EQ(view.rows, c.rows) << c.what;
        EXPECT_LE(view.firstRow + view.rows, c.pcRows) << c.what;
        // A blank page has -1 as its last used row; it is taken as row 0, so that the same check
        // holds for it.
        EXPECT_LT(std::max(c.lastUsed, 0), view.firstRow + view.rows) << c.what << ": the last line is cut off";
    }
}

TEST(DisplayView, PlainBelowTheLeastSizeOrTheModesWidth) {
    struct Case {
        TerminalSize window;
        int pcColumns;
        bool plain;
    };
    // The least height depends on the mode: 3 rows do at 80 columns, while 40 columns need 5 and 4
    // are too few. The width is held against the mode's, so a 24x40 window is plain for 80 columns
    // but not for 40, and spare width does not make up for missing rows.
    for (const Case c :
         {Case{{3, 80}, 80, false}, Case{{2, 80}, 80, true}, Case{{4, 40}, 40, true}, Case{{5, 40}, 40, false},
          Case{{25, 39}, 40, true}, Case{{10, 30}, 40, true}, Case{{1, 200}, 80, true}, Case{{24, 80}, 80, false},
          Case{{24, 79}, 80, true}, Case{{24, 40}, 80, true}, Case{{24, 40}, 40, false}, Case{{24, 120}, 80, false}}) {
        EXPECT_EQ(NeedsPlainPresentation(c.window, c.pcColumns), c.plain) << c.window.rows << "x" << c.window.columns;
    }
}

// Prints as the program does: cells stored, the cursor word moved, a line end through the BIOS.
class Screen {
public:
    Screen() : pc_(PcConfig{}) {}
    VirtualPc& Pc() { return pc_; }
    // Text goes straight into video memory, starting where the BIOS cursor stands. Only the
    // character byte of a cell is written; its attribute stays.
    void Print(const std::string& text) {
        const std::uint8_t page = pc_.ActivePage();
        int row = pc_.CursorRow(page);
        int column = pc_.CursorColumn(page);
        for (const char ch : text) {
            // The wrap waits for the next character, so a text of exactly 80 bytes stays on one
            // row. On row 23 the wrap scrolls instead and the row number stays the same.
            if (column == pc_.Columns()) {
                column = 0;
                if (row == 23) {
                    Scroll();
                } else {
                    ++row;
                }
            }
            // A cell is two bytes, so row 1, column 2 of an 80-column page lies at (80 + 2) * 2 =
            // 164.
            pc_.WriteByte(pc_.VideoBase() + static_cast<std::uint32_t>((row * pc_.Columns() + column) * 2),
                          static_cast<std::uint8_t>(ch));
            ++column;
        }
        // The cursor goes behind the text before a scroll can happen, so the CatchUp within Scroll
        // finds it at the end of the line and not at an older place.
        Move(row, column);
        if (row == 23) {
            Scroll();
        } else {
            ++row;
        }
        Move(row, 0);
    }
    void Scroll() {
        VideoRegisters regs;
        // BIOS function 06h, up by one line, over rows 0 to 23; row 24 does not move. The top row
        // is lost in the call, so CatchUp has to read it first, and Scrolled is told the rows and
        // the count afterwards.
        regs.ax = 0x0601;
        regs.bx = 0x0700;
        regs.dx = VideoRegisters::Pair(23, 79);
        lines_.CatchUp(pc_, out_);  // what the host does before the call
        pc_.VideoBios(regs);
        lines_.Scrolled(regs.ch(), regs.dh(), regs.al());
    }
    void Move(int row, int column) {
        VideoRegisters regs;
        regs.ax = 0x0200;
        // Pair puts the row in the high byte and the column in the low one, as the BIOS expects in
        // DX: row 23, column 79 is 0x174F.
        regs.dx = VideoRegisters::Pair(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
        pc_.VideoBios(regs);
    }
    std::string CatchUp() {
        lines_.CatchUp(pc_, out_);
        return Take();
    }
    std::string Finish() {
        lines_.Finish(pc_, out_);
        return Take();
    }
    std::string Repeat() {
        lines_.RepeatOpenLine(pc_, out_);
        return Take();
    }

private:
    // Emptying the buffer makes each result hold only what came since the last one. Output that
    // Scroll caused in between waits here for the next call.
    std::string Take() {
        std::string s(out_.begin(), out_.end());
        out_.clear();
        return s;
    }
    VirtualPc pc_;
    PlainLines lines_{false};
    std::vector<std::uint8_t> out_;
};

TEST(PlainLines, EveryLineOnceInOrderAcrossScrolls) {
    Screen screen;
    std::string expected;
    std::string got;
    for (int i = 1; i <= 60; ++i) {
        const std::string line = "Dropped line " + std::to_string(i);
        screen.Print(line);
        expected += line + "\r\n";
        if (i % 7 == 0) got += screen.CatchUp();  // now and then, as frames come
    }
    got += screen.Finish();
    EXPECT_EQ(got, expected);
}

TEST(PlainLines, WrappedTextIsOneLineAndAPartialLineIsEnded) {
    Screen screen;
    // 70 + 22 = 92 bytes fill one row and put 12 on the next; the two rows must come out as one
    // line, with no line end at column 80.
    const std::string summary = std::string(70, 'x') + " and twenty more bytes";
    screen.Print(summary);
    EXPECT_EQ(screen.CatchUp(), summary + "\r\n");
    // Stores no cell and only moves the cursor down, so the empty line can be told from unused
    // rows by the cursor alone.
    screen.Print("");
    EXPECT_EQ(screen.CatchUp(), "\r\n") << "an empty line stays a line";
    for (const char ch : std::string("Hit any key")) screen.Pc().Teletype(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(screen.CatchUp(), "Hit any key") << "the prompt is shown before its line ends";
    EXPECT_EQ(screen.Finish(), "\r\n");
    EXPECT_EQ(screen.Finish(), "") << "nothing twice";
}

// After a stop the shell has written its lines: the prompt that awaits its key is shown again,
// from its start; a line that has ended is not.
TEST(PlainLines, TheOpenLineIsShownAgain) {
    Screen screen;
    screen.Print("Out of string space");
    // The ended line has not been given out yet. Repeat leaves it for the CatchUp below, which
    // still delivers it.
    EXPECT_EQ(screen.Repeat(), "") << "no line open";
    for (const char ch : std::string("Hit any key")) screen.Pc().Teletype(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(screen.CatchUp(), "Out of string space\r\nHit any key");
    // The CR returns to the start of the terminal's line, and no line feed follows, so the line
    // stays open and can be repeated once more.
    EXPECT_EQ(screen.Repeat(), "\rHit any key");
    EXPECT_EQ(screen.Repeat(), "\rHit any key") << "again at a second continue";
    EXPECT_EQ(screen.Finish(), "\r\n");
    EXPECT_EQ(screen.Repeat(), "") << "the line has ended";
}

TEST(Glyphs, CellBytesAsATerminalShowsThem) {
    struct Case {
        std::uint8_t cell;
        const char* utf8;
        const char* ascii;
    };
    const Case cases[] = {
        {0x00, " ", " "},             // the empty cell
        {0x01, "\xE2\x98\xBA", "?"},  // a control byte's own glyph
        {0x1A, "\xE2\x86\x92", "?"},
        {'A', "A", "A"},
        {'~', "~", "~"},
        {0x7F, "\xE2\x8C\x82", "?"},
        {0x82, "\xC3\xA9", "?"},      // two bytes
        {0xC4, "\xE2\x94\x80", "?"},  // a line of a box
        {0xFF, "\xC2\xA0", "?"},
    };
    // In ASCII a byte without a printable character of its own becomes a question mark, except the
    // empty cell, which stays a blank in both tables.
    for (const bool utf8 : {true, false}) {
        const auto& table = GlyphTable(utf8);
        for (const Case& c : cases) {
            const Glyph& g = table[c.cell];
            // A glyph takes one to three bytes here, so only the first length bytes of its array
            // count.
            EXPECT_EQ(std::string(g.bytes.begin(), g.bytes.begin() + g.length), utf8 ? c.utf8 : c.ascii)
                << "cell " << int{c.cell} << (utf8 ? " in UTF-8" : " in ASCII");
        }
    }
}

// The machine is found with all 32 KB of text video memory blank, however a part is first reached.
TEST(VideoMemory, FoundBlankHoweverFirstReached) {
    constexpr std::uint32_t kColour = pcAddress::kColourSegment;
    // Looks at whole cells, a space with attribute 0x07, so from must be the even address of a
    // cell's character byte.
    auto blank = [](const VirtualPc& pc, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t a = from; a < to; a += 2) {
            if (pc.ReadByte(a) != 0x20 || pc.ReadByte(a + 1) != 0x07) return false;
        }
        return true;
    };
    auto video = [](VirtualPc& pc, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
        VideoRegisters regs;
        regs.ax = ax;
        regs.bx = bx;
        regs.cx = cx;
        regs.dx = dx;
        pc.VideoBios(regs);
    };
    struct Case {
        const char* how;
        std::uint8_t rows;
        // A plain function pointer, so the lambdas in the table can capture nothing; kColour is
        // usable in them because it is constexpr.
        bool (*reached)(VirtualPc& pc);
    };
    const Case cases[] = {
        {"read a byte of page 3", 25,
         [](VirtualPc& pc) {
             return pc.ReadByte(kColour + 3 * 4096 + 10) == 0x20 && pc.ReadByte(kColour + 3 * 4096 + 11) == 0x07;
         }},
        {"the bytes of page 7", 25,
         [](VirtualPc& pc) {
             // Reaches the last 4096 of the 32 KB through a span, in one step and without a
             // ReadByte before it.
             const auto cells = pc.Bytes(kColour + 7 * 4096, 4096);
             for (std::size_t i = 0; i < cells.size(); i += 2) {
                 if (cells[i] != 0x20 || cells[i + 1] != 0x07) return false;
             }
             return true;
         }},
        {"a byte written on page 1", 25,
         [](VirtualPc& pc) {
             // Writing one byte must not leave its surroundings unset: the attribute of the same
             // cell and the next cell must already read as blank.
             pc.WriteByte(kColour + 4096, 'P');
             return pc.ReadByte(kColour + 4096) == 'P' && pc.ReadByte(kColour + 4097) == 0x07 &&
                    pc.ReadByte(kColour + 4098) == 0x20;
         }},
        {"the last row of 43, then the page after", 43,
         [](VirtualPc& pc) {
             // 43 rows of 160 bytes are 6880, more than the 4096 of a 25-row page, so the distance
             // to the next page is read from the BIOS data.
             const std::uint32_t page = pc.ReadWord(pcAddress::kPageSize);
             return pc.ReadByte(kColour + 42 * 160) == 0x20 && pc.ReadByte(kColour + page + 1) == 0x07;
         }},
        {"page 2 shown and scrolled", 25,
         [](VirtualPc& pc) {
             VideoRegisters select;
             select.ax = 0x0502;
             pc.VideoBios(select);
             VideoRegisters scroll;
             scroll.ax = 0x0601;
             // The row scrolled in gets attribute 0x1E, which sets it apart from the blanks that
             // were there before: row 0 still shows 0x07 and row 24 shows the new one.
             scroll.bx = 0x1E00;
             scroll.dx = VideoRegisters::Pair(24, 79);
             pc.VideoBios(scroll);
             const auto top = pc.RowText(0);
             return std::all_of(top.begin(), top.end(), [](std::uint8_t c) { return c == 0x20; }) &&
                    pc.CellAttribute(0, 0) == 0x07 && pc.CellAttribute(24, 0) == 0x1E;
         }},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so that memory reached by an earlier case cannot help a
        // later one.
        PcConfig config;
        config.rows = c.rows;
        VirtualPc pc(config);
        EXPECT_TRUE(c.reached(pc)) << c.how;
        // Checks a stretch away from the pages the 25-row cases reach, so blanking only the page
        // that was touched would not be enough.
        EXPECT_TRUE(blank(pc, kColour + 4096 * 4, kColour + 4096 * 5)) << c.how << ": page 4";
    }

    // A mode set clears its own window only: the colour window's blanks outlast a monochrome one.
    VirtualPc pc{PcConfig{}};
    video(pc, 0x0007);
    // Offset 5000 lies past the 4000 bytes of one screen, so the mode set must have blanked more
    // than the visible page.
    EXPECT_EQ(pc.ReadByte(pcAddress::kMonoSegment + 5000), 0x20);
    video(pc, 0x0083);  // colour again, memory kept
    EXPECT_TRUE(blank(pc, kColour, kColour + 0x8000));
}

}  // namespace
}  // namespace sift::platform
