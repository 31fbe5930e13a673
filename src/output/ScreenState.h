// The one record of the display: geometry, text area, print position, attributes, page, cursor.
#pragma once

#include <cstdint>

#include "platform/VirtualPc.h"

namespace sift {

inline constexpr std::uint16_t kHiddenCursor = 0x2707;  // start line 0x27: bit 5 switches the cursor off
inline constexpr std::uint16_t kNoShape = 0xFFFF;

struct ScreenState {
    std::uint8_t columns = 80;  // W
    std::uint8_t rows = 25;     // R
    std::uint8_t textTop = 1;
    std::uint8_t textBottom = 24;
    std::uint8_t row = 1;     // print position, 1-based
    std::uint8_t column = 1;  // 1 to W + 1; W + 1: the row is full and the next character wraps
    std::uint8_t redirectedColumn = 1;
    std::uint8_t textAttribute = 0x07;
    std::uint8_t fillAttribute = 0x07;
    std::uint8_t page = 0;
    std::uint16_t videoSegment = 0xB800;
    std::uint16_t pageSize = 4096;
    platform::Adapter adapter = platform::Adapter::vga;
    bool used = false;
    std::uint16_t shapeSet = kNoShape;

    // Filled by the set-up and used by it, the first use and the restore alone.
    bool ordinaryColourDisplay = false;  // an EGA on a 200-line colour display
    std::uint8_t textMode = 3;           // 0 or 1: 40 columns, 2 or 3: 80 columns, 7: monochrome
    bool modeSwitchPending = false;      // the display was not in that mode, with these rows, at start
    bool scrollPending = false;          // the cursor was on row R at start
    std::uint16_t shapeAtStart = 0x0607;
};

}  // namespace sift
