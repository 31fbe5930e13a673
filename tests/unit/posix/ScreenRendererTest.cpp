// What reaches the terminal for a given state of the virtual display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/posix/ScreenRenderer.h"
#include "support/Video.h"

namespace sift::platform::posix {
namespace {

// Collects one Compose call in a new vector, so the string holds the bytes of that frame alone and
// "" means that nothing was sent. The renderer remembers what it drew before, so the order of the
// Frame calls in a test is part of the test.
std::string Frame(ScreenRenderer& renderer, VirtualPc& pc, TerminalSize size) {
    std::vector<std::uint8_t> out;
    renderer.Compose(pc, size, out);
    return {out.begin(), out.end()};
}

// Writes straight into video memory, two bytes to a cell, character first and attribute second. At
// 80 columns, row 2 column 0 lies (2 * 80 + 0) * 2 = 320 bytes after the base. The column count is
// read on each call, so a test that changes the mode must do that first. Text past the end of a
// row runs on into the next one.
void Put(VirtualPc& pc, int row, int column, const std::string& text, std::uint8_t attribute = 0x07) {
    const std::uint32_t base = pc.VideoBase() + static_cast<std::uint32_t>((row * pc.Columns() + column) * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        pc.WriteByte(base + static_cast<std::uint32_t>(2 * i), static_cast<std::uint8_t>(text[i]));
        pc.WriteByte(base + static_cast<std::uint32_t>(2 * i + 1), attribute);
    }
}

using sift::test::Video;

bool Has(const std::string& frame, const std::string& part) { return frame.find(part) != std::string::npos; }

// Rows come first, then columns, in every TerminalSize here.
constexpr TerminalSize k80x25{25, 80};

TEST(ScreenRenderer, FirstFrameClearsAndLaterFramesDrawOnlyChangedRows) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    Put(pc, 0, 0, "Working...");
    const std::string first = Frame(renderer, pc, k80x25);
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The
    // colour reset stands before the erase because many terminals fill erased cells with the
    // current background.
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "the first frame starts by clearing";
    // Terminal positions count from 1, so row 0 column 0 of the display is 1;1.
    EXPECT_TRUE(Has(first, "\x1b[1;1HWorking...")) << first;
    EXPECT_TRUE(Has(first, "\x1b[25;1H")) << "every row is drawn";

    // The size and the display are as before, so even a cursor move would be a byte too many.
    EXPECT_EQ(Frame(renderer, pc, k80x25), "") << "nothing changed, nothing sent";

    Put(pc, 2, 0, "Dropped line 3");
    const std::string third = Frame(renderer, pc, k80x25);
    EXPECT_TRUE(Has(third, "\x1b[3;1HDropped line 3")) << third;
    EXPECT_FALSE(Has(third, "Working")) << "an unchanged row was drawn again";
    EXPECT_FALSE(Has(third, "\x1b[2J"));
}

// A terminal with fewer rows shows the band that ends at the print position; the band moving draws
// every row of it at its new place.
TEST(ScreenRenderer, ShortTerminalShowsTheBandOfThePrintPosition) {
    // The test runs from a band at the top, to one further down, to the hand-back and the redraw
    // after it. Each step relies on what the renderer kept from the one before.
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    Put(pc, 0, 0, "row one");
    // BIOS video function 2 sets the cursor from DX, with the row in the high byte and the column
    // in the low one: 0x0100 is row 1, column 0. A band of 12 rows ending there would start above
    // the display, so rows 0 to 11 are shown.
    Video(pc, 0x0200, 0, 0, 0x0100);
    const std::string top = Frame(renderer, pc, TerminalSize{12, 80});
    EXPECT_TRUE(Has(top, "\x1b[1;1Hrow one"));
    EXPECT_FALSE(Has(top, "\x1b[13;")) << "a row below the terminal was drawn";

    Put(pc, 22, 0, "row twenty-three");
    Video(pc, 0x0200, 0, 0, 0x1700);  // the print position on row 24
    const std::string band = Frame(renderer, pc, TerminalSize{12, 80});
    // The band now covers rows 12 to 23. Row 22 is therefore the band's row 10, which the terminal
    // counts as 11.
    EXPECT_TRUE(Has(band, "\x1b[11;1Hrow twenty-three")) << band;
    EXPECT_FALSE(Has(band, "row one")) << "row 1 has left the band at the top";
    EXPECT_FALSE(Has(band, "\x1b[2J")) << "a moved band is drawn over, not cleared";
    EXPECT_TRUE(Has(band, "\x1b[12;1H")) << "every row of the band is drawn";
    EXPECT_EQ(renderer.HandBackRow(), 11);

    std::vector<std::uint8_t> out;
    renderer.ComposeHandBack(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "\x1b[0m\x1b[11;1H\x1b[?25h\n")
        << "the shell's line follows the last row used";
    // The shell may have written over the screen, so what the renderer remembers of it no longer
    // holds.
    EXPECT_TRUE(Has(Frame(renderer, pc, TerminalSize{12, 80}), "\x1b[2J")) << "after a hand-back all is drawn anew";
}

TEST(ScreenRenderer, ColumnsBeyondTheTerminalAreNotDrawn) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    Put(pc, 0, 0, std::string(70, '.') + "0123456789");
    const std::string frame = Frame(renderer, pc, TerminalSize{25, 72});
    // The escape right after "01" shows that the row ended there: 70 dots and two digits make 72
    // columns.
    EXPECT_TRUE(Has(frame, std::string(70, '.') + "01\x1b")) << "the row should stop at column 72";
    EXPECT_FALSE(Has(frame, "0123"));
}

