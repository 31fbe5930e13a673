/*
 * Turns display cell bytes into the bytes a terminal is sent, and tells from locale names whether
 * UTF-8 is in use. CodePoint maps a cell byte to a code point, Encode turns that into one to three
 * UTF-8 bytes, and MakeGlyphTable runs them over all 256 byte values, once for each kind of
 * output. GlyphTable then only picks one of the two finished tables, so nothing is encoded at run
 * time.
 */
#include "platform/Cp437.h"

#include <cstring>

namespace sift::platform {
namespace {

// Code points of 0x00-0x1F: the glyphs the display shows for the control bytes (0x00 is blank).
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Code points of 0x80-0xFF.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char16_t kDelete = 0x2302;

// Three bytes are enough because a char16_t ends at 0xFFFF. Surrogates are not checked for; the
// tables here hold none. For example, 0x2588 gives E2 96 88: the top 4 bits, then 6, then 6.
constexpr Glyph Encode(char16_t code) {
    Glyph glyph;
    if (code < 0x80) {
        glyph.bytes[0] = static_cast<std::uint8_t>(code);
        glyph.length = 1;
    } else if (code < 0x800) {
        glyph.bytes[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
        glyph.bytes[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        glyph.length = 2;
    } else {
        glyph.bytes[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
        glyph.bytes[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        glyph.bytes[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        glyph.length = 3;
    }
    return glyph;
}

// The order of the tests keeps both lookups in range: kLow is reached only below 0x20, and kHigh
// only from 0x80, with index 0 to 127.
constexpr char16_t CodePoint(std::uint8_t byte) {
    if (byte < 0x20) return kLow[byte];
    if (byte < 0x7F) return byte;
    if (byte == 0x7F) return kDelete;
    return kHigh[byte - 0x80];
}

// Built when the program is compiled: a run pays nothing for them.
constexpr std::array<Glyph, 256> MakeGlyphTable(bool utf8) {
    std::array<Glyph, 256> table{};
    // The counter is wider than a byte, since a std::uint8_t would wrap at 255 and the loop would
    // not end.
    for (std::size_t b = 0; b < table.size(); ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (byte >= 0x20 && byte < 0x7F) {
            table[b] = Encode(byte);
        } else if (!utf8) {
            table[b] = Encode(byte == 0 ? u' ' : u'?');
        } else {
            table[b] = Encode(CodePoint(byte));
        }
    }
    return table;
}

constexpr std::array<Glyph, 256> kUtf8Glyphs = MakeGlyphTable(true);
constexpr std::array<Glyph, 256> kAsciiGlyphs = MakeGlyphTable(false);

bool ContainsUtf8(const char* name) {
    // "en_US.UTF-8", "C.utf8": the codeset follows the dot, spelled with or without the hyphen.
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return false;
    const char* codeset = dot + 1;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; };
    const char* want[] = {"utf-8", "utf8"};
    for (const char* w : want) {
        // The comparison cannot run past the end of the name: its zero byte matches no letter of
        // the wanted spelling and stops the loop.
        std::size_t i = 0;
        while (w[i] != '\0' && lower(codeset[i]) == w[i]) ++i;
        // The codeset must end here or go on with a modifier, so "UTF-8@euro" passes and "utf-80"
        // does not.
        if (w[i] == '\0' && (codeset[i] == '\0' || codeset[i] == '@')) return true;
    }
    return false;
}

}  // namespace

char16_t Cp437CodePoint(std::uint8_t byte) { return CodePoint(byte); }

// Both tables are static, so the reference stays valid for the whole run.
const std::array<Glyph, 256>& GlyphTable(bool utf8) { return utf8 ? kUtf8Glyphs : kAsciiGlyphs; }

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    // The first name that is set and not empty decides alone: with lcAll "C" and lang
    // "en_US.UTF-8" the answer is false.
    for (const char* name : {lcAll, lcCtype, lang}) {
        if (name != nullptr && name[0] != '\0') return ContainsUtf8(name);
    }
    return false;
}

}  // namespace sift::platform
