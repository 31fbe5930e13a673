// The glyphs of the PC's character set, as a terminal or a console is to show them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sift::platform {

struct Glyph {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t length = 0;
};

// The Unicode code point the display shows for a cell byte; the empty cell 0x00 shows as a blank.
[[nodiscard]] char16_t Cp437CodePoint(std::uint8_t byte);

// Every cell byte as UTF-8 when the terminal takes UTF-8; otherwise printable ASCII as itself, the
// empty cell 0x00 as a blank and every other byte as '?'.
[[nodiscard]] const std::array<Glyph, 256>& GlyphTable(bool utf8);

// Whether the locale named by LC_ALL, LC_CTYPE or LANG (the first one set) encodes in UTF-8.
[[nodiscard]] bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace sift::platform
