// Turns the shown page of the virtual display into the bytes that bring a terminal up to date:
// changed rows only, from the top-left corner, with a shadow copy of what the terminal shows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/VirtualPc.h"
#include "platform/Cp437.h"

namespace sift::platform::posix {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

// The display a terminal of this size is found with: VGA colour text, 80 x 25, 43 or 50 rows when
// it has that many, 40 columns when it is narrower than 80. An unknown size gives 80 x 25.
[[nodiscard]] PcConfig PcConfigForTerminal(TerminalSize size);

class ScreenRenderer {
public:
    // The shadow of the largest screen (80 x 50 cells) is taken at start: drawing allocates nothing.
    explicit ScreenRenderer(bool utf8) : glyphs_(GlyphTable(utf8)) { shadow_.reserve(80 * 50 * 2); }

    // Appends to `out` what the terminal needs to show the shown page of `pc`. The first frame, and
    // any after the geometry changed, clears the terminal first and draws every row.
    void Compose(VirtualPc& pc, TerminalSize terminal, std::vector<std::uint8_t>& out);

    // Appends the hand-back at exit: default colours, the cursor shown at the print position.
    void ComposeExit(const VirtualPc& pc, TerminalSize terminal, std::vector<std::uint8_t>& out);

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
    void PlaceCursor(const VirtualPc& pc, TerminalSize terminal, bool moved, std::vector<std::uint8_t>& out);

    std::array<Glyph, 256> glyphs_;
    std::vector<std::uint8_t> shadow_;  // the cells (character, attribute) the terminal shows
    Geometry geometry_;
    bool drawn_ = false;
    int attribute_ = -1;  // the terminal's colours as an attribute; -1 unknown
    CursorState cursor_ = CursorState::unknown;
    int cursorRow_ = -1;
    int cursorColumn_ = -1;
};

}  // namespace sift::platform::posix