// The low four bits of an attribute are the foreground and bits 4 to 6 the background. PC colours
// have blue as 1 and red as 4, ANSI the other way round, so the numbers can't be passed on as they
// are. In 0x1E the foreground 14 is bright yellow, 93, and the background 1 is blue, 44.
TEST(ScreenRenderer, AttributesBecomeAnsiColours) {
    struct Case {
        std::uint8_t attribute;
        const char* sgr;
    };
    for (const Case c : {Case{0x1E, "\x1b[0;93;44m"}, Case{0x70, "\x1b[0;30;47m"}, Case{0x4F, "\x1b[0;97;41m"},
                         Case{0x02, "\x1b[0;32;40m"}, Case{0x63, "\x1b[0;36;43m"}, Case{0x00, "\x1b[0;30;40m"}}) {
        // A new display and renderer for each case make each frame a first one, with the row drawn
        // in full.
        VirtualPc pc{PcConfig{}};
        ScreenRenderer renderer(false);
        Put(pc, 0, 0, "X", c.attribute);
        const std::string frame = Frame(renderer, pc, k80x25);
        // The reset straight after the X keeps its colours from spreading to the plain cells
        // beside it.
        EXPECT_TRUE(Has(frame, std::string("\x1b[1;1H") + c.sgr + "X\x1b[0m")) << std::hex << int{c.attribute};
    }
    // Light grey on black, with or without blink, is the terminal's own colours: no colour codes.
    for (const std::uint8_t plain : {std::uint8_t{0x07}, std::uint8_t{0x87}}) {
        VirtualPc pc{PcConfig{}};
        ScreenRenderer renderer(false);
        Put(pc, 0, 0, "X", plain);
        const std::string frame = Frame(renderer, pc, k80x25);
        EXPECT_TRUE(Has(frame, "\x1b[1;1HX ")) << std::hex << int{plain};
        // The search includes the semicolon because a first frame opens with a bare reset, which
        // is allowed here.
        EXPECT_FALSE(Has(frame, "\x1b[0;")) << std::hex << int{plain};
    }
}

TEST(ScreenRenderer, PcCharactersAsUtf8OrQuestionMarks) {
    struct Case {
        std::uint8_t cell;
        const char* utf8;
        const char* plain;
    };
    for (const Case c :
         {Case{'A', "A", "A"}, Case{0x00, " ", " "}, Case{0x01, "\u263A", "?"}, Case{0x1F, "\u25BC", "?"},
          Case{0x7F, "\u2302", "?"}, Case{0x80, "\u00C7", "?"}, Case{0xB3, "\u2502", "?"}, Case{0xC9, "\u2554", "?"},
          Case{0xDB, "\u2588", "?"}, Case{0xE1, "\u00DF", "?"}, Case{0xFE, "\u25A0", "?"}, Case{0xFF, "\u00A0", "?"}}) {
        for (const bool utf8 : {true, false}) {
            VirtualPc pc{PcConfig{}};
            ScreenRenderer renderer(utf8);
            // The string is built from a count and a character, so that the cell 0x00 stays in it
            // as one byte. The bar after it shows that nothing comes between the replacement and
            // the next cell.
            Put(pc, 0, 0, std::string(1, static_cast<char>(c.cell)) + "|");
            const std::string frame = Frame(renderer, pc, k80x25);
            EXPECT_TRUE(Has(frame, std::string("\x1b[1;1H") + (utf8 ? c.utf8 : c.plain) + "|"))
                << std::hex << int{c.cell} << (utf8 ? " utf8" : " plain");
        }
    }
}

