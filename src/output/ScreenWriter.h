// Writing on the screen while standard output is the console.
#pragma once

#include <cstdint>
#include <span>

#include "output/PrintedOutput.h"

namespace sift {

// Stores the bytes from 0x20 up at the print position, wrapping at the right edge.
void ScreenWriteText(PrintedOutput& out, std::span<const std::uint8_t> text);

// Column 1 of the next row, scrolling at the bottom of the text area; the BIOS cursor follows.
void ScreenLineEnd(PrintedOutput& out);

}  // namespace sift
