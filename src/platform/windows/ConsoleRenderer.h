// Turns the shown page of the virtual display into cells of the console screen buffer: the PC's
// characters as Unicode, its attribute bytes as the console's colour attributes, changed rows
// only, into the console's visible window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/VirtualPc.h"
#include "platform/windows/WinConsole.h"

namespace sift::platform::windows {

// Light grey on black (0x07) is the console's own colours; the blink bit is not shown.
[[nodiscard]] ConsoleCell CellOf(std::uint8_t character, std::uint8_t attribute, std::uint16_t consoleColours);

class ConsoleRenderer {
public:
    // The largest screen the PC shows: 80 columns of 50 rows.
    static constexpr std::size_t kMaxCells = 80 * 50;

    // The shadow and the cells of the largest screen are taken here, at start: drawing allocates
    // nothing.
    explicit ConsoleRenderer(std::uint16_t consoleColours) : consoleColours_(consoleColours) {
        shadow_.reserve(2 * kMaxCells);
        cells_.reserve(kMaxCells);
    }

    // Brings the window up to date with the shown page of `pc`, the band of it that the window
    // shows (DisplayView). The first frame, and any after the geometry or the band changed, blanks
    // the window first and draws every row.
    void Draw(VirtualPc& pc, ConsoleSurface& surface);

    // The cell of the screen buffer that shows the print position: the row within the band shown
    // (the last row of the window when it is below), the column within the window.
    struct Cell {
        int row = 0;
        int column = 0;
    };
    [[nodiscard]] Cell PrintPosition(const VirtualPc& pc) const;

    // Where the shell goes on at exit: column 1 of the line below the last row in use shown, which
    // may be one below the window (then the console is to move on by a line from its last row).
    [[nodiscard]] Cell HandBackPosition() const;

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
    int handBackLine_ = 0;  // the window line below the last row in use shown
};

}  // namespace sift::platform::windows