TEST(ScreenRenderer, CursorFollowsTheBiosCursorOrHides) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    Video(pc, 0x0200, 0, 0, 0x0305);  // row 3, column 5
    const std::string shown = Frame(renderer, pc, k80x25);
    // Row 3, column 5 counts from 0 and becomes 4;6. The cursor is moved first and shown after
    // that.
    EXPECT_TRUE(Has(shown, "\x1b[4;6H\x1b[?25h")) << shown;

    Video(pc, 0x0100, 0, 0x2707);  // the start line with bit 5 set switches the cursor off
    // The whole frame is compared: with no row changed and the cursor in the same place, the hide
    // code is all that is sent.
    EXPECT_EQ(Frame(renderer, pc, k80x25), "\x1b[?25l");
    Video(pc, 0x0200, 0, 0, 0x0A00);
    EXPECT_EQ(Frame(renderer, pc, k80x25), "\x1b[11;1H") << "a hidden cursor stands at the print position, hidden";
    EXPECT_EQ(Frame(renderer, pc, k80x25), "") << "nothing moved, nothing sent";

    std::vector<std::uint8_t> out;
    renderer.ComposeHandBack(out);
    // With no text on the screen there is no last row to go below, so no newline follows. The
    // cursor is shown again although the display had it hidden.
    EXPECT_EQ(std::string(out.begin(), out.end()), "\x1b[0m\x1b[1;1H\x1b[?25h")
        << "a blank screen hands back its top-left corner";
}

// The hidden cursor never shows moving over the rows: it is hidden before the first byte that
// clears or draws, and again before a frame drawn anew after the terminal was the shell's.
TEST(ScreenRenderer, HiddenCursorIsHiddenBeforeTheFrameDraws) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    // The cursor is switched off before the first frame, so that the renderer has to deal with it
    // while it clears and draws.
    Video(pc, 0x0100, 0, 0x2707);
    Put(pc, 0, 0, "Working...");
    const std::string first = Frame(renderer, pc, k80x25);
    EXPECT_EQ(first.find("\x1b[?25l"), 0u) << first.substr(0, 40);
    // Searching from index 1 passes over the code found at 0.
    EXPECT_EQ(first.find("\x1b[?25l", 1), std::string::npos) << "hidden twice";
    // The new size brings a redraw, but the terminal stayed with the renderer, so its cursor is
    // known to be hidden still.
    EXPECT_EQ(Frame(renderer, pc, TerminalSize{12, 80}).find("\x1b[?25l"), std::string::npos)
        << "a resize leaves the cursor hidden";
    std::vector<std::uint8_t> out;
    // The hand-back makes the cursor visible for the shell, which is why the next frame must hide
    // it again.
    renderer.ComposeHandBack(out);
    const std::string redrawn = Frame(renderer, pc, k80x25);
    EXPECT_EQ(redrawn.find("\x1b[?25l"), 0u) << "after the hand-back: " << redrawn.substr(0, 40);
    renderer.Forget();  // a stop's hand-back, from its handler
    const std::string continued = Frame(renderer, pc, k80x25);
    EXPECT_EQ(continued.find("\x1b[?25l"), 0u) << "after a continue: " << continued.substr(0, 40);
}

// A frame that draws every row ends with the terminal's cursor at the print position, hidden or
// not, so that a terminal made smaller keeps that row, the prompt's, in view.
TEST(ScreenRenderer, FrameEndsAtThePrintPosition) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    Video(pc, 0x0100, 0, 0x2707);
    Put(pc, 2, 0, "Out of string space");
    Put(pc, 4, 0, "Hit any key to return to system");
    // 0x041F is row 4, column 31, just after the 31 characters of the prompt, and 5;32 on the
    // terminal.
    Video(pc, 0x0200, 0, 0, 0x041F);  // after the prompt
    const std::string all = Frame(renderer, pc, TerminalSize{24, 80});
    // The position code is seven bytes long, so the comparison covers the very end of the frame.
    EXPECT_EQ(all.substr(all.size() - 7), "\x1b[5;32H") << "after the last row drawn";
    const std::string band = Frame(renderer, pc, TerminalSize{3, 80});
    EXPECT_EQ(band.substr(band.size() - 7), "\x1b[3;32H") << "the prompt is the band's last row";
    EXPECT_TRUE(Has(band, "\x1b[1;1HOut of string space")) << band;
}

