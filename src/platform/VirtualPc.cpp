/*
 * Simulates a PC's memory, video BIOS and a few ports for the code that runs on it. Mode, columns,
 * rows, page size and cursor positions are kept in the simulated BIOS data area, so the geometry
 * methods read them back from memory and a write there changes their answers. VideoBios picks the
 * service by AH, and the services work on that area and on the video cells. A text page's blanks
 * may be owed rather than stored, as `unstoredFrom_` and `unstoredBytes_` record, so code that
 * goes through `memory_` directly must first call StoreBlanksIfReached, as Bytes and ScrollUp do.
 */
#include "platform/VirtualPc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Ascii.h"

namespace sift::platform {
namespace {

struct PageGeometry {
    std::uint8_t columns;
    std::uint8_t rows;
    std::uint16_t pageSize;
};

// Bytes per display page as the BIOS keeps them.
constexpr PageGeometry kPageSizes[] = {
    {40, 25, 2048}, {80, 25, 4096}, {40, 43, 3696}, {80, 43, 7136}, {40, 50, 4256}, {80, 50, 8256},
};

// The table is searched first because a page is larger than its cells: 80 by 25 needs 4000 bytes
// but takes 4096. A geometry outside the table gets just its cells, so 80 by 30 gives 4800.
std::uint16_t PageSizeFor(std::uint8_t columns, std::uint8_t rows) {
    for (const auto& g : kPageSizes) {
        if (g.columns == columns && g.rows == rows) return g.pageSize;
    }
    return static_cast<std::uint16_t>(columns * rows * 2);
}

// Expects the mode number without its keep-memory bit, which SetMode strips first; 0x83 would fall
// to the default here.
std::uint8_t ColumnsOfMode(std::uint8_t mode) {
    switch (mode) {
        case 0x00:
        case 0x01:
        case 0x04:
        case 0x05:
        case 0x0D:
        case 0x13: return 40;
        default: return 80;
    }
}

// A mode set gives 25 rows, except in the 480-line graphics modes with their 16-line characters.
std::uint8_t RowsOfMode(std::uint8_t mode) { return mode == 0x11 || mode == 0x12 ? 30 : 25; }

// The text rows a machine can be found in: 43 on an EGA or a VGA, 50 on a VGA only.
std::uint8_t TextRowsAtStart(const PcConfig& c) {
    const bool vga = c.adapter == Adapter::vga;
    if (c.rows == 43 && (vga || c.adapter == Adapter::ega)) return 43;
    if (c.rows == 50 && vga) return 50;
    return 25;
}

// The block comes zeroed and must be released with `free`, which is why FreeMemory is handed to
// the owner along with it.
std::uint8_t* AllocateMemory(std::uint32_t size) {
    // calloc leaves untouched pages unbacked, so the megabyte costs only what is used.
    void* p = std::calloc(size, 1);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

void FreeMemory(std::uint8_t* p) { std::free(p); }

// A text mode's blank cells: spaces, attribute 07h.
void FillBlanks(std::span<std::uint8_t> cells) {
    // Works in whole cells, so an odd last byte is left as it was.
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2) {
        cells[i] = 0x20;
        cells[i + 1] = 0x07;
    }
}

}  // namespace

// `memory_` is a plain pointer into the block that `memoryOwner_` holds. Members are initialised
// in the order of their declaration, so `memoryOwner_` has to be declared before `memory_`.
VirtualPc::VirtualPc(const PcConfig& config)
    : config_(config), memoryOwner_(AllocateMemory(kSize), FreeMemory), memory_(memoryOwner_.get()) {
    const bool mono = config_.monochromeDisplay || config_.secondMonochromeActive || config_.adapter == Adapter::mda ||
                      config_.adapter == Adapter::hercules;
    // Equipment word: bits 4 and 5 give the initial video mode, 11 for monochrome, 10 for colour 80.
    WriteWord(pcAddress::kEquipment, static_cast<std::uint16_t>(mono ? 0x0030 : 0x0020));
    WriteByte(pcAddress::kModelByte, config_.modelByte);
    InstallFunctionalityTable();

    // The mode set leaves the memory as it came (zero, a graphics mode's clear); a text mode's
    // blanks are stored for the page shown and left to be stored when reached for the rest.
    SetMode(static_cast<std::uint8_t>(config_.mode | 0x80));
    if (IsTextMode()) {
        // SetMode has just stored 25 rows, so a 43 or 50 row start is put in afterwards, together
        // with its page size. The page start and the blanks below are computed from these values.
        const std::uint8_t rows = TextRowsAtStart(config_);
        WriteByte(pcAddress::kRowsLessOne, static_cast<std::uint8_t>(rows - 1));
        WriteWord(pcAddress::kPageSize, PageSizeFor(Columns(), rows));
    }
    WriteByte(pcAddress::kActivePage, config_.page);
    WriteWord(pcAddress::kPageStart, static_cast<std::uint16_t>(config_.page * ReadWord(pcAddress::kPageSize)));
    if (IsTextMode()) {
        // With page 0 shown at 80 by 25, 4000 bytes are filled now and the rest of the video area
        // stays owed. With another page shown, the whole area is filled and nothing is owed.
        const std::uint32_t shown =
            config_.page == 0 ? static_cast<std::uint32_t>(Columns()) * Rows() * 2 : kVideoBytes;
        FillBlanks(Bytes(VideoBase(), shown));
        unstoredFrom_ = VideoBase() + shown;
        unstoredBytes_ = kVideoBytes - shown;
    }
    WriteWord(pcAddress::kCursorPositions + 2u * config_.page,
              VideoRegisters::Pair(config_.cursorRow, config_.cursorColumn));
    // Comes after the row count is stored, because the EGA adjustment in SetCursorShape depends on
    // Rows().
    SetCursorShape(config_.cursorShape);
}

std::uint16_t VirtualPc::ReadWord(std::uint32_t linear) const {
    // Low byte first, as on the PC: 0x34 followed by 0x12 reads as 0x1234.
    return static_cast<std::uint16_t>(ReadByte(linear) | (ReadByte(linear + 1) << 8));
}

void VirtualPc::WriteWord(std::uint32_t linear, std::uint16_t value) {
    WriteByte(linear, static_cast<std::uint8_t>(value));
    WriteByte(linear + 1, static_cast<std::uint8_t>(value >> 8));
}

std::span<std::uint8_t> VirtualPc::Bytes(std::uint32_t linear, std::uint32_t count) {
    // The start address wraps, but the length is cut at the end of memory, so the span can be
    // shorter than asked. Owed blanks are stored before it is handed out, since the caller then
    // reads and writes without further checks.
    linear &= kMask;
    count = std::min(count, kSize - linear);
    StoreBlanksIfReached(linear, count);
    return {memory_ + linear, count};
}

void VirtualPc::StoreBlanks() const {
    const std::uint32_t from = unstoredFrom_;
    const std::uint32_t bytes = unstoredBytes_;
    // Cleared before the fill, so the blanks are stored once and cannot later overwrite what was
    // written over them. The method is const because a mere read can make the blanks due.
    unstoredBytes_ = 0;
    FillBlanks({memory_ + from, bytes});
}

std::uint32_t VirtualPc::GetVector(std::uint8_t number) const {
    // A vector is four bytes, offset word then segment word: number 0x24 lies at 0x90. The far
    // pointer carries the segment in its upper 16 bits.
    const std::uint32_t at = 4u * number;
    return static_cast<std::uint32_t>(ReadWord(at + 2)) << 16 | ReadWord(at);
}

void VirtualPc::SetVector(std::uint8_t number, std::uint32_t farPointer) {
    const std::uint32_t at = 4u * number;
    WriteWord(at, static_cast<std::uint16_t>(farPointer));
    WriteWord(at + 2, static_cast<std::uint16_t>(farPointer >> 16));
}

std::uint32_t VirtualPc::VideoBase() const {
    return ReadByte(pcAddress::kVideoMode) == 7 ? pcAddress::kMonoSegment : pcAddress::kColourSegment;
}

std::uint32_t VirtualPc::PageBase(std::uint8_t page) const {
    return VideoBase() + static_cast<std::uint32_t>(page) * ReadWord(pcAddress::kPageSize);
}

bool VirtualPc::IsTextMode() const {
    const std::uint8_t mode = ReadByte(pcAddress::kVideoMode);
    return mode <= 3 || mode == 7;
}

bool VirtualPc::CursorHidden() const {
    const std::uint16_t shape = CursorShape();
    // Bit 5 of the start line turns the cursor off: 0x2000 is hidden, 0x0607 is visible.
    return ((shape >> 8) & 0x20) != 0;
}

std::uint8_t VirtualPc::CursorRow(std::uint8_t page) const {
    // The position is stored as a word with the row in its high byte, so the column comes first in
    // memory and the row one byte later.
    return ReadByte(pcAddress::kCursorPositions + 2u * page + 1);
}

std::uint8_t VirtualPc::CursorColumn(std::uint8_t page) const {
    return ReadByte(pcAddress::kCursorPositions + 2u * page);
}

std::vector<std::uint8_t> VirtualPc::RowText(std::uint8_t row) const {
    const std::uint8_t columns = Columns();
    std::vector<std::uint8_t> text(columns);
    const std::uint32_t base = PageBase(ActivePage()) + static_cast<std::uint32_t>(row) * columns * 2;
    // Steps over the attribute bytes; the characters come back as stored, trailing blanks
    // included.
    for (std::uint8_t c = 0; c < columns; ++c) text[c] = ReadByte(base + 2u * c);
    return text;
}

std::uint8_t VirtualPc::CellAttribute(std::uint8_t row, std::uint8_t column) const {
    const std::uint8_t columns = Columns();
    return ReadByte(PageBase(ActivePage()) + (static_cast<std::uint32_t>(row) * columns + column) * 2 + 1);
}

void VirtualPc::ClearLogs() {
    videoLog_.clear();
    portLog_.clear();
    // Only the count restarts; whether interrupts are enabled stays as it is.
    interruptToggles_ = 0;
}

void VirtualPc::DisableInterrupts() {
    interruptsEnabled_ = false;
    // Counts calls, not changes: disabling twice in a row adds two.
    ++interruptToggles_;
}

void VirtualPc::EnableInterrupts() {
    interruptsEnabled_ = true;
    ++interruptToggles_;
}

std::uint8_t VirtualPc::ReadPort(std::uint16_t port) {
    std::uint8_t value = 0xFF;
    if (port == pcPort::kCgaStatus && config_.adapter == Adapter::cga) {
        // A frame of 256 reads: 16 of vertical retrace, then lines of 10 reads of display and 6 of
        // horizontal retrace.
        const std::uint64_t inFrame = statusReads_++ % 256;
        if (inFrame < 16) {
            value = 0x09;
        } else {
            value = ((inFrame - 16) % 16) >= 10 ? 0x01 : 0x00;
        }
    } else if (port == pcPort::kCgaStatus) {
        value = 0x00;
    } else if (port == CrtcPort() + 1) {
        // Only the cursor start register is modelled; any other selected index reads as zero.
        value = crtcIndex_ == pcPort::kCrtcCursorStart ? crtcCursorStart_ : 0x00;
    } else if (port == pcPort::kPicMask) {
        value = picMask_;
    }
    if (logging_) portLog_.push_back({port, value, false});
    return value;
}

void VirtualPc::WritePort(std::uint16_t port, std::uint8_t value) {
    // The display controller answers at the ports of the mode in use, 0x3B4 or 0x3D4.
    if (port == CrtcPort()) crtcIndex_ = value;
    // The data port acts on the register chosen by the last index write, so the index has to be
    // written first.
    if (port == CrtcPort() + 1 && crtcIndex_ == pcPort::kCrtcCursorStart) crtcCursorStart_ = value;
    if (port == pcPort::kPicMask) picMask_ = value;
    if (logging_) portLog_.push_back({port, value, true});
}

void VirtualPc::SetMode(std::uint8_t mode) {
    // Bit 7 asks for the video memory to be kept: 0x83 sets mode 3 without clearing.
    const bool keepMemory = (mode & 0x80) != 0;
    mode &= 0x7F;
    WriteByte(pcAddress::kVideoMode, mode);
    const std::uint8_t columns = ColumnsOfMode(mode);
    WriteWord(pcAddress::kColumns, columns);
    WriteByte(pcAddress::kRowsLessOne, static_cast<std::uint8_t>(RowsOfMode(mode) - 1));
    WriteWord(pcAddress::kPageSize, PageSizeFor(columns, 25));
    WriteByte(pcAddress::kActivePage, 0);
    WriteWord(pcAddress::kPageStart, 0);
    WriteWord(pcAddress::kCrtcPort,
              static_cast<std::uint16_t>(mode == 7 ? pcPort::kMonoCrtcIndex : pcPort::kColourCrtcIndex));
    for (std::uint32_t p = 0; p < 8; ++p) WriteWord(pcAddress::kCursorPositions + 2 * p, 0);
    SetCursorShape(mode == 7 ? 0x0B0C : 0x0607);
    if (!keepMemory) {
        // Blanks not yet stored that this clear covers are overwritten, so never stored.
        const std::uint32_t base = VideoBase();
        // The debt is dropped only when it lies wholly in the area about to be cleared. Blanks
        // owed at the other video base, as after a change between mode 7 and a colour mode, remain
        // owed.
        if (unstoredBytes_ != 0 && unstoredFrom_ >= base && unstoredFrom_ + unstoredBytes_ <= base + kVideoBytes) {
            unstoredBytes_ = 0;
        }
        auto video = Bytes(base, kVideoBytes);
        if (IsTextMode()) {
            FillBlanks(video);
        } else {
            std::memset(video.data(), 0, video.size());
        }
    }
}

void VirtualPc::SetCursorShape(std::uint16_t shape) {
    WriteWord(pcAddress::kCursorShape, shape);
    auto start = static_cast<std::uint8_t>(shape >> 8);
    // An EGA's cursor emulation keeps counting the lines of its 14-line font when the 8-line font
    // gives more than 25 rows, so a visible start line lands 6 lines too low, mostly below the cell.
    if (config_.adapter == Adapter::ega && Rows() > 25 && (start & 0x20) == 0) {
        // A start line of 6 becomes 12, capped at 31, the largest value that leaves bit 5 clear.
        // Only the controller's register gets the shifted line; the word in the BIOS data area
        // keeps the shape as asked.
        start = std::min<std::uint8_t>(static_cast<std::uint8_t>(start + 6), 0x1F);
    }
    crtcCursorStart_ = start;
}

void VirtualPc::ScrollUp(const VideoRegisters& regs) {
    const std::uint8_t columns = Columns();
    const std::uint8_t rows = Rows();
    const std::uint8_t top = regs.ch();
    const std::uint8_t left = regs.cl();
    // The window is clipped to the screen, so a caller may pass an oversized corner; one that is
    // empty after clipping changes nothing.
    const std::uint8_t bottom = std::min<std::uint8_t>(regs.dh(), static_cast<std::uint8_t>(rows - 1));
    const std::uint8_t right = std::min<std::uint8_t>(regs.dl(), static_cast<std::uint8_t>(columns - 1));
    if (top > bottom || left > right) return;
    const std::uint32_t height = bottom - top + 1u;
    // A count of zero, or one that reaches the window's height, blanks the whole window; the copy
    // loop then does not run.
    const std::uint32_t lines = (regs.al() == 0 || regs.al() >= height) ? height : regs.al();
    const std::uint32_t base = PageBase(ActivePage());
    const std::uint32_t width = (right - left + 1u) * 2;
    // The copying below bypasses ReadByte and WriteByte, so blanks still owed to this page have to
    // be in memory first.
    StoreBlanksIfReached(base & kMask, static_cast<std::uint32_t>(rows) * columns * 2);
    auto cell = [&](std::uint32_t row, std::uint32_t column) {
        return memory_ + ((base + (row * columns + column) * 2) & kMask);
    };
    // Goes from the top down, so each source row is read before it is overwritten. For rows 0 to
    // 24 and one line, rows 1 to 24 move to 0 to 23, and row 24 is blanked below.
    for (std::uint32_t row = top; row + lines <= bottom; ++row) {
        std::memmove(cell(row, left), cell(row + lines, left), width);
    }
    for (std::uint32_t row = bottom + 1 - lines; row <= bottom; ++row) {
        std::uint8_t* p = cell(row, left);
        for (std::uint32_t i = 0; i < width; i += 2) {
            p[i] = 0x20;
            p[i + 1] = regs.bh();
        }
    }
}

void VirtualPc::WriteCharacters(const VideoRegisters& regs) {
    const std::uint8_t page = regs.bh();
    const std::uint8_t columns = Columns();
    const std::uint32_t start = static_cast<std::uint32_t>(CursorRow(page)) * columns + CursorColumn(page);
    const std::uint32_t cells = static_cast<std::uint32_t>(columns) * Rows();
    // Runs on across row ends but stops at the end of the page: from row 24, column 70 of an 80 by
    // 25 page, at most 10 cells are written. The cursor does not move.
    for (std::uint32_t i = 0; i < regs.cx && start + i < cells; ++i) {
        const std::uint32_t at = PageBase(page) + (start + i) * 2;
        WriteByte(at, regs.al());
        WriteByte(at + 1, regs.bl());
    }
}

void VirtualPc::Teletype(std::uint8_t character) {
    const std::uint8_t page = ActivePage();
    std::uint8_t row = CursorRow(page);
    std::uint8_t column = CursorColumn(page);
    const std::uint8_t columns = Columns();
    const std::uint8_t rows = Rows();
    auto newLine = [&] {
        if (row + 1 < rows) {
            ++row;
        } else {
            // On the last row the page moves up instead, with attribute 07h for the new row.
            // ScrollUp is called directly, so neither the log nor the observer sees a separate
            // function 06h.
            VideoRegisters scroll;
            scroll.ax = 0x0601;
            scroll.bx = 0x0700;
            scroll.cx = 0;
            scroll.dx =
                VideoRegisters::Pair(static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1));
            ScrollUp(scroll);
        }
    };
    switch (character) {
        case ascii::kCr: column = 0; break;
        // A line feed keeps the column; returning to column 0 takes a CR.
        case ascii::kLf: newLine(); break;
        case 0x08:
            // Backspace only moves the cursor: it erases nothing and stops at column 0.
            if (column > 0) --column;
            break;
        case 0x07: break;
        default: {
            const std::uint32_t at = PageBase(page) + (static_cast<std::uint32_t>(row) * columns + column) * 2;
            // Only the character byte is written, so the cell keeps the attribute it had.
            WriteByte(at, character);
            // Wraps as soon as the last column is filled: a character in column 79 of 80 leaves
            // the cursor at column 0 of the next row, scrolling if there is none.
            if (++column >= columns) {
                column = 0;
                newLine();
            }
        }
    }
    WriteWord(pcAddress::kCursorPositions + 2u * page, VideoRegisters::Pair(row, column));
}

