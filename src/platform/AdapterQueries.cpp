// The video BIOS functions that tell the adapters apart, answered as each adapter answers them:
// 10h (palette), 11h AL = 30h (font information), 12h (configuration), 1Bh (state) and EFh (the
// Hercules graphics extension). The MDA and the CGA have none of them.
#include <cstring>

#include "platform/VirtualPc.h"

namespace sift::platform {
namespace {

bool IsEgaClass(Adapter a) { return a == Adapter::ega || a == Adapter::vga; }

// The first three bytes of the static functionality table: one bit per mode offered, for the
// modes 0-7, 8-0Fh and 10h-13h.
struct OfferedModes {
    Adapter adapter;
    std::uint8_t modes[3];
};

constexpr OfferedModes kOfferedModes[] = {
    {Adapter::vga, {0xFF, 0xE0, 0x0F}},   // 0-7, 0Dh-13h
    {Adapter::mcga, {0x7F, 0x00, 0x0A}},  // 0-6, 11h and 13h: no mode 12h
};

constexpr std::uint32_t kStateMode = 0x04;
constexpr std::uint32_t kStateColumns = 0x05;
constexpr std::uint32_t kStateRows = 0x22;
constexpr std::uint32_t kStateActiveDisplay = 0x25;
constexpr std::uint32_t kStateAlternateDisplay = 0x26;
constexpr std::uint8_t kMonochromeAdapterCode = 0x01;

// The display combination code of the adapter's own display.
std::uint8_t DisplayCode(const PcConfig& c) {
    if (c.adapter == Adapter::mcga) return c.monochromeDisplay ? 0x0B : 0x0C;
    return c.monochromeDisplay ? 0x07 : 0x08;
}

// The configuration switches an EGA reports: 6 to 11 when it drives the display shown, 0 to 5 when
// a monochrome adapter beside it does. A VGA reports an enhanced colour display.
std::uint8_t SwitchSettings(const PcConfig& c) {
    if (c.monochromeDisplay) return 0x0B;
    const bool enhanced = c.adapter == Adapter::vga || c.enhancedDisplay;
    const std::uint8_t first = enhanced ? 0x09 : 0x07;
    return c.secondMonochromeActive ? static_cast<std::uint8_t>(first - 6) : first;
}

}  // namespace

void VirtualPc::InstallFunctionalityTable() {
    for (const OfferedModes& entry : kOfferedModes) {
        if (entry.adapter != config_.adapter) continue;
        for (std::uint32_t i = 0; i < 3; ++i) WriteByte(pcAddress::kFunctionalityTable + i, entry.modes[i]);
    }
}

void VirtualPc::AnswerStateQuery(VideoRegisters& regs) {
    const Adapter a = config_.adapter;
    if ((a != Adapter::vga && a != Adapter::mcga) || regs.bx != 0 || regs.buffer.size() < videoBuffer::kStateBytes)
        return;
    std::uint8_t* state = regs.buffer.data();
    std::memset(state, 0, videoBuffer::kStateBytes);
    // A far pointer to the static functionality table, offset first.
    const auto offset = static_cast<std::uint16_t>(pcAddress::kFunctionalityTable & 0x0F);
    const auto segment = static_cast<std::uint16_t>(pcAddress::kFunctionalityTable >> 4);
    state[0] = static_cast<std::uint8_t>(offset);
    state[1] = static_cast<std::uint8_t>(offset >> 8);
    state[2] = static_cast<std::uint8_t>(segment);
    state[3] = static_cast<std::uint8_t>(segment >> 8);
    state[kStateMode] = ReadByte(pcAddress::kVideoMode);
    state[kStateColumns] = Columns();
    state[kStateRows] = Rows();
    const std::uint8_t own = DisplayCode(config_);
    state[kStateActiveDisplay] = config_.secondMonochromeActive ? kMonochromeAdapterCode : own;
    state[kStateAlternateDisplay] = config_.secondMonochromeActive ? own : 0x00;
    regs.ax = static_cast<std::uint16_t>((regs.ax & 0xFF00) | 0x1B);
}

void VirtualPc::AnswerConfigurationQuery(VideoRegisters& regs) {
    const Adapter a = config_.adapter;
    if (regs.bl() == 0x10 && IsEgaClass(a)) {
        // BH: the display kind, BL: 256 KiB of memory, CH: feature bits, CL: the switches.
        regs.bx = VideoRegisters::Pair(config_.monochromeDisplay ? 1 : 0, 3);
        regs.cx = VideoRegisters::Pair(0, SwitchSettings(config_));
    } else if (regs.bl() == 0x30 && a == Adapter::vga) {
        // AL: 0 for 200, 1 for 350, 2 for 400 scan lines at the next mode set; the text modes
        // shown here do not depend on it, so only the answer is given.
        regs.ax = static_cast<std::uint16_t>((regs.ax & 0xFF00) | 0x12);
    }
}

void VirtualPc::AnswerAdapterQueries(VideoRegisters& regs) {
    const Adapter a = config_.adapter;
    switch (regs.ah()) {
        case 0x10:  // AL = 02h loads the sixteen palette registers and the border from ES:DX
            if (IsEgaClass(a) && regs.al() == 0x02 && regs.buffer.size() >= videoBuffer::kPaletteBytes) {
                std::memcpy(palette_, regs.buffer.data(), sizeof palette_);
            }
            break;
        case 0x11:  // AL = 30h gives the rows less one in DL
            if (regs.al() == 0x30 && (IsEgaClass(a) || a == Adapter::mcga)) {
                regs.dx = static_cast<std::uint16_t>((regs.dx & 0xFF00) | ReadByte(pcAddress::kRowsLessOne));
            }
            break;
        case 0x12: AnswerConfigurationQuery(regs); break;
        case 0x1B: AnswerStateQuery(regs); break;
        case 0xEF:  // DL: the kind of card, in place of the 0xFF passed
            if (a == Adapter::hercules) regs.dx = VideoRegisters::Pair(config_.herculesModeDh ? 1 : 0, 0x00);
            break;
        default: break;
    }
}

}  // namespace sift::platform
