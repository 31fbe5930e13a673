#include "platform/posix/ScreenRenderer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sift::platform::posix {
namespace {

constexpr std::uint8_t kDefaultAttribute = 0x07;
// The blink bit is not shown, so cells that differ only in it look alike.
constexpr std::uint8_t kShownAttributeBits = 0x7F;

// The PC's colour numbers (blue is 1, red 4) in ANSI order (red is 1, blue 4).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void AppendNumber(std::vector<std::uint8_t>& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out.push_back(static_cast<std::uint8_t>(digits[--n]));
}

void AppendMove(std::vector<std::uint8_t>& out, int row, int column) {
    Append(out, "\x1b[");
    AppendNumber(out, row + 1);
    out.push_back(';');
    AppendNumber(out, column + 1);
    out.push_back('H');
}

// Light grey on black is whatever the terminal calls its default colours.
void AppendColours(std::vector<std::uint8_t>& out, std::uint8_t attribute) {
    if (attribute == kDefaultAttribute) {
        Append(out, "\x1b[0m");
        return;
    }
    const int foreground = ((attribute & 0x08) != 0 ? 90 : 30) + kAnsiOfPc[attribute & 0x07];
    const int background = 40 + kAnsiOfPc[(attribute >> 4) & 0x07];
    Append(out, "\x1b[0;");
    AppendNumber(out, foreground);
    out.push_back(';');
    AppendNumber(out, background);
    out.push_back('m');
}

}  // namespace

void ScreenRenderer::Compose(VirtualPc& pc, TerminalSize terminal, std::vector<std::uint8_t>& out) {
    Geometry now;
    now.columns = pc.Columns();
    now.rows = pc.Rows();
    now.base = pc.VideoBase() + static_cast<std::uint32_t>(pc.ActivePage()) * pc.ReadWord(pcAddress::kPageSize);
    now.terminal = terminal;
    const bool full = !drawn_ || !(now == geometry_);
    const auto rowBytes = static_cast<std::size_t>(now.columns) * 2;
    if (full) {
        geometry_ = now;
        shadow_.assign(rowBytes * static_cast<std::size_t>(now.rows), 0);
    }
    // A hidden cursor is hidden before the frame clears or draws anything, so that it never shows
    // moving over the rows.
    if (pc.CursorHidden() && cursor_ != CursorState::hidden) {
        Append(out, "\x1b[?25l");
        cursor_ = CursorState::hidden;
    }
    if (full) {
        Append(out, "\x1b[0m\x1b[H\x1b[2J");
        attribute_ = kDefaultAttribute;
        drawn_ = true;
    }
    const DisplayView view = ViewOfDisplay(pc, terminal);
    // A band that moved shows other rows on every line of the terminal.
    const bool everyRow = full || view.firstRow != firstRow_;
    firstRow_ = view.firstRow;
    bool moved = false;
    for (int line = 0; line < view.rows; ++line) {
        const int row = view.firstRow + line;
        const std::size_t at = rowBytes * static_cast<std::size_t>(row);
        const std::span<std::uint8_t> cells =
            pc.Bytes(now.base + static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(rowBytes));
        if (cells.size() < rowBytes) break;  // a page that runs past the end of memory
        if (!everyRow && std::memcmp(cells.data(), shadow_.data() + at, rowBytes) == 0) continue;
        std::memcpy(shadow_.data() + at, cells.data(), rowBytes);
        DrawRow(cells.data(), line, view.columns, out);
        moved = true;
    }
    if (attribute_ != kDefaultAttribute) {
        // Whatever else reaches the terminal between frames comes in its own colours.
        Append(out, "\x1b[0m");
        attribute_ = kDefaultAttribute;
    }
    handBackRow_ = view.lastUsedRow >= view.firstRow ? view.lastUsedRow - view.firstRow + 1 : 0;
    PlaceCursor(pc, view, moved, out);
}

void ScreenRenderer::DrawRow(const std::uint8_t* cells, int row, int columns, std::vector<std::uint8_t>& out) {
    AppendMove(out, row, 0);
    for (int column = 0; column < columns; ++column) {
        const std::uint8_t character = cells[2 * column];
        const auto attribute = static_cast<std::uint8_t>(cells[2 * column + 1] & kShownAttributeBits);
        if (attribute != attribute_) {
            AppendColours(out, attribute);
            attribute_ = attribute;
        }
        const Glyph& glyph = glyphs_[character];
        out.insert(out.end(), glyph.bytes.begin(), glyph.bytes.begin() + glyph.length);
    }
}

// The hidden cursor of the display is the terminal's cursor hidden; hidden or shown, it stands at
// the BIOS cursor of the shown page, within the band. A terminal made smaller keeps the cursor's row
// in view, and with it the last lines printed, the report and the prompt; plain lines that take
// over go on from there.
void ScreenRenderer::PlaceCursor(const VirtualPc& pc, const DisplayView& view, bool moved,
                                 std::vector<std::uint8_t>& out) {
    const std::uint8_t page = pc.ActivePage();
    const int row = std::clamp(pc.CursorRow(page) - view.firstRow, 0, view.rows - 1);
    const int column = std::min<int>(pc.CursorColumn(page), view.columns - 1);
    const bool hidden = pc.CursorHidden();
    if (moved || row != cursorRow_ || column != cursorColumn_ || (!hidden && cursor_ != CursorState::shown)) {
        AppendMove(out, row, column);
        cursorRow_ = row;
        cursorColumn_ = column;
    }
    if (hidden) {
        if (cursor_ != CursorState::hidden) Append(out, "\x1b[?25l");
        cursor_ = CursorState::hidden;
        return;
    }
    if (cursor_ != CursorState::shown) Append(out, "\x1b[?25h");
    cursor_ = CursorState::shown;
}

void ScreenRenderer::ComposeLeaveForLines(std::vector<std::uint8_t>& out) {
    Append(out, "\x1b[0m\x1b[?25h");
    attribute_ = kDefaultAttribute;
    cursor_ = CursorState::unknown;
    drawn_ = false;
}

void ScreenRenderer::ComposeHandBack(std::vector<std::uint8_t>& out) {
    Append(out, "\x1b[0m");
    AppendMove(out, std::max(handBackRow_ - 1, 0), 0);
    Append(out, "\x1b[?25h");
    if (handBackRow_ > 0) Append(out, "\n");  // at column 1 already, with or without CR added
    attribute_ = kDefaultAttribute;
    cursor_ = CursorState::unknown;
    drawn_ = false;
}

}  // namespace sift::platform::posix
