// Which rows of the display a small terminal shows, when it gets plain lines instead, and those lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/Cp437.h"
#include "platform/DisplayView.h"
#include "platform/PlainLines.h"

namespace sift::platform {
namespace {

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
        EXPECT_LT(std::max(c.lastUsed, 0), view.firstRow + view.rows) << c.what << ": the last line is cut off";
    }
}

TEST(DisplayView, PlainBelowTheLeastSize) {
    struct Case {
        TerminalSize window;
        int pcColumns;
        bool plain;
    };
    for (const Case c : {Case{{3, 80}, 80, false}, Case{{2, 80}, 80, true}, Case{{4, 40}, 40, true},
                         Case{{5, 40}, 40, false}, Case{{25, 39}, 40, true}, Case{{10, 30}, 40, true},
                         Case{{1, 200}, 80, true}, Case{{24, 80}, 80, false}}) {
        EXPECT_EQ(NeedsPlainPresentation(c.window, c.pcColumns), c.plain) << c.window.rows << "x" << c.window.columns;
    }
}

// Prints as the program does: cells stored, the cursor word moved, a line end through the BIOS.
class Screen {
public:
    Screen() : pc_(PcConfig{}) {}
    VirtualPc& Pc() { return pc_; }
    void Print(const std::string& text) {
        const std::uint8_t page = pc_.ActivePage();
        int row = pc_.CursorRow(page);
        int column = pc_.CursorColumn(page);
        for (const char ch : text) {
            if (column == pc_.Columns()) {
                column = 0;
                if (row == 23) {
                    Scroll();
                } else {
                    ++row;
                }
            }
            pc_.WriteByte(pc_.VideoBase() + static_cast<std::uint32_t>((row * pc_.Columns() + column) * 2), static_cast<std::uint8_t>(ch));
            ++column;
        }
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

private:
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
    const std::string summary = std::string(70, 'x') + " and twenty more bytes";
    screen.Print(summary);
    EXPECT_EQ(screen.CatchUp(), summary + "\r\n");
    screen.Print("");
    EXPECT_EQ(screen.CatchUp(), "\r\n") << "an empty line stays a line";
    for (const char ch : std::string("Hit any key")) screen.Pc().Teletype(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(screen.CatchUp(), "Hit any key") << "the prompt is shown before its line ends";
    EXPECT_EQ(screen.Finish(), "\r\n");
    EXPECT_EQ(screen.Finish(), "") << "nothing twice";
}

TEST(Glyphs, CellBytesAsATerminalShowsThem) {
    struct Case {
        std::uint8_t cell;
        const char* utf8;
        const char* ascii;
    };
    const Case cases[] = {
        {0x00, " ", " "},                 // the empty cell
        {0x01, "\xE2\x98\xBA", "?"},     // a control byte's own glyph
        {0x1A, "\xE2\x86\x92", "?"},
        {'A', "A", "A"},
        {'~', "~", "~"},
        {0x7F, "\xE2\x8C\x82", "?"},
        {0x82, "\xC3\xA9", "?"},         // two bytes
        {0xC4, "\xE2\x94\x80", "?"},     // a line of a box
        {0xFF, "\xC2\xA0", "?"},
    };
    for (const bool utf8 : {true, false}) {
        const auto& table = GlyphTable(utf8);
        for (const Case& c : cases) {
            const Glyph& g = table[c.cell];
            EXPECT_EQ(std::string(g.bytes.begin(), g.bytes.begin() + g.length), utf8 ? c.utf8 : c.ascii)
                << "cell " << int{c.cell} << (utf8 ? " in UTF-8" : " in ASCII");
        }
    }
}

}  // namespace
}  // namespace sift::platform
