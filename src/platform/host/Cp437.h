// The glyphs of the PC's character set, as the terminal is to show them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sift::platform::host {

struct Glyph {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t length = 0;
};

// Every cell byte as UTF-8 when the terminal takes UTF-8; otherwise printable ASCII as itself, the
// empty cell 0x00 as a blank and every other byte as '?'.
[[nodiscard]] std::array<Glyph, 256> GlyphTable(bool utf8);

// Whether the locale named by LC_ALL, LC_CTYPE or LANG (the first one set) encodes in UTF-8.
[[nodiscard]] bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace sift::platform::host
