// The virtual PC: one megabyte of real-mode memory (vector table, BIOS data area, text video
// memory), the video BIOS, the I/O ports the system touches and the interrupt flag. The host and the
// simulated machine share it, so that what the tests check about cells, rows and cursor is what the
// terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sift::platform {

enum class Adapter : std::uint8_t { mda, cga, ega, mcga, vga, hercules };

// The display a machine has and the state it is found in at start.
struct PcConfig {
    Adapter adapter = Adapter::vga;
    bool monochromeDisplay = false;  // the display attached is monochrome
    bool enhancedDisplay = true;     // an EGA drives an enhanced (350-line) colour display
    std::uint8_t mode = 3;           // video mode at start
    std::uint8_t rows = 25;          // text rows at start
    std::uint8_t page = 0;           // page shown at start
    std::uint8_t cursorRow = 0;      // BIOS cursor of that page at start, counted from 0
    std::uint8_t cursorColumn = 0;
    std::uint16_t cursorShape = 0x0607;
    std::uint8_t modelByte = 0xFC;  // BIOS model byte at F000:FFFE
    bool herculesModeDh = false;    // a Hercules card answers function EFh with DH other than 0
    // A second, monochrome adapter drives the display shown; `adapter` is the one beside it.
    bool secondMonochromeActive = false;
};

// The sizes of the caller's memory the video BIOS functions that take a buffer read or fill.
namespace videoBuffer {
inline constexpr std::size_t kStateBytes = 64;    // function 1Bh: the state of the video system
inline constexpr std::size_t kPaletteBytes = 17;  // function 10h, AL = 02h: 16 registers and the border
}  // namespace videoBuffer

// Registers passed to and returned by the video BIOS (interrupt 10h).
struct VideoRegisters {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t di = 0;
    // The caller's memory that ES:DI or ES:DX points at, for the functions that take a buffer. A
    // function given fewer bytes than it reads or fills (videoBuffer) leaves the registers and the
    // memory as they were.
    std::span<std::uint8_t> buffer;

    [[nodiscard]] std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    [[nodiscard]] std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    [[nodiscard]] std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    [[nodiscard]] std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    [[nodiscard]] std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    [[nodiscard]] std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    [[nodiscard]] std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    [[nodiscard]] std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }

    static std::uint16_t Pair(std::uint8_t high, std::uint8_t low) {
        return static_cast<std::uint16_t>((high << 8) | low);
    }
};

// One port access, for the machine's log.
struct PortAccess {
    std::uint16_t port = 0;
    std::uint8_t value = 0;
    bool write = false;
};

// Told around each call of the video BIOS, so that a display can follow the video memory without
// a call per stored character.
class DisplayObserver {
public:
    // Before the call: what the display held is still there (rows a scroll is about to lose).
    virtual void BeforeVideoBios(const VideoRegisters& /*before*/) {}
    virtual void OnVideoBios(const VideoRegisters& after) = 0;

protected:
    ~DisplayObserver() = default;
};

// Linear addresses of the real-mode memory the system uses.
namespace pcAddress {
inline constexpr std::uint32_t kBiosData = 0x400;
inline constexpr std::uint32_t kEquipment = 0x410;
inline constexpr std::uint32_t kVideoMode = 0x449;
inline constexpr std::uint32_t kColumns = 0x44A;
inline constexpr std::uint32_t kPageSize = 0x44C;
inline constexpr std::uint32_t kPageStart = 0x44E;
inline constexpr std::uint32_t kCursorPositions = 0x450;
inline constexpr std::uint32_t kCursorShape = 0x460;
inline constexpr std::uint32_t kActivePage = 0x462;
inline constexpr std::uint32_t kCrtcPort = 0x463;
inline constexpr std::uint32_t kRowsLessOne = 0x484;
inline constexpr std::uint32_t kColourSegment = 0xB8000;
inline constexpr std::uint32_t kMonoSegment = 0xB0000;
inline constexpr std::uint32_t kModelByte = 0xFFFFE;
inline constexpr std::uint32_t kFunctionalityTable = 0xFE000;
}  // namespace pcAddress

