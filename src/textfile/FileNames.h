// How a file name given to OpenChannel becomes the full path that DOS is given.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/Platform.h"

namespace sift {

using platform::kMaxFullPath;

// A full path: drive letter, colon, backslash, components; upper case; ended by a zero byte.
struct FullPath {
    std::array<std::uint8_t, platform::kFullPathRoom> bytes{};
    std::size_t length = 0;

    [[nodiscard]] std::span<const std::uint8_t> Text() const { return {bytes.data(), length}; }
};

// True when the name names a device: a known four-letter device name, in any case, and a colon.
[[nodiscard]] bool IsDeviceName(std::span<const std::uint8_t> name);

// Resolves a name against the current drive and its current directory. Raises 64 for a bad name
// and 68 for a drive DOS refuses.
[[nodiscard]] FullPath ResolveFileName(platform::Platform& dos, std::span<const std::uint8_t> name);

}  // namespace sift
