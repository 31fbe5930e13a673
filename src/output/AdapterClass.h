// Which display adapter drives the display shown, from what the video BIOS answers.
#pragma once

#include "platform/VirtualPc.h"

namespace sift {

struct AdapterFound {
    platform::Adapter adapter = platform::Adapter::cga;
    bool monochromeDisplay = false;      // by the BIOS equipment flags
    bool ordinaryColourDisplay = false;  // an EGA on a 200-line colour display
};

// Asks functions 1Bh, 12h (BL = 10h) and EFh in that order; on a Hercules card, allows graphics
// through its configuration port. Nothing that can be seen changes.
[[nodiscard]] AdapterFound ClassifyAdapter(platform::VirtualPc& pc);

}  // namespace sift