// The I/O ports the system touches.
namespace pcPort {
inline constexpr std::uint16_t kPicMask = 0x21;           // the interrupt controller's mask register
inline constexpr std::uint16_t kMonoCrtcIndex = 0x3B4;    // the display controller in mode 7
inline constexpr std::uint16_t kColourCrtcIndex = 0x3D4;  // the display controller in the colour modes
inline constexpr std::uint16_t kCgaStatus = 0x3DA;
inline constexpr std::uint8_t kCrtcCursorStart = 0x0A;  // display controller register index
}  // namespace pcPort

// Lines of the interrupt controller's mask register.
namespace picLine {
inline constexpr std::uint8_t kTimer = 0x01;
inline constexpr std::uint8_t kCascade = 0x04;  // the second controller
}  // namespace picLine

// The interrupt vectors the system reads or replaces.
namespace pcVector {
inline constexpr std::uint8_t kDivideError = 0x00;
inline constexpr std::uint8_t kOverflow = 0x04;
inline constexpr std::uint8_t kTimer = 0x08;
inline constexpr std::uint8_t kKeyboard = 0x09;
inline constexpr std::uint8_t kTimerTick = 0x1C;
inline constexpr std::uint8_t kSpareEF = 0xEF;  // keeps the keyboard vector while the run lasts
inline constexpr std::uint8_t kSpareF0 = 0xF0;  // keeps the timer vector
}  // namespace pcVector

// The program uses the PC through the first group of members alone, as it would use a real one;
// the machines use the second group; the third is for displays and tests, which look at what the
// program did.
class VirtualPc {
public:
    explicit VirtualPc(const PcConfig& config);

    // --- What the program calls ---------------------------------------------------------------

    // Interrupt 10h, answered as the configured adapter's BIOS answers: a function the adapter does
    // not have leaves the registers as they were.
    void VideoBios(VideoRegisters& regs);

    // Port I/O. The CGA status port 0x3DA cycles through display and retrace as a real one does.
    std::uint8_t ReadPort(std::uint16_t port);
    void WritePort(std::uint16_t port, std::uint8_t value);

    // The interrupt flag (CLI / STI).
    void DisableInterrupts();
    void EnableInterrupts();

    // Real-mode memory. Bytes() gives direct access for stores into video memory; the span is
    // valid for the life of the machine, and only its own bytes may be reached through it (video
    // memory it covers holds what it should once it is given).
    [[nodiscard]] std::span<std::uint8_t> Bytes(std::uint32_t linear, std::uint32_t count);
    [[nodiscard]] std::uint8_t ReadByte(std::uint32_t linear) const {
        linear &= kMask;
        StoreBlanksIfReached(linear, 1);
        return memory_[linear];
    }
    [[nodiscard]] std::uint16_t ReadWord(std::uint32_t linear) const;
    void WriteByte(std::uint32_t linear, std::uint8_t value) {
        linear &= kMask;
        StoreBlanksIfReached(linear, 1);
        memory_[linear] = value;
    }
    void WriteWord(std::uint32_t linear, std::uint16_t value);

    // Interrupt vectors as segment:offset pairs packed into 32 bits (segment high).
    [[nodiscard]] std::uint32_t GetVector(std::uint8_t number) const;
    void SetVector(std::uint8_t number, std::uint32_t farPointer);

    // --- What the machines call ---------------------------------------------------------------

    [[nodiscard]] const PcConfig& Config() const { return config_; }

    // The teletype of the BIOS (function 0Eh) on the shown page: the path of direct console output
    // when standard output is the console.
    void Teletype(std::uint8_t character);

    void SetDisplayObserver(DisplayObserver* observer) { observer_ = observer; }

    // --- Inspection, for displays and tests ---------------------------------------------------

    [[nodiscard]] bool InterruptsEnabled() const { return interruptsEnabled_; }

