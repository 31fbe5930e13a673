// Turns the shown page of the virtual display into cells of the console screen buffer: the PC's
// characters as Unicode, its attribute bytes as the console's colour attributes, changed rows
// only, into the console's visible window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/VirtualPc.h"
#include "platform/windows/WinConsole.h"

namespace sift::platform::windows {

// The display a console window of this size is found with: VGA colour text, 80 x 25, 43 or 50 rows
// when the window has that many, 40 columns when it is narrower than 80. No window gives 80 x 25.
[[nodiscard]] PcConfig PcConfigForWindow(const ConsoleWindow& window);

// The first PC row a window of `windowRows` shows: the band that ends at the print position's row,
// so the last lines printed, the report and the prompt stay in view.
[[nodiscard]] int FirstRowShown(int pcRows, int windowRows, int printRow);

// Light grey on black (0x07) is the console's own colours; the blink bit is not shown.
[[nodiscard]] ConsoleCell CellOf(std::uint8_t character, std::uint8_t attribute, std::uint16_t consoleColours);

class ConsoleRenderer {
public:
    explicit ConsoleRenderer(std::uint16_t consoleColours) : consoleColours_(consoleColours) {}

    // Brings the window up to date with the shown page of `pc`. The first frame, and any after the
    // geometry or the band shown changed, blanks the window first and draws every row.
    void Draw(VirtualPc& pc, ConsoleSurface& surface);

    // The cell of the screen buffer that shows the print position: the row within the band shown
    // (the last row of the window when it is below), the column within the window.
    struct Cell {
        int row = 0;
        int column = 0;
    };
    [[nodiscard]] Cell PrintPosition(const VirtualPc& pc) const;

    [[nodiscard]] bool Drawn() const { return drawn_; }

private:
    struct Geometry {
        int columns = 0;
        int rows = 0;
        std::uint32_t base = 0;
        int firstRow = 0;
        ConsoleWindow window;
        [[nodiscard]] bool operator==(const Geometry& other) const;
    };

    std::uint16_t consoleColours_;
    std::vector<std::uint8_t> shadow_;  // the cells (character, attribute) the window shows
    std::vector<ConsoleCell> cells_;
    Geometry geometry_;
    bool drawn_ = false;
};

}  // namespace sift::platform::windows
