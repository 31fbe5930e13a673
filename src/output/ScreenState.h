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

    // Filled by the set-up and used by it alone.
    std::uint8_t textMode = 3;
    bool modeSwitchPending = false;
    bool scrollPending = false;
    std::uint16_t shapeAtStart = 0x0607;
    std::uint8_t pageAtStart = 0;
    bool enhancedColourDisplay = true;
};

}  // namespace sift
