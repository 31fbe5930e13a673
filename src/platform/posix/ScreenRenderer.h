// Turns the shown page of the virtual display into the bytes that bring a terminal up to date:
// changed rows only, from the top-left corner, with a shadow copy of what the terminal shows. A
// terminal with fewer rows than the page shows the band that holds the print position.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Cp437.h"
#include "platform/DisplayView.h"
#include "platform/VirtualPc.h"

namespace sift::platform::posix {

class ScreenRenderer {
public:
    // The shadow of the largest screen (80 x 50 cells) is taken at start: drawing allocates nothing.
    explicit ScreenRenderer(bool utf8) : glyphs_(GlyphTable(utf8)) { shadow_.reserve(80 * 50 * 2); }

    // Appends to `out` what the terminal needs to show the shown page of `pc`. The first frame, and
    // any after the geometry changed, clears the terminal first and draws every row; a band that
    // moved draws every row of it.
    void Compose(VirtualPc& pc, TerminalSize terminal, std::vector<std::uint8_t>& out);

    // Appends the hand-back: default colours, the cursor shown at column 1 of a new line below the
    // last row used in the band last drawn. The next frame draws everything anew.
    void ComposeHandBack(std::vector<std::uint8_t>& out);

    // Appends what hands the terminal over to plain lines: default colours and the cursor shown
    // where it stands, at the print position. The next frame draws everything anew.
    void ComposeLeaveForLines(std::vector<std::uint8_t>& out);

    // The terminal row (from 1) that the shell's line is to follow; 0 for none, the top-left corner.
    [[nodiscard]] int HandBackRow() const { return handBackRow_; }

    // The terminal no longer shows what was drawn (it was handed back, or is the shell's now), and
    // its cursor may show.
    void Forget() {
        drawn_ = false;
        cursor_ = CursorState::unknown;
    }

    [[nodiscard]] bool Drawn() const { return drawn_; }

private:
    enum class CursorState : std::uint8_t { unknown, hidden, shown };

    struct Geometry {
        int columns = 0;
        int rows = 0;
        std::uint32_t base = 0;
        TerminalSize terminal;
        [[nodiscard]] bool operator==(const Geometry& other) const {
            return columns == other.columns && rows == other.rows && base == other.base &&
                   terminal.rows == other.terminal.rows && terminal.columns == other.terminal.columns;
        }
    };

    void DrawRow(const std::uint8_t* cells, int row, int columns, std::vector<std::uint8_t>& out);
    void PlaceCursor(const VirtualPc& pc, const DisplayView& view, bool moved, std::vector<std::uint8_t>& out);

    std::array<Glyph, 256> glyphs_;
    std::vector<std::uint8_t> shadow_;  // the cells (character, attribute) the terminal shows
    Geometry geometry_;
    int firstRow_ = 0;  // the page row on the terminal's top row
    int handBackRow_ = 0;
    bool drawn_ = false;
    int attribute_ = -1;  // the terminal's colours as an attribute; -1 unknown
    CursorState cursor_ = CursorState::unknown;
    int cursorRow_ = -1;
    int cursorColumn_ = -1;
};

}  // namespace sift::platform::posix
