// The stretches of the vector forms' line-event scans, shared by every such form: the engine in
// ScanForms.cpp walks a run stretch by stretch, and each form gives it a pass over the stretches
// that hold no event and the masks of one stretch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ScanForms.h"

namespace sift::bytescan {

// The vector forms pass 256 bytes at a time when no event can stand among them and an LF does. A
// line longer than the limit that starts at most 256 bytes before such a stretch ends in it; so, as
// long as each stretch holds an LF, no line grows too long. A stretch that is not so is looked at
// place by place through its masks.
inline constexpr std::size_t kStretch = 256;
inline constexpr std::size_t kMaskWords = kStretch / 32;
// The key's letters whose standing together marks a place to look at whole: the third and fourth.
inline constexpr std::size_t kMarkFrom = 2;
inline constexpr std::size_t kMarkEnd = kMarkFrom + 1;  // from the key's start to the place marked

// One stretch's places, bit i of word w for byte 32 w + i: its LFs; where the byte and the one
// before it disagree on a CR LF pair (an LF without the CR, or the CR before without the LF); its
// NULs and 0x1As; where the key's third and fourth letters stand, the fourth at the place (the key
// would start three bytes before). Of the key VOXLE, text holds X L together least often.
struct StretchMasks {
    std::uint32_t lineFeeds[kMaskWords];
    std::uint32_t lonePairs[kMaskWords];
    std::uint32_t others[kMaskWords];
    std::uint32_t keyStarts[kMaskWords];
};

// The stretches from `a` on (a >= 2) that each hold an LF and nothing that may be an event, as
// many as follow one another within p[0, n); their LFs are added to `lineFeeds`. Returns the
// place after them.
using StretchPass = std::size_t (*)(const std::uint8_t* p, std::size_t a, std::size_t n, const LineEventKey& key,
                                    std::size_t& lineFeeds);
using StretchMasking = void (*)(const std::uint8_t* at, const LineEventKey& key, StretchMasks& masks);

}  // namespace sift::bytescan
