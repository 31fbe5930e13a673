// Every message text of the lifecycle and every run error text.
#pragma once

#include <cstdint>
#include <span>

namespace sift {

using MessageCode = std::uint16_t;

inline constexpr MessageCode kRunErrorGroup = 0x1000;
inline constexpr MessageCode kUnprintableError = 0x10FF;
inline constexpr MessageCode kPromptText = 0x8007;
inline constexpr MessageCode kInText = 0x8008;
inline constexpr MessageCode kModuleText = 0x800B;
inline constexpr MessageCode kAtAddressText = 0x800C;
inline constexpr MessageCode kRequiresDos210 = 0x9800;
inline constexpr MessageCode kStartupOutOfMemory = 0x9802;
inline constexpr MessageCode kFloatingPointNotLoaded = 0x9A02;
inline constexpr MessageCode kRunTimeErrorLeadIn = 0x9AFF;

[[nodiscard]] constexpr MessageCode RunErrorCode(std::uint8_t number) {
    return static_cast<MessageCode>(kRunErrorGroup + number);
}

// A code of the run error group: a run error's text, or "Unprintable error".
[[nodiscard]] constexpr bool IsRunErrorCode(MessageCode code) { return (code >> 8) == (kRunErrorGroup >> 8); }

// The whole table as the one block it is kept in.
[[nodiscard]] std::span<const std::uint8_t> MessageTableBlock();

// The text of a code; the text of "Unprintable error" when the table has no entry for it.
[[nodiscard]] std::span<const std::uint8_t> MessageText(MessageCode code);

}  // namespace sift
