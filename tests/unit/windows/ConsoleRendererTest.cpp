// The virtual display as console cells: the character set, the colours, the band of rows a small
// window shows, and that only what changed is written again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DisplayView.h"
#include "platform/windows/ConsoleRenderer.h"

namespace {

using namespace sift::platform;
using namespace sift::platform::windows;

// One Write call as the renderer made it. The cells lie row by row, so row r starts at r *
// columns.
struct Written {
    int columns;
    int rows;
    int top;
    int left;
    std::vector<ConsoleCell> cells;
};

// Stands in for the console window: it counts the clears and keeps a copy of each write, so a test
// can tell from the number of writes whether a Draw sent anything.
class FakeConsole final : public ConsoleSurface {
public:
    // The window starts at row 100 of the buffer, so a renderer that mixed up window rows and
    // buffer rows would show at once. Tests may replace it before they draw.
    ConsoleWindow window{100, 0, 25, 80, 120};
    int clears = 0;
    std::vector<Written> writes;

    ConsoleWindow Window() override { return window; }
    void Clear(int top, int rows, std::uint16_t /*attributes*/) override {
        // A clear must cover the window's rows and no others, since the rest of the buffer holds
        // the user's earlier output.
        EXPECT_EQ(top, window.top);
        EXPECT_EQ(rows, window.rows);
        ++clears;
    }
    void Write(const std::vector<ConsoleCell>& cells, int columns, int rows, int top, int left) override {
        writes.push_back({columns, rows, top, left, cells});
    }
};

// Puts the text in the first page of colour memory, starting at column 0, as pairs of character
// and attribute. The print position is not touched.
void PutText(VirtualPc& pc, int row, const std::string& text, std::uint8_t attribute = 0x07) {
    const auto columns = static_cast<std::uint32_t>(pc.Columns());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cell = pc.Bytes(
            pcAddress::kColourSegment + (static_cast<std::uint32_t>(row) * columns + static_cast<std::uint32_t>(i)) * 2,
            2);
        cell[0] = static_cast<std::uint8_t>(text[i]);
        cell[1] = attribute;
    }
}

std::u16string RowOf(const Written& w, int row) {
    std::u16string text;
    for (int c = 0; c < w.columns; ++c)
        text.push_back(w.cells[static_cast<std::size_t>(row * w.columns + c)].character);
    // Cuts the blanks at the end. In a blank row find_last_not_of gives npos, and npos + 1 wraps
    // to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(u' ') + 1);
}

TEST(ConsoleCells, CharacterSetAndColours) {
    struct Case {
        std::uint8_t character;
        std::uint8_t attribute;
        char16_t shown;
        std::uint16_t attributes;
    } const cases[] = {
        {'A', 0x07, u'A', 0x1E},  // light grey on black is the console's own colours
        {0xC9, 0x1F, u'\u2554', 0x1F}, {0x00, 0x70, u' ', 0x70},
        {0x01, 0x8F, u'\u263A', 0x0F},  // the blink bit is not shown
        {0xFE, 0x87, u'\u25A0', 0x1E},
    };
    for (const Case& c : cases) {
        // The last argument is the console's own attribute. The colours 0x07 turn into it, and so
        // does 0x87, because the blink bit is dropped before the comparison; 0x8F becomes 0x0F and
        // stays a colour of its own.
        const ConsoleCell cell = CellOf(c.character, c.attribute, 0x1E);
        EXPECT_EQ(cell.character, c.shown) << int{c.character};
        EXPECT_EQ(cell.attributes, c.attributes) << int{c.character};
    }
}

TEST(ConsoleCells, ModeFromTheWindow) {
    struct Mode {
        // The number of rows chosen never exceeds 50, even for a window of 300, and 79 columns
        // already mean the 40-column mode 1.
        int rows, columns;
        std::uint8_t pcRows, mode;
    } const modes[] = {{0, 0, 25, 3},   {24, 80, 25, 3}, {30, 120, 25, 3},  {43, 80, 43, 3},
                       {49, 80, 43, 3}, {50, 80, 50, 3}, {300, 200, 50, 3}, {25, 79, 25, 1}};
    for (const Mode& m : modes) {
        const PcConfig config = PcConfigForTerminal({m.rows, m.columns});
        EXPECT_EQ(config.rows, m.pcRows) << m.rows << "x" << m.columns;
        EXPECT_EQ(config.mode, m.mode) << m.rows << "x" << m.columns;
    }
}