void VirtualPc::VideoBios(VideoRegisters& regs) {
    // Logged before the service runs, so the log holds the registers as the caller passed them.
    // The observer is called on both sides of the service: first with the screen still unchanged,
    // then with the answers in `regs`.
    if (logging_) videoLog_.push_back(regs);
    if (observer_ != nullptr) observer_->BeforeVideoBios(regs);
    switch (regs.ah()) {
        case 0x00: SetMode(regs.al()); break;
        case 0x01: SetCursorShape(regs.cx); break;
        // The mask keeps the page within the eight cursor positions that SetMode resets.
        case 0x02: WriteWord(pcAddress::kCursorPositions + 2u * (regs.bh() & 7), regs.dx); break;
        case 0x03:
            regs.dx = ReadWord(pcAddress::kCursorPositions + 2u * (regs.bh() & 7));
            regs.cx = CursorShape();
            break;
        case 0x05:
            WriteByte(pcAddress::kActivePage, regs.al());
            // Page 2 with 4096-byte pages starts at 8192.
            WriteWord(pcAddress::kPageStart, static_cast<std::uint16_t>(regs.al() * ReadWord(pcAddress::kPageSize)));
            break;
        case 0x06: ScrollUp(regs); break;
        case 0x09: WriteCharacters(regs); break;
        case 0x0E: Teletype(regs.al()); break;
        case 0x0F:
            // AH gets the columns and AL the mode, so mode 3 at 80 columns answers 0x5003; the
            // page goes into BH and BL is preserved.
            regs.ax = VideoRegisters::Pair(Columns(), ReadByte(pcAddress::kVideoMode));
            regs.bx = static_cast<std::uint16_t>((regs.bx & 0x00FF) | (ActivePage() << 8));
            break;
        default: AnswerAdapterQueries(regs); break;
    }
    if (observer_ != nullptr) observer_->OnVideoBios(regs);
}

}  // namespace sift::platform
