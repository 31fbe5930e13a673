// The five text operations of the filter run. Each result is a new temporary in the store; a
// temporary given as input is released before the operation returns.
#pragma once

#include <cstdint>

#include "runtime/StringStore.h"
#include "runtime/TextValue.h"

namespace sift {

// Letters a to z become A to Z; every other byte is copied unchanged.
[[nodiscard]] TextValue FoldUpper(StringStore& store, TextValue text);

// Position of the first occurrence of `key` in `text`, counted from 1; 0 when absent or when the
// text is empty; 1 for an empty key in a non-empty text.
[[nodiscard]] std::uint16_t FindText(StringStore& store, TextValue text, TextValue key);

// The sign position (a blank, or "-" for a negative value) and the decimal digits of the magnitude.
[[nodiscard]] TextValue FormatInteger(StringStore& store, std::int64_t value);

// The text without its leading blanks (0x20 only).
[[nodiscard]] TextValue TrimLeadingBlanks(StringStore& store, TextValue text);

// The left bytes followed by the right ones. Raises 5 when the result would exceed 32,767 bytes.
[[nodiscard]] TextValue JoinText(StringStore& store, TextValue left, TextValue right);

}  // namespace sift