TEST(ConsoleRendererTest, DrawsInFullOnceThenOnlyTheChangedRows) {
    VirtualPc pc{PcConfig{}};
    FakeConsole console;
    ConsoleRenderer renderer(0x07);
    PutText(pc, 0, "Working...");
    renderer.Draw(pc, console);
    ASSERT_EQ(console.writes.size(), 1u);
    EXPECT_EQ(console.clears, 1);
    EXPECT_EQ(console.writes[0].rows, 25);
    EXPECT_EQ(console.writes[0].columns, 80);
    EXPECT_EQ(console.writes[0].top, 100) << "drawn into the window, not the top of the buffer";
    EXPECT_EQ(RowOf(console.writes[0], 0), u"Working...");

    renderer.Draw(pc, console);
    // The list of writes grows over the whole test, so a size that stays at 1 means that this Draw
    // wrote nothing.
    EXPECT_EQ(console.writes.size(), 1u) << "nothing changed, nothing written";

    PutText(pc, 3, "Dropped line 2");
    PutText(pc, 5, "Read");
    renderer.Draw(pc, console);
    ASSERT_EQ(console.writes.size(), 2u);
    EXPECT_EQ(console.clears, 1);
    EXPECT_EQ(console.writes[1].top, 103);
    // Rows 3 and 5 changed and go out as one block from the first to the last of them, with the
    // unchanged row 4 between. Its top is 100 + 3 = 103.
    EXPECT_EQ(console.writes[1].rows, 3);
    EXPECT_EQ(RowOf(console.writes[1], 0), u"Dropped line 2");
    EXPECT_EQ(RowOf(console.writes[1], 2), u"Read");
}

TEST(ConsoleRendererTest, SmallWindowShowsTheBandAtThePrintPosition) {
    VirtualPc pc{PcConfig{}};
    FakeConsole console;
    console.window = {0, 0, 10, 60, 60};
    for (int row = 0; row <= 20; ++row) PutText(pc, row, "row " + std::to_string(row));
    VideoRegisters place;
    place.ax = 0x0200;
    // Video function 2 sets the cursor, here to row 21, column 0. The ten rows of the window then
    // show rows 12 to 21, so row 20 is the window's row 8.
    place.dx = VideoRegisters::Pair(21, 0);
    pc.VideoBios(place);
    ConsoleRenderer renderer(0x07);
    renderer.Draw(pc, console);
    ASSERT_EQ(console.writes.size(), 1u);
    EXPECT_EQ(console.writes[0].rows, 10);
    EXPECT_EQ(console.writes[0].columns, 60) << "columns the window does not have are not drawn";
    EXPECT_EQ(RowOf(console.writes[0], 0), u"row 12");
    EXPECT_EQ(RowOf(console.writes[0], 8), u"row 20");
    EXPECT_EQ(RowOf(console.writes[0], 9), u"") << "the print row under the last line";
    const ConsoleRenderer::Cell at = renderer.PrintPosition(pc);
    // Counted from the top of the band: 21 - 12 = 9.
    EXPECT_EQ(at.row, 9);
    EXPECT_EQ(at.column, 0);
    const ConsoleRenderer::Cell handBack = renderer.HandBackPosition();
    // The last row with text is the window's row 8, and the shell goes one below it. That this is
    // also the print position is chance, as the next step shows.
    EXPECT_EQ(handBack.row, 9) << "the shell goes on below the last line";

    // The last line on the window's bottom row: the shell's line is one below the window.
    PutText(pc, 21, "row 21");
    renderer.Draw(pc, console);
    // Row 21 is now in use as the window's row 9, so the answer is 10, past the last row of the
    // window. A caller must be ready for a position outside it.
    EXPECT_EQ(renderer.HandBackPosition().row, 10);
}

}  // namespace
