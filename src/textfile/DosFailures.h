// Which run error each failure that DOS reports during a file operation becomes.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace sift {

enum class OpenKind : std::uint8_t { input, outputFirst, create, outputSecond };

// The error for a failed open or create, given the DOS error code. The extended error is asked
// for when the DOS version has it.
[[nodiscard]] std::uint8_t MapOpenFailure(platform::Platform& dos, OpenKind kind, std::uint16_t dosError);

// The error for a failed read, write or close.
[[nodiscard]] std::uint8_t MapTransferFailure(platform::Platform& dos, bool characterDevice);

}  // namespace sift
