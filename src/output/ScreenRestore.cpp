// The first use of the screen carries out what the set-up left pending; the restore hands the
// display back with the cursor shown below the last line printed.
#include <algorithm>
#include <array>

#include "output/PrintedOutput.h"
#include "output/VideoCalls.h"

namespace sift {
namespace {

using platform::Adapter;
using platform::VideoRegisters;

using Palette = std::array<std::uint8_t, platform::videoBuffer::kPaletteBytes>;  // 16 registers and the border

// The standard text palette of each display.
constexpr Palette kEnhancedColourPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                            0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
constexpr Palette kOrdinaryColourPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10,
                                            0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x00};
constexpr Palette kMonochromePalette = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00,
                                        0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};

constexpr std::uint16_t kCrtcDataPort = 0x3D5;

bool HasPalette(const ScreenState& s) { return s.adapter == Adapter::ega || s.adapter == Adapter::vga; }

const Palette& PaletteOf(const ScreenState& s) {
    if (s.textMode == 7) return kMonochromePalette;
    return s.ordinaryColourDisplay ? kOrdinaryColourPalette : kEnhancedColourPalette;
}

// Function 10h, AL = 02h, with ES:DX at the 17 bytes.
void LoadPalette(PrintedOutput& out) {
    Palette bytes = PaletteOf(out.screen);
    VideoRegisters load;
    load.ax = 0x1002;
    load.dx = 0;
    load.buffer = bytes;
    CallVideo(out, load);
}

}  // namespace

void FirstUseOfScreen(PrintedOutput& out) {
    ScreenState& s = out.screen;
    s.used = true;
    if (s.modeSwitchPending) {
        if (s.adapter == Adapter::vga || s.adapter == Adapter::mcga) {
            VideoRegisters scanLines;
            scanLines.ax = 0x1202;  // 400 scan lines for the next mode set
            scanLines.bx = 0x0030;
            CallVideo(out, scanLines);
        }
        VideoRegisters set;
        set.ax = s.textMode;
        CallVideo(out, set);
        SelectPage(out, s.page);  // the mode set showed page 0
    }
    if (s.scrollPending) ScrollTextArea(out);
    if (HasPalette(s)) LoadPalette(out);
}

void ScreenRestore(PrintedOutput& out) {
    ScreenState& s = out.screen;
    if (HasPalette(s)) LoadPalette(out);
    const auto column = std::min(s.column, s.columns);
    HandCursorToBios(out, s.row, column);
    SelectPage(out, s.page);

    VideoRegisters move;
    move.ax = 0x0200;
    move.bx = VideoRegisters::Pair(s.page, 0);
    move.dx = VideoRegisters::Pair(static_cast<std::uint8_t>(s.row - 1), static_cast<std::uint8_t>(column - 1));
    CallVideo(out, move);
    VideoRegisters shape;
    shape.ax = 0x0100;
    shape.cx = s.shapeAtStart;
    CallVideo(out, shape);
    // The EGA's BIOS puts the start line in the wrong place with the 8-line font, so it is set here.
    if (s.adapter == Adapter::ega && s.rows > 25) {
        out.dos.Pc().WritePort(platform::pcPort::kColourCrtcIndex, platform::pcPort::kCrtcCursorStart);
        out.dos.Pc().WritePort(kCrtcDataPort, static_cast<std::uint8_t>(s.shapeAtStart >> 8));
    }
}

}  // namespace sift
