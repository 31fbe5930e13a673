// The control bytes the text rules name, and the one case fold of the system: DOS upper-cases
// the letters a-z alone, whatever code page is loaded.
#pragma once

#include <cstdint>

namespace sift::ascii {

inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kEndMark = 0x1A;  // ends a text file
inline constexpr std::uint8_t kCrLf[] = {kCr, kLf};

[[nodiscard]] constexpr std::uint8_t ToUpper(std::uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - ('a' - 'A')) : b;
}

[[nodiscard]] constexpr char ToUpper(char c) { return static_cast<char>(ToUpper(static_cast<std::uint8_t>(c))); }

[[nodiscard]] constexpr std::uint8_t ToLower(std::uint8_t b) {
    return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

}  // namespace sift::ascii
