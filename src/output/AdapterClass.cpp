// The adapter is told by the queries only its kind answers; an adapter that answers none is known
// by the equipment flags alone.
#include "output/AdapterClass.h"

#include <array>

namespace sift {
namespace {

using platform::Adapter;
using platform::VideoRegisters;

constexpr std::uint8_t kEquipmentVideo = 0x30;  // both bits set: the monochrome display

constexpr std::size_t kActiveDisplay = 0x25;  // display combination code in the state buffer
constexpr std::uint32_t kModes10To13 = 2;     // byte of the static functionality table
constexpr std::uint8_t kMode12 = 0x04;

constexpr std::uint16_t kHerculesConfigPort = 0x3BF;
constexpr std::uint8_t kAllowGraphics = 0x01;

// What the configuration switches of an EGA say about the display it drives; the EGA is the
// second adapter in 0 to 5 and the first in 6 to 11. An enhanced display switched to its 200-line
// emulation counts as an ordinary one.
enum class EgaDisplay : std::uint8_t { colour200, enhanced, monochrome };

// A table, laid out by hand, a row to a case.
// clang-format off
constexpr EgaDisplay kEgaSwitches[16] = {
    EgaDisplay::colour200, EgaDisplay::colour200, EgaDisplay::colour200, EgaDisplay::enhanced,
    EgaDisplay::monochrome, EgaDisplay::monochrome,
    EgaDisplay::colour200, EgaDisplay::colour200, EgaDisplay::colour200, EgaDisplay::enhanced,
    EgaDisplay::monochrome, EgaDisplay::monochrome,
    // No EGA sets these; the 200-line reading takes no more rows than such a display can show.
    EgaDisplay::colour200, EgaDisplay::colour200, EgaDisplay::colour200, EgaDisplay::colour200,
};
// clang-format on

// The display combination codes of a VGA's analog displays, monochrome and colour.
bool IsVgaDisplay(std::uint8_t code) { return code == 0x07 || code == 0x08; }

bool OffersMode12(const platform::VirtualPc& pc, const std::uint8_t* state) {
    const auto offset = static_cast<std::uint32_t>(state[0] | state[1] << 8);
    const auto segment = static_cast<std::uint32_t>(state[2] | state[3] << 8);
    return (pc.ReadByte(segment * 16 + offset + kModes10To13) & kMode12) != 0;
}

}  // namespace

AdapterFound ClassifyAdapter(platform::VirtualPc& pc) {
    AdapterFound found;
    found.monochromeDisplay = (pc.ReadByte(platform::pcAddress::kEquipment) & kEquipmentVideo) == kEquipmentVideo;
    found.adapter = found.monochromeDisplay ? Adapter::mda : Adapter::cga;

    std::array<std::uint8_t, platform::videoBuffer::kStateBytes> state{};
    VideoRegisters stateQuery;
    stateQuery.ax = 0x1B00;
    stateQuery.bx = 0;
    stateQuery.buffer = state;
    pc.VideoBios(stateQuery);
    if (stateQuery.al() == 0x1B) {
        // A VGA beside another adapter that drives the display shown leaves it to the equipment flags.
        if (!OffersMode12(pc, state.data())) {
            found.adapter = Adapter::mcga;
        } else if (IsVgaDisplay(state[kActiveDisplay])) {
            found.adapter = Adapter::vga;
        }
    } else {
        VideoRegisters egaQuery;
        egaQuery.ax = 0x1200;
        egaQuery.bx = 0x0010;
        pc.VideoBios(egaQuery);
        // An EGA whose display kind differs from the flags is not the one shown.
        if (egaQuery.bl() < 0x04 && egaQuery.bh() == (found.monochromeDisplay ? 1 : 0)) {
            found.adapter = Adapter::ega;
            found.ordinaryColourDisplay =
                !found.monochromeDisplay && kEgaSwitches[egaQuery.cl() & 0x0F] == EgaDisplay::colour200;
        }
    }

    VideoRegisters hercules;
    hercules.ax = 0xEF00;
    hercules.dx = 0xFFFF;
    pc.VideoBios(hercules);
    if (hercules.dl() != 0xFF) {
        const bool wasMda = found.adapter == Adapter::mda;
        if (wasMda) found.adapter = Adapter::hercules;
        if (!wasMda || hercules.dh() == 0) pc.WritePort(kHerculesConfigPort, kAllowGraphics);
    }
    return found;
}

}  // namespace sift
