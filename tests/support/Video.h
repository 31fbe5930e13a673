// One call of the video BIOS with the registers a test names.
#pragma once

#include <cstdint>

#include "platform/VirtualPc.h"

namespace sift::test {

inline platform::VideoRegisters Video(platform::VirtualPc& pc, std::uint16_t ax, std::uint16_t bx = 0,
                                      std::uint16_t cx = 0, std::uint16_t dx = 0) {
    platform::VideoRegisters regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    pc.VideoBios(regs);
    return regs;
}

}  // namespace sift::test
