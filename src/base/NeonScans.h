// The line scans' NEON form, for ARM processors: built on its own (on 32-bit ARM for a processor
// with NEON, which the rest of the program may not assume), so it may only run once the processor
// is known to have NEON. Each function does what ScanForm says of its field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ScanStretches.h"

namespace sift::bytescan::neon {

std::size_t FindLineStop(const std::uint8_t* p, std::size_t n);
std::size_t FindFoldedKey(const std::uint8_t* p, std::size_t n, const std::uint8_t* key, std::size_t k);
void MarkLineStops(const std::uint8_t* p, std::size_t n, std::uint64_t* words);
std::size_t CountLineFeeds(const std::uint8_t* p, std::size_t n);
// The stretch pass and the masks of one stretch, for the stretch engine of ScanForms.cpp.
std::size_t PassStretches(const std::uint8_t* p, std::size_t a, std::size_t n, const LineEventKey& key,
                          std::size_t& lineFeeds);
void MaskStretch(const std::uint8_t* at, const LineEventKey& key, StretchMasks& masks);

}  // namespace sift::bytescan::neon