    // The page shown and its geometry, as the BIOS data area holds them.
    [[nodiscard]] std::uint8_t ActivePage() const { return ReadByte(pcAddress::kActivePage); }
    [[nodiscard]] std::uint8_t Columns() const { return ReadByte(pcAddress::kColumns); }
    [[nodiscard]] std::uint8_t Rows() const { return static_cast<std::uint8_t>(ReadByte(pcAddress::kRowsLessOne) + 1); }
    [[nodiscard]] std::uint32_t VideoBase() const;
    [[nodiscard]] std::uint16_t CursorShape() const { return ReadWord(pcAddress::kCursorShape); }
    [[nodiscard]] bool CursorHidden() const;
    [[nodiscard]] std::uint8_t CursorRow(std::uint8_t page) const;
    [[nodiscard]] std::uint8_t CursorColumn(std::uint8_t page) const;
    // The characters of one row of the shown page.
    [[nodiscard]] std::vector<std::uint8_t> RowText(std::uint8_t row) const;
    [[nodiscard]] std::uint8_t CellAttribute(std::uint8_t row, std::uint8_t column) const;

    // Logs: every video BIOS call as it was made, every port access, every change of the interrupt
    // flag.
    void EnableLogs(bool on) { logging_ = on; }
    [[nodiscard]] const std::vector<VideoRegisters>& VideoLog() const { return videoLog_; }
    [[nodiscard]] const std::vector<PortAccess>& PortLog() const { return portLog_; }
    [[nodiscard]] std::uint64_t InterruptToggles() const { return interruptToggles_; }
    void ClearLogs();

    // The palette last loaded with function 10h, AL = 02h (16 registers and the border; all zero
    // until then), and the display controller's cursor-start register 0x0A as function 01h or a
    // port write left it.
    [[nodiscard]] std::span<const std::uint8_t, videoBuffer::kPaletteBytes> Palette() const {
        return std::span<const std::uint8_t, videoBuffer::kPaletteBytes>(palette_);
    }
    [[nodiscard]] std::uint8_t CursorStartRegister() const { return crtcCursorStart_; }

private:
    static constexpr std::uint32_t kSize = 0x100000;
    static constexpr std::uint32_t kVideoBytes = 0x8000;  // what a mode set clears
    static constexpr std::uint32_t kMask = kSize - 1;

    void SetMode(std::uint8_t mode);
    void SetCursorShape(std::uint16_t shape);
    void InstallFunctionalityTable();
    void AnswerStateQuery(VideoRegisters& regs);
    void AnswerConfigurationQuery(VideoRegisters& regs);
    [[nodiscard]] std::uint16_t CrtcPort() const { return ReadWord(pcAddress::kCrtcPort); }
    void ScrollUp(const VideoRegisters& regs);
    void WriteCharacters(const VideoRegisters& regs);
    void AnswerAdapterQueries(VideoRegisters& regs);
    [[nodiscard]] std::uint32_t PageBase(std::uint8_t page) const;
    [[nodiscard]] bool IsTextMode() const;
    // Stores the blanks of the video memory not yet stored, once anything reaches them.
    void StoreBlanksIfReached(std::uint32_t linear, std::uint32_t count) const {
        if (unstoredBytes_ != 0 && linear < unstoredFrom_ + unstoredBytes_ && unstoredFrom_ < linear + count)
            StoreBlanks();
    }
    void StoreBlanks() const;

    PcConfig config_;
    std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)> memoryOwner_;
    std::uint8_t* memory_;
    // Text-mode video memory that holds blanks (spaces, attribute 07h) as far as any reader or
    // writer can tell, though they have not been stored yet: [unstoredFrom_, unstoredFrom_ +
    // unstoredBytes_). The machine is found with the 32 KB blank; stored at once, the pages
    // besides the shown one would cost each run memory it never looks at.
    mutable std::uint32_t unstoredFrom_ = 0;
    mutable std::uint32_t unstoredBytes_ = 0;
    bool interruptsEnabled_ = true;
    std::uint64_t interruptToggles_ = 0;
    std::uint64_t statusReads_ = 16;  // start in the display period of a frame
    std::uint8_t crtcIndex_ = 0;
    std::uint8_t crtcCursorStart_ = 0;
    bool logging_ = false;
    std::vector<VideoRegisters> videoLog_;
    std::vector<PortAccess> portLog_;
    DisplayObserver* observer_ = nullptr;
    std::uint8_t palette_[videoBuffer::kPaletteBytes] = {};
    std::uint8_t picMask_ = 0xB8;
};

}  // namespace sift::platform