TEST(ScreenRenderer, NewGeometryClearsAndRedraws) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    // This frame is thrown away. It uses up the clearing of a first frame, so that the clear
    // expected below can only come from the new mode.
    static_cast<void>(Frame(renderer, pc, k80x25));
    Video(pc, 0x0001);  // 40 x 25
    Put(pc, 0, 0, "narrow");
    const std::string frame = Frame(renderer, pc, k80x25);
    EXPECT_TRUE(Has(frame, "\x1b[2J"));
    // "narrow" and 34 blanks fill the 40 columns, and the next row's address follows at once.
    EXPECT_TRUE(Has(frame, "\x1b[1;1Hnarrow" + std::string(34, ' ') + "\x1b[2;1H"));
    EXPECT_TRUE(Has(Frame(renderer, pc, TerminalSize{30, 90}), "\x1b[2J")) << "a resized terminal is drawn anew";
}

TEST(ScreenRenderer, ShownPageIsDrawn) {
    VirtualPc pc{PcConfig{}};
    ScreenRenderer renderer(false);
    static_cast<void>(Frame(renderer, pc, k80x25));
    const std::uint32_t pageSize = pc.ReadWord(pcAddress::kPageSize);
    const std::uint32_t page1 = pc.VideoBase() + pageSize;
    // Only the character byte is written, while page 0 is still shown. The attribute stays as the
    // display had it.
    pc.WriteByte(page1, 'P');
    // BIOS video function 5 selects the page in the low byte, here page 1.
    Video(pc, 0x0501);
    const std::string frame = Frame(renderer, pc, k80x25);
    EXPECT_TRUE(Has(frame, "\x1b[1;1HP ")) << frame;
}

TEST(TerminalGeometry, DisplayChosenForTheTerminal) {
    struct Case {
        TerminalSize size;
        std::uint8_t mode;
        std::uint8_t rows;
    };
    // Rows are rounded down to 25, 43 or 50, so 49 gives 43 and 70 gives 50. Fewer than 80 columns
    // give mode 1 with its 40 columns, as 79 does. A size of 0 by 0 counts as unknown and gets 80
    // by 25, not the narrow mode.
    for (const Case c : {Case{{24, 80}, 3, 25}, Case{{25, 80}, 3, 25}, Case{{42, 200}, 3, 25}, Case{{43, 80}, 3, 43},
                         Case{{49, 132}, 3, 43}, Case{{50, 80}, 3, 50}, Case{{70, 79}, 1, 50}, Case{{24, 40}, 1, 25},
                         Case{{0, 0}, 3, 25}}) {
        const PcConfig config = PcConfigForTerminal(c.size);
        EXPECT_EQ(config.adapter, Adapter::vga);
        EXPECT_EQ(config.mode, c.mode) << c.size.rows << "x" << c.size.columns;
        EXPECT_EQ(config.rows, c.rows) << c.size.rows << "x" << c.size.columns;
        // Building the display from the configuration checks that it takes up the chosen geometry.
        VirtualPc pc(config);
        EXPECT_EQ(pc.Rows(), c.rows);
        EXPECT_EQ(pc.Columns(), c.mode == 1 ? 40 : 80);
    }
}

TEST(TerminalGeometry, Utf8FromTheLocaleVariables) {
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        bool utf8;
    };
    // The first setting that is neither null nor empty decides alone: "C" in the first place
    // overrules a UTF-8 name in the third, while "" is passed over. Letter case and the hyphen
    // don't matter and a modifier such as @euro may follow, but UTF-80 is another name.
    for (const Case c : {Case{nullptr, nullptr, "en_US.UTF-8", true}, Case{nullptr, nullptr, "C.utf8", true},
                         Case{nullptr, nullptr, "de_DE.utf-8@euro", true}, Case{"C", nullptr, "en_US.UTF-8", false},
                         Case{"", "en_GB.UTF-8", "C", true}, Case{nullptr, nullptr, "POSIX", false},
                         Case{nullptr, nullptr, "en_US.ISO-8859-1", false},
                         Case{nullptr, nullptr, "en_US.UTF-80", false}, Case{nullptr, nullptr, nullptr, false}}) {
        EXPECT_EQ(LocaleIsUtf8(c.all, c.ctype, c.lang), c.utf8)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace sift::platform::posix
