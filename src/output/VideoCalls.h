// The video BIOS calls that printing, set-up and restore share.
#pragma once

#include <cstdint>

#include "output/PrintedOutput.h"

namespace sift {

inline void CallVideo(PrintedOutput& out, platform::VideoRegisters& regs) { out.dos.Pc().VideoBios(regs); }

// Function 05h: the page shown.
inline void SelectPage(PrintedOutput& out, std::uint8_t page) {
    platform::VideoRegisters regs;
    regs.ax = static_cast<std::uint16_t>(0x0500 | page);
    CallVideo(out, regs);
}

}  // namespace sift
