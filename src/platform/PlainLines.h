// The shown page as plain lines, for a terminal that cannot be drawn on: what was printed since the
// last call, up to the cursor, with no escape sequence. A row whose last column is filled goes on
// in the next row, as the display wrapped it there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Cp437.h"
#include "platform/VirtualPc.h"

namespace sift::platform {

class PlainLines {
public:
    explicit PlainLines(bool utf8) : glyphs_(GlyphTable(utf8)) {}

    // Appends the text from the point written last up to the cursor; rows passed end in CR LF.
    void CatchUp(const VirtualPc& pc, std::vector<std::uint8_t>& out);
    // Appends the rest of the page's text and ends the line, so that what follows starts in column 1.
    void Finish(const VirtualPc& pc, std::vector<std::uint8_t>& out);
    // What lies before the cursor is shown by other means and is not written again.
    void SkipToCursor(const VirtualPc& pc);
    // Rows `top` to `bottom` moved up by `lines` (0: all of them), as function 06h moves them.
    void Scrolled(int top, int bottom, int lines);
    // The page was blanked and the cursor put home by a mode set.
    void Reset() { row_ = 0, column_ = 0; }
    // Appends the text of the line not ended yet (the prompt awaiting its key) once more, from its
    // start: the shell wrote on the terminal meanwhile. Nothing when the last line has ended.
    void RepeatOpenLine(const VirtualPc& pc, std::vector<std::uint8_t>& out);
    // Appends one byte written as a teletype writes it: CR, LF or a character.
    void AppendTeletype(std::uint8_t character, std::vector<std::uint8_t>& out);

private:
    void Append(std::uint8_t cell, std::vector<std::uint8_t>& out);
    void EndLine(std::vector<std::uint8_t>& out);
    // The rest of the row, without its trailing blanks, and its line end unless the text wrapped.
    void WriteRestOfRow(const VirtualPc& pc, std::vector<std::uint8_t>& out);

    std::array<Glyph, 256> glyphs_;
    int row_ = 0;  // the next cell to write
    int column_ = 0;
    bool lineOpen_ = false;  // the last line written has no line end yet
};

}  // namespace sift::platform
